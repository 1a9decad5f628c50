// FindController: the find job (started after a short pause in typing), stepping among matches
// with wrap-around, ranks in file and shown order, match highlighting, and the find cursor that
// follows the selected cell.
#pragma once

#include <QTimer>

#include <optional>

#include "polled_job.hpp"

namespace tarnix {

class FindController final : public PolledJob {
  public:
    explicit FindController(StoreCore& core);

    // The find text changed: a search starts after a pause, unless it is the one running.
    void queryChanged();
    void start();
    bool startPending() const { return debounce_.isActive(); }
    // To the next (or previous) match, wrapping around; without a search, opens the find bar.
    void step(bool forward, bool announceWrap);
    void setColumn(std::optional<qint64> column);
    RowMatch rowMatch(qint64 row) const;
    // "3 sur 12", "Recherche… 40 %", ...: the find bar's count.
    QString summary() const;
    // Selects a cell (a display row); the find cursor follows every new selection, so the next
    // step or search starts there.
    void select(std::optional<CsvCellAddress> cell);
    void showBar();
    void closeBar();

    // Cancels the search and forgets its results.
    void clear();
    // Searches again from the current match (the cells changed).
    void restart();
    // A new filter result: the count of matches among the rows shown.
    void recount();
    // The shown order changed: the cursor's display row and the selection no longer hold.
    void leaveShownPosition();
    void refreshCurrentRank();
    void close() override;

    // Where the next step or search starts: a source row, and its display row when known.
    std::optional<qint64> cursor() const { return cursor_; }
    std::optional<qint64> cursorPosition() const { return position_; }

  private:
    enum class Said { Found, NothingFound, WrappedToStart, WrappedToEnd };

    void poll() override;
    void finish();
    std::optional<qint64> stepOrdered(bool forward, bool& wrapped, qint64& displayRow);
    std::optional<qint64> stepFileOrder(bool forward, bool& wrapped);
    // The status line (and the log) of each moment of a search, built here only.
    void say(Said what, double seconds = 0);

    FindState& state_;
    QTimer debounce_;
    QString startedQuery_;
    std::optional<qint64> cursor_;
    std::optional<qint64> position_;
    bool awaitsFirst_ = false;
};

}  // namespace tarnix
