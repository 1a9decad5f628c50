#include "indexer.hpp"

#include "background_thread.hpp"
#include "csv_core/check.hpp"

#include <pthread.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace csv_core::detail {
namespace {

// Appends new checkpoints, then publishes the counters (release), so that a reader seeing
// rows_seen = N finds the checkpoint of every row below N.
void publish(DocumentCore& core, std::vector<uint64_t>& fresh, const RowScanner& scanner,
             uint64_t scanned) {
    if (!fresh.empty()) {
        std::unique_lock lock(core.checkpoint_lock);
        // Readers find a row's checkpoint by binary search: they only ever grow.
        TARNIX_ASSERT(core.checkpoints.empty() || core.checkpoints.back() < fresh.front());
        core.checkpoints.insert(core.checkpoints.end(), fresh.begin(), fresh.end());
        lock.unlock();
        fresh.clear();
    }
    core.max_fields.store(scanner.max_fields(), std::memory_order_release);
    core.rows_seen.store(scanner.rows_started, std::memory_order_release);
    core.scanned.store(scanned, std::memory_order_release);
}

void run_indexer(std::shared_ptr<DocumentCore> core, int fd, uint64_t position,
                 RowScanner scanner) {
    const uint64_t length = core->size();
    std::vector<uint8_t> block(kIndexBlock);
    std::vector<uint64_t> fresh;
    bool finished = true;
    while (position < length) {
        if (core->stop.load(std::memory_order_acquire)) {
            finished = false;
            break;
        }
        const uint64_t len = std::min<uint64_t>(kIndexBlock, length - position);
        if (!read_exact_at(fd, block.data(), len, position).ok()) break;
        scanner.step({block.data(), len}, position, core->delimiter, fresh);
        position += len;
        publish(*core, fresh, scanner, position);
    }
    if (finished) core->complete.store(true, std::memory_order_release);
    ::close(fd);
}

}  // namespace

std::thread start_indexer(std::shared_ptr<DocumentCore> core, int fd, uint64_t start,
                          RowScanner scanner) {
    try {
        return std::thread([core = std::move(core), fd, start, scanner]() mutable {
            enter_background("csv-index");
            run_indexer(std::move(core), fd, start, scanner);
        });
    } catch (const std::system_error&) {
        ::close(fd);
        return {};
    }
}

}  // namespace csv_core::detail
