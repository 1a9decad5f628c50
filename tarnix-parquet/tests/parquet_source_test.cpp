// The Parquet table source: opening and refusals, windows, single rows, scans and the cache.

#include "tarnix_parquet/parquet_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "csv_core/find.hpp"
#include "csv_core/stats.hpp"
#include "parquet_test_access.hpp"
#include "parquet_writer.hpp"
#include "test_files.hpp"

namespace tarnix_parquet {
namespace {

using namespace tarnix_parquet::testkit;
using Access = ParquetTestAccess;

constexpr Cache::ChunkKind kWindow = Cache::ChunkKind::Window;
constexpr Cache::ChunkKind kColumn = Cache::ChunkKind::Column;

// A folder of this process's own: several test processes (and several checkouts) run at once,
// and a file another one rewrites under a shared name reads as corrupt pages.
std::string temp_path(const std::string& name) {
    static const csv_core::testing::TempDir dir;
    return (dir.path() / name).string();
}

std::string write_bytes(const std::string& name, const Bytes& bytes) {
    const std::string path = temp_path(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Column "id" (int64, value = row number) in row groups of the given sizes.
std::string ids_file(const std::string& name, const std::vector<int64_t>& groups) {
    FileDesc desc;
    desc.schema = {SchemaNode::group("schema", std::nullopt, 1),
                   SchemaNode::leaf("id", PhysicalType::Int64, Repetition::Required)};
    int64_t next = 0;
    for (int64_t rows : groups) {
        std::vector<int64_t> values;
        for (int64_t i = 0; i < rows; ++i) values.push_back(next++);
        PageDesc page;
        page.num_values = static_cast<int32_t>(rows);
        page.values = plain_i64(values);
        ColumnDesc column;
        column.path = {"id"};
        column.type = PhysicalType::Int64;
        column.pages = {page};
        desc.row_groups.push_back({rows, {column}});
    }
    return write_bytes(name, build_file(desc));
}

std::vector<std::string> ids_of(const csv_core::Batch& batch) {
    std::vector<std::string> out;
    for (size_t r = 0; r < batch.row_count(); ++r)
        out.push_back(std::to_string(batch.row_id(r)) + ":" + std::string(batch.cell(r, 0)));
    return out;
}

TEST(ParquetSourceTest, OpensWithRowStartsColumnsAndFirstWindowCached) {
    auto source = ParquetSource::open(ids_file("open.parquet", {10000, 20}));
    ASSERT_TRUE(source) << source.error().message;
    const auto& s = *source.value();
    EXPECT_EQ(s.row_starts(), (std::vector<uint64_t>{0, 10000, 10020}));
    EXPECT_EQ(s.row_count().count, 10020u);
    EXPECT_FALSE(s.row_count().partial);
    const auto columns = s.columns();
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].name, "id");
    EXPECT_EQ(columns[0].note, "int64");
    EXPECT_EQ(columns[0].kind, csv_core::kKindInt);
    EXPECT_EQ(columns[0].max_len, 4u);  // "8191"
    EXPECT_TRUE(Access::is_cached(s, {kWindow, 0, 0}));
    EXPECT_FALSE(s.capabilities().editable);
    EXPECT_FALSE(s.capabilities().csv);
}

TEST(ParquetSourceTest, UnsignedSixtyFourBitKindFollowsTheStatistics) {
    // The little-endian plain encoding of an unsigned 64-bit value.
    const auto le = [](uint64_t v) {
        std::string out(8, '\0');
        for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (8 * i));
        return out;
    };
    constexpr uint64_t kTop = uint64_t{1} << 63;
    struct Case {
        const char* name;
        std::optional<uint64_t> max_value;  // in the second row group
        std::optional<uint64_t> deprecated_max;
        csv_core::ColumnKind kind;
    };
    const Case cases[] = {
        {"no statistics", std::nullopt, std::nullopt, csv_core::kKindInt},
        {"largest below 2^63", kTop - 1, std::nullopt, csv_core::kKindInt},
        {"largest 2^63", kTop, std::nullopt, csv_core::kKindText},
        {"deprecated field 2^63", std::nullopt, kTop, csv_core::kKindText},
        {"largest 2^64 - 1", ~uint64_t{0}, kTop - 1, csv_core::kKindText},
    };
    for (const Case& c : cases) {
        FileDesc desc;
        SchemaNode leaf =
            SchemaNode::leaf("n", PhysicalType::Int64, Repetition::Required, ConvertedType::Uint64);
        desc.schema = {SchemaNode::group("schema", std::nullopt, 1), leaf};
        for (int g = 0; g < 2; ++g) {
            const std::vector<int64_t> values = {
                1, g == 1 && c.max_value ? static_cast<int64_t>(*c.max_value) : 2};
            PageDesc page;
            page.num_values = 2;
            page.values = plain_i64(values);
            ColumnDesc column;
            column.path = {"n"};
            column.type = PhysicalType::Int64;
            column.pages = {page};
            if (g == 1 && c.max_value) column.max_value = le(*c.max_value);
            if (g == 1 && c.deprecated_max) column.deprecated_max = le(*c.deprecated_max);
            desc.row_groups.push_back({2, {column}});
        }
        auto source = ParquetSource::open(write_bytes("u64.parquet", build_file(desc)));
        ASSERT_TRUE(source) << c.name << ": " << source.error().message;
        const auto columns = source.value()->columns();
        EXPECT_EQ(columns[0].note, "uint64") << c.name;
        EXPECT_EQ(columns[0].kind, c.kind) << c.name;
    }
}

TEST(ParquetSourceTest, LargeGroupsReadOnTwoThreadsKeepColumnOrder) {
    // Three int64 columns of 200,000 rows: 4.8 MB of pages, enough for the two-thread read. The
    // largest column goes to one thread, the two others to the second, so the cells of each row
    // are joined from both sides.
    constexpr int64_t kRows = 200000;
    FileDesc desc;
    desc.schema = {SchemaNode::group("schema", std::nullopt, 3),
                   SchemaNode::leaf("a", PhysicalType::Int64, Repetition::Required),
                   SchemaNode::leaf("b", PhysicalType::Int64, Repetition::Required),
                   SchemaNode::leaf("c", PhysicalType::Int64, Repetition::Required)};
    RowGroupDesc group{kRows, {}};
    for (int c = 0; c < 3; ++c) {
        std::vector<int64_t> values;
        for (int64_t i = 0; i < kRows; ++i) values.push_back((c + 1) * i);
        PageDesc page;
        page.num_values = static_cast<int32_t>(kRows);
        page.values = plain_i64(values);
        ColumnDesc column;
        column.path = {std::string(1, static_cast<char>('a' + c))};
        column.type = PhysicalType::Int64;
        column.pages = {page};
        group.columns.push_back(column);
    }
    desc.row_groups = {group};
    auto source = ParquetSource::open(write_bytes("halves.parquet", build_file(desc)));
    ASSERT_TRUE(source) << source.error().message;
    csv_core::Batch batch;
    for (const uint64_t start : {uint64_t{0}, uint64_t{8190}, uint64_t{199990}}) {
        source.value()->rows(start, start + 10, batch);
        ASSERT_EQ(batch.row_count(), 10u) << start;
        for (size_t r = 0; r < 10; ++r) {
            const uint64_t row = start + r;
            EXPECT_EQ(batch.cell(r, 0), std::to_string(row));
            EXPECT_EQ(batch.cell(r, 1), std::to_string(2 * row));
            EXPECT_EQ(batch.cell(r, 2), std::to_string(3 * row));
        }
    }
}

TEST(ParquetSourceTest, EmptyFileHasNameWidths) {
    auto source = ParquetSource::open(ids_file("empty.parquet", {}));
    ASSERT_TRUE(source) << source.error().message;
    EXPECT_EQ(source.value()->row_count().count, 0u);
    EXPECT_EQ(source.value()->columns()[0].max_len, 2u);
    csv_core::Batch batch;
    source.value()->rows(0, 10, batch);
    EXPECT_EQ(batch.row_count(), 0u);
}

TEST(ParquetSourceTest, ReadsAcrossWindowAndGroupBoundaries) {
    auto source = ParquetSource::open(ids_file("windows.parquet", {10000, 20}));
    ASSERT_TRUE(source);
    const auto& s = *source.value();
    csv_core::Batch batch;
    s.rows(8190, 8195, batch);  // a short run: read exactly, not by window
    EXPECT_EQ(ids_of(batch), (std::vector<std::string>{"8190:8190", "8191:8191", "8192:8192",
                                                       "8193:8193", "8194:8194"}));
    EXPECT_FALSE(Access::is_cached(s, {kWindow, 0, 1}));
    EXPECT_EQ(Access::remembered_count(s), 5u);

    s.rows(8180, 8200, batch);  // more than 16 rows: windows 0 and 1
    ASSERT_EQ(batch.row_count(), 20u);
    EXPECT_EQ(batch.cell(11, 0), "8191");
    EXPECT_EQ(batch.cell(12, 0), "8192");
    EXPECT_TRUE(Access::is_cached(s, {kWindow, 0, 1}));

    s.rows(9990, 10030, batch);  // into the second group, clamped at the end
    ASSERT_EQ(batch.row_count(), 30u);
    EXPECT_EQ(batch.cell(10, 0), "10000");
    EXPECT_EQ(batch.row_id(29), 10019u);
    EXPECT_TRUE(Access::is_cached(s, {kWindow, 1, 0}));
}

TEST(ParquetSourceTest, RowsAtKeepsListOrderAndRemembers) {
    auto source = ParquetSource::open(ids_file("rows_at.parquet", {10000, 20}));
    ASSERT_TRUE(source);
    const auto& s = *source.value();
    csv_core::Batch batch;
    const std::vector<uint64_t> rows = {10005, 5, 9000, 10005, 99999, 9001};
    s.rows_at(rows, batch);
    EXPECT_EQ(ids_of(batch), (std::vector<std::string>{"10005:10005", "5:5", "9000:9000",
                                                       "10005:10005", "9001:9001"}));
    EXPECT_EQ(Access::remembered_count(s), 3u);  // 9000, 9001 and 10005; 5 came from window 0
    s.rows_at(std::vector<uint64_t>{9001}, batch);
    EXPECT_EQ(ids_of(batch), (std::vector<std::string>{"9001:9001"}));
}

TEST(ParquetSourceTest, RememberedRowsEmptyWhenFull) {
    auto source = ParquetSource::open(ids_file("remember.parquet", {10}));
    ASSERT_TRUE(source);
    const auto& s = *source.value();
    auto one = std::make_shared<const Chunk>(Chunk{"x", {1}, 1});
    std::vector<std::pair<uint64_t, std::shared_ptr<const Chunk>>> points;
    for (uint64_t r = 0; r < ParquetSource::kRememberedRows; ++r) points.emplace_back(r, one);
    s.remember_points(points);
    EXPECT_EQ(Access::remembered_count(s), ParquetSource::kRememberedRows);
    s.remember_points({{5, one}});  // replacing still counts as new: the map is emptied first
    EXPECT_EQ(Access::remembered_count(s), 1u);
}

TEST(ParquetSourceTest, ScansAllColumnsAndSampledColumn) {
    auto source = ParquetSource::open(ids_file("scan.parquet", {10000, 20}));
    ASSERT_TRUE(source);
    const auto& s = *source.value();
    uint64_t seen = 0;
    uint64_t last = 0;
    s.scan(9000, 10010, std::nullopt, nullptr, [&](const csv_core::Batch& b) {
        seen += b.row_count();
        last = b.row_id(b.row_count() - 1);
        EXPECT_EQ(b.cell(0, 0), std::to_string(b.row_id(0)));
        return false;
    });
    EXPECT_EQ(seen, 1010u);
    EXPECT_EQ(last, 10009u);

    std::vector<std::string> sampled;
    s.scan(10003, 10005, size_t{0}, nullptr, [&](const csv_core::Batch& b) {
        sampled = ids_of(b);
        return false;
    });
    EXPECT_EQ(sampled, (std::vector<std::string>{"10003:10003", "10004:10004"}));
    // The sampled group's column stays decoded for the pass that follows.
    EXPECT_GT(Access::decoded_group_bytes(s), 0u);
}

// Numeric columns of every kind the number scan offers or declines, in two row groups of the
// cells below (null where absent): "i8" (optional int8), "big" (int64 around the double's
// 53-bit limit and at the ends of the range), "u64" (uint64 beyond the signed range), "x"
// (optional double with NaN, infinities, signed zero and extremes) and "f" (float, declined).
std::string numbers_table() {
    const int64_t k2p53 = int64_t{1} << 53;
    const std::vector<std::optional<int32_t>> i8 = {-128, 127, std::nullopt, 0, -1, 5};
    const std::vector<int64_t> big = {k2p53 + 1,
                                      std::numeric_limits<int64_t>::min(),
                                      std::numeric_limits<int64_t>::max(),
                                      -(k2p53 + 3),
                                      123,
                                      k2p53 + 2};
    const std::vector<int64_t> u64 = {-1, std::numeric_limits<int64_t>::min(), k2p53 + 1, 0, -2049,
                                      7};
    const std::vector<std::optional<double>> x = {std::numeric_limits<double>::quiet_NaN(),
                                                  std::numeric_limits<double>::infinity(),
                                                  -std::numeric_limits<double>::infinity(),
                                                  -0.0,
                                                  std::nullopt,
                                                  0.1,
                                                  1e300,
                                                  5e-324,
                                                  1.2345678901234568e20,
                                                  -2.5,
                                                  1e21,
                                                  123456.789};
    FileDesc desc;
    desc.schema = {
        SchemaNode::group("schema", std::nullopt, 5),
        SchemaNode::leaf("i8", PhysicalType::Int32, Repetition::Optional, ConvertedType::Int8),
        SchemaNode::leaf("big", PhysicalType::Int64, Repetition::Required),
        SchemaNode::leaf("u64", PhysicalType::Int64, Repetition::Required, ConvertedType::Uint64),
        SchemaNode::leaf("x", PhysicalType::Double, Repetition::Optional),
        SchemaNode::leaf("f", PhysicalType::Float, Repetition::Required)};
    constexpr int64_t kRows = 6;
    for (int64_t g = 0; g < 2; ++g) {
        // An optional column's page holds its present values and a level per row.
        const auto optional_page = [&](auto cells, auto plain) {
            PageDesc page;
            page.type = PageType::DataPageV2;
            page.num_values = page.num_rows = static_cast<int32_t>(kRows);
            std::vector<uint32_t> defined;
            std::vector<typename decltype(cells)::value_type::value_type> present;
            for (int64_t r = g * kRows; r < (g + 1) * kRows; ++r) {
                const auto& cell = cells[static_cast<size_t>(r) % cells.size()];
                defined.push_back(cell ? 1 : 0);
                if (cell) present.push_back(*cell);
            }
            page.num_nulls = static_cast<int32_t>(kRows - static_cast<int64_t>(present.size()));
            page.def_levels = rle_hybrid(defined, 1);
            page.values = plain(present);
            return page;
        };
        const auto required_page = [&](Bytes values) {
            PageDesc page;
            page.num_values = page.num_rows = static_cast<int32_t>(kRows);
            page.values = std::move(values);
            return page;
        };
        // The group's rows of a required column, its cells repeating as the optional ones do.
        const auto part = [&](const std::vector<int64_t>& all) {
            std::vector<int64_t> out;
            for (int64_t r = g * kRows; r < (g + 1) * kRows; ++r)
                out.push_back(all[static_cast<size_t>(r) % all.size()]);
            return out;
        };
        const auto column = [](const char* name, PhysicalType type, PageDesc page) {
            ColumnDesc c;
            c.path = {name};
            c.type = type;
            c.codec = Codec::Zstd;
            c.pages.push_back(std::move(page));
            return c;
        };
        std::vector<float> floats(kRows, 0.1f);
        desc.row_groups.push_back(
            {kRows,
             {column("i8", PhysicalType::Int32, optional_page(i8, plain_i32)),
              column("big", PhysicalType::Int64, required_page(plain_i64(part(big)))),
              column("u64", PhysicalType::Int64, required_page(plain_i64(part(u64)))),
              column("x", PhysicalType::Double, optional_page(x, plain_double)),
              column("f", PhysicalType::Float, required_page(plain_float(floats)))}});
    }
    return write_bytes("numbers.parquet", build_file(desc));
}

TEST(ParquetSourceTest, NumberScansGiveTheValuesTheCellsReadAs) {
    // Each number a column offers must read back exactly from the cell's text, empty cells
    // giving no number, over a range that crosses the groups; a float column's text is the
    // shortest for its own width and reads as another double, so it is declined.
    auto source = ParquetSource::open(numbers_table());
    ASSERT_TRUE(source) << source.error().message;
    const auto& s = *source.value();
    struct Case {
        size_t column;
        bool offered;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, true}, Case{4, false},
                         Case{5, false}}) {
        std::vector<std::pair<uint64_t, std::string>> cells;
        s.scan(2, 11, c.column, nullptr, [&](const csv_core::Batch& b) {
            for (size_t i = 0; i < b.row_count(); ++i)
                cells.emplace_back(b.row_id(i), std::string(b.cell(i, 0)));
            return false;
        });
        ASSERT_EQ(cells.size(), 9u);
        size_t seen = 0;
        const bool offered =
            s.scan_numbers(2, 11, c.column, [&](uint64_t row, const double* value) {
                ASSERT_LT(seen, cells.size());
                const auto& [want_row, text] = cells[seen++];
                EXPECT_EQ(row, want_row);
                if (text.empty()) {
                    EXPECT_EQ(value, nullptr) << "row " << row;
                    return;
                }
                ASSERT_NE(value, nullptr) << "row " << row << " '" << text << "'";
                double read = 0;
                std::from_chars(text.data(), text.data() + text.size(), read);
                if (std::isnan(read)) {
                    EXPECT_TRUE(std::isnan(*value)) << "row " << row;
                } else {
                    EXPECT_EQ(std::bit_cast<uint64_t>(*value), std::bit_cast<uint64_t>(read))
                        << "column " << c.column << " row " << row << " '" << text << "'";
                }
            });
        EXPECT_EQ(offered, c.offered) << "column " << c.column;
        EXPECT_EQ(seen, offered ? cells.size() : 0u) << "column " << c.column;
    }
}

// Columns "id" (int64, the row number), "name" (optional text, null every 7th row, in v2 pages)
// and "x" (double), in `groups` row groups of `rows` rows cut into pages of `page_rows` rows.
std::string paged_table(const std::string& name, int groups, int64_t rows, int64_t page_rows,
                        bool offset_index, Codec codec) {
    FileDesc desc;
    desc.schema = {SchemaNode::group("schema", std::nullopt, 3),
                   SchemaNode::leaf("id", PhysicalType::Int64, Repetition::Required),
                   SchemaNode::leaf("name", PhysicalType::ByteArray, Repetition::Optional,
                                    ConvertedType::Utf8),
                   SchemaNode::leaf("x", PhysicalType::Double, Repetition::Required)};
    int64_t row = 0;
    for (int g = 0; g < groups; ++g) {
        const auto described = [&](const char* column_name, PhysicalType type) {
            ColumnDesc column;
            column.path = {column_name};
            column.type = type;
            column.codec = codec;
            return column;
        };
        ColumnDesc id = described("id", PhysicalType::Int64);
        ColumnDesc text = described("name", PhysicalType::ByteArray);
        ColumnDesc x = described("x", PhysicalType::Double);
        for (int64_t first = 0; first < rows; first += page_rows) {
            const int64_t n = std::min(page_rows, rows - first);
            std::vector<int64_t> ids;
            std::vector<std::string> names;
            std::vector<uint32_t> defined;
            std::vector<double> xs;
            for (int64_t i = 0; i < n; ++i, ++row) {
                ids.push_back(row);
                defined.push_back(row % 7 == 0 ? 0 : 1);
                if (row % 7 != 0) names.push_back("n" + std::to_string(row * 31 % 1000));
                xs.push_back(static_cast<double>(row) / 8);
            }
            PageDesc page;
            page.num_values = page.num_rows = static_cast<int32_t>(n);
            page.values = plain_i64(ids);
            id.pages.push_back(page);
            page.values = plain_double(xs);
            x.pages.push_back(page);
            page.type = PageType::DataPageV2;
            page.num_nulls = static_cast<int32_t>(n - static_cast<int64_t>(names.size()));
            page.def_levels = rle_hybrid(defined, 1);
            page.values = plain_bytes(names);
            text.pages.push_back(page);
            for (ColumnDesc* c : {&id, &text, &x}) c->page_first_rows.push_back(first);
        }
        for (ColumnDesc* c : {&id, &text, &x}) c->offset_index = offset_index;
        desc.row_groups.push_back({rows, {id, text, x}});
    }
    return write_bytes(name, build_file(desc));
}

// "row:cell|cell|..." for each row of `batch`.
std::vector<std::string> lines_of(const csv_core::Batch& batch) {
    std::vector<std::string> out;
    for (size_t r = 0; r < batch.row_count(); ++r) {
        std::string line = std::to_string(batch.row_id(r)) + ":";
        for (size_t c = 0; c < batch.columns; ++c)
            line += (c ? "|" : "") + std::string(batch.cell(r, c));
        out.push_back(std::move(line));
    }
    return out;
}

TEST(ParquetSourceTest, ScansOfLargeGroupsGiveTheCellsOfRowReads) {
    // Groups larger than a scan block, pages not aligned with blocks or slices, with and without
    // an offset index: slices on two threads, whole-table and one-column scans, and a scan of a
    // few rows must all give what the windows of the rows path give.
    struct Case {
        const char* name;
        bool index;
        Codec codec;
    };
    for (const Case& c : {Case{"zstd, no page index", false, Codec::Zstd},
                          Case{"snappy, offset index", true, Codec::Snappy},
                          Case{"gzip, no page index", false, Codec::Gzip}}) {
        SCOPED_TRACE(c.name);
        constexpr int64_t kRows = 45000;
        auto opened = ParquetSource::open(
            paged_table("large_groups.parquet", 3, kRows, 1700, c.index, c.codec));
        ASSERT_TRUE(opened) << opened.error().message;
        const auto& s = *opened.value();
        const uint64_t total = s.row_count().count;
        ASSERT_EQ(total, 3u * kRows);
        std::vector<std::string> want;
        csv_core::Batch batch;
        for (uint64_t r = 0; r < total; r += 5000) {
            s.rows(r, r + 5000, batch);
            for (auto& line : lines_of(batch)) want.push_back(std::move(line));
        }
        ASSERT_EQ(want[7], "7:7||0.875");
        ASSERT_EQ(want[45001], "45001:45001|n31|5625.125");

        // Slices of 32768 rows, two at a time, each on its own thread.
        constexpr uint64_t kSlice = 32768;
        std::vector<std::vector<std::string>> sliced((total + kSlice - 1) / kSlice);
        for (size_t i = 0; i < sliced.size(); i += 2) {
            std::vector<std::thread> threads;
            for (size_t k = i; k < std::min(i + 2, sliced.size()); ++k) {
                threads.emplace_back([&, k] {
                    s.scan(k * kSlice, (k + 1) * kSlice, std::nullopt, nullptr,
                           [&](const csv_core::Batch& b) {
                               for (auto& line : lines_of(b)) sliced[k].push_back(std::move(line));
                               return false;
                           });
                });
            }
            for (auto& t : threads) t.join();
        }
        std::vector<std::string> got;
        for (auto& part : sliced) got.insert(got.end(), part.begin(), part.end());
        EXPECT_EQ(got, want);

        std::vector<std::string> names;
        s.scan(0, total, size_t{1}, nullptr, [&](const csv_core::Batch& b) {
            for (size_t r = 0; r < b.row_count(); ++r) names.push_back(std::string(b.cell(r, 0)));
            return false;
        });
        ASSERT_EQ(names.size(), total);
        for (uint64_t r = 0; r < total; r += 997) {
            const std::string& line = want[r];
            const size_t first_bar = line.find('|');
            EXPECT_EQ(names[r], line.substr(first_bar + 1, line.rfind('|') - first_bar - 1)) << r;
        }

        std::vector<std::string> few;
        s.scan(89998, 90003, std::nullopt, nullptr, [&](const csv_core::Batch& b) {
            for (auto& line : lines_of(b)) few.push_back(std::move(line));
            return false;
        });
        EXPECT_EQ(few, std::vector<std::string>(want.begin() + 89998, want.begin() + 90003));
    }
}

TEST(ParquetSourceTest, WindowsOfOnePageChunksReadPartPagesCorrectly) {
    // One page per chunk, so windows decompress pages only part way. The first rows hold long
    // texts: the guess of how far the first window's rows lie in the page falls short, and the
    // read must still give them. The text column is optional, in a version-2 page whose levels
    // are read apart from its values.
    constexpr int64_t kRows = 120000;
    const auto text_of = [](int64_t r) {
        if (r % 1000 == 999) return std::string();
        return r < 3000 ? std::string(300, static_cast<char>('a' + r % 26))
                        : "r" + std::to_string(r);
    };
    for (Codec codec : {Codec::Zstd, Codec::Gzip, Codec::Snappy}) {
        SCOPED_TRACE(static_cast<int>(codec));
        std::vector<std::string> texts;
        std::vector<uint32_t> defined;
        std::vector<int64_t> ids;
        for (int64_t r = 0; r < kRows; ++r) {
            defined.push_back(r % 1000 == 999 ? 0 : 1);
            if (defined.back()) texts.push_back(text_of(r));
            ids.push_back(r * 3);
        }
        PageDesc text_page;
        text_page.type = PageType::DataPageV2;
        text_page.num_values = text_page.num_rows = kRows;
        text_page.num_nulls = static_cast<int32_t>(kRows - static_cast<int64_t>(texts.size()));
        text_page.def_levels = rle_hybrid(defined, 1);
        text_page.values = plain_bytes(texts);
        PageDesc id_page;
        id_page.num_values = kRows;
        id_page.values = plain_i64(ids);
        // A dictionary-encoded column: runs of repeats and bit-packed stretches alike.
        PageDesc dictionary;
        dictionary.type = PageType::DictionaryPage;
        dictionary.num_values = 37;
        std::vector<std::string> words;
        for (int i = 0; i < 37; ++i) words.push_back("w" + std::to_string(i));
        dictionary.values = plain_bytes(words);
        std::vector<uint32_t> indices;
        for (int64_t r = 0; r < kRows; ++r)
            indices.push_back(static_cast<uint32_t>(r % 5000 < 100 ? 7 : r * 13 % 37));
        PageDesc word_page;
        word_page.num_values = kRows;
        word_page.encoding = Encoding::RleDictionary;
        word_page.values = dictionary_indices(indices, 6);
        FileDesc desc;
        desc.schema = {SchemaNode::group("schema", std::nullopt, 3),
                       SchemaNode::leaf("t", PhysicalType::ByteArray, Repetition::Optional,
                                        ConvertedType::Utf8),
                       SchemaNode::leaf("id", PhysicalType::Int64, Repetition::Required),
                       SchemaNode::leaf("w", PhysicalType::ByteArray, Repetition::Required,
                                        ConvertedType::Utf8)};
        const auto column = [&](const char* name, PhysicalType type, std::vector<PageDesc> pages) {
            ColumnDesc described;
            described.path = {name};
            described.type = type;
            described.codec = codec;
            described.pages = std::move(pages);
            return described;
        };
        desc.row_groups.push_back(
            {kRows,
             {column("t", PhysicalType::ByteArray, {text_page}),
              column("id", PhysicalType::Int64, {id_page}),
              column("w", PhysicalType::ByteArray, {dictionary, word_page})}});
        auto opened = ParquetSource::open(write_bytes("one_page.parquet", build_file(desc)));
        ASSERT_TRUE(opened) << opened.error().message;
        const auto& s = *opened.value();
        EXPECT_EQ(s.columns()[0].max_len, 300u);
        const auto expect_rows = [&](uint64_t from, uint64_t to) {
            csv_core::Batch batch;
            s.rows(from, to, batch);
            ASSERT_EQ(batch.row_count(), to - from);
            for (uint64_t r = from; r < to; ++r) {
                const size_t i = r - from;
                ASSERT_EQ(batch.cell(i, 0), text_of(static_cast<int64_t>(r))) << r;
                ASSERT_EQ(batch.cell(i, 1), std::to_string(r * 3)) << r;
                ASSERT_EQ(batch.cell(i, 2), words[r % 5000 < 100 ? 7 : r * 13 % 37]) << r;
            }
        };
        expect_rows(0, 100);
        expect_rows(60000, 60003);  // single rows, part way into the page
        expect_rows(40000, 40100);  // a window before the end of what is out
        expect_rows(119900, 120000);
        expect_rows(2990, 3010);
        // Later readers start from where earlier ones left off in the page: in a run of
        // repeats, in a bit-packed stretch, and right after a read ended.
        for (const uint64_t at : {60003u, 65050u, 70001u, 40100u, 95000u, 95013u, 60003u})
            expect_rows(at, at + 7);
    }
}

TEST(ParquetSourceTest, WholeTableScansKeepAtMostTwoGroupsDecoded) {
    auto opened =
        ParquetSource::open(paged_table("kept_groups.parquet", 5, 20000, 3000, false, Codec::Zstd));
    ASSERT_TRUE(opened);
    const auto& s = *opened.value();
    const auto scan_all = [&](uint64_t from, uint64_t to) {
        s.scan(from, to, std::nullopt, nullptr, [](const csv_core::Batch&) { return false; });
    };
    scan_all(0, 100);
    const uint64_t one_group = Access::decoded_group_bytes(s);
    EXPECT_GT(one_group, 0u);
    scan_all(0, s.row_count().count);
    EXPECT_LE(Access::decoded_group_bytes(s), 2 * one_group + one_group / 10);
}

// An unlinked temporary file for the window copy.
class TempScratch final : public ScratchFile {
  public:
    // `writable` false: every write fails, as on a full disk.
    explicit TempScratch(bool writable = true) {
        std::string name = temp_path("copy-XXXXXX");
        fd_ = ::mkstemp(name.data());
        if (!writable) {
            ::close(fd_);
            fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        }
        ::unlink(name.c_str());
    }
    ~TempScratch() override { ::close(fd_); }
    int fd() const override { return fd_; }

  private:
    int fd_ = -1;
};

bool copy_finished(const ParquetSource& source) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!source.window_copy()->finished()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Every row, window by window, as "row:cell|cell|...".
std::vector<std::string> all_lines(const ParquetSource& source) {
    std::vector<std::string> lines;
    csv_core::Batch batch;
    const uint64_t total = source.row_count().count;
    for (uint64_t r = 0; r < total; r += ParquetSource::kWindowRows) {
        source.rows(r, r + ParquetSource::kWindowRows, batch);
        for (auto& line : lines_of(batch)) lines.push_back(std::move(line));
    }
    return lines;
}

TEST(ParquetSourceTest, CopiedWindowsAreTheFileWindows) {
    // Whole groups of one page per chunk and groups cut into pages, with a short last window:
    // the copy's windows must be the very cells the file's windows give.
    struct Case {
        const char* name;
        int64_t page_rows;
        Codec codec;
    };
    for (const Case& c :
         {Case{"one page per chunk", 30000, Codec::Zstd}, Case{"many pages", 1700, Codec::Gzip}}) {
        SCOPED_TRACE(c.name);
        const std::string path =
            paged_table("copied.parquet", 3, 30000, c.page_rows, false, c.codec);
        auto plain = ParquetSource::open(path);
        auto copied = ParquetSource::open(path);
        ASSERT_TRUE(plain && copied);
        EXPECT_TRUE(copied.value()->windows_slow(1));
        EXPECT_FALSE(copied.value()->windows_slow());
        copied.value()->copy_windows(std::make_unique<TempScratch>());
        ASSERT_TRUE(copy_finished(*copied.value()));
        const WindowCopy& copy = *copied.value()->window_copy();
        EXPECT_EQ(Access::progress(copy), 1.0);
        EXPECT_GT(copy.bytes(), 0u);
        // The groups decoded for the copy are let go once it is done.
        EXPECT_EQ(Access::decoded_group_bytes(*copied.value()), 0u);

        const std::vector<std::string> want = all_lines(*plain.value());
        ASSERT_EQ(want.size(), 90000u);
        EXPECT_EQ(all_lines(*copied.value()), want);
        // Four windows a group; the first one was read at the open.
        EXPECT_EQ(Access::reads(copy), 11u);
    }
}

TEST(ParquetSourceTest, AWindowCopyThatReadsBackWrongIsLeftForTheFile) {
    const std::string path = paged_table("spoiled.parquet", 2, 20000, 20000, false, Codec::Zstd);
    auto plain = ParquetSource::open(path);
    ASSERT_TRUE(plain);
    const std::vector<std::string> want = all_lines(*plain.value());
    // Bytes overwritten in the middle of the copy, or the copy cut short.
    for (const bool truncate : {false, true}) {
        SCOPED_TRACE(truncate ? "cut short" : "overwritten");
        auto copied = ParquetSource::open(path);
        ASSERT_TRUE(copied);
        auto scratch = std::make_unique<TempScratch>();
        const int fd = scratch->fd();
        copied.value()->copy_windows(std::move(scratch));
        ASSERT_TRUE(copy_finished(*copied.value()));
        const uint64_t bytes = copied.value()->window_copy()->bytes();
        if (truncate) {
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes / 2)), 0);
        } else {
            const std::string junk(bytes / 2, 'x');
            ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), static_cast<off_t>(bytes / 4)),
                      static_cast<ssize_t>(junk.size()));
        }
        EXPECT_EQ(all_lines(*copied.value()), want);
        // Of the five windows not read at the open, the spoiled ones came from the file.
        EXPECT_LT(Access::reads(*copied.value()->window_copy()), 5u);
    }
    // A copy whose first write fails ends there, and every window comes from the file.
    auto unwritable = ParquetSource::open(path);
    ASSERT_TRUE(unwritable);
    unwritable.value()->copy_windows(std::make_unique<TempScratch>(false));
    ASSERT_TRUE(copy_finished(*unwritable.value()));
    EXPECT_EQ(unwritable.value()->window_copy()->bytes(), 0u);
    EXPECT_EQ(all_lines(*unwritable.value()), want);
    EXPECT_EQ(Access::reads(*unwritable.value()->window_copy()), 0u);
}

TEST(ParquetSourceTest, WindowCopyWaitsForScansAndStopsWithItsSource) {
    const std::string path = paged_table("waits.parquet", 3, 20000, 20000, false, Codec::Zstd);
    auto opened = ParquetSource::open(path);
    ASSERT_TRUE(opened);
    ParquetSource& s = *opened.value();
    // Started while a scan runs, the copy copies nothing before the scan ends.
    std::vector<double> seen;
    s.scan(0, s.row_count().count, std::nullopt, nullptr, [&](const csv_core::Batch&) {
        if (!s.window_copy()) s.copy_windows(std::make_unique<TempScratch>());
        seen.push_back(Access::progress(*s.window_copy()));
        return false;
    });
    ASSERT_GT(seen.size(), 1u);
    for (const double progress : seen) EXPECT_EQ(progress, 0.0);
    ASSERT_TRUE(copy_finished(s));
    EXPECT_EQ(Access::progress(*s.window_copy()), 1.0);

    // A source freed while its copy runs stops it and waits for it.
    for (int i = 0; i < 3; ++i) {
        auto early = ParquetSource::open(path);
        ASSERT_TRUE(early);
        early.value()->copy_windows(std::make_unique<TempScratch>());
    }
}

TEST(ParquetSourceTest, SearchScansLeaveOutNumberColumnsThatCannotMatch) {
    // "id" (integers) and "x" (doubles) around "name" (text).
    const std::string path = paged_table("search.parquet", 2, 20000, 3000, false, Codec::Zstd);
    auto opened = ParquetSource::open(path);
    ASSERT_TRUE(opened);
    const auto& s = *opened.value();
    const uint64_t total = s.row_count().count;
    const auto cells_of = [&](std::optional<csv_core::find::Needle> needle) {
        std::vector<std::string> out;
        const auto need = [&](std::string_view alphabet) { return needle->fits(alphabet); };
        s.scan_for(0, total, need, nullptr, [&](const csv_core::Batch& b) {
            for (auto& line : lines_of(b)) out.push_back(std::move(line));
            return false;
        });
        return out;
    };
    std::vector<std::string> whole;
    s.scan(0, total, std::nullopt, nullptr, [&](const csv_core::Batch& b) {
        for (auto& line : lines_of(b)) whole.push_back(std::move(line));
        return false;
    });
    // A word of letters no number holds: both number columns left empty, the text as it is.
    const auto word = cells_of(csv_core::find::Needle::make("k31"));
    ASSERT_EQ(word.size(), whole.size());
    EXPECT_EQ(word[1], "1:|n31|");
    EXPECT_EQ(whole[1], "1:1|n31|0.125");
    // "n" may be in "NaN" or "inf", the text of a double, never in an integer's.
    EXPECT_EQ(cells_of(csv_core::find::Needle::make("n31"))[1], "1:|n31|0.125");
    // Digits: every column may hold them. With a point, integers cannot.
    EXPECT_EQ(cells_of(csv_core::find::Needle::make("12")), whole);
    EXPECT_EQ(cells_of(csv_core::find::Needle::make("2.5"))[20], "20:|n620|2.5");

    // Through the find's scanner, the same rows as a search of every cell.
    for (const char* text : {"n31", "125", "n9", "0.5"}) {
        const auto needle = *csv_core::find::Needle::make(text);
        std::vector<uint64_t> want;
        std::string scratch;
        for (size_t r = 0; r < whole.size(); ++r) {
            const std::string cells = whole[r].substr(whole[r].find(':') + 1);
            size_t at = 0;
            bool hit = false;
            while (!hit) {
                const size_t bar = cells.find('|', at);
                hit = needle.matches(cells.substr(at, bar - at), scratch);
                if (bar == std::string::npos) break;
                at = bar + 1;
            }
            if (hit) want.push_back(r);
        }
        csv_core::find::Scanner scanner(needle);
        std::vector<uint64_t> got;
        scanner.scan(s, 0, total, std::nullopt, got);
        EXPECT_EQ(got, want) << text;
        EXPECT_FALSE(want.empty()) << text;
    }
}

// A field the reader cannot read (here an INT32 annotated as a 128-bit integer) shows empty
// cells, and its neighbours keep their places: in windows, single rows and scans alike, so the
// statistics of the scan path count the same empty cells the grid shows.
TEST(ParquetSourceTest, AnUnreadableColumnIsEmptyOnEveryPath) {
    SchemaNode odd = SchemaNode::leaf("odd", PhysicalType::Int32, Repetition::Required);
    odd.logical = LogicalDesc{.kind = LogicalDesc::Integer, .bit_width = 127};
    FileDesc desc;
    desc.schema = {SchemaNode::group("schema", std::nullopt, 3),
                   SchemaNode::leaf("a", PhysicalType::Int32, Repetition::Required), odd,
                   SchemaNode::leaf("b", PhysicalType::Int32, Repetition::Required)};
    RowGroupDesc group{4, {}};
    for (const char* name : {"a", "odd", "b"}) {
        PageDesc page;
        page.num_values = 4;
        const int32_t k = name[0] == 'a' ? 1 : name[0] == 'b' ? 100 : 7;
        page.values = plain_i32({k, 2 * k, 3 * k, 4 * k});
        ColumnDesc column;
        column.path = {name};
        column.type = PhysicalType::Int32;
        column.pages = {page};
        group.columns.push_back(std::move(column));
    }
    desc.row_groups = {group};
    auto opened = ParquetSource::open(write_bytes("unreadable.parquet", build_file(desc)));
    ASSERT_TRUE(opened) << opened.error().message;
    const auto shared = std::make_shared<csv_core::LockedSource>(std::move(opened).value());
    const auto& s = *shared->source;
    const std::vector<std::string> want = {"0:1||100", "1:2||200", "2:3||300", "3:4||400"};
    csv_core::Batch batch;
    s.rows(0, 4, batch);
    EXPECT_EQ(lines_of(batch), want);
    s.rows(2, 3, batch);
    EXPECT_EQ(lines_of(batch), std::vector<std::string>{want[2]});
    std::vector<std::string> scanned;
    s.scan(0, 4, std::nullopt, nullptr, [&](const csv_core::Batch& b) {
        for (auto& line : lines_of(b)) scanned.push_back(std::move(line));
        return false;
    });
    EXPECT_EQ(scanned, want);
    for (const auto& [from, to] : {std::pair<uint64_t, uint64_t>{0, 4}, {1, 3}}) {
        uint64_t empty = 0;
        uint64_t seen = 0;
        s.scan(from, to, size_t{1}, nullptr, [&](const csv_core::Batch& b) {
            for (size_t r = 0; r < b.row_count(); ++r, ++seen) empty += b.cell(r, 0).empty();
            return false;
        });
        EXPECT_EQ(seen, to - from);
        EXPECT_EQ(empty, to - from);
    }
    const auto job = csv_core::stats::StatsJob::start(shared, 1);
    ASSERT_EQ(job->wait(), csv_core::JobStatus::Done);
    EXPECT_EQ(job->result()->rows, 4u);
    EXPECT_EQ(job->result()->empty, 4u);
    EXPECT_EQ(job->result()->count, 0u);
}

// Regression: a version-2 page holding only nulls, whose values section is empty (its stored
// size is just the levels'), was taken for corrupt compressed data and the open failed.
TEST(ParquetSourceTest, OpensV2PagesOfNullsWithAnEmptyValuesSection) {
    for (Codec codec : {Codec::Snappy, Codec::Gzip, Codec::Zstd, Codec::Uncompressed}) {
        SCOPED_TRACE(static_cast<int>(codec));
        PageDesc nulls;
        nulls.type = PageType::DataPageV2;
        nulls.num_values = nulls.num_nulls = nulls.num_rows = 3;
        nulls.def_levels = rle_hybrid({0, 0, 0}, 1);
        nulls.raw_body = nulls.def_levels;  // nothing stored after the levels
        PageDesc values;
        values.type = PageType::DataPageV2;
        values.num_values = values.num_rows = 2;
        values.def_levels = rle_hybrid({1, 1}, 1);
        values.values = plain_i32({7, 8});
        ColumnDesc column;
        column.path = {"value"};
        column.codec = codec;
        column.pages = {nulls, values};
        FileDesc desc;
        desc.schema = {SchemaNode::group("schema", std::nullopt, 1),
                       SchemaNode::leaf("value", PhysicalType::Int32, Repetition::Optional)};
        desc.row_groups.push_back({5, {column}});
        auto source = ParquetSource::open(write_bytes("v2_nulls.parquet", build_file(desc)));
        ASSERT_TRUE(source) << source.error().message;
        csv_core::Batch batch;
        source.value()->rows(0, 5, batch);
        EXPECT_EQ(ids_of(batch), (std::vector<std::string>{"0:", "1:", "2:", "3:7", "4:8"}));
    }
}

TEST(ParquetSourceTest, Refusals) {
    const std::string short_path = write_bytes("short.parquet", Bytes{'P', 'A', 'R', '1'});
    Bytes encrypted(20, 0);
    const char tail[] = "PARE";
    std::copy(tail, tail + 4, encrypted.end() - 4);
    Bytes garbage(40, 7);
    const char par1[] = "PAR1";
    std::copy(par1, par1 + 4, garbage.begin());
    std::copy(par1, par1 + 4, garbage.end() - 4);
    Bytes headless = garbage;
    std::fill(headless.begin(), headless.begin() + 4, 'X');
    Bytes cut = garbage;
    cut.back() = 'X';
    const std::string data = TARNIX_PARQUET_TESTDATA;
    using csv_core::ErrorKind;
    struct Case {
        std::string path;
        std::string message;  // prefix
        ErrorKind kind;
    };
    const std::vector<Case> cases = {
        {short_path, "fichier Parquet tronqué", ErrorKind::Io},
        {write_bytes("encrypted.parquet", encrypted),
         "fichier Parquet chiffré : non pris en charge", ErrorKind::Unsupported},
        {write_bytes("garbage.parquet", garbage),
         "fichier Parquet illisible : métadonnées du pied de fichier invalides", ErrorKind::Io},
        {write_bytes("headless.parquet", headless),
         "fichier Parquet illisible : pas de marque PAR1 au début", ErrorKind::Io},
        {write_bytes("cut.parquet", cut), "fichier Parquet tronqué : pas de marque PAR1 à la fin",
         ErrorKind::Io},
        {data + "/codec_brotli.parquet", "codec non pris en charge : Brotli",
         ErrorKind::Unsupported},
        {data + "/codec_lz4_raw.parquet", "codec non pris en charge : LZ4_RAW",
         ErrorKind::Unsupported},
        {temp_path("missing.parquet"), "", ErrorKind::Io},
    };
    for (const auto& c : cases) {
        auto source = ParquetSource::open(c.path);
        ASSERT_FALSE(source) << c.path;
        EXPECT_EQ(source.error().message.substr(0, c.message.size()), c.message) << c.path;
        EXPECT_EQ(source.error().kind, c.kind) << c.path;
    }
}

TEST(ParquetCacheTest, EvictsLeastRecentlyUsedButNeverTheNewEntry) {
    auto chunk = [](size_t bytes) {
        auto c = std::make_shared<Chunk>();
        c->text.assign(bytes, 'x');
        return std::shared_ptr<const Chunk>(std::move(c));
    };
    Cache cache;
    const uint64_t budget = 400;
    cache.insert({kWindow, 0, 0}, chunk(100), budget);
    cache.insert({kWindow, 0, 1}, chunk(100), budget);
    cache.insert({kWindow, 0, 2}, chunk(100), budget);
    EXPECT_TRUE(cache.get({kWindow, 0, 0}));  // window 1 is now the least recently used
    cache.insert({kWindow, 0, 3}, chunk(150), budget);
    EXPECT_FALSE(Access::contains(cache, {kWindow, 0, 1}));
    EXPECT_TRUE(Access::contains(cache, {kWindow, 0, 0}));
    EXPECT_EQ(Access::total(cache), 350u);
    cache.insert({kWindow, 0, 4}, chunk(1000), budget);  // larger than the budget: stays alone
    EXPECT_TRUE(Access::contains(cache, {kWindow, 0, 4}));
    EXPECT_EQ(Access::total(cache), 1000u);

    // Column keys are held to a quarter of the budget, evicting only column keys.
    Cache columns;
    columns.insert({kWindow, 0, 0}, chunk(200), budget);
    columns.insert({kColumn, 0, 0}, chunk(60), budget);
    columns.insert({kColumn, 0, 1}, chunk(60), budget);
    EXPECT_FALSE(Access::contains(columns, {kColumn, 0, 0}));
    EXPECT_TRUE(Access::contains(columns, {kColumn, 0, 1}));
    EXPECT_TRUE(Access::contains(columns, {kWindow, 0, 0}));
    EXPECT_EQ(Access::column_total(columns), 60u);
    columns.insert({kColumn, 0, 1}, chunk(10), budget);  // replacing subtracts the old size
    EXPECT_EQ(Access::total(columns), 210u);
}

}  // namespace
}  // namespace tarnix_parquet
