// Levels and value encodings: hand-assembled bytes with known values, round trips through an
// independent encoder (streamed in odd chunk sizes), and malformed input.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bitpack.hpp"
#include "encodings.hpp"
#include "parquet_writer.hpp"

namespace tarnix_parquet::reader {
namespace {

using testkit::Bytes;

// Decodes up to `n` hybrid values and shrinks the vector to the count `get` reports, so a
// truncated stream shows up as a shorter result rather than trailing zeros.
std::vector<uint32_t> rle_all(const Bytes& b, int width, size_t n) {
    RleDecoder d(b.data(), b.size(), width);
    std::vector<uint32_t> out(n);
    out.resize(d.get(out.data(), n));
    return out;
}

TEST(ParquetLevels, BitPackedRunsRleRunsAndMsbFirstPackingDecode) {
    // 0..7 bit-packed at width 3: one group, header (1 << 1) | 1.
    EXPECT_EQ(rle_all({0x03, 0x88, 0xc6, 0xfa}, 3, 8),
              (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // An RLE run of five 7s.
    EXPECT_EQ(rle_all({0x0a, 0x07}, 3, 5), (std::vector<uint32_t>(5, 7)));
    // Width 0: runs of zeros without value bytes.
    EXPECT_EQ(rle_all({0x08, 0x03}, 0, 12), (std::vector<uint32_t>(12, 0)));
    // Deprecated BIT_PACKED: most significant bit first.
    MsbBitReader msb;
    const Bytes old = {0x05, 0x39, 0x77};
    // The reader is reset onto the three bytes with width 3, and `get` returns how many values it
    // produced; eight 3-bit values take exactly the 24 bits present.
    msb.reset(old.data(), old.size(), 3);
    std::vector<uint16_t> v(8);
    ASSERT_EQ(msb.get(v.data(), 8), 8u);
    EXPECT_EQ(v, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(ParquetLevels, HybridRoundTripsStreamedInChunks) {
    // A fixed seed keeps the generated runs, and so any failure, the same from run to run.
    std::mt19937 rng(7);
    for (int width : {1, 2, 3, 7, 8, 9, 15, 16, 17, 24, 31, 32}) {
        std::vector<uint32_t> values;
        // Width 32 needs its own maximum, because shifting a 32-bit 1u by 32 is undefined; for
        // width 3 the maximum is 7.
        const uint64_t max = width == 32 ? 0xffffffffu : (1u << width) - 1;
        for (int run = 0; run < 60; ++run) {
            const uint32_t v = static_cast<uint32_t>(rng() % (max + 1));
            // Runs of 1 to 20 values: the shorter ones fall below the 8 a hybrid encoder needs for
            // an RLE run, the longer ones reach it.
            const int len = static_cast<int>(rng() % 20) + 1;
            for (int i = 0; i < len; ++i) {
                // About one value in three is replaced by a random one, breaking runs so that both
                // RLE runs and bit-packed groups appear.
                values.push_back(rng() % 3 == 0 ? static_cast<uint32_t>(rng() % (max + 1)) : v);
            }
        }
        // The same values through two encoders: the first mixes RLE and bit-packed runs, the
        // second writes only bit-packed groups padded with zeros.
        for (const Bytes& enc :
             {testkit::rle_hybrid(values, width), testkit::bit_packed_hybrid(values, width)}) {
            RleDecoder d(enc.data(), enc.size(), width);
            std::vector<uint32_t> got;
            // Chunk sizes cycle 1, 2, ... 13, 1, ... so reads start and end at every offset inside
            // runs and 8-value groups.
            size_t step = 1;
            while (got.size() < values.size()) {
                const size_t k = std::min(step, values.size() - got.size());
                // Chunks of 3, 6, 9 and 12 are skipped, checking that skip consumes exactly what
                // get would.
                if (step % 3 == 0) {
                    // Skip, then compare what follows.
                    ASSERT_EQ(d.skip(k), k);
                    // Skipped values are filled in from the expected list, so the final comparison
                    // only tests what was actually decoded after each skip.
                    for (size_t i = 0; i < k; ++i) got.push_back(values[got.size()]);
                } else {
                    std::vector<uint32_t> part(k);
                    ASSERT_EQ(d.get(part.data(), k), k) << "width " << width;
                    got.insert(got.end(), part.begin(), part.end());
                }
                step = step % 13 + 1;
            }
            EXPECT_EQ(got, values) << "width " << width;
        }
    }
}

TEST(ParquetLevels, TruncatedRunsStopWithoutReadingPastTheEnd) {
    // A bit-packed run announcing 16 values at width 8 with only 3 bytes present: 3 come out.
    const Bytes cut = {0x05, 1, 2, 3};
    // The header announces two groups of 8 at width 8, but only three value bytes follow, so
    // decoding stops after them.
    EXPECT_EQ(rle_all(cut, 8, 16), (std::vector<uint32_t>{1, 2, 3}));
    // An RLE run missing its value byte is a malformed header, not values.
    RleDecoder d(cut.data(), 1, 8);
    uint32_t v[4];
    EXPECT_EQ(d.get(v, 4), 0u);
    const Bytes no_value = {0x04};
    RleDecoder e(no_value.data(), no_value.size(), 8);
    EXPECT_EQ(e.get(v, 4), 0u);
    // `failed()` tells a malformed header apart from an ordinary end of data, which would also
    // yield zero values.
    EXPECT_TRUE(e.failed());
}

TEST(ParquetBits, UnpackEveryWidthUpTo64) {
    std::mt19937_64 rng(3);
    // Widths 0 and 64 are the edges: 0 packs to no bytes at all, and 64 cannot use a shifted mask,
    // so it takes the raw random value.
    for (int width = 0; width <= 64; ++width) {
        std::vector<uint64_t> values(37);
        for (auto& v : values)
            v = width == 64 ? rng() : width == 0 ? 0 : rng() & ((uint64_t{1} << width) - 1);
        // The packing is done by hand, least significant bit first, so the test does not rely on
        // any encoder.
        Bytes packed((values.size() * static_cast<size_t>(width) + 7) / 8, 0);
        size_t bit = 0;
        for (uint64_t v : values) {
            for (int b = 0; b < width; ++b, ++bit) {
                if ((v >> b) & 1) packed[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
            }
        }
        std::vector<uint64_t> got(values.size() - 5);
        // Starting at value 5 means starting at bit 5 * width, so for odd widths the reads begin
        // in the middle of a byte; 32 values are read.
        unpack_bits(packed.data(), packed.size(), width, 5, got.data(), got.size());
        EXPECT_EQ(got, std::vector<uint64_t>(values.begin() + 5, values.end())) << width;
    }
}

// ---------------------------------------------------------------------------------------------
// Value decoders

PhysicalValues decode_all(Encoding enc, PhysicalType type, const Bytes& data, int64_t n,
                          int32_t length = 0, const PhysicalValues* dict = nullptr) {
    PhysicalValues out;
    // The output is cleared with a flag saying whether the type is BYTE_ARRAY, the only type whose
    // values `as_strings` reads through offsets.
    out.clear(type == PhysicalType::ByteArray);
    auto d = make_value_decoder(enc, type, length, data, dict, "test");
    EXPECT_TRUE(d.ok()) << d.error().message;
    // On a failed construction the empty output is returned, so the caller's comparison fails as
    // well instead of reading an absent decoder.
    if (!d.ok()) return out;
    auto st = d.value()->decode(n, out);
    EXPECT_TRUE(st.ok()) << st.error().message;
    return out;
}

// Returns the message of whichever fails first, the decoder's construction or the decode, and ""
// when both succeed; the "test" context becomes the message prefix checked below.
std::string error_of(Encoding enc, PhysicalType type, const Bytes& data, int64_t n,
                     int32_t length = 0, const PhysicalValues* dict = nullptr) {
    PhysicalValues out;
    out.clear(type == PhysicalType::ByteArray);
    auto d = make_value_decoder(enc, type, length, data, dict, "test");
    if (!d.ok()) return d.error().message;
    auto st = d.value()->decode(n, out);
    return st.ok() ? "" : st.error().message;
}

template <class T>
std::vector<T> as_vector(const PhysicalValues& v) {
    // Reads `count` fixed-width values packed back to back in `data`; for booleans that is one
    // byte per value.
    std::vector<T> out(static_cast<size_t>(v.count));
    if (!out.empty()) std::memcpy(out.data(), v.data.data(), out.size() * sizeof(T));
    return out;
}

std::vector<std::string> as_strings(const PhysicalValues& v) {
    std::vector<std::string> out;
    // Byte-array output keeps count + 1 int64 offsets, value i spanning o[i] to o[i + 1] in
    // `data`.
    const int64_t* o = v.offsets.as<int64_t>();
    for (int64_t i = 0; i < v.count; ++i) {
        out.emplace_back(reinterpret_cast<const char*>(v.data.data()) + o[i],
                         static_cast<size_t>(o[i + 1] - o[i]));
    }
    return out;
}

TEST(ParquetDelta, ZeroWidthAndNegativeMinDeltaBlocksDecode) {
    // 1..5 in a block of 8 (small for brevity): min delta 1, every relative delta 0, width 0.
    const Bytes rising = {8, 1, 5, 2, 2, 0};
    // The same stream is read as INT32 here and as INT64 below, so both widths of the delta
    // decoder are covered.
    EXPECT_EQ(
        as_vector<int32_t>(decode_all(Encoding::DeltaBinaryPacked, PhysicalType::Int32, rising, 5)),
        (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // Down then up, 7,5,3,1,2,3,4,5: min delta -2, width 2, relative deltas 0,0,0,3,3,3,3.
    const Bytes dip = {8, 1, 8, 14, 3, 2, 0xc0, 0x3f};
    EXPECT_EQ(
        as_vector<int64_t>(decode_all(Encoding::DeltaBinaryPacked, PhysicalType::Int64, dip, 8)),
        (std::vector<int64_t>{7, 5, 3, 1, 2, 3, 4, 5}));
}

TEST(ParquetDelta, RoundTripsWithWrappingAndSkips) {
    std::mt19937_64 rng(11);
    // The extremes make neighbouring deltas overflow int64 (max then min), so the decoder must use
    // wrapping arithmetic to get the values back.
    std::vector<int64_t> values = {std::numeric_limits<int64_t>::max(),
                                   std::numeric_limits<int64_t>::min(), 0, -1, 1};
    for (int i = 0; i < 1000; ++i) {
        // In each hundred, fifty full-range values then fifty below 1000, so blocks get both wide
        // and narrow miniblock widths.
        values.push_back(i % 100 < 50 ? static_cast<int64_t>(rng())
                                      : static_cast<int64_t>(rng() % 1000));
    }
    const Bytes enc = testkit::delta_binary_packed(values);
    auto d =
        make_value_decoder(Encoding::DeltaBinaryPacked, PhysicalType::Int64, 0, enc, nullptr, "t");
    ASSERT_TRUE(d.ok());
    PhysicalValues out;
    size_t at = 0;
    std::vector<int64_t> want;
    // Steps run 1, 4, 13, 40, 24, 73, ...; even steps are skipped and odd ones decoded, so skips
    // cross miniblock and block boundaries.
    for (size_t step = 1; at < values.size(); step = step * 3 % 97 + 1) {
        const size_t k = std::min(step, values.size() - at);
        if (step % 2 == 0) {
            ASSERT_TRUE(d.value()->skip(static_cast<int64_t>(k)).ok());
        } else {
            ASSERT_TRUE(d.value()->decode(static_cast<int64_t>(k), out).ok());
            want.insert(want.end(), values.begin() + static_cast<long>(at),
                        values.begin() + static_cast<long>(at + k));
        }
        at += k;
    }
    EXPECT_EQ(as_vector<int64_t>(out), want);
    // Every value has been consumed by now, so asking for one more must fail instead of returning
    // padding.
    EXPECT_FALSE(d.value()->decode(1, out).ok()) << "past the end";

    // INT32 values whose deltas overflow 32 bits come back exact.
    const std::vector<int64_t> i32 = {std::numeric_limits<int32_t>::max(),
                                      std::numeric_limits<int32_t>::min(), 5, -7};
    // INT32 max then min is a delta of about -2^32, beyond 32 bits; the values still come back
    // exact.
    EXPECT_EQ(as_vector<int32_t>(decode_all(Encoding::DeltaBinaryPacked, PhysicalType::Int32,
                                            testkit::delta_binary_packed(i32), 4)),
              (std::vector<int32_t>{std::numeric_limits<int32_t>::max(),
                                    std::numeric_limits<int32_t>::min(), 5, -7}));
}

TEST(ParquetDelta, MalformedStreams) {
    const Bytes ok = testkit::delta_binary_packed({1, 2, 300, 4});
    // Header: block 128 (2 bytes), 4 miniblocks, 4 values, first value; then the block's
    // min delta (2 bytes) and four widths at bytes 7..10.
    Bytes wide = ok;
    // A miniblock width of 65 is more bits than any 64-bit value can have.
    wide[7] = 65;
    const std::vector<std::pair<Bytes, const char*>> cases = {
        {{}, "header truncated"},
        {{0, 1, 4, 2}, "block size 0"},
        {{0x80, 0x01, 3, 4, 0}, "block size 128 and 3 miniblocks"},
        {Bytes(ok.begin(), ok.begin() + 9), "miniblock widths truncated"},
        {Bytes(ok.begin(), ok.begin() + 11), "miniblock truncated"},
        {wide, "miniblock width 65"},
        {{8, 1, 2, 2}, "block header truncated"},
    };
    for (const auto& [bytes, message] : cases) {
        // Only the four-byte case starting with 8 asks for 2 values; every other case asks for 4.
        const std::string e = error_of(Encoding::DeltaBinaryPacked, PhysicalType::Int32, bytes,
                                       bytes.size() == 4 && bytes[0] == 8 ? 2 : 4);
        EXPECT_NE(e.find(message), std::string::npos) << message << " -> " << e;
    }
}

TEST(ParquetByteArrays, DeltaLengthAndSharedPrefixEncodingsDecode) {
    const std::vector<std::string> words = {"Hello", "World", "Foobar", "ABCDEF"};
    EXPECT_EQ(as_strings(decode_all(Encoding::DeltaLengthByteArray, PhysicalType::ByteArray,
                                    testkit::delta_length_byte_array(words), 4)),
              words);
    // Neighbouring words share prefixes ("ax", "bab"), so values are rebuilt from a prefix of the
    // one before plus a suffix.
    const std::vector<std::string> sorted = {"axis", "axle", "babble", "babyhood"};
    EXPECT_EQ(as_strings(decode_all(Encoding::DeltaByteArray, PhysicalType::ByteArray,
                                    testkit::delta_byte_array(sorted), 4)),
              sorted);
    // DELTA_BYTE_ARRAY over fixed-length values.
    const std::vector<std::string> fixed = {"abcd", "abce", "bbce"};
    // Fixed-length output has no offsets: the values lie back to back in `data`, hence the
    // comparison with the joined string.
    auto f = decode_all(Encoding::DeltaByteArray, PhysicalType::FixedLenByteArray,
                        testkit::delta_byte_array(fixed), 3, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data.data()), f.data.size()),
              "abcdabcebbce");
}

TEST(ParquetByteArrays, MalformedValues) {
    // DELTA_BYTE_ARRAY assembled by hand: a prefix length of 3 followed by the suffixes, for a
    // first value that has no predecessor to take a prefix from.
    Bytes prefix_too_long = testkit::delta_binary_packed({3});
    const Bytes suffixes = testkit::delta_length_byte_array({"x"});
    prefix_too_long.insert(prefix_too_long.end(), suffixes.begin(), suffixes.end());
    // A single length of 50 followed by just one byte of data.
    Bytes length_too_long = testkit::delta_binary_packed({50});
    length_too_long.push_back('a');
    // A 4-byte little-endian length of 5 with only 2 bytes after it.
    const Bytes plain_short = {5, 0, 0, 0, 'a', 'b'};
    struct Case {
        const char* name;
        Encoding enc;
        PhysicalType type;
        Bytes bytes;
        int64_t n;
        int32_t length;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"prefix longer than the value before", Encoding::DeltaByteArray, PhysicalType::ByteArray,
         prefix_too_long, 1, 0, "prefix of 3 bytes after a value of 0"},
        {"fixed value of the wrong length", Encoding::DeltaByteArray,
         PhysicalType::FixedLenByteArray, testkit::delta_byte_array({"abc"}), 1, 4,
         "value of 3 bytes in a 4-byte column"},
        {"length past the data", Encoding::DeltaLengthByteArray, PhysicalType::ByteArray,
         length_too_long, 1, 0, "out of range"},
        {"plain length past the page", Encoding::Plain, PhysicalType::ByteArray, plain_short, 1, 0,
         "byte array of 5 bytes with 2 left"},
        {"plain count the page cannot hold", Encoding::Plain, PhysicalType::ByteArray, plain_short,
         int64_t{1} << 40, 0, "end after 1 of"},
        {"fixed values short", Encoding::Plain, PhysicalType::Int64, Bytes(12, 0), 2, 0,
         "PLAIN values end after 1 of 2"},
        {"booleans short", Encoding::Plain, PhysicalType::Boolean, Bytes(1, 0), 9, 0,
         "PLAIN booleans end"},
        {"delta on doubles", Encoding::DeltaBinaryPacked, PhysicalType::Double, Bytes(8, 0), 1, 0,
         "encoding DELTA_BINARY_PACKED is not supported for DOUBLE values"},
        {"unknown encoding", static_cast<Encoding>(42), PhysicalType::Int32, Bytes(4, 0), 1, 0,
         "encoding ENCODING(42) is not supported"},
        {"split of an odd size", Encoding::ByteStreamSplit, PhysicalType::Float, Bytes(7, 0), 1, 0,
         "BYTE_STREAM_SPLIT section of 7 bytes"},
        {"split values short", Encoding::ByteStreamSplit, PhysicalType::Float, Bytes(8, 0), 3, 0,
         "holds 2 more values, 3 wanted"},
        {"dictionary without a dictionary page", Encoding::RleDictionary, PhysicalType::Int32,
         Bytes{1, 2, 0}, 2, 0, "without a dictionary page"},
    };
    for (const Case& c : cases) {
        const std::string e = error_of(c.enc, c.type, c.bytes, c.n, c.length);
        EXPECT_NE(e.find(c.message), std::string::npos) << c.name << " -> '" << e << "'";
        // Every message must start with the context name handed to `make_value_decoder`.
        EXPECT_EQ(e.rfind("test: ", 0), 0u) << e;
    }
}

TEST(ParquetValues, PlainBooleansAndRleBooleans) {
    // Nine values, so PLAIN booleans spill into a second byte.
    const std::vector<bool> bits = {true, false, true, true, false, false, false, true, true};
    EXPECT_EQ(as_vector<uint8_t>(
                  decode_all(Encoding::Plain, PhysicalType::Boolean, testkit::plain_bool(bits), 9)),
              (std::vector<uint8_t>{1, 0, 1, 1, 0, 0, 0, 1, 1}));
    // RLE booleans are read with a 4-byte length in front of the hybrid runs, which `with_length`
    // adds.
    std::vector<uint32_t> as_ints(bits.begin(), bits.end());
    EXPECT_EQ(
        as_vector<uint8_t>(decode_all(Encoding::Rle, PhysicalType::Boolean,
                                      testkit::with_length(testkit::rle_hybrid(as_ints, 1)), 9)),
        (std::vector<uint8_t>{1, 0, 1, 1, 0, 0, 0, 1, 1}));
}

TEST(ParquetValues, ByteStreamSplitRegroupsTheBytesOfEachValue) {
    const Bytes split = {0xaa, 0x00, 0xa3, 0xbb, 0x11, 0xb4, 0xcc, 0x22, 0xc5, 0xdd, 0x33, 0xd6};
    // Three floats give four streams of three bytes each; byte k of value i sits at k * 3 + i, so
    // value 0 is split[0], split[3], split[6], split[9].
    auto v = decode_all(Encoding::ByteStreamSplit, PhysicalType::Float, split, 3);
    EXPECT_EQ(as_vector<uint8_t>([&] {
                  PhysicalValues b;
                  // The float output is wrapped as a byte count so `as_vector<uint8_t>` returns
                  // every byte in order.
                  b.count = static_cast<int64_t>(v.data.size());
                  b.data.append(v.data.data(), v.data.size());
                  return b;
              }()),
              (std::vector<uint8_t>{0xaa, 0xbb, 0xcc, 0xdd, 0x00, 0x11, 0x22, 0x33, 0xa3, 0xb4,
                                    0xc5, 0xd6}));
    // Fixed-length values of 3 bytes.
    const Bytes plain = {1, 2, 3, 4, 5, 6};
    auto f = decode_all(Encoding::ByteStreamSplit, PhysicalType::FixedLenByteArray,
                        testkit::byte_stream_split(plain, 3), 2, 3);
    EXPECT_EQ(Bytes(f.data.data(), f.data.data() + f.data.size()), plain);
}

TEST(ParquetValues, DictionaryIndices) {
    PhysicalValues dict;
    ASSERT_TRUE(decode_dictionary(Encoding::Plain, PhysicalType::ByteArray, 0,
                                  testkit::plain_bytes({"zero", "one", "a-much-longer-value-x"}), 3,
                                  dict, "dict")
                    .ok());
    std::vector<uint32_t> idx;
    // The first 1500 indices cycle 0, 1, 2 and become bit-packed groups; the last 1500 are all 1
    // and become RLE runs, so both paths reach the dictionary.
    for (int i = 0; i < 3000; ++i) idx.push_back(i < 1500 ? static_cast<uint32_t>(i % 3) : 1u);
    // Width 2 is the least that holds index 2 of the three-entry dictionary.
    auto v = decode_all(Encoding::RleDictionary, PhysicalType::ByteArray,
                        testkit::dictionary_indices(idx, 2), 3000, 0, &dict);
    const auto s = as_strings(v);
    ASSERT_EQ(s.size(), 3000u);
    EXPECT_EQ(s[0], "zero");
    EXPECT_EQ(s[2], "a-much-longer-value-x");
    EXPECT_EQ(s[2999], "one");

    PhysicalValues ints;
    ASSERT_TRUE(decode_dictionary(Encoding::PlainDictionary, PhysicalType::Int32, 0,
                                  testkit::plain_i32({10, 20}), 2, ints, "dict")
                    .ok());
    // PLAIN_DICTIONARY is accepted for indices as well, here at width 1 for a two-entry
    // dictionary.
    EXPECT_EQ(
        as_vector<int32_t>(decode_all(Encoding::PlainDictionary, PhysicalType::Int32,
                                      testkit::dictionary_indices({1, 0, 1}, 1), 3, 0, &ints)),
        (std::vector<int32_t>{20, 10, 20}));

    // Index 2 fits in width 2 but is past the end of a two-entry dictionary, so the check is
    // against the entry count, not the width.
    EXPECT_NE(error_of(Encoding::RleDictionary, PhysicalType::Int32,
                       testkit::dictionary_indices({0, 2}, 2), 2, 0, &ints)
                  .find("dictionary index 2 out of range (the dictionary has 2 entries)"),
              std::string::npos);
    // The first byte is the index bit width; 33 is more than a 32-bit index can use.
    EXPECT_NE(error_of(Encoding::RleDictionary, PhysicalType::Int32, Bytes{33, 0}, 1, 0, &ints)
                  .find("dictionary index width 33"),
              std::string::npos);
    // A dictionary page claiming more values than its bytes hold.
    PhysicalValues short_dict;
    // Sixteen bytes hold only two INT64 values, but three are claimed.
    EXPECT_FALSE(decode_dictionary(Encoding::Plain, PhysicalType::Int64, 0, Bytes(16, 0), 3,
                                   short_dict, "dict")
                     .ok());
    // Sixteen bytes are enough for the two values, so this failure comes from the RLE encoding
    // being refused for a dictionary page.
    EXPECT_FALSE(decode_dictionary(Encoding::Rle, PhysicalType::Int64, 0, Bytes(16, 0), 2,
                                   short_dict, "dict")
                     .ok());
}

}  // namespace
}  // namespace tarnix_parquet::reader
