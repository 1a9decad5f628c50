// CsvHeaderCell: the title of one column with its sort arrow. It paints only its text: no bezel
// and no background, which the header view paints once for all its sections.
#pragma once

#include <QPainter>
#include <QPalette>
#include <QRectF>
#include <QString>

#include <optional>

namespace tarnix {

class CsvHeaderCell {
  public:
    // Space kept free on each side of the text.
    static constexpr qreal inset = 12;

    QString title;
    // Integer and float columns: the arrow goes before the title and the text is right-aligned.
    bool numeric = false;
    // Set when this column carries the shown or the pending sort.
    std::optional<bool> sortAscending;
    // A sort is queued but not yet applied (true on every header meanwhile).
    bool sortPending = false;

    // Paints the title and arrow into the section `frame`, vertically centred, truncated at the
    // tail within the insets. Colours and font come from the theme for `palette`.
    void paint(QPainter& painter, const QRectF& frame, const QPalette& palette) const;

    // The arrow, with its separating space, in the order it is drawn for this column.
    QString arrowText() const;
    // The whole text before truncation: the title and the arrow in their order.
    QString fullText() const;

    friend bool operator==(const CsvHeaderCell&, const CsvHeaderCell&) = default;

  private:
    // The column carries the sort that is shown in the grid (not merely requested).
    bool carriesAppliedSort() const { return sortAscending.has_value() && !sortPending; }
};

}  // namespace tarnix
