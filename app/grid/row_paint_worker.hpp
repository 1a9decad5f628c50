// RowPaintWorker: a second thread that paints rows with the GUI thread when a paint has many new
// rows (a jump far away, a new order, the first frame). Shaping the cells' texts is most of the
// cost of a new row and rows are painted into images of their own, so two threads paint a frame
// of new rows in about half the time. The GUI thread takes rows from the same list while the
// worker does, so it never waits longer than for the one row the worker is painting, and a
// worker slow to wake leaves it all the rows. (Qt draws text on images in any thread; fonts
// cache their engines per thread, hence the worker's own font.)
#pragma once

#include <QFont>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>

#include "row_painter.hpp"

namespace tarnix {

class RowPaintWorker {
  public:
    // `unsharedFont`: the cell font, sharing no data with any font the GUI thread uses (see
    // TableFont::unsharedCell), for the worker's painter on its own thread.
    explicit RowPaintWorker(QFont unsharedFont);
    ~RowPaintWorker();
    RowPaintWorker(const RowPaintWorker&) = delete;
    RowPaintWorker& operator=(const RowPaintWorker&) = delete;

    // Paints every job under `scene`, with `own` on the calling thread and the worker's painter
    // on the worker, and returns once all are painted. `textCapacity` bounds the worker's
    // shaped texts as RowPainter::endPaint does.
    void paint(std::span<const RowJob> jobs, const RowScene& scene, RowPainter& own,
               qsizetype textCapacity);

  private:
    struct Batch {
        std::span<const RowJob> jobs;
        const RowScene* scene = nullptr;
        qsizetype textCapacity = 0;
        std::atomic<size_t> next{0};
    };
    static void paintFrom(Batch& batch, RowPainter& painter);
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
