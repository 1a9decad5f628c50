#pragma once
// A page decompressed only as far as its readers have needed so far. Zstd and Gzip decompress as
// streams, reading the stored bytes from the file as they go, so the first rows of a page of a
// million values cost the bytes before them rather than the whole page; a later read further
// down the page goes on from where the last one stopped. Other codecs give the whole page at once.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "codec.hpp"

namespace tarnix_parquet::reader {

class PageStream {
  public:
    // The whole page at once: `stored` decompressed to `size` bytes with `codecs`.
    // `reuse`: a buffer whose memory the page may take instead of allocating its own.
    static Result<std::shared_ptr<PageStream>> whole(Codec codec, std::span<const uint8_t> stored,
                                                     size_t size, Decompressor& codecs,
                                                     const std::string& what, Buffer reuse = {});
    // Whether stored bytes of `codec` can be streamed into `size` bytes (the size must be
    // plausible for the stored bytes: it is allocated, untouched, at the start).
    static bool streams(Codec codec, size_t stored_size, size_t size);
    // A stream over the `stored_size` bytes at `offset` in `file`; nothing is read yet.
    static Result<std::shared_ptr<PageStream>> streamed(
        Codec codec, std::shared_ptr<const RandomAccessFile> file, uint64_t offset,
        size_t stored_size, size_t size, const std::string& what, Buffer reuse = {});
    ~PageStream();
    PageStream(const PageStream&) = delete;
    PageStream& operator=(const PageStream&) = delete;

    // Decompresses until at least `n` bytes (all of them when n >= size()) are out. Bytes already
    // out never change, so spans from bytes() stay valid while the page is held.
    Status ensure(size_t n);
    // The bytes out so far (all of them once ensure(size()) succeeded).
    std::span<const uint8_t> bytes() const;
    // What the page holds once complete; also what it is charged in a cache.
    size_t size() const { return size_; }
    // The bytes of memory the page has; it gives them up for another page, which only a page
    // nobody else holds may do.
    size_t memory() const { return out_.capacity(); }
    Buffer take_memory() { return std::move(out_); }

    // Where a reader of a flat column stood in this page: the row within the page, the values
    // left in it, and the positions of the definition levels and the values (in the bytes of
    // each). A later reader skipping into the page starts from the nearest mark before its row
    // rather than from the top of the page.
    struct Mark {
        int64_t row = 0;
        int64_t left = 0;
        uint64_t def_run = 0;
        uint64_t def_done = 0;
        uint64_t values_offset = 0;
        uint64_t values_done = 0;
    };
    void mark(const Mark& at);
    // The mark with the largest row in (after, upto]; false when there is none.
    bool nearest_mark(int64_t after, int64_t upto, Mark& out) const;

  private:
    struct Stream;
    PageStream(size_t size, const std::string& what);
    // Decompresses until `target` bytes are out (or the data ends, which fails).
    Status step_locked(size_t target);
    Status step_zstd_locked(size_t target);
    Status step_zlib_locked(size_t target, bool& restarted);
    Status start_next_member_locked(bool& restarted);
    // Once every announced byte is out, checks that the stored bytes end there too.
    Status finish_locked();
    Status probe_zstd_locked(bool& wrote, bool& progressed);
    Status probe_zlib_locked(bool& wrote, bool& progressed);
    Error zstd_error(size_t code) const;

    size_t size_;
    std::string what_;
    mutable std::mutex mutex_;
    Buffer out_;  // room for size_ bytes from the start: never moves
    size_t done_ = 0;
    std::unique_ptr<Stream> stream_;  // null once complete
    mutable std::mutex marks_mutex_;  // apart: marks are asked for while a stream goes on
    std::map<int64_t, Mark> marks_;
};

}  // namespace tarnix_parquet::reader
