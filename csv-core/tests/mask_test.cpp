/*
 * Tests RowMask, a fixed-length bitset over row numbers stored in 64-bit words. It answers rank
 * (set rows below a position), select (the position of the k-th set row, empty when there is
 * none), counts, ranged iteration and subset checks. The tests also cover the range and batch
 * scans it drives over a document. mask_of sets the listed rows and calls index() last, the order
 * the tests follow before querying; one case checks that queries stay correct without it. A
 * randomized test compares every query with a std::set model.
 */
#include "csv_core/mask.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "csv_core/document.hpp"

namespace csv_core {
namespace {

RowMask mask_of(uint64_t len, std::initializer_list<uint64_t> rows) {
    RowMask m(len);
    for (uint64_t r : rows) m.set(r);
    m.index();
    return m;
}

TEST(RowMask, EmptyAndFull) {
    // A zero-length mask has no words, so select(0) and get(0) are empty or false whether it was
    // built empty or full.
    for (const RowMask& m : {RowMask(0), RowMask::full(0)}) {
        EXPECT_TRUE(m.words().empty());
        EXPECT_EQ(m.count(), 0u);
        EXPECT_FALSE(m.select(0));
        EXPECT_FALSE(m.get(0));
    }
    // 65 rows need two words, and the second holds only bit 0, so full() leaves bits past the
    // length clear. rank(64) counts rows 0..63, giving 64. A rank past the length is capped at the
    // count, so rank(200) on 128 rows gives 128.
    const RowMask m65 = RowMask::full(65);
    ASSERT_EQ(m65.words().size(), 2u);
    EXPECT_EQ(m65.words()[1], 1u);
    EXPECT_EQ(m65.count(), 65u);
    EXPECT_EQ(m65.rank(64), 64u);
    EXPECT_EQ(m65.select(64), 64u);
    EXPECT_EQ(RowMask::full(128).rank(200), 128u);

    // Queries before index() after a change still answer from the bits.
    RowMask unindexed(100);
    unindexed.set(5);
    EXPECT_EQ(unindexed.count(), 1u);
    EXPECT_EQ(unindexed.select(0), 5u);
}

// Rows 3, 70 and 200 are set. rank excludes its argument, so rank(70) = 1 and rank(71) = 2.
// count_in and ones take half-open ranges: count_in(4, 200) sees only row 70, while ones(4, 201)
// reaches row 200.
TEST(RowMask, RankSelectCountAndOnesAroundSetRows) {
    const RowMask m = mask_of(300, {3, 70, 200});
    EXPECT_EQ(m.rank(70), 1u);
    EXPECT_EQ(m.rank(71), 2u);
    EXPECT_EQ(m.select(2), 200u);
    EXPECT_FALSE(m.select(3));
    EXPECT_EQ(m.count_in(4, 200), 1u);
    std::vector<uint64_t> seen;
    m.ones(4, 201, [&](uint64_t r) { seen.push_back(r); });
    EXPECT_EQ(seen, (std::vector<uint64_t>{70, 200}));
}

// A fixed seed makes failures repeat. Squaring the density skews most masks toward sparse.
TEST(RowMask, AgreesWithASetModel) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 200; ++round) {
        const uint64_t len = rng() % 1000;
        const double density = std::uniform_real_distribution<double>(0, 1)(rng);
        RowMask m(len);
        std::set<uint64_t> model;
        for (uint64_t r = 0; r < len; ++r) {
            if (std::uniform_real_distribution<double>(0, 1)(rng) < density * density) {
                m.set(r);
                model.insert(r);
            }
        }
        // A few clears after sets.
        for (int i = 0; i < 5 && len > 0; ++i) {
            // The loop condition len > 0 keeps this modulo from dividing by zero.
            const uint64_t r = rng() % len;
            m.clear(r);
            model.erase(r);
        }
        m.index();
        ASSERT_EQ(m.count(), model.size());
        const std::vector<uint64_t> rows(model.begin(), model.end());
        for (uint64_t k = 0; k < rows.size(); ++k) ASSERT_EQ(m.select(k), rows[k]);
        ASSERT_FALSE(m.select(rows.size()));
        // Probes run up to 70 rows past the length, so rank and get must answer for positions
        // outside the mask.
        for (uint64_t r = 0; r <= len + 70; r += 1 + rng() % 13) {
            const auto below =
                static_cast<uint64_t>(std::distance(model.begin(), model.lower_bound(r)));
            ASSERT_EQ(m.rank(r), below) << r;
            ASSERT_EQ(m.get(r), model.count(r) == 1) << r;
        }
        // b may pass the length by up to 299, so ones must clip its range. count_in instead gets
        // an end clipped to len and raised to at least a, so the range is never reversed.
        const uint64_t a = len ? rng() % len : 0, b = a + rng() % 300;
        std::vector<uint64_t> seen, expected;
        m.ones(a, b, [&](uint64_t r) { seen.push_back(r); });
        for (uint64_t r : rows) {
            if (r >= a && r < b) expected.push_back(r);
        }
        ASSERT_EQ(seen, expected);
        const auto next = model.lower_bound(a);
        ASSERT_EQ(m.next_one(a),
                  next == model.end() ? std::nullopt : std::optional<uint64_t>(*next));
        ASSERT_EQ(m.count_in(a, std::max(a, std::min(b, len))), expected.size());
    }
}

// Masks of different lengths can be compared. A set row in a word the other mask lacks makes the
// answer false, while a longer mask with no extra set rows is still a subset.
TEST(RowMask, SubsetOfShorterAndLongerMasks) {
    const RowMask small = mask_of(100, {1, 70});
    const RowMask big = mask_of(300, {1, 70, 250});
    EXPECT_TRUE(small.is_subset_of(big));
    EXPECT_FALSE(big.is_subset_of(small));  // 250 lies in a word the small mask lacks
    EXPECT_TRUE(mask_of(300, {1, 70}).is_subset_of(small));
    EXPECT_FALSE(mask_of(100, {2}).is_subset_of(small));
}

// scan_ranges reports half-open ranges covering the set rows. Rows 10 and 50 lie 40 apart and join
// into [10, 51), while row 200 stands alone.
TEST(RowMask, ScanRangesJoinShortGapsOnly) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    auto collect = [&](uint64_t s, uint64_t e) { ranges.emplace_back(s, e); };
    mask_of(1000, {10, 50, 200}).scan_ranges(0, 1000, collect);
    EXPECT_EQ(ranges, (std::vector<std::pair<uint64_t, uint64_t>>{{10, 51}, {200, 201}}));

    ranges.clear();  // exactly one set row per 64: dense, a single scan
    mask_of(128, {5, 100}).scan_ranges(0, 128, collect);
    EXPECT_EQ(ranges, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 128}}));

    ranges.clear();
    // A mask with no set rows reports no range at all.
    RowMask(500).scan_ranges(0, 500, collect);
    EXPECT_TRUE(ranges.empty());
}

// Rows 10, 50, 200 and 999 (the last data row) come back with their cells and in row order, and
// nothing in between is passed on.
TEST(RowMask, ScanBatchesVisitsOnlySetRows) {
    std::string text = "v\n";
    for (int i = 0; i < 1000; ++i) text += "r" + std::to_string(i) + "\n";
    auto doc = CsvDocument::from_bytes({text.begin(), text.end()}, true);
    const RowMask m = mask_of(1000, {10, 50, 200, 999});
    std::vector<std::pair<uint64_t, std::string>> seen;
    m.scan_batches(*doc, 0, 1000, 0, [&](uint64_t r, std::string_view cell) {
        seen.emplace_back(r, std::string(cell));
    });
    const std::vector<std::pair<uint64_t, std::string>> expected = {
        {10, "r10"}, {50, "r50"}, {200, "r200"}, {999, "r999"}};
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace csv_core
