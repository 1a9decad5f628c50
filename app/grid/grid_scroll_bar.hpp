// GridScrollBar: the grid's scroll bars, painted flat: the grid's surface, a hairline along the
// rows, a rounded knob in the ink at a low alpha and small chevrons on the step buttons. The
// style's gradients cost 2-7 ms a frame at scale 2 (its large fills go through Qt's raster thread
// pool), and the vertical bar is repainted with every jump and scroll; this paints in tens of
// microseconds. Geometry, hit testing and behaviour stay the style's.
#pragma once

#include <QScrollBar>
#include <QStyle>

namespace tarnix {

class GridScrollBar : public QScrollBar {
  public:
    // The knob's alpha over the surface: at rest, under the pointer, dragged.
    static constexpr qreal knobAlpha = 0.24;
    static constexpr qreal knobHoverAlpha = 0.36;
    static constexpr qreal knobPressedAlpha = 0.48;
    static constexpr qreal arrowAlpha = 0.45;
    // Space between the knob and the bar's long edges, logical pixels.
    static constexpr qreal knobInset = 3;

    explicit GridScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect part(QStyle::SubControl control) const;
    void paintArrow(QPainter& painter, const QRect& button, bool towardsEnd) const;

    bool knobHovered_ = false;
};

}  // namespace tarnix
