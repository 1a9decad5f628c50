#pragma once
// ThemeSwatch: a small sample of the grid and a bar painted with the theme's colours and fonts
// only, at fixed places so tests can read back chosen pixels. Everything is in logical pixels.

#include <QImage>
#include <QPoint>
#include <QWidget>

class ThemeSwatch : public QWidget {
  public:
    static constexpr int sampleWidth = 420;
    static constexpr int sampleHeight = 268;
    static constexpr int rowHeight = 26;
    // The grid card and its rows: header, plain, hovered, selected, find match, current match.
    static constexpr int cardLeft = 16;
    static constexpr int cardTop = 16;
    static constexpr int cardWidth = 388;
    static constexpr int headerRows = 1;
    static constexpr int bodyRows = 5;
    static constexpr int selectedColumnLeft = 150;
    static constexpr int selectedColumnWidth = 120;

    explicit ThemeSwatch(QWidget* parent = nullptr);

    // Top of body row `row` (0 plain, 1 hovered, 2 selected, 3 match, 4 current match).
    static int rowTop(int row) { return cardTop + (headerRows + row) * rowHeight; }
    // A point of row `row` with no text or outline on it.
    static QPoint blankOf(int row) { return {cardLeft + cardWidth - 20, rowTop(row) + 8}; }
    // A point of the window background outside the card.
    static QPoint windowPoint() { return {4, 4}; }
    // A point inside the solid accent sample of the bar below the card.
    static QPoint accentPoint() { return {cardLeft + 8, barTop() + 8}; }
    static int barTop() { return cardTop + (headerRows + bodyRows) * rowHeight + 14; }

    // The widget drawn at `ratio` device pixels per logical pixel, on a transparent start.
    QImage renderAt(qreal ratio);

  protected:
    void paintEvent(QPaintEvent* event) override;
};
