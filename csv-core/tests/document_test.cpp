/*
 * Tests CsvDocument, which is built either from in-memory bytes or from a file, and read through
 * row counts, cells, batches and JSON payloads. Data rows are counted apart from the header row,
 * while locate and locate_runs work on physical rows, where the header is row 0. The byte offsets
 * of those rows are kept in a checkpoint list with one entry per 32 physical rows. Several tests
 * check a document opened from a file against an in-memory one made from the same text, or an
 * index still being built against the finished one. The edit tests cover cell bounds, the edit
 * generation and type inference.
 */
#include "csv_core/document.hpp"
#include "csv_core/json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_files.hpp"

namespace csv_core {
namespace {

using testing::TempDir;
using testing::threads_settle_to;
using testing::to_bytes;

// The document is made straight from the text's bytes with no file behind it; header says whether
// the first row names the columns.
std::unique_ptr<CsvDocument> doc_of(std::string_view text, bool header = true) {
    return CsvDocument::from_bytes(to_bytes(text), header);
}

// On failure this records a non-fatal failure with the error message and returns nullptr, so
// callers must ASSERT on the pointer before using it.
std::unique_ptr<CsvDocument> open_ok(const std::string& path, bool header = true) {
    auto r = CsvDocument::open(path, header);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? std::move(r).value() : nullptr;
}

// Row i of the generated tables: "i,name i,<quoted note with a comma>".
std::string numbered_rows(uint64_t from, uint64_t to) {
    std::string out;
    for (uint64_t i = from; i < to; ++i) {
        out += std::to_string(i) + ",name " + std::to_string(i) + ",\"note, " + std::to_string(i) +
               "\"\n";
    }
    return out;
}

// All rows of a document as "a|b|c" strings, read through rows().
std::vector<std::string> all_rows(const CsvDocument& doc) {
    Batch batch;
    // row_count counts data rows only, so this range covers every row below the header.
    doc.rows(0, doc.row_count().count, batch);
    std::vector<std::string> out;
    for (size_t r = 0; r < batch.row_count(); ++r) {
        std::string line;
        for (size_t c = 0; c < batch.columns; ++c) {
            if (c) line += '|';
            line += batch.cell(r, c);
        }
        out.push_back(line);
    }
    return out;
}

TEST(CsvDocument, EmptyFile) {
    TempDir dir;
    // An empty file is indexed at once: no rows, no columns, progress 1.0 and the comma as the
    // delimiter.
    auto doc = open_ok(dir.write("empty.csv", ""));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->row_count().count, 0u);
    EXPECT_FALSE(doc->row_count().partial);
    EXPECT_EQ(doc->column_count(), 0u);
    EXPECT_TRUE(doc->index_complete());
    EXPECT_EQ(doc->index_progress(), 1.0);
    EXPECT_EQ(doc->delimiter(), ',');
    EXPECT_EQ(headers_json(doc->columns()), "[]");
    EXPECT_EQ(rows_json(*doc, 0, 10), "[]");
    EXPECT_EQ(doc->header_rows(), 0u);
}

TEST(CsvDocument, HeaderOnly) {
    auto doc = doc_of("a;b;c\n");
    EXPECT_EQ(doc->row_count().count, 0u);
    EXPECT_EQ(doc->column_count(), 3u);
    // The semicolon is detected from the header line alone, since there is no data row.
    EXPECT_EQ(doc->delimiter(), ';');
    EXPECT_EQ(headers_json(doc->columns()), R"(["a","b","c"])");
}

TEST(CsvDocument, ByteOrderMark) {
    TempDir dir;
    auto doc = open_ok(dir.write("bom.csv", "\xEF\xBB\xBFid,nom\n1,Zoé\n"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->header(0), "id");
    // The first checkpoint is the offset of physical row 0, three bytes in, past the byte order
    // mark, so the mark does not become part of the first header name.
    EXPECT_EQ(doc->core()->checkpoints.at(0), 3u);
    EXPECT_EQ(doc->cell(0, 1), "Zoé");
}

TEST(CsvDocument, HeaderNames) {
    // The data row has a third field, so the column count grows to 3 and the header that is
    // missing reads as empty.
    auto with_header = doc_of("x,y\n1,2,3\n");
    EXPECT_EQ(with_header->header(0), "x");
    EXPECT_EQ(with_header->header(2), "");
    EXPECT_EQ(with_header->column_count(), 3u);

    auto no_header = doc_of("1,2\n", false);
    EXPECT_EQ(no_header->row_count().count, 1u);
    // Without a header, columns are lettered: 0 to 25 are A to Z, then the 676 two-letter names
    // follow, so 701 is ZZ and 702 is the first three-letter name.
    const std::pair<uint64_t, const char*> names[] = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& [n, name] : names) EXPECT_EQ(no_header->header(n), name) << n;
}

TEST(CsvDocument, CellsAndLocate) {
    std::string text = "id,name,note\n" + numbered_rows(0, 100);
    auto doc = doc_of(text);
    EXPECT_EQ(doc->row_count().count, 100u);
    EXPECT_EQ(doc->cell(31, 1), "name 31");   // physical row 32: a checkpoint
    EXPECT_EQ(doc->cell(30, 2), "note, 30");  // physical row 31: 31 skips
    // A row or column out of range gives an empty string rather than an error.
    EXPECT_EQ(doc->cell(100, 0), "");
    EXPECT_EQ(doc->cell(5, 9), "");
    const std::string row32 = "31,name 31";
    // locate takes a physical row, so 32 is data row 31, and it returns that row's byte offset in
    // the text.
    EXPECT_EQ(text.compare(*doc->locate(32), row32.size(), row32), 0);
    // Physical rows run from 0 to 100, so 101 has no offset.
    EXPECT_FALSE(doc->locate(101).has_value());
}

// Runs located in one walk match the index row by row: runs that share a checkpoint's stretch,
// runs crossing a checkpoint, rows whose quoted fields hold line breaks, and runs past the end.
TEST(CsvDocument, LocatedRunsMatchTheIndex) {
    std::string text = "id,name,note\n";
    // Every seventh row's quoted field holds a line break, so text lines and rows no longer match,
    // and a locator that counted newlines would drift.
    for (int i = 0; i < 100; ++i) {
        text += std::to_string(i) + (i % 7 == 0 ? ",\"two\nlines, " : ",\"plain ") +
                std::to_string(i) + "\",x\n";
    }
    auto doc = doc_of(text);
    ASSERT_EQ(doc->row_count().count, 100u);
    using Run = CsvDocument::RowRun;
    struct Case {
        const char* name;
        std::vector<std::pair<uint64_t, uint64_t>> runs;  // first physical row, count
    };
    const Case cases[] = {
        {"single rows in one stretch", {{1, 1}, {3, 1}, {4, 1}, {30, 1}}},
        {"single rows across checkpoints", {{2, 1}, {33, 1}, {64, 1}, {65, 1}, {97, 1}}},
        {"runs crossing checkpoints", {{0, 3}, {30, 5}, {40, 30}, {95, 6}}},
        {"a run ending at the last row", {{100, 1}}},
        {"runs past the rows", {{5, 2}, {100, 2}, {200, 1}}},
    };
    const uint64_t rows = 101;  // the header included
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Run> runs;
        // Only first and count are given; locate_runs fills in start and end for all runs in one
        // call.
        for (const auto& [first, count] : c.runs) runs.push_back({.first = first, .count = count});
        doc->locate_runs(runs);
        for (const Run& run : runs) {
            SCOPED_TRACE(run.first);
            // A run that reaches past the last physical row gets both ends at the end of the text,
            // even when its first row exists, as {100, 2} shows.
            if (run.first + run.count > rows) {
                EXPECT_EQ(run.start, text.size());
                EXPECT_EQ(run.end, text.size());
                continue;
            }
            EXPECT_EQ(run.start, doc->locate(run.first).value());
            // The end is the start of the row after the run, or the end of the text when the run
            // stops at the last row: for {100, 1}, locate(101) is empty, so the end is
            // text.size().
            EXPECT_EQ(run.end, doc->locate(run.first + run.count).value_or(text.size()));
        }
    }
}

TEST(CsvDocument, OpenErrorsComeFromTheSystem) {
    TempDir dir;
    auto missing = CsvDocument::open((dir.path() / "nope.csv").string(), true);
    ASSERT_FALSE(missing.ok());
    // The error keeps the system's errno: ENOENT for a missing file and EISDIR for a directory.
    EXPECT_EQ(missing.error().kind, ErrorKind::Io);
    EXPECT_EQ(missing.error().code, ENOENT);
    auto directory = CsvDocument::open(dir.path().string(), true);
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error().kind, ErrorKind::Io);
    EXPECT_EQ(directory.error().code, EISDIR);
}

TEST(CsvDocument, SmallFilesAreCompleteWithoutThread) {
    TempDir dir;
    const size_t threads = testing::thread_baseline();
    auto r = CsvDocument::open_progressive(dir.write("s.csv", "a,b\n1,2\n"), true);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value()->index_complete());
    // The thread count is unchanged after opening, so a file this small is indexed without
    // starting a thread.
    EXPECT_EQ(testing::thread_count(), threads);
}

// A table whose byte `split` of `straddle` lands at offset `at` of the file.
std::string boundary_file(uint64_t at, const std::string& straddle, size_t split) {
    std::string text = "id,name,note\n";
    uint64_t i = 0;
    while (text.size() + 64 < at) text += numbered_rows(i, i + 1), ++i;
    // The padding leaves room for the comma and the first split bytes of straddle, so byte split
    // lands exactly at at. For at = 100, split = 4 and 80 bytes so far, 15 bytes of p are added,
    // the comma sits at 95, straddle starts at 96 and its byte 4 is at 100.
    text += std::string(at - text.size() - 1 - split, 'p');
    text += "," + straddle + "\n";
    return text;
}

TEST(CsvDocument, BoundariesOfFirstScanAndBlocks) {
    struct Case {
        const char* name;
        uint64_t at;
        std::string straddle;
        size_t split;
    };
    const uint64_t first = kFirstScan;
    const uint64_t block = kFirstScan + kIndexBlock;
    // Each straddle puts a byte that changes the parsing state, inside quotes, between CR and LF,
    // or inside doubled quotes, exactly on one of the two offsets where indexing of a file is
    // split.
    const Case cases[] = {
        {"quoted newlines over the first MiB", first, "\"x\n\ny,\r\nz\"", 4},
        {"quoted newlines over a 4 MiB block", block, "\"x\n\ny,\r\nz\"", 4},
        {"CR LF split by the first MiB", first, "q\r\nr", 2},
        {"CR LF split by a block", block, "q\r\nr", 2},
        {"doubled quotes over a block", block, "\"a\"\"\"\"b\"", 3},
    };
    for (const Case& c : cases) {
        std::string text = boundary_file(c.at, c.straddle, c.split);
        // This checks that boundary_file did place the chosen byte on the boundary; otherwise the
        // case would test nothing.
        ASSERT_EQ(text[c.at], c.straddle[c.split]) << c.name;
        text += numbered_rows(0, 200000);  // past the block boundary
        TempDir dir;
        auto mapped = open_ok(dir.write("b.csv", text));
        ASSERT_TRUE(mapped);
        // The in-memory parse of the same text is the reference: counts, checkpoints and every row
        // must agree with the file's index.
        auto reference = doc_of(text);
        EXPECT_EQ(mapped->row_count().count, reference->row_count().count) << c.name;
        EXPECT_EQ(mapped->column_count(), reference->column_count()) << c.name;
        EXPECT_EQ(mapped->core()->checkpoints, reference->core()->checkpoints) << c.name;
        EXPECT_EQ(all_rows(*mapped), all_rows(*reference)) << c.name;
    }
}

TEST(CsvDocument, GrowsWhileIndexingAndRowsReadMeanwhileAreRight) {
    TempDir dir;
    const uint64_t rows = 600000;  // about 24 MiB
    const std::string text = "id,name,note\n" + numbered_rows(0, rows);
    const std::string path = dir.write("grow.csv", text);
    auto r = CsvDocument::open_progressive(path, true);
    ASSERT_TRUE(r.ok());
    auto& doc = *r.value();
    EXPECT_EQ(doc.delimiter(), ',');
    uint64_t last = 0;
    Batch batch;
    // Polls while indexing runs: the count may only grow, and its newest row must already read
    // correctly.
    while (!doc.index_complete()) {
        const RowCount count = doc.row_count();
        EXPECT_GE(count.count, last);
        last = count.count;
        // No row has been counted yet, so there is nothing to read.
        if (count.count == 0) continue;
        const uint64_t at = count.count - 1;
        doc.rows(at, at + 1, batch);
        ASSERT_EQ(batch.row_count(), 1u);
        // The newest row may still be in progress in the index; it is read whole from the file.
        EXPECT_EQ(batch.cell(0, 0), std::to_string(at));
        if (at > 0) {
            // The row before the newest one is read through cell, a second path that must agree.
            EXPECT_EQ(doc.cell(at - 1, 1), "name " + std::to_string(at - 1));
        }
        EXPECT_LE(doc.index_progress(), 1.0);
    }
    doc.wait_indexed();
    EXPECT_EQ(doc.row_count().count, rows);
    EXPECT_FALSE(doc.row_count().partial);
    EXPECT_EQ(doc.index_progress(), 1.0);
    EXPECT_EQ(doc.cell(rows - 1, 2), "note, " + std::to_string(rows - 1));
    // One checkpoint per 32 physical rows, the header included: (600000 + 1 + 31) / 32 = 18751.
    EXPECT_EQ(doc.core()->checkpoints.size() * 8, ((rows + 1 + 31) / 32) * 8);
}

TEST(CsvDocument, DroppedWhileIndexingEndsItsThread) {
    TempDir dir;
    // Three million rows make indexing still run when the reset below happens.
    const std::string path = dir.write("drop.csv", "id,name,note\n" + numbered_rows(0, 3000000));
    const size_t threads = testing::thread_baseline();
    for (int i = 0; i < 3; ++i) {
        auto r = CsvDocument::open_progressive(path, true);
        ASSERT_TRUE(r.ok());
        // Recorded before the reset, because indexing may finish at any moment and a finished
        // document has no thread left to end.
        const bool indexing = !r.value()->index_complete();
        r.value().reset();
        if (indexing) {
            // Destroying a document mid-index must bring the thread count back to the baseline.
            EXPECT_TRUE(threads_settle_to(threads));
        }
    }
    EXPECT_TRUE(threads_settle_to(threads));
}

TEST(CsvDocument, JsonPayloads) {
    auto doc = doc_of("id,nom,prix\n1,\"Zoé \"\"Z\"\"\",2.5\n2,Noël\n");
    EXPECT_EQ(headers_json(doc->columns()), R"(["id","nom","prix"])");
    // The nom column's maxLen of 8 is the byte length of the unquoted value Zoé "Z", with é
    // counted as two bytes; row 2 has no prix value and the column is still float.
    EXPECT_EQ(
        column_info_json(doc->columns()),
        R"([{"type":"int","maxLen":1},{"type":"text","maxLen":8},{"type":"float","maxLen":3}])");
    // Doubled quotes are unquoted, then escaped again for JSON; row 2's missing third field comes
    // out as an empty string.
    EXPECT_EQ(rows_json(*doc, 0, 5), R"([["1","Zoé \"Z\"","2.5"],["2","Noël",""]])");
    EXPECT_EQ(rows_json(*doc, 1, 1), R"([["2","Noël",""]])");
    EXPECT_EQ(rows_json(*doc, 0, 0), "[]");
    // A start past the last row gives an empty array.
    EXPECT_EQ(rows_json(*doc, 2, 1), "[]");
    // A negative start counts as 0: `count` rows from the first.
    EXPECT_EQ(rows_json(*doc, -1, 2), R"([["1","Zoé \"Z\"","2.5"],["2","Noël",""]])");
    // A count as large as INT64_MAX is cut to the rows that are left.
    EXPECT_EQ(rows_json(*doc, 1, INT64_MAX), R"([["2","Noël",""]])");
}

TEST(CsvDocument, RowPartsHoldTheirColumnsAndCutCells) {
    auto doc = doc_of("a,b,c,d\n1,\"x\"\"yz\",3,4\n5,6\n7,8,9,10,11,12\n");
    // Row 1 has only two fields, so this sets a column the row does not have in the file.
    ASSERT_TRUE(doc->set_cell(1, 2, "edited value"));
    const auto cells = [](const Batch& batch) {
        std::vector<std::string> out;
        for (size_t r = 0; r < batch.row_count(); ++r) {
            std::string line = std::to_string(batch.row_id(r)) + ":";
            for (size_t c = 0; c < batch.columns; ++c) {
                if (c) line += '|';
                line += batch.cell(r, c);
            }
            out.push_back(line);
        }
        return out;
    };
    struct Case {
        const char* name;
        RowPart part;
        std::vector<std::string> rows;
    };
    // By the cases, the part is a first column, a column count and a byte cap on each cell. {1, 2,
    // 2} keeps columns 1 and 2 cut to two bytes, {2, 10} stops at the widest row's last column,
    // and a cap of 0 leaves every cell empty.
    const Case cases[] = {
        {"whole rows", {}, {"0:1|x\"yz|3|4||", "1:5|6|edited value|||", "2:7|8|9|10|11|12"}},
        {"middle columns", {1, 2}, {"0:x\"yz|3", "1:6|edited value", "2:8|9"}},
        {"cut cells", {1, 2, 2}, {"0:x\"|3", "1:6|ed", "2:8|9"}},
        {"past the last column", {2, 10}, {"0:3|4||", "1:edited value|||", "2:9|10|11|12"}},
        {"no column left", {6, 3}, {"0:", "1:", "2:"}},
        {"nothing kept", {0, 2, 0}, {"0:|", "1:|", "2:|"}},
    };
    for (const Case& c : cases) {
        Batch batch;
        doc->rows_part(0, 10, c.part, batch);
        EXPECT_EQ(cells(batch), c.rows) << c.name;
        // The default of every source gives the same rows by cutting whole ones.
        Batch cut;
        // The base class's default reads whole rows and cuts them, so it must give exactly what
        // the document's own path gives.
        doc->TableSource::rows_part(0, 10, c.part, cut);
        EXPECT_EQ(cells(cut), c.rows) << c.name;
        // Rows come back in the order asked, and id 7, past the last row, is left out.
        const std::vector<uint64_t> ids = {2, 0, 7};
        Batch listed;
        doc->rows_at_part(ids, c.part, listed);
        const std::vector<std::string> expected = {c.rows[2], c.rows[0]};
        EXPECT_EQ(cells(listed), expected) << c.name;
    }
}

TEST(CsvDocument, CutCellsNeverSplitACharacter) {
    // The cell is été € in UTF-8: é takes 2 bytes, t and the space 1 each, and € takes 3, 9 bytes
    // in all.
    auto doc = doc_of("t\n\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\"\n");
    const auto cut = [&](uint64_t bytes, TextEncoding encoding) {
        return rows_json(*doc, 0, 1, 0, 1, bytes, encoding);
    };
    // One byte is half of é, so nothing is kept; 6 bytes keep "été ", and 8 still do, since €
    // needs all of bytes 7 to 9.
    EXPECT_EQ(cut(1, TextEncoding::Utf8), R"([[""]])");
    EXPECT_EQ(cut(2, TextEncoding::Utf8), R"([["é"]])");
    EXPECT_EQ(cut(6, TextEncoding::Utf8), R"([["été "]])");
    EXPECT_EQ(cut(8, TextEncoding::Utf8), R"([["été "]])");
    EXPECT_EQ(cut(9, TextEncoding::Utf8), R"([["été €"]])");
    EXPECT_EQ(cut(100, TextEncoding::Utf8), R"([["été €"]])");
    // Read as Windows-1252 every byte is a character: the cut falls at the byte.
    EXPECT_EQ(cut(1, TextEncoding::Windows1252), "[[\"\xC3\x83\"]]");
    // Continuation bytes with no lead byte are not held back as a partial character, so the cut
    // falls at the byte count.
    EXPECT_EQ(cut_text("\x80\x80\x80\x80\x80", 2, TextEncoding::Utf8), "\x80\x80");
}

// A value longer than what inference copies is measured in the file: its kind and lengths are
// those of the whole value, whatever its quotes, bytes or digits.
TEST(CsvDocument, InferenceMeasuresLongValuesInPlace) {
    // Each value is 70000 bytes long, so the whole value is never copied and has to be measured in
    // the file.
    const std::string long_text(70000, 'a');
    const std::string digits(70000, '1');
    const std::string small_float = "0." + std::string(69998, '0') + "1";
    struct Case {
        const char* name;
        std::string field;  // as written in the file
        std::string value;  // as read
    };
    const Case cases[] = {
        {"plain text", long_text, long_text},
        {"quoted with doubled quotes and a tail", "\"" + long_text + "\"\"q\"\"\"tail\"end",
         long_text + "\"q\"tail\"end"},
        {"unclosed quote", "\"" + long_text + ",\n\xE9", long_text + ",\n\xE9"},
        {"Windows-1252 bytes", "\x80\xE9" + long_text, "\x80\xE9" + long_text},
        {"too many digits for an integer", digits, digits},
        {"a float of many digits", small_float, small_float},
    };
    for (const Case& c : cases) {
        auto doc = doc_of("x,y\n1," + c.field);
        ColumnStats expected;
        // The expected stats come from pushing the whole value as read, so any cut in the measure
        // would show as a different kind or length.
        expected.push(c.value);
        const std::vector<ColumnInfo> info = doc->column_info();
        ASSERT_EQ(info.size(), 2u) << c.name;
        EXPECT_EQ(info[1].kind, expected.kind()) << c.name;
        EXPECT_EQ(info[1].max_len, expected.max_len) << c.name;
        EXPECT_EQ(info[1].max_len_windows1252, expected.max_len_windows1252) << c.name;
    }
}

// A row wider than the widest a table holds shows its first kMaxColumns fields, in every read.
TEST(CsvDocument, FieldsPastTheLastColumnAreInNoRead) {
    std::string text = "a,b\n1,2\n";
    text.reserve(text.size() + 2 * (kMaxColumns + 10) + 10);
    // The third data row has kMaxColumns + 10 one-digit fields and then "last", more than a table
    // keeps.
    for (uint64_t i = 0; i < kMaxColumns + 10; ++i) {
        text += static_cast<char>('0' + i % 10);
        text += ',';
    }
    text += "last\n3,4\n";
    auto doc = doc_of(text);
    ASSERT_EQ(doc->column_count(), kMaxColumns);
    ASSERT_EQ(doc->row_count().count, 3u);
    Batch batch;
    doc->rows(0, 3, batch);
    ASSERT_EQ(batch.columns, kMaxColumns);
    // The last kept field is the one at index kMaxColumns - 1; the fields after it, "last" among
    // them, appear in no read.
    EXPECT_EQ(batch.cell(1, kMaxColumns - 1), "9");
    EXPECT_EQ(batch.cell(2, 0), "3");
    // The last row has only two fields, so the last column is empty there.
    EXPECT_EQ(batch.cell(2, kMaxColumns - 1), "");
    const std::vector<ColumnInfo> info = doc->column_info();
    ASSERT_EQ(info.size(), kMaxColumns);
    EXPECT_EQ(info[kMaxColumns - 1].kind, kKindInt);
    const std::string headers = headers_json(*doc);
    EXPECT_EQ(headers.substr(0, 12), R"(["a","b","",)");
    // The headers are a and b, then kMaxColumns - 2 empty names: ["a","b", takes 9 characters and
    // each "", or final ""] takes 3.
    EXPECT_EQ(headers.size(), 9 + 3 * (kMaxColumns - 2));
    EXPECT_EQ(column_info_json(*doc), column_info_json(doc->columns()));
}

TEST(CsvDocument, InferenceFollowsEditsAndSampleWindows) {
    std::string text = "n\n";
    // 100000 rows holding 0 to 999, all integers.
    for (int i = 0; i < 100000; ++i) text += std::to_string(i % 1000) + "\n";
    auto doc = doc_of(text);
    EXPECT_EQ(doc->column_kind(0), kKindInt);

    // A single text value turns the column to text, and discarding the edits brings the integer
    // kind back.
    ASSERT_TRUE(doc->set_cell(5, 0, "x"));
    EXPECT_EQ(doc->column_kind(0), kKindText);
    doc->discard_edits();
    EXPECT_EQ(doc->column_kind(0), kKindInt);

    // Outside the three windows the value is not sampled; inside the middle one it is.
    ASSERT_TRUE(doc->set_cell(10000, 0, "abc"));
    EXPECT_EQ(doc->column_kind(0), kKindInt);
    ASSERT_TRUE(doc->set_cell(50500, 0, "abc"));
    EXPECT_EQ(doc->column_kind(0), kKindText);
    // Column 7 does not exist, and it reads as empty rather than as an error.
    EXPECT_EQ(doc->column_kind(7), kKindEmpty);
}

TEST(CsvDocument, SetCellChecksBounds) {
    auto doc = doc_of("a,b\n1,2\n");
    // Negative indexes, row 1 of a one-row table and column 2 of a two-column table are all
    // refused.
    EXPECT_FALSE(doc->set_cell(-1, 0, "x"));
    EXPECT_FALSE(doc->set_cell(0, -1, "x"));
    EXPECT_FALSE(doc->set_cell(1, 0, "x"));
    EXPECT_FALSE(doc->set_cell(0, 2, "x"));
    // Refused edits leave the document clean.
    EXPECT_FALSE(doc->is_dirty());
    const uint64_t generation = doc->edit_generation();
    EXPECT_TRUE(doc->set_cell(0, 1, "y"));
    EXPECT_TRUE(doc->set_cell(0, 1, "z"));
    EXPECT_TRUE(doc->is_dirty());
    // Each accepted set advances the generation by one, even when it rewrites the same cell.
    EXPECT_EQ(doc->edit_generation(), generation + 2);
    EXPECT_EQ(doc->cell(0, 1), "z");
    EXPECT_EQ(rows_json(*doc, 0, 1), R"([["1","z"]])");
}

}  // namespace
}  // namespace csv_core
