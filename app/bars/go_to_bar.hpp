// GoToBar: the bar that jumps to a line: the line-number field, how many lines there are (and
// whether more are still being indexed), and a close button. Return jumps, Escape closes. The
// field takes keyboard focus when the bar is shown and whenever the store asks for it.
#pragma once

#include "bar_frame.hpp"

class QLineEdit;

namespace tarnix {

class BarText;
class CsvDocumentStore;
class TableToolButton;

class GoToBar : public BarFrame {
  public:
    static constexpr int fieldWidth = 190;

    GoToBar(CsvDocumentStore* store, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    BarText* count() const { return count_; }
    TableToolButton* closeButton() const { return close_; }

    // Reads the store again (done on every change of the store).
    void refresh();

  protected:
    bool escapePressed() override;
    void showEvent(QShowEvent* event) override;

  private:
    void takeFocus();

    CsvDocumentStore* store_;
    QLineEdit* field_;
    BarText* count_;
    TableToolButton* close_;
};

}  // namespace tarnix
