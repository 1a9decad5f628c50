// Symbol: the application's own small line icons, looked up by name ("magnifyingglass", "xmark",
// ...) and drawn in any colour at any size. The drawings are black strokes in a resource; the
// colour is applied when painting, so one drawing serves the light and the dark look.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace tarnix {

class Symbol {
  public:
    // Regular strokes, or heavier ones for a symbol that must read at a very small size.
    enum class Weight { Regular, Bold };

    // Every symbol there is.
    static const QStringList& names();
    static bool exists(const QString& name);

    // The side of the square a symbol takes when it stands for text of `pointSize` (a symbol in
    // a font of that size).
    static int side(int pointSize);

    // `name` rendered into a square of `side` logical pixels at `devicePixelRatio`, in `color`
    // (its alpha included). A null image for an unknown name.
    static QImage image(const QString& name, int side, qreal devicePixelRatio, const QColor& color,
                        Weight weight = Weight::Regular);

    // Draws `name` centred in `box`, on whole device pixels so that strokes stay crisp.
    static void paint(QPainter& painter, const QRectF& box, const QString& name, int side,
                      const QColor& color, Weight weight = Weight::Regular);
};

}  // namespace tarnix
