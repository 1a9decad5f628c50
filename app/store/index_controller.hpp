// IndexController: follows the engine's background row index of the open document: counts,
// columns and progress while it runs, the column types and a summary once it is complete.
#pragma once

#include <functional>

#include "polled_job.hpp"
#include "store_document.hpp"

namespace tarnix {

class IndexController final : public PolledJob {
  public:
    IndexController(StoreCore& core, StoreDocument& document);

    // A table was opened: follows its index unless it was complete already.
    void begin(bool complete);
    void close() override;

    // Runs at the end of every poll, with whether the index is complete (a go-to waiting for its
    // line runs there, so that its own message is what the user reads).
    std::function<void(bool complete)> afterPoll;

  private:
    enum class Said { Progress, Complete };

    void poll() override;
    void finish(double seconds);
    // The status line (and the log) of each moment of the index, built here only.
    void say(Said what, double seconds);

    StoreDocument& document_;
    IndexState& state_;
    qint64 ticks_ = 0;
};

}  // namespace tarnix
