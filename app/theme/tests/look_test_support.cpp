/*
 * Test helpers for rendering and reading colours. useLook keeps one Appearance for the whole
 * process in a static that is never deleted. renderAtScale2 and pixelAt agree on a factor of 2
 * between logical and device pixels, and blend gives the source-over colour a check expects.
 */
#include "look_test_support.hpp"

#include <QDir>

#include "appearance.hpp"

namespace tarnix::testing {

void useLook(bool dark) {
    // Created on the first call and reused, so later calls only switch the look.
    static Appearance* appearance = new Appearance(Appearance::Desktop::Ignore);
    appearance->setDark(dark);
}

QImage renderAtScale2(QWidget* widget) {
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}

QColor pixelAt(const QImage& image, qreal x, qreal y) {
    // Truncates rather than rounds: logical (10.3, 4.75) reads device pixel (20, 9).
    return image.pixelColor(static_cast<int>(x * 2), static_cast<int>(y * 2));
}

QColor blend(const QColor& under, const QColor& over) {
    // Only `over`'s alpha counts and the result is opaque: black at 0.25 over white gives 0.75 in
    // each channel.
    const double a = over.alphaF();
    auto mix = [a](double below, double above) { return above * a + below * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(under.redF(), over.redF())),
                            static_cast<float>(mix(under.greenF(), over.greenF())),
                            static_cast<float>(mix(under.blueF(), over.blueF())));
}

QString describe(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QString savePictureIn(const QString& directory, const QImage& image, const QString& name) {
    const QString path = QDir(directory).filePath(name + ".png");
    // The result of save() is not checked; the path is returned either way.
    image.save(path);
    return path;
}

}  // namespace tarnix::testing
