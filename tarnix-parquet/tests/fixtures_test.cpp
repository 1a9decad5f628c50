// Files written by DuckDB (testdata/parquet, see generate.mjs) and by the Rust implementation
// (generate_paged.mjs): every value read must be the
// value the writer was given, for every type, encoding and codec it produced, nested and null
// values, several row groups, row selections and batch sizes, and from several threads at once.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "parquet_test_access.hpp"
#include "parquet_writer.hpp"
#include "table_text.hpp"

namespace tarnix_parquet::testing {
namespace {

const std::string kDir = TARNIX_PARQUET_TESTDATA;

std::shared_ptr<const ParquetFile> open_fixture(const std::string& name) {
    auto f = ParquetFile::open(kDir + "/" + name + ".parquet");
    EXPECT_TRUE(f.ok()) << name << ": " << f.error().message;
    return f.ok() ? f.value() : nullptr;
}

// Reads the selected rows of every row group (with `options`) and compares each expected column
// with the expected rows `rows` (indices into the table), in order.
void compare(const ParquetFile& f, const ExpectedTable& want, const std::vector<int64_t>& rows,
             const ReadOptions& options, const std::string& label) {
    const Schema& schema = f.schema();
    std::vector<int> fields(want.names.size());
    for (size_t c = 0; c < want.names.size(); ++c) {
        fields[c] = field_index(schema, want.names[c]);
        ASSERT_GE(fields[c], 0) << label << ": no field " << want.names[c];
    }
    size_t at = 0;
    for (int g = 0; g < f.num_row_groups(); ++g) {
        std::string error;
        const auto batches = read_batches(f, g, options, error);
        ASSERT_EQ(error, "") << label;
        for (const RecordBatch& b : batches) {
            ASSERT_LE(b.num_rows, options.batch_size) << label;
            for (int64_t r = 0; r < b.num_rows; ++r, ++at) {
                ASSERT_LT(at, rows.size()) << label << ": more rows than expected";
                const auto& expected_row = want.rows[static_cast<size_t>(rows[at])];
                for (size_t c = 0; c < want.names.size(); ++c) {
                    size_t col = 0;
                    while (col < b.fields.size() && b.fields[col] != fields[c]) ++col;
                    if (col == b.fields.size()) continue;  // field not read in this pass
                    std::string why;
                    ASSERT_TRUE(testkit::check_array(b.columns[col], why)) << label << ": " << why;
                    std::string got;
                    EXPECT_TRUE(matches(b.columns[col], r, want.kinds[c], expected_row[c], got))
                        << label << ", row " << rows[at] << ", column " << want.names[c]
                        << ": expected '" << expected_row[c] << "', read '" << got << "'";
                }
            }
        }
    }
    EXPECT_EQ(at, rows.size()) << label;
}

std::vector<int64_t> all_rows(size_t n) {
    std::vector<int64_t> r(n);
    for (size_t i = 0; i < n; ++i) r[i] = static_cast<int64_t>(i);
    return r;
}

// The file-wide rows that the in-group ranges [from, to) select in every row group, in order.
std::vector<int64_t> rows_of_each_group(const ParquetFile& f,
                                        std::initializer_list<std::pair<int64_t, int64_t>> ranges) {
    std::vector<int64_t> rows;
    for (int g = 0; g < f.num_row_groups(); ++g) {
        for (const auto& [from, to] : ranges) {
            for (int64_t r = from; r < std::min(to, f.row_group_rows(g)); ++r)
                rows.push_back(f.row_group_first_row(g) + r);
        }
    }
    return rows;
}

TEST(ParquetFixtures, ScalarTypesInEachEncodingAndCodec) {
    const ExpectedTable want = load_expected(kDir + "/types.tsv");
    ASSERT_EQ(want.rows.size(), 300u);
    const std::vector<std::pair<std::string, std::string>> types = {
        {"id", "int64"},
        {"b", "bool"},
        {"i8", "int8"},
        {"i16", "int16"},
        {"i32", "int32"},
        {"i64", "int64"},
        {"u8", "uint8"},
        {"u16", "uint16"},
        {"u32", "uint32"},
        {"u64", "uint64"},
        {"f32", "float32"},
        {"f64", "float64"},
        {"d4", "decimal(4,1)"},
        {"d18", "decimal(18,3)"},
        {"d38", "decimal(38,10)"},
        {"s", "string"},
        {"lowcard", "string"},
        {"bin", "binary"},
        {"dt", "date32"},
        {"tm", "time[us]"},
        {"ts", "timestamp[us]"},
        {"ts_ms", "timestamp[ms]"},
        {"ts_ns", "timestamp[ns]"},
        {"tstz", "timestamp[us, UTC]"},
        {"u", "uuid"},
        {"iv", "fixed_size_binary[12]"},
        {"js", "string"},
        {"e", "string"},
    };
    for (const char* name : {"types_zstd", "types_v2_snappy"}) {
        auto f = open_fixture(name);
        ASSERT_TRUE(f);
        const Schema& s = f->schema();
        ASSERT_EQ(s.fields.size(), types.size()) << name;
        for (size_t i = 0; i < types.size(); ++i) {
            EXPECT_EQ(s.fields[i].name, types[i].first) << name;
            EXPECT_EQ(s.fields[i].type.describe(), types[i].second)
                << name << " " << types[i].first;
        }
        ReadOptions options;
        compare(*f, want, all_rows(want.rows.size()), options, name);
        options.batch_size = 7;
        compare(*f, want, all_rows(want.rows.size()), options, std::string(name) + " by 7");
    }
}

TEST(ParquetFixtures, NestedValues) {
    const ExpectedTable want = load_expected(kDir + "/nested.tsv");
    ASSERT_EQ(want.rows.size(), 200u);
    for (const char* name : {"nested_gzip", "nested_v2_uncompressed"}) {
        auto f = open_fixture(name);
        ASSERT_TRUE(f);
        const Schema& s = f->schema();
        EXPECT_EQ(s.fields[field_index(s, "ll")].type.describe(), "list<list<int32>>");
        EXPECT_EQ(s.fields[field_index(s, "st")].type.describe(), "struct<a: int32, b: string>");
        EXPECT_EQ(s.fields[field_index(s, "lst")].type.describe(),
                  "list<struct<k: string, v: int32>>");
        EXPECT_EQ(s.fields[field_index(s, "m")].type.describe(), "map<string, int32>");
        for (int64_t batch : {int64_t{64} * 1024, int64_t{1}, int64_t{13}}) {
            ReadOptions options;
            options.batch_size = batch;
            compare(*f, want, all_rows(want.rows.size()), options,
                    std::string(name) + " by " + std::to_string(batch));
        }
    }
}

TEST(ParquetFixtures, ListSizesAndStructValidityForTheTable) {
    // What a table cell needs: per row, a list's element count and a struct's validity.
    auto f = open_fixture("nested_gzip");
    ASSERT_TRUE(f);
    ReadOptions options;
    options.fields = {field_index(f->schema(), "li"), field_index(f->schema(), "st")};
    std::string error;
    const auto batches = read_batches(*f, 0, options, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(batches.size(), 1u);
    const Array& li = batches[0].columns[0];
    const Array& st = batches[0].columns[1];
    for (int64_t i = 0; i < 200; ++i) {
        const int64_t want_size = i % 6 == 0 ? 0 : i % 6 == 1 ? 0 : i % 6 == 2 ? 3 : i % 5;
        EXPECT_EQ(li.is_valid(i), i % 6 != 0) << i;
        EXPECT_EQ(li.list_size(i), want_size) << i;
        EXPECT_EQ(st.is_valid(i), i % 4 != 0) << i;
    }
}

TEST(ParquetFixtures, RowGroupsSelectionsAndSingleFields) {
    const ExpectedTable want = load_expected(kDir + "/groups.tsv");
    auto f = open_fixture("groups_zstd");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->num_row_groups(), 3);
    EXPECT_EQ(f->num_rows(), 6000);
    EXPECT_EQ(f->row_group_rows(0), 2048);
    EXPECT_EQ(f->row_group_first_row(2), 4096);
    int64_t offset = -1;
    EXPECT_EQ(f->find_row_group(0, offset), 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(f->find_row_group(2048, offset), 1);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(f->find_row_group(5999, offset), 2);
    EXPECT_EQ(offset, 5999 - 4096);
    EXPECT_EQ(f->find_row_group(6000, offset), -1);
    ReadOptions options;
    compare(*f, want, all_rows(want.rows.size()), options, "all");

    // The same selection in every row group: rows 5..9, 100..100, 2040..(end).
    const RowSelection selection = RowSelection::from_runs({5, 5, 90, 1, 1939, 100});
    const std::vector<int64_t> rows =
        rows_of_each_group(*f, {{5, 10}, {100, 101}, {2040, f->num_rows()}});
    for (int64_t batch : {int64_t{3}, int64_t{1000}}) {
        options.rows = selection;
        options.batch_size = batch;
        compare(*f, want, rows, options, "runs by " + std::to_string(batch));
    }

    // Offset and limit, one field at a time.
    for (const std::string field : {"s", "l", "n"}) {
        ReadOptions one;
        one.fields = {field_index(f->schema(), field)};
        one.rows = RowSelection::range(2000, 30);
        compare(*f, want, rows_of_each_group(*f, {{2000, 2030}}), one, "range of " + field);
    }
    // A range past the end selects nothing.
    ReadOptions past;
    past.rows = RowSelection::range(5000, 10);
    std::string error;
    EXPECT_TRUE(read_batches(*f, 0, past, error).empty());
    EXPECT_EQ(error, "");
}

// The paged fixtures (generate_paged.mjs, written by the Rust implementation): their values as
// functions of the row number.
ExpectedTable paged_expected() {
    ExpectedTable t;
    t.names = {"id", "flag", "word", "n"};
    t.kinds = {"text", "text", "text", "text"};
    for (int64_t i = 0; i < 5000; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, "mot-%05lld", static_cast<long long>((i * 7919) % 100000));
        t.rows.push_back({std::to_string(i), i % 7 == 3 ? "\\N" : (i % 3 == 0 ? "true" : "false"),
                          hex(word),
                          i % 11 == 5 ? "\\N" : std::to_string((i * i) % 100003 - 50000)});
    }
    return t;
}

TEST(ParquetFixtures, PageIndexesSmallPagesAndDeltaEncodings) {
    // Data pages v2 with Zstd and v1 with Gzip; RLE booleans, DELTA_BINARY_PACKED integers and
    // DELTA_BYTE_ARRAY strings in pages of about 512 bytes, five row groups, and an offset index
    // for every column chunk, which row selections use to pass over whole pages.
    const ExpectedTable want = paged_expected();
    for (const std::string name : {"paged_v2_zstd", "paged_v1_gzip"}) {
        auto f = open_fixture(name);
        ASSERT_TRUE(f);
        ASSERT_EQ(f->num_row_groups(), 5) << name;
        for (int g = 0; g < f->num_row_groups(); ++g) {
            for (int leaf = 0; leaf < 4; ++leaf) {
                const OffsetIndex* index = f->offset_index(g, leaf);
                ASSERT_NE(index, nullptr) << name << " " << g << " " << leaf;
                // Words and numbers take many pages in the full groups; ids and booleans may
                // encode small enough for one page.
                if (leaf >= 2 && f->row_group_rows(g) == 1200) {
                    EXPECT_GT(index->page_locations.size(), 2u) << name << " " << g << " " << leaf;
                }
            }
        }
        ReadOptions options;
        compare(*f, want, all_rows(want.rows.size()), options, name + " all");

        // Rows 700..749 and 1100..1199 of every group: most pages are passed over.
        options.rows = RowSelection::from_runs({700, 50, 350, 100});
        options.batch_size = 64;
        const std::vector<int64_t> rows = rows_of_each_group(*f, {{700, 750}, {1100, 1200}});
        compare(*f, want, rows, options, name + " selection");

        // One field from an offset.
        for (const std::string field : {"flag", "word", "n"}) {
            ReadOptions one;
            one.fields = {field_index(f->schema(), field)};
            one.rows = RowSelection::range(1150, 40);
            compare(*f, want, rows_of_each_group(*f, {{1150, 1190}}), one, name + " " + field);
        }
    }
}

TEST(ParquetFixtures, KeptPagesReadTheSameAndAreTakenBack) {
    // Reads that keep pages put every decompressed data page in the file's cache and read the
    // same values when they take them back; reads that do not keep pages leave it alone.
    const ExpectedTable want = paged_expected();
    for (const std::string name : {"paged_v2_zstd", "paged_v1_gzip"}) {
        auto f = open_fixture(name);
        ASSERT_TRUE(f);
        ReadOptions plain;
        compare(*f, want, all_rows(want.rows.size()), plain, name + " plain");
        EXPECT_EQ(ParquetTestAccess::kept_page_bytes(*f), 0u) << name;
        ReadOptions keep;
        keep.keep_pages = true;
        compare(*f, want, all_rows(want.rows.size()), keep, name + " keeping");
        const size_t kept = ParquetTestAccess::kept_page_bytes(*f);
        EXPECT_GT(kept, 0u) << name;
        keep.rows = RowSelection::from_runs({700, 50, 350, 100});
        const std::vector<int64_t> rows = rows_of_each_group(*f, {{700, 750}, {1100, 1200}});
        compare(*f, want, rows, keep, name + " from kept pages");
        EXPECT_EQ(ParquetTestAccess::kept_page_bytes(*f), kept) << name;  // nothing new to keep
    }
}

TEST(ParquetFixtures, RefusedCodecsAreNamed) {
    for (const auto& [name, codec] :
         {std::pair{"codec_lz4_raw", Codec::Lz4Raw}, std::pair{"codec_brotli", Codec::Brotli}}) {
        auto f = open_fixture(name);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->metadata().row_groups[0].columns[0].meta_data.codec, codec);
        EXPECT_FALSE(codec_supported(codec));
        std::string error;
        read_batches(*f, 0, {}, error);
        EXPECT_NE(error.find("compression codec " + to_string(codec) + " is not supported"),
                  std::string::npos)
            << error;
        EXPECT_NE(error.find("column 'id' (row group 0)"), std::string::npos) << error;
    }
}

TEST(ParquetFixtures, ManyThreadsReadOneFile) {
    const ExpectedTable want = load_expected(kDir + "/groups.tsv");
    auto f = open_fixture("groups_zstd");
    ASSERT_TRUE(f);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                const int g = (t + round) % f->num_row_groups();
                int64_t base = 0;
                for (int k = 0; k < g; ++k) base += f->row_group_rows(k);
                ReadOptions options;
                options.batch_size = 100 + t;
                options.fields = {field_index(f->schema(), "s")};
                std::string error;
                const auto batches = read_batches(*f, g, options, error);
                int64_t row = base;
                for (const auto& b : batches) {
                    for (int64_t r = 0; r < b.num_rows; ++r, ++row) {
                        std::string got;
                        if (!matches(b.columns[0], r, "text", want.rows[row][1], got)) ++failures;
                    }
                }
                if (!error.empty() || row != base + f->row_group_rows(g)) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace tarnix_parquet::testing
