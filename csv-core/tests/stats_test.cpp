#include "csv_core/stats.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "csv_core/document.hpp"
#include "csv_core/fold.hpp"
#include "map_limit.hpp"
#include "sort_internals.hpp"
#include "stats_shards.hpp"
#include "test_files.hpp"

namespace csv_core::stats {
namespace {

// A document seen with forced column kinds (type inference samples only part of a large file, so a
// column can be "int" and still hold text), a row count that may pretend to grow or to be huge,
// and a hook run at every scan.
class KindSource final : public TableSource {
  public:
    explicit KindSource(std::unique_ptr<TableSource> inner) : inner_(std::move(inner)) {}

    std::vector<Column> columns() const override {
        std::vector<Column> out = inner_->columns();
        for (size_t c = 0; c < out.size() && c < kinds.size(); ++c) out[c].kind = kinds[c];
        return out;
    }
    RowCount row_count() const override {
        ++count_reads;
        RowCount count = inner_->row_count();
        count.partial = count.partial || partial.load();
        if (claimed_rows != 0) count.count = claimed_rows;
        return count;
    }
    double index_progress() const override { return inner_->index_progress(); }
    void rows(uint64_t start, uint64_t end, Batch& batch) const override {
        inner_->rows(start, end, batch);
    }
    void scan(uint64_t start, uint64_t end, std::optional<size_t> column,
              const Prefilter* prefilter, Visit visit) const override {
        if (on_scan) on_scan();
        inner_->scan(start, end, column, prefilter, visit);
    }
    Capabilities capabilities() const override { return inner_->capabilities(); }

    std::vector<ColumnKind> kinds;
    std::atomic<bool> partial{false};
    uint64_t claimed_rows = 0;
    std::function<void()> on_scan;
    mutable std::atomic<uint64_t> count_reads{0};

  private:
    std::unique_ptr<TableSource> inner_;
};

std::string csv_field(const std::string& cell) {
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string out = "\"";
    for (const char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A table of two columns: an id (the row number) and `values`.
std::pair<KindSource*, SharedSource> table_of(const std::vector<std::string>& values,
                                              ColumnKind kind) {
    std::string text = "id,v\n";
    for (size_t r = 0; r < values.size(); ++r)
        text += std::to_string(r) + "," + csv_field(values[r]) + "\n";
    auto* source = new KindSource(CsvDocument::from_bytes({text.begin(), text.end()}, true));
    source->kinds = {kKindInt, kind};
    return {source, std::make_shared<LockedSource>(std::unique_ptr<TableSource>(source))};
}

std::shared_ptr<const StatsResult> run(SharedSource source, uint64_t column,
                                       std::shared_ptr<const RowMask> mask = nullptr,
                                       StatsConfig config = {}) {
    const auto job = StatsJob::start_with(std::move(source), column, std::move(mask), config);
    EXPECT_EQ(job->wait(), JobStatus::Done);
    EXPECT_EQ(job->progress(), 1.0);
    return job->result();
}

// ---- hash and estimator ----

uint64_t finish(uint64_t h) {
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9;
    h ^= h >> 27;
    h *= 0x94d049bb133111eb;
    return h ^ (h >> 31);
}

// The hash written out byte by byte, to check word reads, the tail and its padding.
uint64_t reference_hash(const std::string& s) {
    uint64_t h = (s.size() * 0x9e3779b97f4a7c15) ^ 0x2545f4914f6cdd1d;
    for (size_t i = 0; i < s.size(); i += 8) {
        uint64_t w = 0;
        for (size_t k = 0; k < 8 && i + k < s.size(); ++k)
            w |= uint64_t{static_cast<uint8_t>(s[i + k])} << (8 * k);
        h ^= w;
        h *= 0x9e3779b97f4a7c15;
        h ^= h >> 29;
    }
    return finish(h);
}

TEST(StatsHash, Hash64FollowsItsDefinition) {
    EXPECT_EQ(hash64(""), finish(0x2545f4914f6cdd1d));
    std::string s;
    for (int n = 0; n <= 24; ++n) {
        EXPECT_EQ(hash64(s), reference_hash(s)) << "length " << n;
        s += static_cast<char>(0xA0 + n);  // high bytes: no sign extension in the words
    }
    // Zero bytes count through the length.
    EXPECT_NE(hash64(std::string(1, '\0')), hash64(std::string(2, '\0')));
}

TEST(StatsHash, HyperLogLogRegistersAndEstimate) {
    HyperLogLog hll;
    EXPECT_EQ(hll.estimate(), 0.0);
    hll.add(0);                                          // register 0, low bits all zero
    hll.add((uint64_t{5} << 50) | (uint64_t{1} << 49));  // register 5, rank 1
    hll.add((uint64_t{5} << 50) | 1);                    // register 5, rank 50
    hll.add((uint64_t{5} << 50) | (uint64_t{1} << 40));  // smaller rank: kept larger
    EXPECT_EQ(hll.registers()[0], 51);
    EXPECT_EQ(hll.registers()[5], 50);
    HyperLogLog other;
    other.add((uint64_t{5} << 50) | (uint64_t{1} << 49));
    other.add((uint64_t{7} << 50) | (uint64_t{1} << 45));
    hll.merge(other);
    EXPECT_EQ(hll.registers()[5], 50);
    EXPECT_EQ(hll.registers()[7], 5);

    struct Case {
        uint64_t n;
        double tolerance;
    };
    for (const Case c : {Case{1000, 0.03}, Case{30000, 0.03}, Case{1000000, 0.03}}) {
        HyperLogLog est;
        for (uint64_t i = 0; i < c.n; ++i) {
            const std::string v = "v" + std::to_string(i);
            est.add(hash64(v));
            est.add(hash64(v));  // repeats change nothing
        }
        EXPECT_NEAR(est.estimate(), static_cast<double>(c.n),
                    c.tolerance * static_cast<double>(c.n))
            << c.n;
    }
}

TEST(StatsShard, MaxCapacity) {
    struct Case {
        uint64_t limit;
        uint64_t capacity;
    };
    for (const Case c : {Case{8000000, 1048576}, Case{0, 1024}, Case{1000, 1024},
                         Case{100000, 16384}, Case{131072, 16384}, Case{131073, 32768}}) {
        EXPECT_EQ(max_shard_capacity(c.limit), c.capacity) << c.limit;
    }
}

TEST(StatsShard, GrowsThenOverflowsAndSaturates) {
    Shard shard(2048);
    std::mutex& m = shard.mutex();
    std::lock_guard lock(m);
    EXPECT_EQ(shard.capacity(), 0u);
    // Hashes with equal low bits collide on one probe chain.
    std::vector<Tally> first;
    for (uint64_t i = 1; i <= 511; ++i) first.push_back({i << 20, static_cast<uint32_t>(i), 1});
    ASSERT_TRUE(shard.add_locked(first));
    EXPECT_EQ(shard.capacity(), 1024u);
    EXPECT_EQ(shard.used(), 511u);
    const Tally one_more{uint64_t{999} << 20, 7, 1};
    ASSERT_TRUE(shard.add_locked({&one_more, 1}));
    EXPECT_EQ(shard.capacity(), 2048u);  // 2 x 512 >= 1024: doubled
    EXPECT_FALSE(shard.overflowed());

    std::vector<Tally> more;
    for (uint64_t i = 1000; i < 1600; ++i) more.push_back({i * 7919, 3, 2});
    ASSERT_TRUE(shard.add_locked(more));
    EXPECT_TRUE(shard.overflowed());
    EXPECT_EQ(shard.capacity(), 2048u);
    EXPECT_EQ(shard.used(), 1024u);  // dropped from the 1024th value on

    // Known values keep counting (saturating, smallest first row); new ones are dropped.
    const Tally again[] = {
        {uint64_t{3} << 20, 1, 4294967290u}, {uint64_t{3} << 20, 9, 100}, {12345678901, 0, 1}};
    ASSERT_TRUE(shard.add_locked(again));
    EXPECT_EQ(shard.used(), 1024u);
    bool found = false;
    for (const Slot& s : shard.slots()) {
        if (s.hash != uint64_t{3} << 20) continue;
        found = true;
        EXPECT_EQ(s.count, kMaxCount);
        EXPECT_EQ(s.first_row, 1u);
    }
    EXPECT_TRUE(found);
}

TEST(StatsShard, GrowthKeepsEveryValueReachable) {
    // Homes packed against the end of every table size make probe chains wrap round to slot 0
    // before and after each doubling; spread hashes fill the rest.
    const auto near_end = [](uint64_t r) { return (r << 24) | (0xffffff - r % 7); };
    const auto spread = [](uint64_t r) { return (r + 1) * 0x9e3779b97f4a7c15; };
    for (const bool wrap : {true, false}) {
        Shard shard(uint64_t{1} << 15);
        std::lock_guard lock(shard.mutex());
        std::map<uint64_t, std::pair<uint32_t, uint32_t>> model;  // hash -> count, first row
        uint64_t r = 0;
        while (shard.capacity() < (uint64_t{1} << 14)) {
            std::vector<Tally> chunk;
            for (int k = 0; k < 97; ++k, ++r) {
                const uint64_t h = wrap && r % 3 != 0 ? near_end(r) : spread(r);
                chunk.push_back({h, static_cast<uint32_t>(r), 1});
                auto [it, added] = model.try_emplace(h, 0, static_cast<uint32_t>(r));
                ++it->second.first;
            }
            ASSERT_TRUE(shard.add_locked(chunk));
            // Offering every known value again finds it: nothing new is taken.
            std::vector<Tally> known;
            for (const auto& [h, v] : model) known.push_back({h, v.second, 0});
            ASSERT_TRUE(shard.add_locked(known));
            ASSERT_EQ(shard.used(), model.size())
                << "wrap " << wrap << " capacity " << shard.capacity();
        }
        ASSERT_FALSE(shard.overflowed());
        size_t seen = 0;
        for (const Slot& slot : shard.slots()) {
            if (slot.hash == 0) continue;
            ++seen;
            const auto it = model.find(slot.hash);
            ASSERT_NE(it, model.end());
            EXPECT_EQ(slot.count, it->second.first);
            EXPECT_EQ(slot.first_row, it->second.second);
        }
        EXPECT_EQ(seen, model.size());
    }
}

TEST(StatsShard, HashZeroSharesTheSlotOfOne) {
    Shard shard(1024);
    std::lock_guard lock(shard.mutex());
    const Tally t[] = {{0, 4, 2}, {1, 2, 3}};
    ASSERT_TRUE(shard.add_locked(t));
    EXPECT_EQ(shard.used(), 1u);
    for (const Slot& s : shard.slots()) {
        if (s.hash == 0) continue;
        EXPECT_EQ(s.hash, 1u);
        EXPECT_EQ(s.count, 5u);
        EXPECT_EQ(s.first_row, 2u);
    }
}

// ---- the job on tables of known content ----

TEST(StatsJob, CountsFoldedValuesAndKeepsFirstRowTexts) {
    const auto [probe, source] =
        table_of({"", "", "", "Paris", "", "Lyon", "", "", "paris", "PARIS"}, kKindText);
    const auto r = run(source, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->column, 1u);
    EXPECT_EQ(r->rows, 10u);
    EXPECT_EQ(r->count, 4u);
    EXPECT_EQ(r->empty, 6u);
    EXPECT_EQ(r->distinct, 2u);
    EXPECT_TRUE(r->distinct_exact);
    EXPECT_TRUE(r->top_exact);
    EXPECT_EQ(r->top, (std::vector<TopValue>{{"Paris", 3, 3}, {"Lyon", 1, 5}}));
    EXPECT_EQ(r->min, "Lyon");
    EXPECT_EQ(r->max, "Paris");  // paris and PARIS tie with it and come later
}

TEST(StatsJob, EqualCountsRankByFirstRow) {
    const auto [probe, source] = table_of({"b", "a", "a", "B", "c", "d", "D", "C"}, kKindText);
    StatsConfig config;
    config.top_count = 3;
    const auto r = run(source, 1, nullptr, config);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->top, (std::vector<TopValue>{{"b", 2, 0}, {"a", 2, 1}, {"c", 2, 4}}));
    EXPECT_EQ(r->distinct, 4u);
}

TEST(StatsJob, KeysFollowTheColumnKind) {
    struct Case {
        const char* name;
        ColumnKind kind;
        std::vector<std::string> cells;
        uint64_t distinct;
        std::optional<std::string> min;
        std::optional<std::string> max;
    };
    const Case cases[] = {
        // abc has no integer key, but is filled and distinct all the same.
        {"int", kKindInt, {"10", "9", "abc"}, 3, "9", "10"},
        {"int trimmed and signed",
         kKindInt,
         {" 7 ", "-12", "+3", "99999999999999999999"},
         4,
         "-12",
         " 7 "},
        {"float", kKindFloat, {"1e3", "-0", "0", "inf", "nan", "2.5", "-inf"}, 7, "-inf", "inf"},
        {"float ties keep the first", kKindFloat, {"10", "10.0", "1e1", "9"}, 4, "9", "10"},
        {"text folded", kKindText, {"Zoé", "zoe"}, 1, "Zoé", "Zoé"},
        {"text bytewise", kKindText, {"b", "ab", "a", "É", "Ab"}, 4, "a", "É"},
        // A cell folding to nothing is a value (the empty folded text) but has no key.
        {"text lone accent", kKindText, {"\xCC\x81", "x", "\xCC\x80"}, 2, "x", "x"},
        {"empty kind reads as text", kKindEmpty, {"b", "A"}, 2, "A", "b"},
    };
    for (const Case& c : cases) {
        const auto [probe, source] = table_of(c.cells, c.kind);
        const auto r = run(source, 1);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->count, c.cells.size()) << c.name;
        EXPECT_EQ(r->distinct, c.distinct) << c.name;
        EXPECT_EQ(r->min, c.min) << c.name;
        EXPECT_EQ(r->max, c.max) << c.name;
    }
}

TEST(StatsJob, EmptyColumnsHaveNoValues) {
    const auto [probe, source] = table_of({"", "", ""}, kKindEmpty);
    for (const uint64_t column : {uint64_t{1}, uint64_t{5}}) {
        const auto r = run(source, column);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->column, column);
        EXPECT_EQ(r->rows, 3u);
        EXPECT_EQ(r->count, 0u);
        EXPECT_EQ(r->empty, 3u);
        EXPECT_EQ(r->distinct, 0u);
        EXPECT_FALSE(r->min);
        EXPECT_FALSE(r->max);
        EXPECT_TRUE(r->top.empty());
        EXPECT_TRUE(r->distinct_exact);
    }
    const auto [none, no_rows] = table_of({}, kKindEmpty);
    const auto r = run(no_rows, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rows, 0u);
    EXPECT_EQ(r->count + r->empty, 0u);
}

// What the job should report, from the definitions and nothing of the engine but folding and
// the numeric keys.
StatsResult model_of(const std::vector<std::string>& cells, ColumnKind kind, const RowMask* mask,
                     size_t top_count) {
    StatsResult out;
    struct Value {
        uint64_t count = 0;
        uint64_t first = 0;
    };
    std::map<std::string, Value> values;
    std::optional<std::pair<uint64_t, std::string>> lo, hi;
    for (uint64_t r = 0; r < cells.size(); ++r) {
        if (mask != nullptr && !mask->get(r)) continue;
        ++out.rows;
        const std::string& cell = cells[r];
        if (cell.empty()) {
            ++out.empty;
            continue;
        }
        ++out.count;
        const std::string folded = fold::fold(cell);
        auto [it, fresh] = values.try_emplace(folded, Value{0, r});
        ++it->second.count;
        std::optional<std::pair<uint64_t, std::string>> key;
        if (kind == kKindInt) {
            if (auto k = sort::integer_key(cell)) key.emplace(*k, "");
        } else if (kind == kKindFloat) {
            if (auto k = sort::float_key(cell)) key.emplace(*k, "");
        } else if (!folded.empty()) {
            key.emplace(0, folded);
        }
        if (!key) continue;
        if (!lo || *key < *lo) {
            lo = key;
            out.min = cell;
        }
        if (!hi || *hi < *key) {
            hi = key;
            out.max = cell;
        }
    }
    out.distinct = values.size();
    std::vector<TopValue> all;
    for (const auto& [folded, v] : values) all.push_back({cells[v.first], v.count, v.first});
    std::sort(all.begin(), all.end(), [](const TopValue& a, const TopValue& b) {
        return a.count != b.count ? a.count > b.count : a.first_row < b.first_row;
    });
    if (all.size() > top_count) all.resize(top_count);
    out.top = all;
    return out;
}

TEST(StatsJob, AgreesWithAnExactModel) {
    std::mt19937 rng(424242);
    const std::vector<std::string> words = {"Paris",    "paris",   "PÂRIS",  "Lyon",       "LYON",
                                            "Zoé",      "zoe",     "Zo\xE9", "Œuvre",      "oeuvre",
                                            "Straße",   "STRASSE", "a,b",    "say \"hi\"", " ",
                                            "\xCC\x81", "Évry",    "evry",   "x",          "y"};
    const std::vector<std::string> numbers = {"1",     "01",    "1.0", "-3", "+3",
                                              "2.5e1", "25",    "abc", " 4", "-0",
                                              "0",     "1e400", "NaN", "7",  "12"};
    constexpr size_t kRows = 4000;
    struct Column {
        ColumnKind kind;
        const std::vector<std::string>* pool;
    };
    const Column columns[] = {{kKindText, &words}, {kKindInt, &numbers}, {kKindFloat, &numbers}};
    struct Config {
        uint64_t slice_rows;
        size_t workers;
    };
    const Config configs[] = {{64, 3}, {1000, 1}, {32768, 2}};
    for (const Column& column : columns) {
        std::vector<std::string> cells(kRows);
        for (size_t r = 0; r < kRows; ++r) {
            const double u = std::uniform_real_distribution<double>(0, 1)(rng);
            if (u < 0.15) continue;
            // Skewed: a few values dominate, and a long tail of unique ones follows.
            cells[r] = u > 0.97 ? "u" + std::to_string(r)
                                : (*column.pool)[static_cast<size_t>(
                                      u * u * static_cast<double>(column.pool->size()))];
        }
        const auto [probe, source] = table_of(cells, column.kind);
        // No mask, a dense mask and a sparse one.
        std::vector<std::shared_ptr<RowMask>> masks = {nullptr};
        for (const uint32_t every : {2u, 150u}) {
            auto mask = std::make_shared<RowMask>(kRows);
            for (uint64_t r = 0; r < kRows; ++r) {
                if (rng() % every == 0) mask->set(r);
            }
            mask->index();
            masks.push_back(mask);
        }
        for (size_t m = 0; m < masks.size(); ++m) {
            const Config& config = configs[m];
            StatsConfig sc;
            sc.slice_rows = config.slice_rows;
            sc.workers = config.workers;
            sc.top_count = 5;
            const auto r = run(source, 1, masks[m], sc);
            ASSERT_TRUE(r);
            const StatsResult want = model_of(cells, column.kind, masks[m].get(), 5);
            const std::string where =
                "kind " + std::to_string(column.kind) + " mask " + std::to_string(m);
            EXPECT_EQ(r->rows, want.rows) << where;
            EXPECT_EQ(r->count, want.count) << where;
            EXPECT_EQ(r->empty, want.empty) << where;
            EXPECT_EQ(r->distinct, want.distinct) << where;
            EXPECT_TRUE(r->distinct_exact) << where;
            EXPECT_EQ(r->min, want.min) << where;
            EXPECT_EQ(r->max, want.max) << where;
            EXPECT_EQ(r->top, want.top) << where;
        }
    }
}

TEST(StatsJob, MaskedRowsAloneCount) {
    const auto [probe, source] = table_of({"a", "", "b", "b", "", "c"}, kKindText);
    auto mask = std::make_shared<RowMask>(6);
    for (const uint64_t r : {1, 3, 5}) mask->set(r);
    mask->index();
    const auto r = run(source, 1, mask);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rows, 3u);
    EXPECT_EQ(r->count, 2u);
    EXPECT_EQ(r->empty, 1u);
    EXPECT_EQ(r->distinct, 2u);
    EXPECT_EQ(r->top, (std::vector<TopValue>{{"b", 1, 3}, {"c", 1, 5}}));
    EXPECT_EQ(r->min, "b");

    const auto none = run(source, 1, std::make_shared<RowMask>(6));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->rows, 0u);
    EXPECT_EQ(none->count + none->empty, 0u);
}

TEST(StatsJob, TooManyDistinctValuesSwitchToAnEstimate) {
    // With this limit each shard keeps at most 512 values: about 8192 in all.
    constexpr uint64_t kDistinct = 30000;
    std::vector<std::string> cells;
    for (uint64_t i = 0; i < kDistinct; ++i) cells.push_back("k" + std::to_string(i));
    const auto [probe, source] = table_of(cells, kKindText);
    StatsConfig config;
    config.exact_limit = 1000;
    config.slice_rows = 4096;
    const auto r = run(source, 1, nullptr, config);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->distinct_exact);
    EXPECT_FALSE(r->top_exact);
    EXPECT_GE(r->distinct, 8192u);
    EXPECT_NEAR(static_cast<double>(r->distinct), kDistinct, 0.03 * kDistinct);
    EXPECT_EQ(r->count, kDistinct);
    EXPECT_EQ(r->top.size(), 10u);

    // Just below the capacity the count stays exact.
    std::vector<std::string> few(cells.begin(), cells.begin() + 3000);
    const auto [probe2, exact_source] = table_of(few, kKindText);
    const auto e = run(exact_source, 1, nullptr, config);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->distinct_exact);
    EXPECT_EQ(e->distinct, 3000u);
}

// ---- lifecycle and failures ----

using testing::thread_named;

TEST(StatsJob, WaitsForTheIndexUnderItsThreadName) {
    const auto [probe, source] = table_of({"a", "b"}, kKindText);
    probe->partial = true;
    const auto job = StatsJob::start(source, 1);
    // The job has found the count partial at least twice: it is in its waiting loop.
    ASSERT_TRUE(testing::wait_until([&] { return probe->count_reads >= 2; }));
    EXPECT_EQ(job->status(), JobStatus::Waiting);
    EXPECT_TRUE(thread_named("table-stats"));
    probe->partial = false;
    EXPECT_EQ(job->wait(), JobStatus::Done);
    ASSERT_TRUE(job->result());
    EXPECT_EQ(job->result()->distinct, 2u);
}

TEST(StatsJob, CancelEndsWithoutAResult) {
    const auto [waiting, waiting_source] = table_of({"a"}, kKindText);
    waiting->partial = true;
    const auto w = StatsJob::start(waiting_source, 1);
    w->cancel();
    EXPECT_EQ(w->wait(), JobStatus::Cancelled);
    EXPECT_FALSE(w->result());

    const auto [running, running_source] = table_of(std::vector<std::string>(5000, "v"), kKindText);
    std::atomic<StatsJob*> watched{nullptr};
    std::atomic<int> scans{0};
    running->partial = true;
    running->on_scan = [&] {
        ++scans;
        watched.load()->cancel();
    };
    StatsConfig config;
    config.slice_rows = 100;
    config.workers = 1;
    const auto r = StatsJob::start_with(running_source, 1, nullptr, config);
    watched = r.get();
    running->partial = false;
    EXPECT_EQ(r->wait(), JobStatus::Cancelled);
    EXPECT_FALSE(r->result());
    EXPECT_EQ(scans.load(), 1);
    EXPECT_LT(r->progress(), 0.95);
}

TEST(StatsJob, RefusedMapOrTooManyRowsCancel) {
    const auto [probe, source] = table_of({"a", "b"}, kKindText);
    {
        const testing::MapLimit none(0);
        const auto refused = StatsJob::start(source, 1);
        EXPECT_EQ(refused->wait(), JobStatus::Cancelled);
        EXPECT_FALSE(refused->result());
    }

    // Growing past the first table needs a second map.
    std::vector<std::string> cells;
    for (int i = 0; i < 20000; ++i) cells.push_back(std::to_string(i));
    const auto [many, many_source] = table_of(cells, kKindText);
    {
        const testing::MapLimit sixteen(16);
        const auto growth = StatsJob::start(many_source, 1);
        EXPECT_EQ(growth->wait(), JobStatus::Cancelled);
    }

    probe->claimed_rows = uint64_t{4294967296};
    const auto huge = StatsJob::start(source, 1);
    EXPECT_EQ(huge->wait(), JobStatus::Cancelled);
    EXPECT_FALSE(huge->result());
}

}  // namespace
}  // namespace csv_core::stats
