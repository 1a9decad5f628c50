// StatsController: the statistics of one column over the rows shown, from the engine's
// statistics job, polled until its JSON result can be decoded.
#pragma once

#include "polled_job.hpp"

namespace tarnix {

class StatsController final : public PolledJob {
  public:
    explicit StatsController(StoreCore& core);

    // Computes the statistics of `column` (a new token each time, so the views reopen them).
    void show(qint64 column);
    // Computes them again for the column shown, over new rows (a new filter result).
    void start();
    // Reads the finished result again (its texts in another encoding).
    void reread();
    // Cancels the job and forgets the column.
    void close() override;

  private:
    void poll() override;
    void finish(qint64 column);
    void stopPolling();
    // Installs the engine's result when it decodes.
    void readResult(qint64 column);
    // The status line of finished statistics, built here only.
    void say(qint64 column, double seconds);

    StatsState& state_;
};

}  // namespace tarnix
