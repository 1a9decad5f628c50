#include "page_stream.hpp"

#include <zlib.h>
// For ZSTD_d_stableOutBuffer, which Debian's libzstd has had since 1.4.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <vector>

namespace tarnix_parquet::reader {

namespace {

// Streamed pages take their announced size at its word for one allocation only up to this ratio
// to their stored bytes (the allocation is not touched until bytes come out).
constexpr size_t kStreamedRatio = 1024;
// Each step decompresses at least this much more, so many small asks do not cost a call each.
constexpr size_t kMinStep = 256 * 1024;
// Stored bytes read from the file at a time.
constexpr size_t kInputChunk = 128 * 1024;
// Zstd writing straight into the page decodes all the input it is given: it gets this much at a
// time, so that a step ends soon after the bytes asked for.
constexpr size_t kZstdFeed = 16 * 1024;

// Memory for a page of `size` bytes: large pages get a little slack, so that the memory of one
// page can take the next group's page of the same column, which is seldom exactly as large (see
// PageCache::make_room). The slack is never written, so fresh memory costs nothing for it.
size_t memory_for(size_t size) {
    constexpr size_t kStep = size_t{1} << 20;
    if (size < kStep) return size;
    return size + kStep - 1 - (size + kStep - 1) % kStep + kStep;
}

Error page_error(const std::string& what, const std::string& message) {
    return Error{0, what + ": " + message};
}

}  // namespace

struct PageStream::Stream {
    Codec codec = Codec::Zstd;
    std::shared_ptr<const RandomAccessFile> file;
    uint64_t offset = 0;  // of the stored bytes in the file
    size_t stored = 0;    // their length
    size_t read = 0;      // of them read into `input` so far
    std::vector<uint8_t> input;
    size_t in_pos = 0;
    size_t in_len = 0;
    ZSTD_DCtx* zstd = nullptr;
    bool zstd_in_place = false;  // writes into the page itself, not through a buffer of its own
    z_stream zlib{};
    bool zlib_open = false;
    bool ended = false;  // the last frame or member read is complete

    ~Stream() {
        if (zstd) ZSTD_freeDCtx(zstd);
        if (zlib_open) inflateEnd(&zlib);
    }

    bool exhausted() const { return in_pos == in_len && read == stored; }

    // Reads the next stored bytes once the current ones are used up.
    Status refill(const std::string& what) {
        if (in_pos < in_len || read == stored) return csv_core::Ok{};
        in_len = std::min(kInputChunk, stored - read);
        in_pos = 0;
        if (auto status = file->read_at(offset + read, input.data(), in_len); !status) {
            in_len = 0;
            return page_error(what, status.error().message);
        }
        read += in_len;
        return csv_core::Ok{};
    }

    // After a Gzip member: skips zero padding; true when another member follows.
    Result<bool> next_member(const std::string& what) {
        while (true) {
            if (auto status = refill(what); !status) return status.error();
            while (in_pos < in_len && input[in_pos] == 0) ++in_pos;
            if (in_pos < in_len) return true;
            if (read == stored) return false;
        }
    }
};

PageStream::PageStream(size_t size, const std::string& what) : size_(size), what_(what) {}
PageStream::~PageStream() = default;

Result<std::shared_ptr<PageStream>> PageStream::whole(Codec codec, std::span<const uint8_t> stored,
                                                      size_t size, Decompressor& codecs,
                                                      const std::string& what, Buffer reuse) {
    std::shared_ptr<PageStream> page(new PageStream(size, what));
    page->out_ = std::move(reuse);
    page->out_.clear();
    page->out_.reserve(memory_for(size));
    if (auto status = codecs.decompress(codec, stored, size, page->out_, what); !status) {
        return status.error();
    }
    page->done_ = page->out_.size();
    return page;
}

bool PageStream::streams(Codec codec, size_t stored_size, size_t size) {
    return (codec == Codec::Zstd || codec == Codec::Gzip) && stored_size > 0 &&
           size <= stored_size * kStreamedRatio;
}

Result<std::shared_ptr<PageStream>> PageStream::streamed(
    Codec codec, std::shared_ptr<const RandomAccessFile> file, uint64_t offset, size_t stored_size,
    size_t size, const std::string& what, Buffer reuse) {
    std::shared_ptr<PageStream> page(new PageStream(size, what));
    page->out_ = std::move(reuse);
    page->out_.clear();
    auto s = std::make_unique<Stream>();
    s->codec = codec;
    s->file = std::move(file);
    s->offset = offset;
    s->stored = stored_size;
    s->input.resize(std::min(kInputChunk, stored_size));
    if (codec == Codec::Zstd) {
        s->zstd = ZSTD_createDCtx();
        if (!s->zstd) return page_error(what, "cannot create a Zstd context");
        // The page's bytes never move and are only appended to: Zstd may decode into them
        // directly instead of into its window and then copying out.
        s->zstd_in_place =
            !ZSTD_isError(ZSTD_DCtx_setParameter(s->zstd, ZSTD_d_stableOutBuffer, 1));
    } else {
        // 15 window bits + 32: gzip and zlib headers alike.
        if (inflateInit2(&s->zlib, 15 + 32) != Z_OK) return page_error(what, "cannot start zlib");
        s->zlib_open = true;
    }
    page->out_.reserve(memory_for(size));
    page->stream_ = std::move(s);
    return page;
}

std::span<const uint8_t> PageStream::bytes() const {
    std::lock_guard lock(mutex_);
    return {out_.data(), done_};
}

// Readers of the same page on several threads share its stream: one decompresses further while
// the others wait on the mutex, then find the bytes out.
Status PageStream::ensure(size_t n) {
    std::lock_guard lock(mutex_);
    if (!stream_) return csv_core::Ok{};
    n = std::min(n, size_);
    if (done_ >= n && n < size_) return csv_core::Ok{};
    // Go a step further than asked: readers often come back for the next rows.
    const size_t target = std::min(size_, std::max(n, done_ + kMinStep));
    if (auto status = step_locked(target); !status) return status;
    if (done_ == size_) return finish_locked();
    return csv_core::Ok{};
}

Status PageStream::step_locked(size_t target) {
    Stream& s = *stream_;
    while (done_ < target) {
        if (auto status = s.refill(what_); !status) return status;
        const size_t in_before = s.in_pos;
        const size_t out_before = done_;
        bool restarted = false;
        if (auto status = s.codec == Codec::Zstd ? step_zstd_locked(target)
                                                 : step_zlib_locked(target, restarted);
            !status) {
            return status;
        }
        if (restarted) continue;  // a new Gzip member: nothing to show for it yet
        if (done_ == out_before && s.in_pos == in_before) {
            return page_error(what_, "compressed data ends after " + std::to_string(done_) +
                                         " of the " + std::to_string(size_) +
                                         " bytes the page header says");
        }
    }
    return csv_core::Ok{};
}

Status PageStream::step_zstd_locked(size_t target) {
    Stream& s = *stream_;
    // In place, the output is the whole page every time and the input is what limits a step.
    ZSTD_inBuffer src{s.input.data(),
                      s.zstd_in_place ? std::min(s.in_len, s.in_pos + kZstdFeed) : s.in_len,
                      s.in_pos};
    ZSTD_outBuffer dst{out_.data(), s.zstd_in_place ? size_ : target, done_};
    const size_t left = ZSTD_decompressStream(s.zstd, &dst, &src);
    if (ZSTD_isError(left)) return zstd_error(left);
    s.in_pos = src.pos;
    done_ = dst.pos;
    s.ended = left == 0;
    return csv_core::Ok{};
}

Status PageStream::step_zlib_locked(size_t target, bool& restarted) {
    Stream& s = *stream_;
    s.zlib.next_in = s.input.data() + s.in_pos;
    s.zlib.avail_in = static_cast<uInt>(s.in_len - s.in_pos);
    s.zlib.next_out = out_.data() + done_;
    s.zlib.avail_out = static_cast<uInt>(std::min<size_t>(target - done_, 1u << 30));
    const size_t avail_in = s.zlib.avail_in;
    const size_t avail_out = s.zlib.avail_out;
    const int rc = inflate(&s.zlib, Z_NO_FLUSH);
    s.in_pos += avail_in - s.zlib.avail_in;
    done_ += avail_out - s.zlib.avail_out;
    s.ended = rc == Z_STREAM_END;
    if (rc == Z_STREAM_END) return start_next_member_locked(restarted);
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return page_error(what_, std::string("Gzip data corrupt") +
                                     (s.zlib.msg ? std::string(": ") + s.zlib.msg : ""));
    }
    return csv_core::Ok{};
}

// After a Gzip member ends: starts the next one when another follows (concatenated members).
Status PageStream::start_next_member_locked(bool& restarted) {
    Stream& s = *stream_;
    auto more = s.next_member(what_);
    if (!more) return more.error();
    restarted = more.value();
    if (!restarted) return csv_core::Ok{};
    if (inflateReset(&s.zlib) != Z_OK) return page_error(what_, "cannot restart zlib");
    s.ended = false;
    return csv_core::Ok{};
}

Error PageStream::zstd_error(size_t code) const {
    // Decoding in place, Zstd itself finds data running past the page.
    if (ZSTD_getErrorCode(code) == ZSTD_error_dstSize_tooSmall) {
        return page_error(what_, "compressed data larger than the " + std::to_string(size_) +
                                     " bytes the page header says");
    }
    return page_error(what_, std::string("Zstd: ") + ZSTD_getErrorName(code));
}

Status PageStream::finish_locked() {
    // All announced bytes are out: the stored bytes must end here too.
    Stream& s = *stream_;
    while (!(s.ended && s.exhausted())) {
        if (auto status = s.refill(what_); !status) return status;
        bool wrote = false;
        bool progressed = false;
        if (auto status = s.codec == Codec::Zstd ? probe_zstd_locked(wrote, progressed)
                                                 : probe_zlib_locked(wrote, progressed);
            !status) {
            return status;
        }
        if (wrote) {
            return page_error(what_, "compressed data larger than the " + std::to_string(size_) +
                                         " bytes the page header says");
        }
        if (!progressed && !(s.ended && s.exhausted())) {
            return page_error(what_, "compressed data does not end with the " +
                                         std::to_string(size_) + " bytes the page header says");
        }
    }
    out_.resize(size_);
    stream_.reset();
    return csv_core::Ok{};
}

// In place, the output must stay the page (now full); elsewhere a byte of room shows whether
// the data goes on.
Status PageStream::probe_zstd_locked(bool& wrote, bool& progressed) {
    Stream& s = *stream_;
    uint8_t probe;
    ZSTD_inBuffer src{s.input.data(), s.in_len, s.in_pos};
    ZSTD_outBuffer extra{&probe, 1, 0};
    ZSTD_outBuffer page{out_.data(), size_, done_};
    ZSTD_outBuffer& dst = s.zstd_in_place ? page : extra;
    const size_t before = dst.pos;
    const size_t left = ZSTD_decompressStream(s.zstd, &dst, &src);
    if (ZSTD_isError(left)) return zstd_error(left);
    progressed = src.pos != s.in_pos;
    s.in_pos = src.pos;
    wrote = dst.pos > before;
    s.ended = left == 0;
    return csv_core::Ok{};
}

Status PageStream::probe_zlib_locked(bool& wrote, bool& progressed) {
    Stream& s = *stream_;
    uint8_t probe;
    s.zlib.next_in = s.input.data() + s.in_pos;
    s.zlib.avail_in = static_cast<uInt>(s.in_len - s.in_pos);
    s.zlib.next_out = &probe;
    s.zlib.avail_out = 1;
    const size_t avail_in = s.zlib.avail_in;
    const int rc = inflate(&s.zlib, Z_NO_FLUSH);
    progressed = s.zlib.avail_in != avail_in;
    s.in_pos += avail_in - s.zlib.avail_in;
    wrote = s.zlib.avail_out == 0;
    if (rc == Z_STREAM_END) {
        s.ended = true;
        bool restarted = false;
        if (auto status = start_next_member_locked(restarted); !status) return status;
        progressed = true;
        return csv_core::Ok{};
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) return page_error(what_, "Gzip data corrupt");
    return csv_core::Ok{};
}

void PageStream::mark(const Mark& at) {
    // Enough for a mark every few thousand rows of a page of millions.
    constexpr size_t kMostMarks = 4096;
    std::lock_guard lock(marks_mutex_);
    if (marks_.size() >= kMostMarks) marks_.clear();
    marks_[at.row] = at;
}

// Marks are kept by row in a map: the nearest below a row is one lookup.
bool PageStream::nearest_mark(int64_t after, int64_t upto, Mark& out) const {
    std::lock_guard lock(marks_mutex_);
    auto it = marks_.upper_bound(upto);
    if (it == marks_.begin()) return false;
    --it;
    if (it->first <= after) return false;
    out = it->second;
    return true;
}

}  // namespace tarnix_parquet::reader
