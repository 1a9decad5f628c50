// TablesStatusBar: the bottom line of the window: the store's status text, a small progress bar
// for the first long activity under way (indexing, a sort, a filter), and the size of the table
// or the place of the selected cell.
#pragma once

#include <QWidget>

#include <optional>

namespace tarnix {

class CsvDocumentStore;
class ShellText;
class SymbolView;

// A thin bar of a fraction done, in the accent colour on a faint track.
class StatusProgress : public QWidget {
  public:
    static constexpr int barWidth = 90;
    static constexpr int barHeight = 4;

    explicit StatusProgress(QWidget* parent = nullptr);
    // The fraction shown, clamped to 0..1.
    double value() const { return value_; }
    void setValue(double value);
    QSize sizeHint() const override { return QSize(barWidth, barHeight); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double value_ = 0;
};

class TablesStatusBar : public QWidget {
  public:
    explicit TablesStatusBar(CsvDocumentStore* store, QWidget* parent = nullptr);

    ShellText* status() const { return status_; }
    StatusProgress* progress() const { return progress_; }
    ShellText* size() const { return size_; }
    // The progress of the first activity that shows one, none when nothing is under way.
    static std::optional<double> activityProgress(const CsvDocumentStore& store);
    // The trailing text: the selected cell's line and column, else the table's size, with a
    // note when the table holds less than its file (the reason in its tooltip).
    static QString trailingText(const CsvDocumentStore& store);

    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    CsvDocumentStore* store_;
    SymbolView* symbol_;
    ShellText* status_;
    StatusProgress* progress_;
    ShellText* size_;
};

}  // namespace tarnix
