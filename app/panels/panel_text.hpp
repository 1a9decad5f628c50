// PanelText: one line of text as the panels draw it, optionally with digits of equal width (so
// that figures stacked in a column line up) and shortened in the middle when it does not fit.
// Qt 6.4 has no way to ask a font for its tabular figures, so equal digits are placed one by one
// in cells as wide as the font's widest digit.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <QString>

class QPainter;

namespace tarnix {

class PanelText {
  public:
    PanelText(const QFont& font, bool tabularDigits);

    const QFont& font() const { return font_; }
    qreal ascent() const { return metrics_.ascent(); }
    qreal descent() const { return metrics_.descent(); }
    // The height of one line: ascent and descent.
    qreal lineHeight() const { return metrics_.ascent() + metrics_.descent(); }

    // The width `text` takes when drawn.
    qreal width(const QString& text) const;
    // `text` itself when it fits in `available`, else its start and its end around "…", as much
    // of both as fits (never splitting a character made of several code points).
    QString elidedMiddle(const QString& text, qreal available) const;
    // Draws `text` with its baseline starting at `origin`, in the painter's pen.
    void draw(QPainter& painter, QPointF origin, const QString& text) const;

  private:
    qreal digitCell() const { return digitCell_; }

    QFont font_;
    QFontMetricsF metrics_;
    bool tabular_;
    qreal digitCell_ = 0;
};

}  // namespace tarnix
