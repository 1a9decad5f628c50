// FindBar: the bar of the find: the search field, the scope picker, the summary of what was found,
// and buttons to filter on the text, step to the previous or next match, and close the bar. It
// keeps no state of its own: it shows the store and calls the store's operations.
//
// The field takes keyboard focus when the bar is shown and whenever the store asks for it (its
// focus token changes). Typing starts a find after the store's short delay; Return starts it at
// once when that delay is still running, and otherwise steps to the next match. Escape closes.
#pragma once

#include "bar_frame.hpp"

class QLineEdit;

namespace tarnix {

class BarText;
class CsvDocumentStore;
class FindScopePicker;
class TableToolButton;

class FindBar : public BarFrame {
  public:
    static constexpr int fieldWidth = 300;

    FindBar(CsvDocumentStore* store, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    FindScopePicker* scopePicker() const { return scope_; }
    BarText* summary() const { return summary_; }
    TableToolButton* filterButton() const { return filter_; }
    TableToolButton* previousButton() const { return previous_; }
    TableToolButton* nextButton() const { return next_; }
    TableToolButton* closeButton() const { return close_; }

    // Reads the store again (done on every change of the store).
    void refresh();

  protected:
    bool escapePressed() override;
    void showEvent(QShowEvent* event) override;

  private:
    void typed(const QString& text);
    void returnPressed();
    void takeFocus();

    CsvDocumentStore* store_;
    QLineEdit* field_;
    FindScopePicker* scope_;
    BarText* summary_;
    TableToolButton* filter_;
    TableToolButton* previous_;
    TableToolButton* next_;
    TableToolButton* close_;
};

}  // namespace tarnix
