// ColumnStatsPanel: the figures of one column, as the statistics job of the document store found
// them: rows, filled and empty cells with their shares, distinct values, smallest and largest
// value, and the most frequent values with bars. Clicking a figure or a frequent value adds the
// filter that keeps those rows. The panel reads everything from the store and redraws whenever
// the statistics, their progress, the filter or the columns change.
//
// It is 380 wide and as tall as its content; it shows in the grid's pop-up under a column title,
// or inline in the window, as the store's statsInline says: inline it draws its own border and a
// soft shadow (which falls outside its rectangle, so its parent must leave room around it).
#pragma once

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "panel_text.hpp"
#include "stats_panel_model.hpp"

namespace tarnix {

class CsvDocumentStore;
class FrequentRow;
class StatValue;
class StatsProgressBar;

class ColumnStatsPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr int panelWidth = 380;
    static constexpr int padding = 16;
    static constexpr int cornerRadius = 10;
    static constexpr int labelWidth = 84;

    // Follows `store`, which may go away before the panel (the panel then keeps what it shows).
    explicit ColumnStatsPanel(CsvDocumentStore* store, QWidget* parent = nullptr);
    ~ColumnStatsPanel() override;

    // Reads the store again and shows what it holds now; runs by itself on the store's changes.
    void refresh();
    // Shows `model` until the store next changes.
    void present(const StatsPanelModel& model);
    const StatsPanelModel& model() const { return model_; }

    // The panel's parts, for the window and for tests: the value widget of each figure line (in
    // the model's order), one row per frequent value, and the progress bar (hidden while no
    // analysis runs).
    QList<StatValue*> values() const;
    QList<FrequentRow*> frequentRows() const;
    StatsProgressBar* progressBar() const { return progress_; }
    // The divider's top (none without frequent values), and the left edge of the figures'
    // values and the panel's content.
    std::optional<int> dividerTop() const { return dividerTop_; }
    static constexpr int valueLeft = padding + labelWidth + 8;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    enum class Ink { Text, Secondary, Tertiary };
    // A text the panel draws itself: already shortened to its room, baseline at `origin`.
    struct Line {
        PanelText style;
        QPointF origin;
        QString text;
        Ink ink;
    };

    void applyInlineLook(bool inlineShown);
    void addFilter(FilterKind kind);
    void resizePools();
    // Lays out every part from the top; each returns the height below it.
    int layoutTitle(int top);
    int layoutWaiting(int top);
    int layoutFigures(int top);
    int layoutFrequent(int top);
    int layoutProgress(int top);
    void addLine(const PanelText& style, QPointF origin, const QString& text, Ink ink);
    QColor colour(Ink ink) const;

    QPointer<CsvDocumentStore> store_;
    StatsPanelModel model_;
    QList<Line> lines_;
    QList<StatValue*> values_;
    QList<FrequentRow*> rows_;
    StatsProgressBar* progress_ = nullptr;
    std::optional<int> dividerTop_;
    bool inlineLook_ = false;
};

}  // namespace tarnix
