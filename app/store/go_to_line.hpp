// GoToLine: the go-to bar's jump to a line number, waiting for the index when the line is not
// indexed yet.
#pragma once

#include <optional>

#include "find_controller.hpp"
#include "store_core.hpp"

namespace tarnix {

class GoToLine {
  public:
    // The jump selects its row through `find`, so that the find cursor follows it.
    GoToLine(StoreCore& core, FindController& find);

    // With a document open: shows the go-to bar with an empty field and asks it to take focus.
    void showBar();
    // Jumps to the line typed, at once or once the index has reached it.
    void submit();
    // After each poll of the index: a waiting jump runs once its line is indexed, or the index is
    // complete (then to the last line).
    void resume(bool indexComplete);
    void cancel() { pending_.reset(); }
    // The line a jump waits for (for tests).
    std::optional<qint64> pending() const { return pending_; }

  private:
    void jump(qint64 line);

    StoreCore& core_;
    FindController& find_;
    std::optional<qint64> pending_;
};

}  // namespace tarnix
