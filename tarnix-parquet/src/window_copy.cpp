#include "tarnix_parquet/window_copy.hpp"

#include <pthread.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>

namespace tarnix_parquet {
namespace {

// Fast enough to keep up with formatting; windows of text shrink to about two fifths.
constexpr int kLevel = 1;

// Moves all `length` bytes at `offset` through `io` (pread or pwrite), retrying interruptions
// and short counts; false on an error or the end of the file.
template <class Io, class Byte>
bool whole(Io io, int fd, Byte* bytes, uint64_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t n = io(fd, bytes, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

// A window as stored: each cell's byte length as a LEB128 number (one byte for most cells),
// then the cells' text.
std::string encode(const Chunk& chunk) {
    std::string raw;
    raw.reserve(chunk.ends.size() + chunk.text.size());
    uint32_t previous = 0;
    for (const uint32_t end : chunk.ends) {
        uint32_t length = end - previous;
        previous = end;
        while (length >= 0x80) {
            raw.push_back(static_cast<char>((length & 0x7F) | 0x80));
            length >>= 7;
        }
        raw.push_back(static_cast<char>(length));
    }
    raw.append(chunk.text);
    return raw;
}

// The lengths of `cells` cells from the start of `raw` as end offsets; where the text starts.
std::optional<size_t> decode_ends(const std::string& raw, uint64_t cells, uint64_t text,
                                  std::vector<uint32_t>& ends) {
    ends.resize(cells);
    size_t at = 0;
    uint64_t end = 0;
    for (uint64_t c = 0; c < cells; ++c) {
        uint64_t length = 0;
        for (int shift = 0;; shift += 7) {
            if (at >= raw.size() || shift > 28) return std::nullopt;
            const auto byte = static_cast<uint8_t>(raw[at++]);
            length |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) break;
        }
        end += length;
        if (end > text) return std::nullopt;
        ends[c] = static_cast<uint32_t>(end);
    }
    if (end != text || raw.size() - at != text) return std::nullopt;
    return at;
}

// Frees the packer's compression context with its thread.
struct CctxFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

}  // namespace

WindowCopy::WindowCopy(std::unique_ptr<ScratchFile> file, std::vector<uint64_t> windows,
                       size_t columns, Format format, Busy busy, std::function<void()> done)
    : file_(std::move(file)),
      columns_(columns),
      format_(std::move(format)),
      busy_(std::move(busy)),
      done_(std::move(done)) {
    for (const uint64_t count : windows) {
        entries_.emplace_back(count);
        total_ += count;
    }
    formatter_ = std::thread([this] { format_all(); });
    packer_ = std::thread([this] { pack_all(); });
}

// Both threads look at stopping_ between windows, so the wait is at most one window's work.
WindowCopy::~WindowCopy() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_wake_.notify_all();
    handed_changed_.notify_all();
    formatter_.join();
    packer_.join();
}

bool WindowCopy::wait_for_quiet() {
    std::unique_lock lock(mutex_);
    while (!stopping_ && busy_ && busy_()) stop_wake_.wait_for(lock, std::chrono::milliseconds(20));
    return !stopping_;
}

void WindowCopy::format_all() {
    pthread_setname_np(pthread_self(), "parquet-copy");
    // Two windows at most wait for the packer, each about a megabyte of text.
    constexpr size_t kHandedMax = 2;
    for (size_t g = 0; g < entries_.size(); ++g) {
        for (uint64_t i = 0; i < entries_[g].size(); ++i) {
            if (!wait_for_quiet()) break;
            std::optional<Chunk> chunk = format_(static_cast<int>(g), i, stopping_);
            // A window that cannot be formatted is left out: reads of it go to the file.
            if (!chunk || chunk->columns != columns_) continue;
            std::unique_lock lock(mutex_);
            handed_changed_.wait(
                lock, [&] { return stopping_ || write_failed_ || handed_.size() < kHandedMax; });
            if (stopping_ || write_failed_) break;
            handed_.push_back(Formatted{g, i, std::move(*chunk)});
            handed_changed_.notify_all();
        }
        if (stopping_ || write_failed_) break;
    }
    if (!stopping_ && done_) done_();
    const std::lock_guard lock(mutex_);
    formatting_ = false;
    handed_changed_.notify_all();
}

void WindowCopy::pack_all() {
    pthread_setname_np(pthread_self(), "parquet-pack");
    const std::unique_ptr<ZSTD_CCtx, CctxFree> context(ZSTD_createCCtx());
    std::string compressed;
    uint64_t offset = 0;
    while (true) {
        Formatted window;
        {
            std::unique_lock lock(mutex_);
            handed_changed_.wait(lock,
                                 [&] { return stopping_ || !handed_.empty() || !formatting_; });
            if (stopping_ || handed_.empty()) break;
            window = std::move(handed_.front());
            handed_.erase(handed_.begin());
            handed_changed_.notify_all();
        }
        if (!context) continue;
        const std::string raw = encode(window.chunk);
        compressed.resize(ZSTD_compressBound(raw.size()));
        const size_t size = ZSTD_compressCCtx(context.get(), compressed.data(), compressed.size(),
                                              raw.data(), raw.size(), kLevel);
        if (ZSTD_isError(size)) continue;
        // A full disk or another failure ends the copy; what is written stays usable.
        if (!whole(::pwrite, file_->fd(), compressed.data(), size, offset)) {
            const std::lock_guard lock(mutex_);
            write_failed_ = true;
            handed_changed_.notify_all();
            break;
        }
        {
            const std::lock_guard lock(mutex_);
            entries_[window.group][window.index] =
                Entry{offset, size, raw.size(), window.chunk.ends.size(), window.chunk.text.size()};
            written_ = offset + size;
        }
        offset += size;
        ++copied_;
    }
    // Once the formatter is done too: it may still be handing over a window after a failure.
    std::unique_lock lock(mutex_);
    handed_changed_.wait(lock, [&] { return !formatting_; });
    finished_ = true;
}

std::optional<Chunk> WindowCopy::read(int group, uint64_t index) const {
    Entry entry;
    {
        const std::lock_guard lock(mutex_);
        if (group < 0 || static_cast<size_t>(group) >= entries_.size() ||
            index >= entries_[static_cast<size_t>(group)].size())
            return std::nullopt;
        entry = entries_[static_cast<size_t>(group)][index];
    }
    if (entry.size == 0) return std::nullopt;
    std::string compressed(entry.size, '\0');
    if (!whole(::pread, file_->fd(), compressed.data(), entry.size, entry.offset))
        return std::nullopt;
    std::string raw(entry.raw, '\0');
    const size_t size =
        ZSTD_decompress(raw.data(), raw.size(), compressed.data(), compressed.size());
    if (ZSTD_isError(size) || size != raw.size()) return std::nullopt;

    Chunk chunk;
    chunk.columns = columns_;
    const std::optional<size_t> text_start = decode_ends(raw, entry.cells, entry.text, chunk.ends);
    if (!text_start) return std::nullopt;
    chunk.text.assign(raw, *text_start, entry.text);
    ++reads_;
    return chunk;
}

uint64_t WindowCopy::bytes() const {
    const std::lock_guard lock(mutex_);
    return written_;
}

}  // namespace tarnix_parquet
