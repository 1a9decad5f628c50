// Page decompression: round trips through each library's own compressor, concatenated Gzip
// members, Zstd frames without a stated size, sizes that disagree with the page header, and
// codecs refused by name.

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec.hpp"
#include "page_cache.hpp"
#include "page_stream.hpp"
#include "parquet_writer.hpp"

namespace tarnix_parquet::reader {
namespace {

using testkit::Bytes;

Bytes sample(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 100) % 251);
    return b;
}

std::string run(Codec codec, const Bytes& in, size_t expected, Bytes* out_bytes = nullptr) {
    Decompressor d;
    Buffer out;
    auto st = d.decompress(codec, in, expected, out, "page");
    if (!st) return st.error().message;
    if (out_bytes) out_bytes->assign(out.data(), out.data() + out.size());
    return "";
}

TEST(ParquetCodecs, RoundTrips) {
    const Bytes data = sample(200000);
    for (Codec c : {Codec::Uncompressed, Codec::Snappy, Codec::Gzip, Codec::Zstd}) {
        Bytes back;
        EXPECT_EQ(run(c, testkit::compress(c, data), data.size(), &back), "") << to_string(c);
        EXPECT_EQ(back, data) << to_string(c);
        EXPECT_EQ(run(c, testkit::compress(c, {}), 0, &back), "") << to_string(c);
        EXPECT_TRUE(back.empty());
    }
}

TEST(ParquetCodecs, GzipMembersAndZstdFramesConcatenated) {
    const Bytes a = sample(5000), b = sample(3000);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    for (Codec c : {Codec::Gzip, Codec::Zstd}) {
        Bytes joined = testkit::compress(c, a);
        const Bytes second = testkit::compress(c, b);
        joined.insert(joined.end(), second.begin(), second.end());
        Bytes back;
        EXPECT_EQ(run(c, joined, both.size(), &back), "") << to_string(c);
        EXPECT_EQ(back, both) << to_string(c);
    }
}

TEST(ParquetCodecs, ZstdFrameWithoutContentSize) {
    const Bytes data = sample(300000);
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    Bytes frame(ZSTD_compressBound(data.size()));
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    ZSTD_outBuffer out{frame.data(), frame.size(), 0};
    ASSERT_EQ(ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end), 0u);
    ZSTD_freeCCtx(cctx);
    frame.resize(out.pos);
    ASSERT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);
    Bytes back;
    EXPECT_EQ(run(Codec::Zstd, frame, data.size(), &back), "");
    EXPECT_EQ(back, data);
    EXPECT_NE(run(Codec::Zstd, frame, data.size() - 1).find("larger than the"), std::string::npos);
    EXPECT_NE(run(Codec::Zstd, frame, data.size() + 1).find("holds 300000 bytes"),
              std::string::npos);
}

TEST(ParquetCodecs, SizesThatDisagreeAndCorruptData) {
    const Bytes data = sample(10000);
    Bytes corrupt_gzip = testkit::compress(Codec::Gzip, data);
    corrupt_gzip[corrupt_gzip.size() / 2] ^= 0xff;
    Bytes truncated_zstd = testkit::compress(Codec::Zstd, data);
    truncated_zstd.resize(truncated_zstd.size() / 2);
    struct Case {
        const char* name;
        Codec codec;
        Bytes in;
        size_t expected;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"uncompressed size", Codec::Uncompressed, data, 9999, "announced as 9999"},
        {"snappy smaller", Codec::Snappy, testkit::compress(Codec::Snappy, data), 100,
         "Snappy data holds 10000 bytes, the page header says 100"},
        {"snappy garbage", Codec::Snappy, Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 10,
         "Snappy data corrupt"},
        {"gzip smaller", Codec::Gzip, testkit::compress(Codec::Gzip, data), 100,
         "larger than the 100"},
        {"gzip larger", Codec::Gzip, testkit::compress(Codec::Gzip, data), 10001,
         "Gzip data holds 10000 bytes"},
        {"gzip corrupt", Codec::Gzip, corrupt_gzip, 10000, "Gzip data"},
        {"zstd smaller", Codec::Zstd, testkit::compress(Codec::Zstd, data), 100,
         "Zstd data holds 10000 bytes, the page header says 100"},
        {"zstd truncated", Codec::Zstd, truncated_zstd, 10000, "Zstd"},
        {"zstd garbage", Codec::Zstd, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 10, "Zstd data corrupt"},
        {"lzo", Codec::Lzo, data, 10000, "compression codec LZO is not supported"},
        {"brotli", Codec::Brotli, data, 10000, "compression codec BROTLI is not supported"},
        {"lz4", Codec::Lz4, data, 10000, "compression codec LZ4 is not supported"},
        {"lz4 raw", Codec::Lz4Raw, data, 10000, "compression codec LZ4_RAW is not supported"},
        {"unknown", static_cast<Codec>(9), data, 10000, "compression codec CODEC(9)"},
    };
    for (const Case& c : cases) {
        const std::string e = run(c.codec, c.in, c.expected);
        EXPECT_NE(e.find(c.message), std::string::npos) << c.name << " -> '" << e << "'";
        EXPECT_EQ(e.rfind("page: ", 0), 0u) << e;
    }
}

// Sizes claimed far beyond what the compressed bytes could produce fail before any buffer of that
// size exists.
TEST(ParquetCodecs, ImpossibleSizesAreRefusedWithoutAllocating) {
    const size_t two_gb = size_t{2} << 30;
    Decompressor d;
    // Snappy: the stream's own length header says 2 GB.
    Bytes snappy = {0x80, 0x80, 0x80, 0x80, 0x08, 0x00};
    Buffer out;
    auto st = d.decompress(Codec::Snappy, snappy, two_gb, out, "page");
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().message.find("impossible"), std::string::npos) << st.error().message;
    EXPECT_LT(out.size(), size_t{1} << 20);
    // Gzip: 30 bytes cannot inflate to 2 GB.
    const Bytes gz = testkit::compress(Codec::Gzip, sample(10));
    st = d.decompress(Codec::Gzip, gz, two_gb, out, "page");
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().message.find("cannot hold"), std::string::npos) << st.error().message;
    EXPECT_LT(out.size(), size_t{1} << 20);
    // Zstd: a frame header stating 2 GB of content over a few bytes: decoded as a stream, the
    // output only grows with what actually comes out.
    Bytes zs = testkit::compress(Codec::Zstd, sample(10));
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setPledgedSrcSize(cctx, two_gb);
    Bytes frame(64);
    ZSTD_inBuffer in{zs.data(), 0, 0};
    ZSTD_outBuffer o{frame.data(), frame.size(), 0};
    ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_flush);  // writes just the frame header
    ZSTD_freeCCtx(cctx);
    frame.resize(o.pos);
    frame.insert(frame.end(), {0x01, 0x00, 0x00});  // a last, empty raw block
    st = d.decompress(Codec::Zstd, frame, two_gb, out, "page");
    ASSERT_FALSE(st.ok());
    EXPECT_LT(out.size(), size_t{1} << 20);
}

// Streams `stored` (placed after a few unrelated bytes of a file) into `size` bytes in steps of
// `step`, then all of it; the error text of the first failure, or "" with `out` set.
std::string stream(Codec codec, const Bytes& stored, size_t size, size_t step, Bytes& out) {
    Bytes file = {1, 2, 3};
    file.insert(file.end(), stored.begin(), stored.end());
    file.push_back(9);
    auto page = PageStream::streamed(codec, memory_file(file, "f"), 3, stored.size(), size, "page");
    if (!page) return page.error().message;
    size_t seen = 0;
    for (size_t n = step; n < size; n += step) {
        if (auto st = page.value()->ensure(n); !st) return st.error().message;
        const auto bytes = page.value()->bytes();
        EXPECT_GE(bytes.size(), n);
        EXPECT_LE(bytes.size(), size);
        EXPECT_GE(bytes.size(), seen);  // never shrinks
        seen = bytes.size();
    }
    if (auto st = page.value()->ensure(size); !st) return st.error().message;
    const auto bytes = page.value()->bytes();
    out.assign(bytes.begin(), bytes.end());
    return "";
}

TEST(ParquetPageStream, StreamsGiveThePageStepByStep) {
    const Bytes data = sample(3000000);
    Bytes gzip_members =
        testkit::compress(Codec::Gzip, Bytes(data.begin(), data.begin() + 1000000));
    const Bytes second = testkit::compress(Codec::Gzip, Bytes(data.begin() + 1000000, data.end()));
    gzip_members.insert(gzip_members.end(), {0, 0});  // padding between members
    gzip_members.insert(gzip_members.end(), second.begin(), second.end());
    struct Case {
        const char* name;
        Codec codec;
        Bytes stored;
    };
    const std::vector<Case> cases = {
        {"zstd", Codec::Zstd, testkit::compress(Codec::Zstd, data)},
        {"gzip", Codec::Gzip, testkit::compress(Codec::Gzip, data)},
        {"gzip, two members", Codec::Gzip, gzip_members},
    };
    for (const Case& c : cases) {
        for (size_t step : {size_t{1000}, size_t{700000}}) {
            Bytes out;
            EXPECT_EQ(stream(c.codec, c.stored, data.size(), step, out), "") << c.name;
            EXPECT_TRUE(out == data) << c.name << " in steps of " << step;
        }
    }
}

TEST(ParquetPageStream, StreamsThatDoNotMatchTheirSizeFail) {
    const Bytes data = sample(600000);
    for (Codec codec : {Codec::Zstd, Codec::Gzip}) {
        SCOPED_TRACE(to_string(codec));
        const Bytes stored = testkit::compress(codec, data);
        Bytes out;
        // Announced larger than the data: the stream runs dry.
        EXPECT_NE(stream(codec, stored, data.size() + 10, 100000, out), "");
        // Announced smaller: the data does not end there.
        EXPECT_NE(stream(codec, stored, data.size() - 10, 100000, out), "");
        // Cut short, or with a damaged middle.
        EXPECT_NE(stream(codec, Bytes(stored.begin(), stored.end() - 20), data.size(), 100000, out),
                  "");
        Bytes damaged = stored;
        for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] ^= 0x5a;
        const std::string e = stream(codec, damaged, data.size(), 100000, out);
        EXPECT_TRUE(!e.empty() || out != data);
    }
}

TEST(ParquetPageCache, KeepsWithinItsBudgetLeastRecentlyUsedOutFirst) {
    Decompressor codecs;
    const auto page = [&](size_t bytes) {
        // Uncompressed: the page is its stored bytes.
        const std::vector<uint8_t> stored(bytes);
        auto p = PageStream::whole(Codec::Uncompressed, stored, bytes, codecs, "page");
        EXPECT_TRUE(p.ok());
        return p.value();
    };
    const size_t quarter = PageCache::kBudget / 4;
    PageCache cache;
    for (uint64_t at = 0; at < 4; ++at) cache.put(at, page(quarter));
    EXPECT_EQ(cache.bytes(), PageCache::kBudget);
    ASSERT_TRUE(cache.get(0, quarter));       // 0 is now the most recently used
    EXPECT_FALSE(cache.get(1, quarter + 1));  // another size is another page: not served
    cache.put(9, page(quarter));              // over budget: 1, the least recently used, goes
    EXPECT_EQ(cache.bytes(), PageCache::kBudget);
    EXPECT_FALSE(cache.get(1, quarter));
    for (const uint64_t at : {0, 2, 3, 9}) EXPECT_TRUE(cache.get(at, quarter)) << at;
    // Replacing a page counts its new size only; a page above the whole budget is not kept.
    cache.put(9, page(16));
    EXPECT_EQ(cache.bytes(), 3 * quarter + 16);
    cache.put(20, page(PageCache::kBudget + 1));
    EXPECT_FALSE(cache.get(20, PageCache::kBudget + 1));
    // A held page outlives its eviction.
    const auto held = cache.get(2, quarter);
    cache.put(30, page(PageCache::kBudget));
    EXPECT_EQ(cache.bytes(), PageCache::kBudget);
    EXPECT_FALSE(cache.get(2, quarter));
    EXPECT_EQ(held->size(), quarter);
}

TEST(ParquetPageCache, MakingRoomHandsBackOnlyMemoryNoReaderHolds) {
    Decompressor codecs;
    const size_t quarter = PageCache::kBudget / 4;
    const auto page = [&](uint8_t fill) {
        const std::vector<uint8_t> stored(quarter, fill);
        auto p = PageStream::whole(Codec::Uncompressed, stored, quarter, codecs, "page");
        EXPECT_TRUE(p.ok());
        return p.value();
    };
    const auto all_bytes = [](const PageStream& p, uint8_t fill) {
        const auto bytes = p.bytes();
        return std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == fill; });
    };
    PageCache cache;
    for (uint64_t at = 0; at < 4; ++at) cache.put(at, page(static_cast<uint8_t>(at + 1)));
    // From least to most recently used: 0 (which a reader holds), 1, 2, 3.
    const auto held = cache.get(0, quarter);
    for (const uint64_t at : {1, 2, 3}) ASSERT_TRUE(cache.get(at, quarter));
    // Room for one more: the held page stays (its memory cannot be taken); the old page 1,
    // which nobody holds, goes and its memory comes back.
    Buffer memory = cache.make_room(quarter);
    ASSERT_GE(memory.capacity(), quarter);
    EXPECT_EQ(cache.bytes(), 3 * quarter);
    EXPECT_FALSE(cache.get(1, quarter));
    // Writing into it leaves the held page as it was; a page written into it holds its own bytes.
    memory.resize(quarter);
    std::memset(memory.data(), 0xee, quarter);
    EXPECT_TRUE(all_bytes(*held, 1));
    const std::vector<uint8_t> stored(quarter, 7);
    auto reused =
        PageStream::whole(Codec::Uncompressed, stored, quarter, codecs, "page", std::move(memory));
    ASSERT_TRUE(reused.ok());
    EXPECT_TRUE(all_bytes(*reused.value(), 7));
    cache.put(1, reused.value());
    // Every page held: room is made in the usual order, least recently used first, and no
    // memory comes back; the readers keep their pages.
    std::vector<std::shared_ptr<PageStream>> readers;
    for (const uint64_t at : {0, 2, 3, 1}) readers.push_back(cache.get(at, quarter));
    EXPECT_EQ(cache.make_room(quarter).capacity(), 0u);
    EXPECT_FALSE(cache.get(0, quarter));
    EXPECT_EQ(cache.bytes(), 3 * quarter);
    EXPECT_TRUE(all_bytes(*readers[0], 1));
    // Nothing larger than the budget makes room.
    EXPECT_EQ(cache.make_room(PageCache::kBudget + 1).capacity(), 0u);
    EXPECT_EQ(cache.bytes(), 3 * quarter);
    // With room left, nothing is dropped, however large the page.
    readers.clear();
    EXPECT_EQ(cache.make_room(quarter).capacity(), 0u);
    EXPECT_EQ(cache.bytes(), 3 * quarter);
}

}  // namespace
}  // namespace tarnix_parquet::reader
