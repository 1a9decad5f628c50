#pragma once
// Every window of a Parquet table, formatted and compressed, in a scratch file written in the
// background in file order. Some writers make one page per column chunk: a million-row
// group then holds pages of tens of megabytes, each one compressed stream that can only be
// decompressed from its start, and a window near a group's end costs most of the group's pages
// (100-200 ms). From the copy, a window is one read and one Zstd frame of about a megabyte. The
// copy is an aid only: a window it lacks, or cannot read back whole, is read from the file.
//
// Two threads: one formats the windows (parquet-copy), the other compresses and writes them
// (parquet-pack), a window or two behind.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tarnix_parquet/format.hpp"

namespace tarnix_parquet {

// A file open for reading and writing at any offset; its owner closes and removes it.
class ScratchFile {
  public:
    virtual ~ScratchFile() = default;
    virtual int fd() const = 0;
};

class WindowCopy {
  public:
    // Window `index` of row group `group`, formatted; none when it cannot be, or when `stop`
    // turns true on the way (the copy is being stopped).
    using Format = std::function<std::optional<Chunk>(int group, uint64_t index,
                                                      const std::atomic<bool>& stop)>;
    // Whether other work is reading the table now: the copy then waits, so as not to take its
    // decoded groups or its processor.
    using Busy = std::function<bool()>;

    // Starts the copy over groups of `windows[g]` windows each, `columns` cells a row; `done`
    // (may be empty) runs on the formatting thread once it has formatted every window.
    WindowCopy(std::unique_ptr<ScratchFile> file, std::vector<uint64_t> windows, size_t columns,
               Format format, Busy busy, std::function<void()> done = {});
    // Stops the threads (at most one window's work away) and waits for them.
    ~WindowCopy();
    WindowCopy(const WindowCopy&) = delete;
    WindowCopy& operator=(const WindowCopy&) = delete;

    // The window from the copy, when it was copied and reads back whole.
    std::optional<Chunk> read(int group, uint64_t index) const;
    // Whether the copy is done (every window tried, or stopped by a failed write).
    bool finished() const { return finished_.load(); }
    // Bytes written to the scratch file.
    uint64_t bytes() const;

  private:
    friend struct ParquetTestAccess;  // tests follow the copy's progress and its reads
    struct Entry {
        uint64_t offset = 0;
        uint64_t size = 0;  // compressed; 0: not copied
        uint64_t raw = 0;   // decompressed
        uint64_t cells = 0;
        uint64_t text = 0;
    };
    struct Formatted {
        size_t group = 0;
        uint64_t index = 0;
        Chunk chunk;
    };
    // Formats every window and hands it over.
    void format_all();
    // Compresses and writes what is handed over, until the formatting ends.
    void pack_all();
    // Waits while `busy_` says so; false when stopping.
    bool wait_for_quiet();

    std::unique_ptr<ScratchFile> file_;
    size_t columns_;
    Format format_;
    Busy busy_;
    std::function<void()> done_;
    uint64_t total_ = 0;  // windows in the table

    mutable std::mutex mutex_;
    std::condition_variable stop_wake_;
    std::atomic<bool> stopping_{false};
    std::vector<std::vector<Entry>> entries_;
    uint64_t written_ = 0;
    // Formatted windows waiting to be packed (two at most), and whether more will come.
    std::vector<Formatted> handed_;
    bool formatting_ = true;
    std::atomic<bool> write_failed_{false};
    std::condition_variable handed_changed_;

    std::atomic<uint64_t> copied_{0};  // windows formatted and handed over, of total_
    std::atomic<bool> finished_{false};
    mutable std::atomic<uint64_t> reads_{0};  // windows served from the copy
    std::thread formatter_;
    std::thread packer_;
};

}  // namespace tarnix_parquet
