#include "symbol.hpp"

#include <QFile>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// The resource lives in a static library: it must be registered by name, outside any namespace,
// before the first lookup, or every symbol silently comes out empty.
static void registerSymbolResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(symbols);
        return true;
    }();
    (void)registered;
}

namespace tarnix {
namespace {

// Every drawing sets its common stroke width once, on its outer group; the bold weight swaps that
// one value. Strokes that set their own width (the chart's bars) keep it.
constexpr const char* regularStroke = "stroke-width=\"1.5\"";
constexpr const char* boldStroke = "stroke-width=\"2.25\"";

QByteArray drawing(const QString& name, Symbol::Weight weight) {
    registerSymbolResources();
    QFile file(QStringLiteral(":/tarnix/symbols/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = file.readAll();
    if (weight == Symbol::Weight::Bold) {
        const qsizetype at = svg.indexOf(regularStroke);
        if (at >= 0) svg.replace(at, qsizetype(qstrlen(regularStroke)), boldStroke);
    }
    return svg;
}

// The untinted rendering (only its alpha matters), kept per name, weight and device size: icons
// are repainted on every hover, and rasterising an SVG costs more than tinting a small image.
QImage mask(const QString& name, Symbol::Weight weight, int devicePixels) {
    static QHash<QString, QImage> cache;
    const QString key = QStringLiteral("%1/%2/%3").arg(name).arg(int(weight)).arg(devicePixels);
    if (const auto found = cache.constFind(key); found != cache.constEnd()) return *found;

    QImage image;
    QSvgRenderer renderer(drawing(name, weight));
    if (renderer.isValid()) {
        image = QImage(devicePixels, devicePixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, devicePixels, devicePixels));
    }
    if (cache.size() > 512) cache.clear();
    cache.insert(key, image);
    return image;
}

}  // namespace

const QStringList& Symbol::names() {
    static const QStringList all = {
        QStringLiteral("folder"),
        QStringLiteral("magnifyingglass"),
        QStringLiteral("chart.bar.xaxis"),
        QStringLiteral("pencil"),
        QStringLiteral("square.and.arrow.down"),
        QStringLiteral("square.and.arrow.up"),
        QStringLiteral("xmark"),
        QStringLiteral("chevron.up"),
        QStringLiteral("chevron.down"),
        QStringLiteral("line.3.horizontal.decrease.circle"),
        QStringLiteral("arrow.down.to.line"),
        QStringLiteral("tablecells"),
    };
    return all;
}

bool Symbol::exists(const QString& name) {
    return names().contains(name);
}

int Symbol::side(int pointSize) {
    // The drawings leave a margin inside their square, as a glyph does inside its em.
    return static_cast<int>(std::lround(pointSize * 1.25));
}

QImage Symbol::image(const QString& name, int side, qreal devicePixelRatio, const QColor& color,
                     Weight weight) {
    if (!exists(name) || side <= 0) return {};
    const int devicePixels = static_cast<int>(std::lround(side * devicePixelRatio));
    QImage tinted = mask(name, weight, devicePixels);
    if (tinted.isNull()) return {};
    tinted.detach();
    {
        QPainter painter(&tinted);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted.rect(), color);
    }
    tinted.setDevicePixelRatio(devicePixelRatio);
    return tinted;
}

void Symbol::paint(QPainter& painter, const QRectF& box, const QString& name, int side,
                   const QColor& color, Weight weight) {
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage picture = image(name, side, ratio, color, weight);
    if (picture.isNull()) return;
    // Snap the corner to a device pixel of the device being painted.
    const QPointF corner = box.center() - QPointF(side / 2.0, side / 2.0);
    const QPointF snapped(std::round(corner.x() * ratio) / ratio,
                          std::round(corner.y() * ratio) / ratio);
    painter.drawImage(snapped, picture);
}

}  // namespace tarnix
