#include "codec.hpp"

#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

namespace tarnix_parquet::reader {

namespace {

// Snappy's densest element is a 3-byte copy of 64 bytes.
constexpr uint64_t kSnappyMaxRatio = 22;
// Growth step floor for streamed output.
constexpr size_t kMinGrowth = 64 * 1024;
// Compression ratios up to this are taken at their word for a single up-front allocation.
constexpr size_t kPlausibleRatio = 1024;
// Deflate cannot expand more than this.
constexpr size_t kDeflateMaxRatio = 1032;

// "column 'a' (row group 0), page 3: message".
Error codec_error(const std::string& what, const std::string& message) {
    return Error{0, what + ": " + message};
}

// Grows `out` (keeping its bytes) towards `limit`: doubles, at least kMinGrowth.
void grow(Buffer& out, size_t limit) {
    const size_t next = std::min(limit, std::max(out.size() * 2, out.size() + kMinGrowth));
    out.resize(next);
}

// The content size all Zstd frames in `in` declare, ZSTD_CONTENTSIZE_UNKNOWN when one does not
// say, ZSTD_CONTENTSIZE_ERROR when the frames are malformed.
unsigned long long frames_content_size(std::span<const uint8_t> in) {
    unsigned long long total = 0;
    bool unknown = false;
    size_t at = 0;
    if (in.empty()) return ZSTD_CONTENTSIZE_ERROR;
    while (at < in.size()) {
        const size_t frame = ZSTD_findFrameCompressedSize(in.data() + at, in.size() - at);
        if (ZSTD_isError(frame) || frame == 0) return ZSTD_CONTENTSIZE_ERROR;
        const unsigned long long size = ZSTD_getFrameContentSize(in.data() + at, frame);
        if (size == ZSTD_CONTENTSIZE_ERROR) return ZSTD_CONTENTSIZE_ERROR;
        if (size == ZSTD_CONTENTSIZE_UNKNOWN) {
            unknown = true;
        } else {
            if (size > ~0ull - total) return ZSTD_CONTENTSIZE_ERROR;
            total += size;
        }
        at += frame;
    }
    return unknown ? ZSTD_CONTENTSIZE_UNKNOWN : total;
}

Status copy_uncompressed(std::span<const uint8_t> in, size_t expected, Buffer& out,
                         const std::string& what) {
    if (in.size() != expected) {
        return codec_error(what, "uncompressed page of " + std::to_string(in.size()) +
                                     " bytes announced as " + std::to_string(expected));
    }
    out.resize(expected);
    if (expected > 0) std::memcpy(out.data(), in.data(), expected);
    return csv_core::Ok{};
}

// Snappy states its output length up front: checked against the header and against what the
// input could possibly expand to before anything is allocated.
Status snappy(std::span<const uint8_t> in, size_t expected, Buffer& out, const std::string& what) {
    size_t length = 0;
    if (snappy_uncompressed_length(reinterpret_cast<const char*>(in.data()), in.size(), &length) !=
        SNAPPY_OK) {
        return codec_error(what, "Snappy data corrupt (bad length header)");
    }
    if (length != expected) {
        return codec_error(what, "Snappy data holds " + std::to_string(length) +
                                     " bytes, the page header says " + std::to_string(expected));
    }
    if (length > in.size() * kSnappyMaxRatio + 64) {
        return codec_error(what, "Snappy length " + std::to_string(length) + " is impossible for " +
                                     std::to_string(in.size()) + " compressed bytes");
    }
    out.resize(length);
    size_t produced = length;
    if (snappy_uncompress(reinterpret_cast<const char*>(in.data()), in.size(),
                          reinterpret_cast<char*>(out.data()), &produced) != SNAPPY_OK ||
        produced != expected) {
        return codec_error(what, "Snappy data corrupt");
    }
    return csv_core::Ok{};
}

Error zstd_error(const std::string& what, size_t code) {
    return codec_error(what, std::string("Zstd: ") + ZSTD_getErrorName(code));
}

Error size_mismatch(const std::string& what, const char* codec, size_t holds, size_t expected) {
    return codec_error(what, std::string(codec) + " data holds " + std::to_string(holds) +
                                 " bytes, the page header says " + std::to_string(expected));
}

// Whether only zero bytes (padding some writers leave) follow `from`.
bool only_padding_after(std::span<const uint8_t> in, size_t from) {
    while (from < in.size() && in[from] == 0) ++from;
    return from == in.size();
}

}  // namespace

struct Decompressor::ZstdContext {
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    ~ZstdContext() { ZSTD_freeDCtx(ctx); }
};

Decompressor::Decompressor() = default;
Decompressor::~Decompressor() = default;

Status Decompressor::decompress(Codec codec, std::span<const uint8_t> in, size_t expected,
                                Buffer& out, const std::string& what) {
    switch (codec) {
        case Codec::Uncompressed:
            return copy_uncompressed(in, expected, out, what);
        case Codec::Snappy:
            return snappy(in, expected, out, what);
        case Codec::Gzip:
            return gzip(in, expected, out, what);
        case Codec::Zstd:
            return zstd(in, expected, out, what);
        default:
            return codec_error(what, "compression codec " + to_string(codec) +
                                         " is not supported (supported: UNCOMPRESSED, SNAPPY, "
                                         "GZIP, ZSTD)");
    }
}

Status Decompressor::zstd(std::span<const uint8_t> in, size_t expected, Buffer& out,
                          const std::string& what) {
    if (!zstd_) zstd_ = std::make_unique<ZstdContext>();
    if (!zstd_->ctx) return codec_error(what, "cannot create a Zstd context");
    const unsigned long long known = frames_content_size(in);
    if (known == ZSTD_CONTENTSIZE_ERROR) return codec_error(what, "Zstd data corrupt");
    if (known != ZSTD_CONTENTSIZE_UNKNOWN && known != expected) {
        return size_mismatch(what, "Zstd", known, expected);
    }
    // A size the frame header states is trusted for one allocation only when the compressed
    // bytes make it plausible; beyond that the output grows as it is actually produced.
    if (known != ZSTD_CONTENTSIZE_UNKNOWN && expected <= in.size() * kPlausibleRatio + kMinGrowth) {
        out.resize(expected);
        const size_t n =
            ZSTD_decompressDCtx(zstd_->ctx, out.data(), expected, in.data(), in.size());
        if (ZSTD_isError(n)) return zstd_error(what, n);
        if (n != expected) return codec_error(what, "Zstd data shorter than announced");
        return csv_core::Ok{};
    }
    return zstd_streamed(in, expected, out, what);
}

// Frames without a content size (or an implausible one): streamed, the output growing as it is
// produced, never past `expected`.
Status Decompressor::zstd_streamed(std::span<const uint8_t> in, size_t expected, Buffer& out,
                                   const std::string& what) {
    ZSTD_DCtx_reset(zstd_->ctx, ZSTD_reset_session_only);
    out.resize(std::min(expected, std::max(in.size() * 4, kMinGrowth)));
    ZSTD_inBuffer src{in.data(), in.size(), 0};
    size_t produced = 0;
    while (true) {
        ZSTD_outBuffer dst{out.data(), out.size(), produced};
        const size_t left = ZSTD_decompressStream(zstd_->ctx, &dst, &src);
        if (ZSTD_isError(left)) return zstd_error(what, left);
        produced = dst.pos;
        if (src.pos == src.size && left == 0) break;
        if (dst.pos < dst.size) {
            if (src.pos == src.size) return codec_error(what, "Zstd data truncated");
            continue;
        }
        if (out.size() < expected) {
            grow(out, expected);
            continue;
        }
        // Output is full: a one-byte probe tells whether more would overflow what the header
        // announced.
        uint8_t probe;
        ZSTD_outBuffer extra{&probe, 1, 0};
        const size_t probe_left = ZSTD_decompressStream(zstd_->ctx, &extra, &src);
        if (ZSTD_isError(probe_left)) return zstd_error(what, probe_left);
        if (extra.pos > 0) {
            return codec_error(what, "Zstd data larger than the " + std::to_string(expected) +
                                         " bytes the page header says");
        }
        if (src.pos == src.size && probe_left == 0) break;
        if (src.pos == src.size) return codec_error(what, "Zstd data truncated");
    }
    if (produced != expected) return size_mismatch(what, "Zstd", produced, expected);
    out.resize(produced);
    return csv_core::Ok{};
}

Status Decompressor::gzip(std::span<const uint8_t> in, size_t expected, Buffer& out,
                          const std::string& what) {
    z_stream zs{};
    // 15 window bits + 32: accept gzip and zlib headers.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) return codec_error(what, "cannot start zlib");
    struct Guard {
        z_stream* z;
        ~Guard() { inflateEnd(z); }
    } guard{&zs};

    if (expected > in.size() * kDeflateMaxRatio + kMinGrowth) {
        return codec_error(what, "Gzip data of " + std::to_string(in.size()) +
                                     " bytes cannot hold the " + std::to_string(expected) +
                                     " bytes the page header says");
    }
    // Deflate streams do not state their size: the output is the announced size, and data that
    // would go past it is caught by a probe rather than written.
    out.resize(expected);
    size_t produced = 0;
    size_t consumed = 0;
    uint8_t probe = 0;
    while (true) {
        if (produced == out.size() && out.size() < expected) grow(out, expected);
        // Once the announced size is reached, a one-byte probe tells whether more would come.
        const bool probing = produced == out.size();
        zs.next_in = const_cast<Bytef*>(in.data() + consumed);
        zs.avail_in = static_cast<uInt>(std::min<size_t>(in.size() - consumed, 1u << 30));
        zs.next_out = probing ? &probe : out.data() + produced;
        zs.avail_out =
            probing ? 1 : static_cast<uInt>(std::min<size_t>(out.size() - produced, 1u << 30));
        const size_t in_before = zs.avail_in;
        const size_t out_before = zs.avail_out;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const size_t wrote = out_before - zs.avail_out;
        consumed += in_before - zs.avail_in;
        if (probing && wrote > 0) {
            return codec_error(what, "Gzip data larger than the " + std::to_string(expected) +
                                         " bytes the page header says");
        }
        if (!probing) produced += wrote;
        if (rc == Z_OK) continue;
        if (rc == Z_STREAM_END) {
            // Another member may follow (concatenated gzip).
            if (only_padding_after(in, consumed)) break;
            if (inflateReset(&zs) != Z_OK) return codec_error(what, "cannot restart zlib");
            continue;
        }
        if (rc == Z_BUF_ERROR && consumed == in.size()) {
            return codec_error(what, "Gzip data truncated");
        }
        return codec_error(
            what, std::string("Gzip data corrupt") + (zs.msg ? std::string(": ") + zs.msg : ""));
    }
    if (produced != expected) return size_mismatch(what, "Gzip", produced, expected);
    out.resize(produced);
    return csv_core::Ok{};
}

}  // namespace tarnix_parquet::reader
