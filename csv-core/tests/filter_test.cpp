/*
 * Tests the row filter in two layers. First, single predicates are checked as compiled matchers
 * over folded cell text. Then whole filter jobs run over CSV documents built in memory, against a
 * brute-force model, through a counting probe and through waits and cancels. The helpers build CSV
 * text with a header c0,c1,... and wrap the parsed document in a LockedSource. ProbeSource sits
 * between the job and that document, counting scans, delivered rows and count reads, and it can
 * fake a partial row count or run a hook on every scan. run starts a job, waits for it and checks
 * that it ended Done at progress 1.0 before returning the result, so each test only inspects
 * masks, counts and probe counters.
 */
#include "csv_core/filter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "csv_core/document.hpp"
#include "csv_core/fold.hpp"
#include "test_files.hpp"

namespace csv_core::filter {
namespace {

using Cells = std::vector<std::vector<std::string>>;

// A cell as CSV writes it: quoted when it holds a delimiter, a quote or a line end.
std::string csv_field(const std::string& cell) {
    // Cells without a comma, quote, CR or LF go out as they are, so the empty cell is written as
    // nothing at all. For example, "a,b" becomes "a,b" in quotes.
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string out = "\"";
    for (const char c : cell) {
        // Each quote is doubled inside the quoted field, so say "hi" is written as "say ""hi"""
        // wrapped in one more pair of quotes.
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A CSV text with a header c0,c1,... and one line per row.
std::string csv_of(const Cells& rows, size_t columns) {
    std::string text;
    // With three columns the header is c0,c1,c2. Data rows write only their own cells, so a
    // shorter row leaves its trailing columns absent.
    for (size_t c = 0; c < columns; ++c) text += (c ? ",c" : "c") + std::to_string(c);
    text += "\n";
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) text += (c ? "," : "") + csv_field(row[c]);
        text += "\n";
    }
    return text;
}

std::unique_ptr<CsvDocument> document_of(const Cells& rows, size_t columns) {
    const std::string text = csv_of(rows, columns);
    // The document is parsed from the exact text csv_of builds, so the expected cells and the
    // parsed cells share one source of truth.
    return CsvDocument::from_bytes({text.begin(), text.end()}, true);
}

SharedSource source_of(const Cells& rows, size_t columns) {
    return std::make_shared<LockedSource>(document_of(rows, columns));
}

// A document seen through counters: rows delivered by scans, scans given a prefilter. It can
// pretend the row count is still growing, and run a hook at every scan.
class ProbeSource final : public TableSource {
  public:
    explicit ProbeSource(std::unique_ptr<TableSource> inner) : inner_(std::move(inner)) {}

    std::vector<Column> columns() const override { return inner_->columns(); }
    RowCount row_count() const override {
        // Every read is counted, so a test can tell that the job polled the count again while it
        // waits for indexing.
        ++count_reads;
        RowCount count = inner_->row_count();
        // The fake flag is ORed into the inner count. A fully loaded document therefore looks
        // still indexing until the test clears partial.
        count.partial = count.partial || partial.load();
        return count;
    }
    double index_progress() const override { return inner_->index_progress(); }
    void rows(uint64_t start, uint64_t end, Batch& batch) const override {
        inner_->rows(start, end, batch);
    }
    void scan(uint64_t start, uint64_t end, std::optional<size_t> column,
              const Prefilter* prefilter, Visit visit) const override {
        ++scans;
        if (prefilter != nullptr) ++prefiltered;
        // The hook runs on the scanning thread before the inner scan starts, so it can read
        // progress or cancel between batches.
        if (on_scan) on_scan();
        inner_->scan(start, end, column, prefilter, [&](const Batch& batch) {
            // Rows are counted as each batch reaches the visitor, whether or not the visitor then
            // asks to stop.
            delivered += batch.row_count();
            return visit(batch);
        });
    }
    Capabilities capabilities() const override { return inner_->capabilities(); }

    // These counters are mutable atomics because the const source methods bump them from job
    // threads while the test thread reads them.
    mutable std::atomic<uint64_t> delivered{0};
    mutable std::atomic<uint64_t> scans{0};
    mutable std::atomic<uint64_t> count_reads{0};
    mutable std::atomic<uint64_t> prefiltered{0};
    std::atomic<bool> partial{false};
    std::function<void()> on_scan;

  private:
    std::unique_ptr<TableSource> inner_;
};

// A probe over a document of `rows`, owned by the returned source.
std::pair<ProbeSource*, SharedSource> probe_of(const Cells& rows, size_t columns) {
    // The raw pointer stays valid only while the returned shared source, which owns the probe, is
    // alive.
    auto* probe = new ProbeSource(document_of(rows, columns));
    return {probe, std::make_shared<LockedSource>(std::unique_ptr<TableSource>(probe))};
}

std::shared_ptr<const FilterResult> run(SharedSource source, std::vector<Predicate> predicates,
                                        uint64_t slice_rows = kSliceRows, size_t workers = 0) {
    Started started =
        FilterJob::start_with(std::move(source), std::move(predicates), slice_rows, workers);
    if (!started) {
        // A refused start counts as a test failure and yields null, so callers ASSERT_TRUE on the
        // result before using it.
        ADD_FAILURE() << "refused with error " << static_cast<int>(started.error());
        return nullptr;
    }
    EXPECT_EQ(started.job()->wait(), JobStatus::Done);
    // A finished job must report progress of exactly 1.0, not merely close to it.
    EXPECT_EQ(started.job()->progress(), 1.0);
    return started.job()->result();
}

std::vector<uint64_t> rows_of(const RowMask& mask) {
    std::vector<uint64_t> out;
    // Set bits are collected over the whole mask length in ascending row order, which makes them
    // comparable with model row lists.
    mask.ones(0, mask.len(), [&](uint64_t r) { out.push_back(r); });
    return out;
}

// ---- matchers ----

TEST(FilterMatcher, CompilesFoldedSortedDistinctValues) {
    // Folding lowercases and drops accents: "PARIS" and "Paris" both fold to "paris" and collapse
    // into one value, while "ÂB" becomes "ab". The values come out sorted and distinct.
    const Matcher paris = Matcher::compile(Predicate::one_of(0, {"PARIS", "Lyon", "Paris", "ÂB"}));
    EXPECT_EQ(paris.kind(), Matcher::Kind::OneOf);
    EXPECT_EQ(paris.values(), (std::vector<std::string>{"ab", "lyon", "paris"}));
    EXPECT_FALSE(paris.includes_empty());

    // A value folding to nothing (empty, or a lone combining accent) turns into includes_empty.
    const Matcher with_empty = Matcher::compile(Predicate::one_of(0, {"b", "\xCC\x81", "a", ""}));
    // Both "" and the lone accent fold to nothing. They leave the values list and only set
    // includes_empty.
    EXPECT_EQ(with_empty.values(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(with_empty.includes_empty());

    EXPECT_EQ(Matcher::compile(Predicate::contains(0, "StraSSe")).needle().text(), "strasse");
    // A needle that folds to nothing keeps the non-empty cells.
    EXPECT_EQ(Matcher::compile(Predicate::contains(0, "\xCC\x81\xCC\x80")).kind(),
              Matcher::Kind::NotEmpty);
    // An empty needle compiles to the same NotEmpty kind as a needle that folds away.
    EXPECT_EQ(Matcher::compile(Predicate::contains(0, "")).kind(), Matcher::Kind::NotEmpty);
    EXPECT_EQ(Matcher::compile(Predicate::empty(0)).kind(), Matcher::Kind::Empty);
    EXPECT_EQ(Matcher::compile(Predicate::not_empty(0)).kind(), Matcher::Kind::NotEmpty);
}

TEST(FilterMatcher, MatchesCells) {
    struct Case {
        const char* name;
        Predicate predicate;
        std::string cell;
        bool expected;
    };
    const Predicate paris = Predicate::one_of(0, {"Paris", "PARIS"});
    const Predicate lyon_or_empty = Predicate::one_of(0, {"Lyon", ""});
    const Case cases[] = {
        {"one-of lower", paris, "paris", true},
        {"one-of title", paris, "Paris", true},
        {"one-of accented upper", paris, "PÂRIS", true},
        {"one-of longer word", paris, "Parisien", false},
        {"one-of prefix", paris, "Pari", false},
        {"one-of empty cell", paris, "", false},
        {"one-of listed empty", lyon_or_empty, "", true},
        {"one-of other value with empty listed", lyon_or_empty, "LYON", true},
        // A non-empty cell folding to nothing is never a listed value, not even the empty one.
        {"one-of lone accent", lyon_or_empty, "\xCC\x81", false},
        {"one-of Latin-1 byte", Predicate::one_of(0, {"zoe"}), "Zo\xE9", true},
        {"empty", Predicate::empty(0), "", true},
        {"empty spaces", Predicate::empty(0), "  ", false},
        {"not empty spaces", Predicate::not_empty(0), " ", true},
        {"not empty", Predicate::not_empty(0), "", false},
        {"contains sharp s", Predicate::contains(0, "straße"), "RUE STRASSE 4", true},
        {"contains ligature", Predicate::contains(0, "oeu"), "Œuvre", true},
        {"contains accent", Predicate::contains(0, "é"), "CAFE", true},
        {"contains missing", Predicate::contains(0, "lyon"), "Lille", false},
        // One byte may fold to two: a cell of half the needle's length can still match.
        {"contains expanding", Predicate::contains(0, "ss"), "\xDF", true},
        {"contains too short", Predicate::contains(0, "abc"), "a", false},
        {"contains accents only", Predicate::contains(0, "\xCC\x81"), "x", true},
        {"contains accents only empty", Predicate::contains(0, "\xCC\x81"), "", false},
    };
    // One scratch string is shared by every case, so a leftover from a previous cell must not
    // change the answer for the next one.
    std::string scratch;
    for (const Case& c : cases) {
        EXPECT_EQ(Matcher::compile(c.predicate).matches(c.cell, scratch), c.expected) << c.name;
    }
}

// ---- the job against a brute-force model ----

const std::vector<std::string> kCells = {
    "Paris",      "paris",  "PÂRIS",   "Parisien", "Lyon",         "lyon Centre",
    "LYON",       "Straße", "STRASSE", "Œuvre",    "oeuvre",       "cœur",
    "Zoé",        "zoe",    "Zo\xE9",  " ",        "\xCC\x81",     "a,b",
    "say \"hi\"", "ÆON",    "aeon",    "x",        "Évry-sur-Mer", "line\nbreak",
};
// Some needles fold to nothing (the empty one and the lone accent), and others hold a quote, a
// comma or a line break. The latter match only cells the CSV writer had to quote.
const std::vector<std::string> kNeedles = {
    "par", "PAR",      "lyon", "ss",   "straße", "oe",  "œ", "\"hi", "é",
    "e",   "\xCC\x81", "",     "on c", "zz",     "aeo", ",", "r\nb",
};

// What a predicate should say of a cell, from the definitions and nothing of the engine but
// folding.
bool model_holds(const Predicate& p, const std::string& cell) {
    // Empty and NotEmpty look at the raw bytes, not the fold, so a cell holding one space counts
    // as not empty.
    switch (p.kind) {
        case PredicateKind::Empty:
            return cell.empty();
        case PredicateKind::NotEmpty:
            return !cell.empty();
        case PredicateKind::Contains: {
            const std::string needle = fold::fold(p.values[0]);
            // A needle that folds away matches every non-empty cell, which mirrors the NotEmpty
            // kind that Matcher::compile gives it.
            if (needle.empty()) return !cell.empty();
            return fold::fold(cell).find(needle) != std::string::npos;
        }
        case PredicateKind::OneOf: {
            // An empty cell matches only when some listed value folds to nothing.
            if (cell.empty()) {
                for (const auto& v : p.values) {
                    if (fold::fold(v).empty()) return true;
                }
                return false;
            }
            const std::string folded = fold::fold(cell);
            // A non-empty cell that folds to nothing, like a lone combining accent, never matches,
            // even when an empty value is listed.
            if (folded.empty()) return false;
            for (const auto& v : p.values) {
                if (fold::fold(v) == folded) return true;
            }
            return false;
        }
    }
    // This is reached only for a kind outside the four cases above.
    return false;
}

Predicate random_predicate(std::mt19937& rng, size_t columns) {
    // The column is drawn uniformly. Kinds 0 and 1 give Empty and NotEmpty, 2 and 3 give OneOf,
    // and 4 and 5 give Contains, so each has one chance in three of being a list or a needle.
    const size_t column = rng() % columns;
    switch (rng() % 6) {
        case 0:
            return Predicate::empty(column);
        case 1:
            return Predicate::not_empty(column);
        case 2:
        case 3: {
            std::vector<std::string> values;
            // Each list holds one to four values, and each value has a one in eight chance of
            // being the empty string.
            for (size_t n = 1 + rng() % 4; n > 0; --n) {
                values.push_back(rng() % 8 == 0 ? std::string() : kCells[rng() % kCells.size()]);
            }
            return Predicate::one_of(column, std::move(values));
        }
        default:
            return Predicate::contains(column, kNeedles[rng() % kNeedles.size()]);
    }
}

TEST(FilterJob, AgreesWithABruteForceModel) {
    // A fixed seed makes any failing trial reproducible by its number.
    std::mt19937 rng(20240611);
    constexpr size_t kColumns = 3;
    constexpr size_t kRows = 3000;
    Cells cells(kRows, std::vector<std::string>(kColumns));
    for (auto& row : cells) {
        for (auto& cell : row) {
            // Skewed, so that some values are rare and their predicates leave sparse masks.
            const double u = std::uniform_real_distribution<double>(0, 1)(rng);
            // About a fifth of the cells stay empty.
            if (u < 0.2) continue;
            // Cubing u biases the index toward the start of kCells. For example, u = 0.5 gives
            // 0.125 × 24 = 3, which is "Parisien", and only u above about 0.98 reaches index 23.
            // Because u < 1, the index never reaches 24.
            cell = kCells[static_cast<size_t>(u * u * u * static_cast<double>(kCells.size()))];
        }
    }
    // A few rows only the first column: the others read as empty.
    std::string text = csv_of(cells, kColumns);
    // The two appended lines have fewer fields than the header: "lyon" alone, and "Zoé" followed
    // by an empty field. The model rows pushed below give them empty later cells.
    text += "lyon\nZoé,\n";
    cells.push_back({"lyon", "", ""});
    cells.push_back({"Zoé", "", ""});
    const auto source =
        std::make_shared<LockedSource>(CsvDocument::from_bytes({text.begin(), text.end()}, true));

    struct Config {
        uint64_t slice_rows;
        size_t workers;
    };
    // Slice sizes and worker counts vary, from 7-row slices over three workers to 32768-row slices
    // with workers 0. Trials cycle through the configs with trial % 4.
    const Config configs[] = {{7, 3}, {100, 1}, {1000, 2}, {32768, 0}};
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<Predicate> predicates;
        for (size_t n = 1 + rng() % 3; n > 0; --n)
            predicates.push_back(random_predicate(rng, kColumns));
        std::vector<uint64_t> expected;
        for (uint64_t r = 0; r < cells.size(); ++r) {
            bool all = true;
            // Predicates are ANDed, each one tested on its own column of the row.
            for (const auto& p : predicates) all = all && model_holds(p, cells[r][p.column]);
            if (all) expected.push_back(r);
        }
        const Config& config = configs[trial % 4];
        const auto result = run(source, predicates, config.slice_rows, config.workers);
        ASSERT_TRUE(result);
        EXPECT_EQ(rows_of(result->mask), expected) << "trial " << trial;
        EXPECT_EQ(result->count, expected.size());
        EXPECT_EQ(result->mask.count(), expected.size());  // the rank table is built
        // rows counts every row of the table, including the two short rows appended to the text.
        EXPECT_EQ(result->rows, cells.size());
    }
}

TEST(FilterJob, MatchesEditedValuesOverTheFileText) {
    // A contains predicate lets the source skip raw blocks; an edit must still be seen.
    Cells cells(100, {"Paris", "1"});
    auto doc = document_of(cells, 2);
    ASSERT_TRUE(doc->set_cell(40, 0, "Lyon"));
    ASSERT_TRUE(doc->set_cell(60, 0, "Parlyonne"));
    ASSERT_TRUE(doc->set_cell(70, 0, "Nice"));
    const auto source = std::make_shared<LockedSource>(std::move(doc));
    // "LYON" folds to "lyon", which matches the edited "Lyon" at row 40 and "Parlyonne" at row 60,
    // while the file text still says Paris there.
    const auto result = run(source, {Predicate::contains(0, "LYON")});
    ASSERT_TRUE(result);
    EXPECT_EQ(rows_of(result->mask), (std::vector<uint64_t>{40, 60}));
    const auto paris = run(source, {Predicate::one_of(0, {"paris"})});
    ASSERT_TRUE(paris);
    // Of the 100 rows, 3 were edited away from Paris, leaving 97.
    EXPECT_EQ(paris->count, 97u);
}

// ---- restriction, prefilter, limits ----

TEST(FilterJob, LaterPredicatesReadOnlyTheRowsKept) {
    Cells cells(10000, {"common", "b"});
    cells[5][0] = "rare";
    cells[9000][0] = "rare";
    cells[9000][1] = "keep";
    // The first predicate alone reads every row.
    auto [alone, alone_source] = probe_of(cells, 2);
    // A single one_of predicate over 10000 rows, in 1000-row slices with two workers, must deliver
    // every row exactly once.
    ASSERT_TRUE(run(alone_source, {Predicate::one_of(0, {"RARE"})}, 1000, 2));
    EXPECT_EQ(alone->delivered.load(), 10000u);

    // Two predicates: the second reads the two kept rows and nothing around them.
    auto [both, both_source] = probe_of(cells, 2);
    const auto result =
        run(both_source, {Predicate::one_of(0, {"RARE"}), Predicate::contains(1, "KEEP")}, 1000, 2);
    ASSERT_TRUE(result);
    EXPECT_EQ(rows_of(result->mask), (std::vector<uint64_t>{9000}));
    // The second predicate is handed only rows 5 and 9000, so the delivered count grows by exactly
    // 2 over the first predicate's 10000.
    EXPECT_EQ(both->delivered.load(), 10000u + 2u);
    // Only a first contains predicate gets the block prefilter.
    EXPECT_EQ(both->prefiltered.load(), 0u);

    // A first predicate that keeps nothing: the others do not scan at all.
    auto [first, first_source] = probe_of(cells, 2);
    ASSERT_TRUE(run(first_source, {Predicate::contains(0, "absent")}, 1000, 2));
    // With a first contains predicate, every scan it makes carries the prefilter.
    EXPECT_EQ(first->scans.load(), first->prefiltered.load());
    auto [none, none_source] = probe_of(cells, 2);
    const auto empty = run(
        none_source,
        {Predicate::contains(0, "absent"), Predicate::not_empty(1), Predicate::empty(0)}, 1000, 2);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count, 0u);
    EXPECT_EQ(empty->mask.len(), 10000u);
    // A 10000-row mask needs 157 words of 64 bits, since 156 × 64 = 9984 leaves 16 rows for the
    // last word. All of them are zero here.
    EXPECT_TRUE(empty->mask.words() == std::vector<uint64_t>(157, 0));
    // The two later predicates add no scan and no delivered row over what the first predicate
    // alone produced.
    EXPECT_EQ(none->scans.load(), first->scans.load());
    EXPECT_EQ(none->delivered.load(), first->delivered.load());
}

TEST(FilterJob, RefusesEmptyAndTooLongPredicateLists) {
    const auto source = source_of({{"a", "b"}}, 2);
    const Started none = FilterJob::start(source, {});
    ASSERT_FALSE(none);
    // An empty predicate list is refused with error 0, and a list of nine with error 1. Eight is
    // the largest accepted list.
    EXPECT_EQ(static_cast<int>(none.error()), 0);
    const Started nine =
        FilterJob::start(source, std::vector<Predicate>(9, Predicate::not_empty(0)));
    ASSERT_FALSE(nine);
    EXPECT_EQ(static_cast<int>(nine.error()), 1);
    const auto eight = run(source, std::vector<Predicate>(8, Predicate::not_empty(0)));
    ASSERT_TRUE(eight);
    // All eight predicates hold on the single row "a", so it is kept.
    EXPECT_EQ(eight->count, 1u);
}

TEST(FilterJob, TableWithoutRowsGivesAnEmptyMask) {
    // Only the header is written, so the table has columns but no rows.
    const auto source = source_of({}, 2);
    const auto result = run(source, {Predicate::empty(0), Predicate::contains(1, "x")});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->count, 0u);
    EXPECT_EQ(result->rows, 0u);
    EXPECT_EQ(result->mask.len(), 0u);
    EXPECT_TRUE(result->mask.words().empty());
}

TEST(FilterJob, ColumnPastTheLastReadsAsEmpty) {
    const auto source = source_of({{"a", "b"}, {"c", "d"}}, 2);
    // Column 7 is past the two real columns, so empty(7) holds for both rows and contains(7, "a")
    // for neither.
    const auto empty = run(source, {Predicate::empty(7)});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count, 2u);
    const auto contains = run(source, {Predicate::contains(7, "a")});
    ASSERT_TRUE(contains);
    EXPECT_EQ(contains->count, 0u);
}

// ---- lifecycle ----

using testing::thread_named;

TEST(FilterJob, WaitsForTheIndexThenReportsProgressPerPredicate) {
    // 5000 rows in 1000-row slices with one worker give five scans per predicate, ten in all. That
    // is why the hook treats scans after the fifth as the second predicate's.
    auto [probe, source] = probe_of(Cells(5000, {"a", "b"}), 2);
    // The faked partial count keeps the job in its waiting loop until the flag is cleared below.
    probe->partial = true;
    std::atomic<double> seen_in_second{-1};
    std::atomic<int> scans{0};
    std::shared_ptr<FilterJob> job;
    std::atomic<FilterJob*> watched{nullptr};
    probe->on_scan = [&] {
        // Scans of the second predicate come after the first one's half of the progress.
        if (++scans > 5) seen_in_second = watched.load()->progress();
    };
    Started started =
        FilterJob::start_with(source, {Predicate::not_empty(0), Predicate::empty(1)}, 1000, 1);
    ASSERT_TRUE(started);
    job = started.job();
    // watched is set before partial is cleared, so the hook finds a job to read once scans begin.
    watched = job.get();
    // The job has found the count partial at least twice: it is in its waiting loop.
    ASSERT_TRUE(testing::wait_until([&] { return probe->count_reads >= 2; }));
    EXPECT_EQ(job->status(), JobStatus::Waiting);
    EXPECT_TRUE(thread_named("table-filter"));
    EXPECT_FALSE(job->result());
    probe->partial = false;
    EXPECT_EQ(job->wait(), JobStatus::Done);
    // not_empty(0) keeps all 5000 rows, so the second predicate again takes five scans over them.
    EXPECT_EQ(scans.load(), 10);
    EXPECT_GE(seen_in_second.load(), 0.5);
    EXPECT_LT(seen_in_second.load(), 1.0);
    ASSERT_TRUE(job->result());
    // The second predicate, empty(1), finds "b" in every kept row and drops them all.
    EXPECT_EQ(job->result()->count, 0u);
}

TEST(FilterJob, CancelEndsWithoutAResult) {
    // While waiting for the index.
    auto [waiting, waiting_source] = probe_of(Cells(10, {"a", "b"}), 2);
    waiting->partial = true;
    Started w = FilterJob::start(waiting_source, {Predicate::not_empty(0)});
    ASSERT_TRUE(w);
    // Cancelling while the job is still waiting for the index ends it Cancelled, with no result.
    w.job()->cancel();
    EXPECT_EQ(w.job()->wait(), JobStatus::Cancelled);
    EXPECT_FALSE(w.job()->result());

    // In the middle of a sweep: the current batch ends, the next one never starts.
    auto [running, running_source] = probe_of(Cells(5000, {"a", "b"}), 2);
    std::atomic<FilterJob*> watched{nullptr};
    std::atomic<int> scans{0};
    running->partial = true;
    // The hook cancels on the very first scan. Without it, 5000 rows in 100-row slices would take
    // fifty scans for the first predicate alone.
    running->on_scan = [&] {
        ++scans;
        watched.load()->cancel();
    };
    Started r = FilterJob::start_with(running_source,
                                      {Predicate::not_empty(0), Predicate::not_empty(1)}, 100, 1);
    ASSERT_TRUE(r);
    watched = r.job().get();
    // Clearing partial only after watched is set lets the job leave its waiting loop and reach its
    // first scan.
    running->partial = false;
    EXPECT_EQ(r.job()->wait(), JobStatus::Cancelled);
    EXPECT_FALSE(r.job()->result());
    EXPECT_EQ(scans.load(), 1);
    // The first predicate never finished, so progress stays below its half.
    EXPECT_LT(r.job()->progress(), 0.5);
}

}  // namespace
}  // namespace csv_core::filter
