#include "row_paint_worker.hpp"

#include <pthread.h>

namespace tarnix {

RowPaintWorker::RowPaintWorker(QFont unsharedFont) {
    thread_ =
        std::thread([this, font = std::move(unsharedFont)]() mutable { run(std::move(font)); });
}

RowPaintWorker::~RowPaintWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void RowPaintWorker::paintFrom(Batch& batch, RowPainter& painter) {
    for (size_t i = batch.next.fetch_add(1); i < batch.jobs.size(); i = batch.next.fetch_add(1))
        painter.paint(batch.jobs[i], *batch.scene);
}

void RowPaintWorker::paint(std::span<const RowJob> jobs, const RowScene& scene, RowPainter& own,
                           qsizetype textCapacity) {
    Batch batch;
    batch.jobs = jobs;
    batch.scene = &scene;
    batch.textCapacity = textCapacity;
    const bool shared = jobs.size() > 1;
    if (shared) {
        {
            const std::lock_guard lock(mutex_);
            batch_ = &batch;
            taken_ = false;
        }
        wake_.notify_one();
    }
    paintFrom(batch, own);
    if (!shared) return;
    std::unique_lock lock(mutex_);
    // Not started yet: every row is painted, the worker need not see this batch at all.
    if (!taken_) {
        batch_ = nullptr;
        return;
    }
    done_.wait(lock, [this] { return batch_ == nullptr; });
}

void RowPaintWorker::run(QFont font) {
    pthread_setname_np(pthread_self(), "grid-rows");
    // Lives and dies on this thread, with the font engines and shaped texts it makes.
    RowPainter painter(std::move(font));
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || (batch_ != nullptr && !taken_); });
        if (stopping_) return;
        Batch& batch = *batch_;
        taken_ = true;
        lock.unlock();
        paintFrom(batch, painter);
        painter.endPaint(batch.textCapacity);
        lock.lock();
        batch_ = nullptr;
        done_.notify_one();
    }
}

}  // namespace tarnix
