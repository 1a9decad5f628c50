/*
 * Tests text search in three layers. Needle folds the search text, checks it against byte
 * alphabets and matches cells. BlockFilter decides from raw CSV bytes whether a whole chunk, or
 * one row of it, can be skipped. FindJob searches a shared source from a start row: it splits
 * matches into forward and wrapped ones, answers next, previous, rank and membership queries, and
 * marks bit words. Job tests use CSV tables built in memory, edited tables, random tables checked
 * against a fold-every-cell model, a gated ScriptedSource for cancel and growth, and a large file
 * opened while it is still being indexed. The helper finished starts a job and requires it to end
 * Done.
 */
#include "csv_core/find.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "block_filter.hpp"
#include "csv_core/document.hpp"
#include "csv_core/fold.hpp"
#include "test_files.hpp"

namespace csv_core::find {
namespace {

using testing::to_bytes;
using Rows = std::vector<uint64_t>;

// Parses the CSV text into a document and wraps it in a LockedSource that shared jobs can use.
SharedSource shared(const std::string& csv) {
    return std::make_shared<LockedSource>(CsvDocument::from_bytes(to_bytes(csv), true));
}

std::shared_ptr<FindJob> finished(const SharedSource& source, std::string_view text,
                                  std::optional<size_t> column = {}, uint64_t start = 0) {
    // Any search run through this helper must reach Done, so a cancel or failure shows up as a
    // test error.
    auto job = FindJob::start(source, text, column, start);
    EXPECT_EQ(job->wait(), FindStatus::Done);
    return job;
}

Rows find_rows(const SharedSource& source, std::string_view text, std::optional<size_t> column = {},
               uint64_t start = 0) {
    return finished(source, text, column, start)->matches();
}

// A field written so the CSV parser reads `value` back.
std::string csv_field(const std::string& value) {
    // Unlike the writer in the filter tests, this one also quotes the empty value, writing it as
    // two quotes. Inside quotes, each quote is written twice.
    if (!value.empty() && value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string out = "\"";
    for (const char c : value) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// A table of `columns` columns (c0, c1, ...) and the given cells, row by row.
std::string csv_table(size_t columns, const std::vector<std::vector<std::string>>& rows) {
    std::string out;
    for (size_t c = 0; c < columns; ++c) out += (c ? ",c" : "c") + std::to_string(c);
    out += '\n';
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) out += (c ? "," : "") + csv_field(row[c]);
        out += '\n';
    }
    return out;
}

// 1000 rows (id, name, note) naming Dupont in rows 10, 600 and 900, spelled three ways.
SharedSource dupont_table() {
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < 1000; ++r) {
        std::string name = "Martin " + std::to_string(r);
        // Rows 10, 600 and 900 fold to text containing "dupont" ("m. dupont", "dupont", "jean
        // dupont"). Every other name is "Martin" plus its row number, and the note never matches.
        if (r == 10) name = "M. DUPONT";
        if (r == 600) name = "Dupônt";
        if (r == 900) name = "jean dupont";
        rows.push_back({std::to_string(r), name, "rien à signaler"});
    }
    return shared(csv_table(3, rows));
}

TEST(Needle, MakeFoldsAndRefusesEmptyFolds) {
    // An empty text, or one made only of combining accents, folds to nothing and gives no needle.
    EXPECT_FALSE(Needle::make(""));
    EXPECT_FALSE(Needle::make("\u0301\u0300"));
    ASSERT_TRUE(Needle::make("ÉTÉ"));
    EXPECT_EQ(Needle::make("ÉTÉ")->text(), "ete");
    // without drops the given byte from the folded text, so a"b" becomes "ab". A needle made only
    // of quotes becomes empty.
    EXPECT_EQ(Needle::make("a\"b\"")->without('"').text(), "ab");
    EXPECT_TRUE(Needle::make("\"")->without('"').empty());
}

TEST(Needle, FitsOnlyAlphabetsHoldingEveryFoldedByte) {
    struct Case {
        const char* needle;
        const char* alphabet;
        bool fits;
    };
    // A needle fits when every byte of its fold is in the alphabet. For example, "NaN" folds to
    // "nan", which is inside "-.0123456789afin", but "1e5" has an 'e' that is not.
    for (const Case& c :
         {Case{"dupont", "-0123456789", false}, Case{"-12", "-0123456789", true},
          Case{"1.5", "-0123456789", false}, Case{"1.5", "-.0123456789", true},
          Case{"NaN", "-.0123456789afin", true}, Case{"Inf", "-.0123456789afin", true},
          Case{"1e5", "-.0123456789afin", false},
          // Folded first: accents and case do not save a letter.
          Case{"É", "-0123456789", false}, Case{"2024-01", "-0123456789", true}}) {
        EXPECT_EQ(Needle::make(c.needle)->fits(c.alphabet), c.fits)
            << c.needle << " in " << c.alphabet;
    }
}

TEST(Needle, MatchesFoldedCells) {
    std::string scratch;
    const Needle oe = *Needle::make("oe");
    // One byte can fold to two: the length shortcut must not reject it.
    EXPECT_TRUE(oe.matches("\x8C", scratch));
    EXPECT_TRUE(oe.matches("Œuvre", scratch));
    EXPECT_FALSE(oe.matches("o", scratch));
    // The expanded fold of that byte still does not hold "abc".
    EXPECT_FALSE(Needle::make("abc")->matches("\x8C", scratch));
    // Case and accents both drop out: "HÉLÈNE" folds to "helene".
    EXPECT_TRUE(Needle::make("helene")->matches("HÉLÈNE Dupont", scratch));
    // The scratch buffer only grows; a shorter cell after a long one is still read alone.
    EXPECT_TRUE(oe.matches(std::string(500, 'x') + "oe", scratch));
    // After a 502-byte cell, "xo" must be matched on its own and not against leftover scratch
    // bytes.
    EXPECT_FALSE(oe.matches("xo", scratch));
}

TEST(BlockFilter, AnswersForSingleChunks) {
    struct Chunk {
        const char* needle;
        std::string bytes;
        bool is_raw;
        uint8_t quote;
        bool skip;
    };
    const std::vector<Chunk> chunks = {
        // Quotes are left out of raw bytes and of the needle alike.
        {"a\"b", "1,\"a\"\"b\"\n", true, '"', false},
        {"a\"b", "1,\"a\"\"b\"\n", false, '"', true},
        {"a\"b", "1,xaby\n", true, '"', false},
        {"a\"b", "1,ab\n", false, '"', true},
        {"\"", "1,x\n", true, '"', false},
        {"\"", "1,x\n", false, '"', true},
        {"\"", "1,\"\n", false, '"', false},
        {"a'b", "1,'a''b'\n", true, '\'', false},
        {"a'b", "1,'a''b'\n", true, '"', true},
        {"dupont", "1,DUPÔNT\n", true, '"', false},
        {"dupont", "1,dupond\n", true, '"', true},
        {"dupont", "du", true, '"', true},
    };
    for (const Chunk& c : chunks) {
        BlockFilter filter(*Needle::make(c.needle));
        const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
        // The filter answers true when the chunk can be skipped.
        EXPECT_EQ(filter(RawChunk{{p, c.bytes.size()}, c.is_raw, c.quote}), c.skip)
            << c.needle << " in " << c.bytes << (c.is_raw ? " (raw)" : "");
    }
}

TEST(BlockFilter, AnswersForRowsOfAKeptChunk) {
    // The scan asks about a group of rows, then about each row of it.
    std::string group = "1,xxxxxx\r\n2,\"Dupont\nsur deux lignes\"\n3,y\n4,dupont\r5,z";
    const auto* base = reinterpret_cast<const uint8_t*>(group.data());
    auto span_of = [&](const std::string& text) {
        const size_t at = group.find(text);
        EXPECT_NE(at, std::string::npos) << text;
        return RawChunk{{base + at, text.size()}, true, '"'};
    };
    BlockFilter filter(*Needle::make("dupont"));
    // The whole group holds "dupont", so it is kept.
    EXPECT_FALSE(filter(RawChunk{{base, group.size()}, true, '"'}));
    EXPECT_TRUE(filter(span_of("1,xxxxxx\r\n")));
    EXPECT_FALSE(filter(span_of("2,\"Dupont\nsur deux lignes\"\n")));
    EXPECT_TRUE(filter(span_of("3,y\n")));
    EXPECT_FALSE(filter(span_of("4,dupont\r")));
    EXPECT_TRUE(filter(span_of("5,z")));
    // Spans that do not start or end at a line boundary.
    EXPECT_TRUE(filter(span_of("pont\r5")));
    // A span consisting only of the needle itself is kept.
    EXPECT_FALSE(filter(span_of("dupont")));
    // Rows asked out of order.
    EXPECT_FALSE(filter(span_of("4,dupont\r")));
    EXPECT_TRUE(filter(span_of("1,xxxxxx\r\n")));
    // Needles with a line break: inside one row (a quoted field), or across two rows.
    BlockFilter within(*Needle::make("dupont\nsur"));
    EXPECT_FALSE(within(RawChunk{{base, group.size()}, true, '"'}));
    EXPECT_TRUE(within(span_of("1,xxxxxx\r\n")));
    EXPECT_FALSE(within(span_of("2,\"Dupont\nsur deux lignes\"\n")));
    EXPECT_TRUE(within(span_of("3,y\n")));
    // This needle spans the end of row 3 and the start of row 4. The group is kept, but neither
    // row alone holds it, so each row is skipped.
    BlockFilter across(*Needle::make("y\n4"));
    EXPECT_FALSE(across(RawChunk{{base, group.size()}, true, '"'}));
    EXPECT_TRUE(across(span_of("3,y\n")));
    EXPECT_TRUE(across(span_of("4,dupont\r")));
    // The same memory holding other bytes now: the answers follow the bytes.
    EXPECT_FALSE(filter(RawChunk{{base, group.size()}, true, '"'}));
    // The replacements keep the same length, so the string is not reallocated and the same
    // addresses now hold new bytes. The next line checks that.
    group.replace(group.find("xxxxxx"), 6, "DUPONT");
    group.replace(group.find("4,dupont"), 8, "4,durand");
    ASSERT_EQ(group.data(), reinterpret_cast<const char*>(base));
    // Row 1 now holds DUPONT and must be kept, while row 4 no longer matches.
    EXPECT_FALSE(filter(span_of("1,DUPONT\r\n")));
    EXPECT_TRUE(filter(span_of("4,durand\r")));
}

TEST(FindJob, StartRowSplitsForwardAndWrappedMatches) {
    // Starting at row 500, rows 600 and 900 are forward matches, and row 10 is found after
    // wrapping. matches() lists all three in row order.
    const auto job = finished(dupont_table(), "dupont", std::nullopt, 500);
    EXPECT_EQ(job->start_row(), 500u);
    EXPECT_EQ(job->forward_matches(), (Rows{600, 900}));
    EXPECT_EQ(job->wrapped_matches(), (Rows{10}));
    EXPECT_EQ(job->matches(), (Rows{10, 600, 900}));
    EXPECT_EQ(job->count(), 3u);
    EXPECT_EQ(job->progress(), 1.0);
    EXPECT_EQ(job->scanned_rows(), 1000u);

    // next_after and prev_before are strict. rank(r) counts the matches below r: rank(600) is 1
    // (only row 10), and rank(601) is 2.
    EXPECT_EQ(job->next_after(0), 10u);
    EXPECT_EQ(job->next_after(10), 600u);
    EXPECT_EQ(job->next_after(600), 900u);
    EXPECT_EQ(job->next_after(900), std::nullopt);
    EXPECT_EQ(job->prev_before(10), std::nullopt);
    EXPECT_EQ(job->prev_before(600), 10u);
    EXPECT_EQ(job->prev_before(601), 600u);
    EXPECT_EQ(job->prev_before(5000), 900u);
    EXPECT_EQ(job->rank(0), 0u);
    EXPECT_EQ(job->rank(600), 1u);
    EXPECT_EQ(job->rank(601), 2u);
    EXPECT_EQ(job->rank(5000), 3u);
    EXPECT_TRUE(job->contains(900));
    EXPECT_TRUE(job->contains(10));
    EXPECT_FALSE(job->contains(500));

    // Words past the array are left alone; the count covers every match.
    std::vector<uint64_t> words(10, 0);  // rows 0-639
    // Ten words cover rows 0 to 639. Bit 10 of word 0 and bit 24 of word 9 (600 = 9 × 64 + 24) are
    // set, while row 900 has no word to land in but still counts toward the 3 returned.
    EXPECT_EQ(job->mark(words), 3u);
    std::vector<uint64_t> expected(10, 0);
    expected[0] = uint64_t{1} << 10;
    expected[600 / 64] = uint64_t{1} << (600 % 64);
    EXPECT_EQ(words, expected);
}

TEST(FindJob, StartRowPastTheEndIsClampedAndWrapsAround) {
    // A start past the table is clamped to the row count, 1000, so every match is a wrapped one.
    const auto job = finished(dupont_table(), "DUPONT", std::nullopt, 5000);
    EXPECT_EQ(job->start_row(), 1000u);
    EXPECT_TRUE(job->forward_matches().empty());
    EXPECT_EQ(job->wrapped_matches(), (Rows{10, 600, 900}));
}

TEST(FindJob, TextsThatFoldToNothingFinishAtOnce) {
    const SharedSource source = dupont_table();
    for (const char* text : {"", "\u0301\u0300"}) {
        const auto job = FindJob::start(source, text, std::nullopt, 0);
        // No thread: finished before start returns.
        EXPECT_EQ(job->status(), FindStatus::Done);
        EXPECT_EQ(job->progress(), 1.0);
        EXPECT_EQ(job->count(), 0u);
    }
}

TEST(FindJob, SpacesAreSearchedLikeAnyText) {
    const SharedSource source =
        shared(csv_table(2, {{"a  b", "x"}, {"ab", "x"}, {"a b", "y"}, {"  ", "z"}}));
    // Spaces are neither trimmed nor collapsed. Two spaces appear only in "a  b" and in the
    // two-space cell, while one space also matches "a b".
    EXPECT_EQ(find_rows(source, "  "), (Rows{0, 3}));
    EXPECT_EQ(find_rows(source, " "), (Rows{0, 2, 3}));
}

TEST(FindJob, ColumnRestriction) {
    const SharedSource source = shared(csv_table(
        3, {{"x", "y", "z"}, {"dupont", "y", "z"}, {"x", "y", "z"}, {"x", "y", "Dupont"}}));
    // Column 2 holds only row 3's "Dupont". Column 7 does not exist and matches nothing.
    EXPECT_EQ(find_rows(source, "dupont", 2), (Rows{3}));
    EXPECT_EQ(find_rows(source, "dupont", 0), (Rows{1}));
    EXPECT_EQ(find_rows(source, "dupont"), (Rows{1, 3}));
    EXPECT_EQ(find_rows(source, "dupont", 7), Rows{});
}

TEST(FindJob, QuotedFieldsWithDoubledQuotesAndLineBreaks) {
    const std::string csv =
        "id,text\n"
        "0,\"a\"\"b\"\n"
        "1,\"line one\nline two dupont\"\n"
        "2,plain\n"
        "3,\"say \"\"hi\"\"\"\n"
        "4,\"x,y\"\n"
        "5,\"x\"\"\"\"y\"\n"
        "6,\"crlf\r\ninside\"\r\n"
        "7,end\n";
    const SharedSource source = shared(csv);
    // The file writes a"b as "a""b", and search sees the unquoted value.
    EXPECT_EQ(find_rows(source, "a\"b"), (Rows{0}));
    EXPECT_EQ(find_rows(source, "\""), (Rows{0, 3, 5}));
    // Only row 5, whose value is x""y, holds two quotes in a row.
    EXPECT_EQ(find_rows(source, "\"\""), (Rows{5}));
    EXPECT_EQ(find_rows(source, "hi\""), (Rows{3}));
    EXPECT_EQ(find_rows(source, "LINE TWO"), (Rows{1}));
    EXPECT_EQ(find_rows(source, "one\nline"), (Rows{1}));
    // A CRLF inside a quoted field belongs to the cell and can be searched.
    EXPECT_EQ(find_rows(source, "crlf\r\nin"), (Rows{6}));
    // Delimiters and quoting are not part of any cell.
    EXPECT_EQ(find_rows(source, ","), (Rows{4}));
    EXPECT_EQ(find_rows(source, "x,y"), (Rows{4}));
    // "2,plain" crosses the delimiter between two cells, so it matches nothing.
    EXPECT_EQ(find_rows(source, "2,plain"), Rows{});
    EXPECT_EQ(find_rows(source, "dupont\""), Rows{});
}

TEST(FindJob, QuotesInsideUnquotedTextAreLiteral) {
    // A quote after text in the same field opens nothing: rows end at their own line ends.
    const SharedSource source = shared(
        "id,text\n"
        "0,5\" pipe\n"
        "1,nothing\n"
        "2,7\" nail\n"
        "3,dupont\n");
    EXPECT_EQ(find_rows(source, "dupont"), (Rows{3}));
    // The quote after 5 is part of the value, so it is searched literally.
    EXPECT_EQ(find_rows(source, "5\" pipe"), (Rows{0}));
    EXPECT_EQ(find_rows(source, "7\""), (Rows{2}));
}

TEST(FindJob, EditedCellsAreSearchedInsteadOfTheFile) {
    const SharedSource source = dupont_table();
    {
        // Edits are made while holding the source's lock exclusively, and editor() must offer an
        // edit interface.
        std::unique_lock lock(source->lock);
        TableEdit* edit = source->source->editor();
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->set_cell(5, 2, "voir Mme Dupont"));
        ASSERT_TRUE(edit->set_cell(600, 1, "Durand"));
        ASSERT_TRUE(edit->set_cell(601, 1, "HÉLÈNE"));
    }
    // Row 5's note now names Dupont, row 600 was renamed Durand and drops out, and rows 10 and 900
    // keep matching from the file.
    EXPECT_EQ(find_rows(source, "dupont"), (Rows{5, 10, 900}));
    EXPECT_EQ(find_rows(source, "dupont", 2), (Rows{5}));
    // The edited "HÉLÈNE" at row 601 folds to "helene".
    EXPECT_EQ(find_rows(source, "helene"), (Rows{601}));
}

// Pieces of cell text: accents in both forms, quotes, separators, line breaks, invalid bytes.
const std::vector<std::string>& cell_pieces() {
    // Includes accents both precomposed and as e plus combining mark, a lone combining mark, and
    // the single bytes \xE9 and \xC3 alongside UTF-8 text.
    static const std::vector<std::string> all = {
        "dupont", "DUPONT", "Dupônt", "du", "pont", "é",      "É",   "e\u0301", "\xE9",
        "œ",      "OE",     "ss",     "ß",  "\"",   ",",      "\n",  "\r\n",    " ",
        "a",      "b",      "x",      "Ω",  "ω",    "\u0301", "\xC3"};
    return all;
}

TEST(FindJob, AgreesWithFoldingEveryCellOnRandomTables) {
    std::mt19937 rng(2024);
    const auto& pieces = cell_pieces();
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<size_t> piece_count(0, 6);
    std::uniform_int_distribution<size_t> column_count(1, 4);
    for (int round = 0; round < 39; ++round) {
        const size_t columns = column_count(rng);
        // Mostly a few groups of 32 rows; some tables span several pieces, the last one the
        // slices run by worker threads (after the first 2048 + 8192 rows).
        const uint64_t rows = round < 34   ? rng() % 300
                              : round < 38 ? 2500 + rng() % 3000
                                           : 50000 + rng() % 20000;
        std::vector<std::vector<std::string>> cells(rows);
        for (auto& row : cells) {
            for (size_t c = 0; c < columns; ++c) {
                std::string cell;
                for (size_t k = piece_count(rng); k > 0; --k) cell += pieces[pick(rng)];
                // A lone empty column would read as an empty line.
                if (columns == 1 && cell.empty()) cell = "_";
                row.push_back(cell);
            }
        }
        const SharedSource source = shared(csv_table(columns, cells));
        for (int search = 0; search < 4; ++search) {
            std::string text;
            for (size_t k = 1 + rng() % 2; k > 0; --k) text += pieces[pick(rng)];
            // Texts that fold to nothing get no needle, so they are skipped rather than searched.
            if (!Needle::make(text)) continue;
            const std::string needle = fold::fold(text);
            const std::optional<size_t> column =
                rng() % 3 == 0 ? std::optional<size_t>(rng() % columns) : std::nullopt;
            // The start ranges over 0 to rows inclusive, so a start at the very end makes every
            // match a wrapped one.
            const uint64_t start = rows == 0 ? 0 : rng() % (rows + 1);
            Rows expected;
            for (uint64_t r = 0; r < rows; ++r) {
                for (size_t c = 0; c < columns; ++c) {
                    // A row counts once, at its first matching column, and only the chosen column
                    // is looked at when one is given.
                    if ((!column || *column == c) &&
                        fold::contains(fold::fold(cells[r][c]), needle)) {
                        expected.push_back(r);
                        break;
                    }
                }
            }
            const auto job = finished(source, text, column, start);
            // matches() must equal the model's full list in row order, whatever the start.
            ASSERT_EQ(job->matches(), expected)
                << "round " << round << ", text [" << text << "], start " << start;
            Rows forward;
            for (const uint64_t r : expected) {
                // Forward matches are those at or after the start. The rest were found after
                // wrapping.
                if (r >= start) forward.push_back(r);
            }
            EXPECT_EQ(job->forward_matches(), forward);
        }
    }
}

// A table that serves `count` rows of one cell, "needle" in the listed rows and "x" elsewhere,
// reporting its count as partial while `growing`. Its scans can be held at a gate.
class ScriptedSource final : public TableSource {
  public:
    ScriptedSource(uint64_t count, bool growing, std::set<uint64_t> hits)
        : count_(count), growing_(growing), hits_(std::move(hits)) {}

    // Closing the gate before the job starts makes its first scan park inside scan.
    void close_gate() {
        std::lock_guard lock(mutex_);
        gate_open_ = false;
    }
    void open_gate() {
        {
            std::lock_guard lock(mutex_);
            gate_open_ = true;
        }
        // Waiters are woken after the lock is released, both parked scans and wait_for_held_scan.
        changed_.notify_all();
    }
    // Waits until a scan is held at the closed gate.
    bool wait_for_held_scan() {
        std::unique_lock lock(mutex_);
        // The wait is bounded at ten seconds, so a job that never scans fails the test instead of
        // hanging it. It returns false on timeout.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ > 0; });
    }

    std::vector<Column> columns() const override { return {Column{"c0", {}, 0, kKindText}}; }
    RowCount row_count() const override {
        ++count_reads;
        // The count is fixed at count_ and is flagged partial for as long as growing_ is set.
        return {growing_, count_};
    }
    double index_progress() const override { return growing_ ? 0.5 : 1.0; }
    void rows(uint64_t start, uint64_t end, Batch& batch) const override {
        fill(start, end, batch);
    }
    void scan(uint64_t start, uint64_t end, std::optional<size_t>, const Prefilter*,
              Visit visit) const override {
        {
            std::unique_lock lock(mutex_);
            // held_ counts scans parked at the gate, and the notify wakes wait_for_held_scan.
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return gate_open_; });
            --held_;
        }
        Batch batch;
        fill(start, end, batch);
        // The visitor is only called when the requested range holds at least one row below count_.
        if (batch.row_count() > 0) visit(batch);
    }
    Capabilities capabilities() const override { return {}; }

    mutable std::atomic<uint64_t> count_reads{0};

  private:
    void fill(uint64_t start, uint64_t end, Batch& batch) const {
        batch.reset(1);
        // The end is clamped to count_, so asking past the table fills nothing.
        for (uint64_t r = start; r < std::min(end, count_); ++r) {
            batch.begin_row(r);
            batch.push_cell(hits_.count(r) ? "needle" : "x");
        }
    }

    const uint64_t count_;
    const bool growing_;
    const std::set<uint64_t> hits_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // held_ and gate_open_ are guarded by mutex_, and the gate starts open.
    mutable int held_ = 0;
    bool gate_open_ = true;
};

TEST(FindJob, CancelStopsAfterThePieceInHandAndKeepsItsMatches) {
    // The current thread count is recorded so the test can check that the job's threads are gone
    // afterwards.
    const size_t threads = testing::thread_baseline();
    auto scripted = std::make_unique<ScriptedSource>(100000, false, std::set<uint64_t>{5, 3000});
    ScriptedSource& table = *scripted;
    const auto source = std::make_shared<LockedSource>(std::move(scripted));
    table.close_gate();
    const auto job = FindJob::start(source, "NEEDLE", std::nullopt, 0);
    ASSERT_TRUE(table.wait_for_held_scan());
    EXPECT_EQ(job->status(), FindStatus::Running);
    // The cancel arrives while the first scan is parked. Opening the gate lets that scan finish,
    // and no further piece starts.
    job->cancel();
    table.open_gate();
    EXPECT_EQ(job->wait(), FindStatus::Cancelled);
    // The first piece is 2048 rows: row 5 is in it, row 3000 is not.
    EXPECT_EQ(job->scanned_rows(), 2048u);
    EXPECT_EQ(job->matches(), (Rows{5}));
    // Once cancelled, the process returns to the recorded thread count.
    EXPECT_TRUE(testing::threads_settle_to(threads));
}

TEST(FindJob, WaitsForAGrowingTableUntilCancelled) {
    auto scripted = std::make_unique<ScriptedSource>(100, true, std::set<uint64_t>{5, 50});
    const ScriptedSource& table = *scripted;
    const auto source = std::make_shared<LockedSource>(std::move(scripted));
    // With 100 rows growing and a start at row 20, rows 20 to 99 are searched first. Row 5 would
    // only come after wrapping.
    const auto job = FindJob::start(source, "needle", std::nullopt, 20);
    // Rows 20-99 are scanned, then the job waits for more; matches can be read meanwhile.
    ASSERT_TRUE(testing::wait_until([&] { return job->scanned_rows() == 80; }));
    EXPECT_EQ(job->matches(), (Rows{50}));
    // Still running after looking at the table twice more and finding it still growing.
    const uint64_t reads = table.count_reads;
    // Two more reads that still find the count partial show the job waiting instead of wrapping or
    // finishing.
    ASSERT_TRUE(testing::wait_until([&] { return table.count_reads >= reads + 2; }));
    EXPECT_EQ(job->status(), FindStatus::Running);
    EXPECT_LT(job->progress(), 1.0);
    job->cancel();
    EXPECT_EQ(job->wait(), FindStatus::Cancelled);
    EXPECT_EQ(job->matches(), (Rows{50}));
    // The job never wrapped, so row 5 is never reported.
    EXPECT_TRUE(job->wrapped_matches().empty());
}

TEST(FindJob, WorksOnAFileStillBeingIndexed) {
    // About 40 MB, so the index is still growing when the search starts.
    std::string csv = "id,name,note\n";
    Rows expected;
    for (uint64_t r = 0; r < 400000; ++r) {
        csv += std::to_string(r);
        // Rows 3, 1000, 1997 and so on (r % 997 == 3) name Hélène DUPONT in a note with doubled
        // quotes and a line break.
        if (r % 997 == 3) {
            csv += ",Hélène DUPONT,\"vu \"\"hier\"\"\nà Évry\"\n";
            expected.push_back(r);
        } else if (r % 13 == 0) {
            // These rows say "dupond" across a CRLF inside quotes, which must not match.
            csv += ",Claire Martin,\"dupond, pas lui\r\nsuite\"\n";
        } else {
            csv += ",Léa Durand,rien de spécial pour cette ligne ni la suivante\n";
        }
    }
    testing::TempDir dir;
    const std::string path = dir.write("growing.csv", csv);
    auto opened = CsvDocument::open_progressive(path, true);
    ASSERT_TRUE(opened.ok());
    const auto source = std::make_shared<LockedSource>(std::move(opened).value());
    // Starting at row 1000, row 3 is found after wrapping, and matches() still lists it first.
    const auto job = FindJob::start(source, "dupont", std::nullopt, 1000);
    EXPECT_EQ(job->wait(), FindStatus::Done);
    EXPECT_EQ(job->matches(), expected);
    EXPECT_EQ(job->start_row(), 1000u);
    // All 400000 rows are searched once the growing index completes.
    EXPECT_EQ(job->scanned_rows(), 400000u);

    // The same search once the index is complete.
    auto indexed = CsvDocument::open(path, true);
    ASSERT_TRUE(indexed.ok());
    const auto after = std::make_shared<LockedSource>(std::move(indexed).value());
    // A search on the fully indexed file must give the same rows.
    EXPECT_EQ(find_rows(after, "dupont", std::nullopt, 1000), expected);
}

}  // namespace
}  // namespace csv_core::find
