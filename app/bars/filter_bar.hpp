// FilterBar: the bar shown while filters exist: one chip per filter (scrolling sideways when they
// do not fit), what the filter is doing or how many lines it keeps, and a button that removes
// every filter. Its bottom line follows the running filter.
#pragma once

#include <QList>

#include "bar_frame.hpp"

class QAbstractButton;
class QScrollArea;

namespace tarnix {

class BarText;
class CsvDocumentStore;
class FilterChip;

class FilterBar : public BarFrame {
  public:
    FilterBar(CsvDocumentStore* store, QWidget* parent = nullptr);

    // The chips, in the order of the store's filters.
    const QList<FilterChip*>& chips() const { return chips_; }
    BarText* status() const { return status_; }
    QAbstractButton* clearButton() const { return clear_; }

    // Reads the store again (done on every change of the store).
    void refresh();

  private:
    void refreshChips();
    void orderTabs();
    QString statusText() const;

    CsvDocumentStore* store_;
    QScrollArea* area_;
    QWidget* chipRow_;
    QList<FilterChip*> chips_;
    // The filter id each chip stands for, in the same order as chips_.
    QList<qint64> chipIds_;
    BarText* status_;
    QAbstractButton* clear_;
};

}  // namespace tarnix
