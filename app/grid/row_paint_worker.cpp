/*
 * Paints a batch of rows on two threads at once: the caller's and one worker thread that share a
 * Batch. Both take row indices from the batch's atomic counter, so each row is painted once. Each
 * thread marks its row with a release store, which Session::painted reads with acquire. A Session
 * offers its batch when made. finish, also run by its destructor, paints the rest on the caller's
 * thread and waits only if the worker took the batch.
 */
#include "row_paint_worker.hpp"

#include <pthread.h>

namespace tarnix {

RowPaintWorker::RowPaintWorker(QFont unsharedFont) {
    // The font moves into the lambda and on into run, where the thread's own painter takes it.
    thread_ =
        std::thread([this, font = std::move(unsharedFont)]() mutable { run(std::move(font)); });
}

RowPaintWorker::~RowPaintWorker() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock, so the worker cannot miss it between testing its wait condition and
        // sleeping.
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

RowPaintWorker::Batch::Batch(std::span<const RowJob> rows, const RowScene& shared,
                             qsizetype capacity)
    : jobs(rows),
      scene(shared),
      textCapacity(capacity),
      painted(std::make_unique<std::atomic<bool>[]>(rows.size())) {}

std::optional<size_t> RowPaintWorker::Batch::takeNext() {
    // fetch_add hands each index out once across both threads; indices past the end mean the batch
    // is used up.
    const size_t index = next.fetch_add(1);
    if (index >= jobs.size()) return std::nullopt;
    return index;
}

std::optional<size_t> RowPaintWorker::Batch::paintNext(RowPainter& painter) {
    const std::optional<size_t> index = takeNext();
    if (!index) return std::nullopt;
    painter.paint(jobs[*index], scene);
    // The painter is done with the image: whoever sees the flag may read it.
    painted[*index].store(true, std::memory_order_release);
    return index;
}

void RowPaintWorker::offer(Batch* batch) {
    {
        const std::lock_guard lock(mutex_);
        batch_ = batch;
        // Clearing taken_ keeps the worker's wait condition true until it picks this batch up.
        taken_ = false;
    }
    wake_.notify_one();
}

void RowPaintWorker::withdraw(Batch* batch) {
    std::unique_lock lock(mutex_);
    if (batch_ != batch) return;
    // Never started: it need not see this batch at all.
    if (!taken_) {
        batch_ = nullptr;
        return;
    }
    // Once taken, the worker may still be painting from this batch, so this waits until it clears
    // batch_ after its last row.
    done_.wait(lock, [this, batch] { return batch_ != batch; });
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
        // Rows are painted without the lock, so offer and withdraw can take it meanwhile.
        lock.unlock();
        while (batch.paintNext(painter)) {
        }
        painter.endPaint(batch.textCapacity);
        lock.lock();
        batch_ = nullptr;
        done_.notify_one();
    }
}

RowPaintWorker::Session::Session(RowPaintWorker& worker, std::span<const RowJob> jobs,
                                 const RowScene& scene, RowPainter& own, qsizetype textCapacity)
    : worker_(worker), own_(own), batch_(std::make_unique<Batch>(jobs, scene, textCapacity)) {
    // An empty batch is never offered, so the worker does not wake for it.
    if (!jobs.empty()) worker_.offer(batch_.get());
}

RowPaintWorker::Session::~Session() {
    finish();
}

std::optional<size_t> RowPaintWorker::Session::paintNext() {
    return batch_->paintNext(own_);
}

std::optional<size_t> RowPaintWorker::Session::takeNext() {
    return batch_->takeNext();
}

bool RowPaintWorker::Session::painted(size_t index) const {
    return batch_->painted[index].load(std::memory_order_acquire);
}

void RowPaintWorker::Session::finish() {
    if (finished_) return;
    finished_ = true;
    // Rows left are painted here; the worker is then waited for only if it took the batch.
    while (batch_->paintNext(own_)) {
    }
    // Returns at once when the worker never took the batch, or has already finished it.
    worker_.withdraw(batch_.get());
}

}  // namespace tarnix
