// RowPaintWorker: a second thread that paints rows with the GUI thread. Shaping the cells'
// texts is most of the cost of a new row and rows are painted into images of their own, so two
// threads paint a frame of new rows (a jump far away, a new order) in about half the time, and
// while the worker paints the few new rows of a scroll, the GUI thread copies the rows it
// already has into place.
//
// The GUI thread takes rows from the same list as the worker, so it never waits longer than for
// the row the worker is painting, and a worker slow to wake leaves it all the rows. Qt draws
// text on images in any thread; fonts cache their engines per thread, hence the worker's own
// font.
#pragma once

#include <QFont>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "row_painter.hpp"

namespace tarnix {

class RowPaintWorker {
    struct Batch;

  public:
    // `unsharedFont`: the cell font, sharing no data with any font the GUI thread uses (see
    // TableFont::unsharedCell), for the worker's painter on its own thread.
    explicit RowPaintWorker(QFont unsharedFont);
    ~RowPaintWorker();
    RowPaintWorker(const RowPaintWorker&) = delete;
    RowPaintWorker& operator=(const RowPaintWorker&) = delete;

    // The painting of one list of rows, shared with the worker from its start to its end; at
    // most one at a time. The calling thread paints with `own`. The jobs, the scene and `own`
    // must outlive it.
    class Session {
      public:
        Session(RowPaintWorker& worker, std::span<const RowJob> jobs, const RowScene& scene,
                RowPainter& own, qsizetype textCapacity);
        // Finishes the list.
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        // Paints the next row nobody has taken: its index, or none when every row is taken.
        std::optional<size_t> paintNext();
        // Takes the next row nobody has taken, for the caller to paint in a way of its own (it is
        // never marked painted): its index, or none when every row is taken.
        std::optional<size_t> takeNext();
        // Whether row `index` is painted, by either thread; its image may then be read.
        bool painted(size_t index) const;
        // Paints the rows nobody has taken and returns once every row is painted.
        void finish();

      private:
        RowPaintWorker& worker_;
        RowPainter& own_;
        std::unique_ptr<Batch> batch_;
        bool finished_ = false;
    };

  private:
    struct Batch {
        Batch(std::span<const RowJob> rows, const RowScene& shared, qsizetype capacity);
        std::span<const RowJob> jobs;
        const RowScene& scene;
        qsizetype textCapacity;
        std::atomic<size_t> next{0};
        std::unique_ptr<std::atomic<bool>[]> painted;
        std::optional<size_t> takeNext();
        std::optional<size_t> paintNext(RowPainter& painter);
    };
    void offer(Batch* batch);
    void withdraw(Batch* batch);
    void run(QFont font);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // The batch offered to the worker, until it is done with it; `taken_` once it started.
    Batch* batch_ = nullptr;
    bool taken_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tarnix
