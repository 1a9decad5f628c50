#include "csv_core/source.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv_core/document.hpp"
#include "csv_core/parse.hpp"
#include "test_files.hpp"

namespace csv_core {
namespace {

using testing::to_bytes;

std::unique_ptr<CsvDocument> table(uint64_t rows) {
    std::string text = "id,val,extra\n";
    for (uint64_t i = 0; i < rows; ++i) {
        text += std::to_string(i) + ",v" + std::to_string(i);
        if (i % 3 == 0) text += ",\"x,\"\"" + std::to_string(i) + "\"\"\"";
        text += '\n';
    }
    return CsvDocument::from_bytes(to_bytes(text), true);
}

std::vector<std::string> cells(const Batch& b) {
    std::vector<std::string> out;
    for (size_t r = 0; r < b.row_count(); ++r) {
        for (size_t c = 0; c < b.columns; ++c) out.emplace_back(b.cell(r, c));
    }
    return out;
}

// Every row id a scan delivers, and how many batches it took.
struct ScanResult {
    std::vector<uint64_t> ids;
    std::vector<std::string> cells;
    size_t batches = 0;
};

ScanResult scan_all(const TableSource& src, uint64_t start, uint64_t end,
                    std::optional<size_t> column = {}, const Prefilter* prefilter = nullptr,
                    size_t stop_after = SIZE_MAX) {
    ScanResult out;
    src.scan(start, end, column, prefilter, [&](const Batch& b) {
        ++out.batches;
        for (size_t r = 0; r < b.row_count(); ++r) out.ids.push_back(b.row_id(r));
        for (const auto& c : cells(b)) out.cells.push_back(c);
        return out.batches >= stop_after;
    });
    return out;
}

std::vector<uint64_t> range(uint64_t from, uint64_t to) {
    std::vector<uint64_t> out;
    for (uint64_t i = from; i < to; ++i) out.push_back(i);
    return out;
}

TEST(Batch, PushAndCopyRows) {
    Batch a;
    a.reset(2);
    a.begin_row(7);
    a.push_cell("x");
    a.push_cell("");
    a.begin_row(9);
    a.push_cell("yy");
    a.push_cell("é");
    Batch b;
    b.reset(1);
    b.push_row_from(a, 1);
    EXPECT_EQ(b.row_id(0), 9u);
    EXPECT_EQ(cells(b), (std::vector<std::string>{"yy"}));
    EXPECT_EQ(cells(a), (std::vector<std::string>{"x", "", "yy", "é"}));
}

TEST(RowView, PadsTruncatesAndAppliesEdits) {
    const std::string data = "a,b,c,d\n";
    RowBuf row;
    parse_row(reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0, ',', row);
    Batch batch;
    batch.reset(3);
    RowView::push_to(row, nullptr, batch, 1, 3);
    const CellEdits edits = {{1, "B"}, {2, ""}};
    RowView::push_to(row, &edits, batch, 2, 3);
    Batch wide;
    wide.reset(6);
    RowView::push_to(row, nullptr, wide, 3, 6);
    EXPECT_EQ(cells(batch), (std::vector<std::string>{"a", "b", "c", "a", "B", ""}));
    EXPECT_EQ(cells(wide), (std::vector<std::string>{"a", "b", "c", "d", "", ""}));
}

TEST(CsvRows, ClampsAndPads) {
    auto doc = table(10);
    Batch batch;
    doc->rows(5, 3, batch);
    EXPECT_EQ(batch.row_count(), 0u);
    EXPECT_EQ(batch.columns, 3u);
    doc->rows(8, 100, batch);
    EXPECT_EQ(cells(batch), (std::vector<std::string>{"8", "v8", "", "9", "v9", "x,\"9\""}));
    EXPECT_EQ(batch.row_ids, (std::vector<uint64_t>{8, 9}));
}

TEST(CsvRows, RowsWithMoreFieldsThanColumnsAreCut) {
    // The column count only covers the first MiB until the index grows; a batch never exceeds it.
    auto doc = CsvDocument::from_bytes(to_bytes("a,b\n1,2\n3,4,5\n"), true);
    Batch batch;
    doc->rows(0, 2, batch);
    EXPECT_EQ(batch.columns, 3u);
    EXPECT_EQ(cells(batch), (std::vector<std::string>{"1", "2", "", "3", "4", "5"}));
}

TEST(CsvRows, RowsAtKeepsListOrderAndDropsUnknownRows) {
    auto doc = table(10);
    Batch batch;
    const uint64_t none[] = {0};
    doc->rows_at(std::span<const uint64_t>(none, 0), batch);
    EXPECT_EQ(batch.row_count(), 0u);
    EXPECT_EQ(batch.columns, 3u);
    const uint64_t ids[] = {7, 2, 99, 7};
    doc->rows_at(ids, batch);
    EXPECT_EQ(batch.row_ids, (std::vector<uint64_t>{7, 2, 7}));
    EXPECT_EQ(batch.cell(1, 1), "v2");
}

TEST(CsvScan, RangesAndColumns) {
    auto doc = table(200);
    struct Case {
        const char* name;
        uint64_t start, end;
    };
    const Case cases[] = {
        {"everything", 0, 200},
        {"inside one group", 40, 50},
        {"middle of groups", 17, 133},
        {"beyond the end", 190, 1000},
        {"empty", 50, 50},
        {"reversed", 60, 10},
    };
    for (const Case& c : cases) {
        const uint64_t end = std::min<uint64_t>(c.end, 200);
        const auto expected = c.start < end ? range(c.start, end) : std::vector<uint64_t>{};
        const ScanResult all = scan_all(*doc, c.start, c.end);
        EXPECT_EQ(all.ids, expected) << c.name;
        const ScanResult one = scan_all(*doc, c.start, c.end, size_t{1});
        EXPECT_EQ(one.ids, expected) << c.name;
        std::vector<std::string> values;
        for (uint64_t id : expected) values.push_back("v" + std::to_string(id));
        EXPECT_EQ(one.cells, values) << c.name;
    }
}

TEST(CsvScan, MissingColumnGivesEmptyCells) {
    auto doc = table(4);
    const ScanResult r = scan_all(*doc, 0, 4, size_t{2});
    EXPECT_EQ(r.cells, (std::vector<std::string>{"x,\"0\"", "", "", "x,\"3\""}));
}

TEST(CsvScan, PrefilterSkipsChunksButNeverEditedRows) {
    auto doc = table(100);
    int calls = 0;
    auto reject_all = [&](const RawChunk& chunk) {
        ++calls;
        EXPECT_TRUE(chunk.is_raw);
        EXPECT_EQ(chunk.quote, '"');
        return true;
    };
    const Prefilter reject(reject_all);
    const ScanResult none = scan_all(*doc, 0, 100, {}, &reject);
    EXPECT_EQ(none.batches, 0u);
    EXPECT_GT(calls, 0);

    ASSERT_TRUE(doc->set_cell(70, 1, "edited"));
    const ScanResult edited = scan_all(*doc, 0, 100, size_t{1}, &reject);
    EXPECT_EQ(edited.ids, (std::vector<uint64_t>{70}));
    EXPECT_EQ(edited.cells, (std::vector<std::string>{"edited"}));

    // A prefilter that keeps rows mentioning "v5" sees raw rows, quotes included.
    auto keep_v5 = [](const RawChunk& chunk) {
        const std::string_view s(reinterpret_cast<const char*>(chunk.bytes.data()),
                                 chunk.bytes.size());
        return s.find("v5") == std::string_view::npos;
    };
    const Prefilter v5(keep_v5);
    const ScanResult some = scan_all(*doc, 0, 100, {}, &v5);
    std::vector<uint64_t> expected = {5, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 70};
    EXPECT_EQ(some.ids, expected);
}

TEST(CsvScan, VisitCanStopTheScan) {
    auto doc = table(1000);
    const ScanResult r = scan_all(*doc, 0, 1000, {}, nullptr, 1);
    EXPECT_EQ(r.batches, 1u);
    EXPECT_EQ(r.ids, range(0, 31));  // the first group holds the header and 31 data rows
}

TEST(CsvScan, MappedFileReadsInRuns) {
    testing::TempDir dir;
    std::string text = "id,val\n";
    for (int i = 0; i < 300000; ++i)
        text += std::to_string(i) + ",\"v\n" + std::to_string(i) + "\"\n";
    auto r = CsvDocument::open(dir.write("m.csv", text), true);
    ASSERT_TRUE(r.ok());
    const ScanResult all = scan_all(*r.value(), 3, 300000, size_t{1});
    ASSERT_EQ(all.ids, range(3, 300000));
    EXPECT_EQ(all.cells[299996], "v\n299999");
}

}  // namespace
}  // namespace csv_core
