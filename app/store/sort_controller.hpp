// SortController: cycles a column through ascending, descending and file order, runs the
// engine's sort job and switches the grid to the new order once it is done.
#pragma once

#include <functional>
#include <optional>

#include "polled_job.hpp"

namespace tarnix {

class SortController final : public PolledJob {
  public:
    explicit SortController(StoreCore& core);

    // Ascending, then descending, then file order; another column starts ascending.
    void toggle(qint64 column);
    // Sorts by `requested`, or returns to file order (cancelling a sort being computed).
    void apply(std::optional<CsvSort> requested);
    // Forgets the sort of a closing document.
    void close() override;

    // Runs when the grid's order changed: the sort applied, or dropped for file order.
    std::function<void()> orderChanged;

  private:
    enum class Said { FileOrder, Cancelled, Sorted, Running, Waiting };

    void poll() override;
    void finish(const CsvSort& sort);
    void stopPolling();
    void dropApplied();
    // The status line of each moment of a sort, built here only.
    void say(Said what, const CsvSort& sort = {}, double seconds = 0);

    SortState& state_;
};

}  // namespace tarnix
