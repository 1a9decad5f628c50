/*
 * Tests the CSV parsing layer: delimiter detection over a bounded sample, parse_row's field
 * decoding and row boundaries with and without RowLimits, and skip_row, parse_field and
 * for_each_field. It also tests RowScanner, which counts row starts, records one checkpoint every
 * kCheckpointRows rows and tracks the widest row while fed blocks of any size. parse_row is the
 * reference throughout: limited parses, single-field parses, field walks and the scanner are each
 * compared with it on fixed and random inputs. The cases set the dialect: doubled quotes inside
 * quotes, text after a closing quote appended, a quote inside an unquoted field kept, and an
 * unclosed quote running to the end.
 */
#include "csv_core/parse.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace csv_core {
namespace {

const uint8_t* bytes_of(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

uint8_t detect(const std::string& s) {
    return detect_delimiter({bytes_of(s), s.size()});
}

// A candidate wins first by how many sample lines contain it, and only then by its total count.
// Ties go to comma, which is also the answer when no candidate appears. Quoted delimiters and
// quoted line breaks do not count, and only the first 64 lines are read.
TEST(DetectDelimiter, ChoosesByLinesThenTotals) {
    struct Case {
        const char* name;
        std::string sample;
        char expected;
    };
    // 64 lines with one semicolon each come before 100 lines of three commas. Only the semicolon
    // lines are read, so ';' must win.
    std::string commas_after_64;
    for (int i = 0; i < 64; ++i) commas_after_64 += "a;b\n";
    for (int i = 0; i < 100; ++i) commas_after_64 += "a,b,c,d\n";
    const Case cases[] = {
        {"empty", "", ','},
        {"no candidate", "abc\ndef\n", ','},
        {"semicolons", "a;b;c\nd;e;f\n", ';'},
        {"tie goes to comma", "a,b;c\nd;e,f\n", ','},
        {"tab beats semicolon on totals", "a\tb\tc\td;e;f\ng\th\ti\tj;k;l\n", '\t'},
        {"quoted delimiters do not count", "\"a;b;c\";\"x\n;y;z\",q,r\n", ','},
        {"quoted newline does not end a line", "a,\"b\n;;;\n;;;\n;;;\"\nc,d\n", ','},
        {"unfinished last line counts", "a;b", ';'},
        {"crlf lines", "a;b\r\nc;d\r\n", ';'},
        {"lines after the 64th are ignored", commas_after_64, ';'},
        {"more lines wins over more total", "a,b\nc,d\ne;f;g;h;i;j\n", ','},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detect(c.sample), static_cast<uint8_t>(c.expected)) << c.name;
    }
}

// A line of kDelimiterSample padding bytes pushes the semicolons past the sample, so the single
// comma in the first line decides.
TEST(DetectDelimiter, ReadsOnlyTheSample) {
    std::string s = "a,b\n";
    s += std::string(kDelimiterSample, 'x');
    s += ";;;;;;\n;;;;\n";  // beyond the sample
    EXPECT_EQ(detect(s), ',');
}

// row_end is where the row's content ends, before any terminator, and next_start is where the
// following row begins.
struct RowCase {
    const char* name;
    std::string data;
    uint64_t start;
    std::vector<std::string> fields;
    uint64_t row_end;
    uint64_t next_start;
};

class ParseRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(ParseRowTest, DecodesFieldsAndBoundaries) {
    const RowCase& c = GetParam();
    RowBuf buf;
    // parse_row must replace the buffer's old text, not append to it.
    buf.text.assign(5, 'z');  // stale content must be dropped
    parse_row(bytes_of(c.data), c.data.size(), c.start, ',', buf);
    std::vector<std::string> fields;
    for (size_t i = 0; i < buf.field_count(); ++i) fields.emplace_back(buf.field(i));
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(buf.row_end, c.row_end);
    EXPECT_EQ(buf.next_start, c.next_start);
    // skip_row must reach the same next_start as a full parse without decoding any field.
    EXPECT_EQ(skip_row(bytes_of(c.data), c.data.size(), c.start, ','), c.next_start);
    // Asking for the field one past the last gives an empty view rather than failing.
    EXPECT_EQ(buf.field(buf.field_count()), "");
}

// A limited parse is the whole parse cut down: the same fields up to the limit, the ones before
// the first kept one empty, each cut to the bytes kept, and the same row boundaries.
TEST_P(ParseRowTest, LimitsKeepAPartOfTheSameRow) {
    const RowCase& c = GetParam();
    RowBuf whole;
    parse_row(bytes_of(c.data), c.data.size(), c.start, ',', whole);
    for (const size_t first : {0, 1, 2}) {
        for (const size_t max_fields : {0, 1, 2, 3, 10}) {
            for (const uint64_t bytes : {0, 1, 3, 100}) {
                RowBuf part;
                parse_row(bytes_of(c.data), c.data.size(), c.start, ',', part,
                          RowLimits{first, max_fields, bytes});
                const std::string where = std::to_string(first) + "/" + std::to_string(max_fields) +
                                          "/" + std::to_string(bytes);
                EXPECT_EQ(part.row_end, whole.row_end) << where;
                EXPECT_EQ(part.next_start, whole.next_start) << where;
                // A limited parse keeps at most max_fields fields. Fields below first_field are
                // counted but read as empty, and first_index is first capped at that count. For
                // example, a 3-field row with first 2 and max_fields 1 gives a count of 1 and a
                // first_index of 1.
                const size_t count = std::min(whole.field_count(), max_fields);
                ASSERT_EQ(part.field_count(), count) << where;
                ASSERT_EQ(part.first_index, std::min(first, count)) << where;
                for (size_t i = 0; i < part.field_count(); ++i) {
                    const std::string_view kept =
                        i < first ? std::string_view() : whole.field(i).substr(0, bytes);
                    EXPECT_EQ(part.field(i), kept) << where << " field " << i;
                    if (i < first) continue;
                    // part.fields holds only the kept fields, so field i sits at i - first_index.
                    // Its raw span must match the whole parse even when bytes cuts its text.
                    const FieldSpan& span = part.fields[i - part.first_index];
                    EXPECT_EQ(span.raw_start, whole.fields[i].raw_start) << where;
                    EXPECT_EQ(span.raw_end, whole.fields[i].raw_end) << where;
                }
            }
        }
    }
}

// In "a,b\r\nc" the row ends at 3, before the CR, and the next row starts at 5, after the LF. A
// lone CR also ends a row, and a trailing delimiter adds a final empty field.
INSTANTIATE_TEST_SUITE_P(
    Dialect, ParseRowTest,
    ::testing::Values(
        RowCase{"trailing delimiter", "a,b,\n", 0, {"a", "b", ""}, 4, 5},
        RowCase{"empty line", "\nx", 0, {""}, 0, 1},
        RowCase{"last row unterminated", "x", 0, {"x"}, 1, 1},
        RowCase{"trailing delimiter at end", "x,", 0, {"x", ""}, 2, 2},
        RowCase{"doubled quote", "\"a\"\"b\",c\n", 0, {"a\"b", "c"}, 8, 9},
        RowCase{"text after closing quote", "\"ab\"cd,e\n", 0, {"abcd", "e"}, 8, 9},
        RowCase{"quote inside unquoted", "ab\"cd\",e\n", 0, {"ab\"cd\"", "e"}, 8, 9},
        RowCase{"quoted crlf kept", "\"a\r\nb\",c\r\nz", 0, {"a\r\nb", "c"}, 8, 10},
        RowCase{"crlf terminator", "a,b\r\nc", 0, {"a", "b"}, 3, 5},
        RowCase{"lone cr terminator", "a\rb", 0, {"a"}, 1, 2},
        RowCase{"cr as last byte", "a\r", 0, {"a"}, 1, 2},
        RowCase{"start at end", "abc", 3, {}, 3, 3},
        RowCase{"second row", "a,b\nc,d\n", 4, {"c", "d"}, 7, 8},
        RowCase{"unclosed quote runs to end", "\"a,b\nc,d", 0, {"a,b\nc,d"}, 8, 8},
        RowCase{"empty quoted fields", "\"\",\"\"\n", 0, {"", ""}, 5, 6},
        RowCase{"delimiters only", ",,\n", 0, {"", "", ""}, 2, 3},
        RowCase{
            "quote after delimiter then text", "a,\"b\"x\"y\",c", 0, {"a", "bx\"y\"", "c"}, 11, 11},
        // Fields longer than one 16-byte step of the vector searches.
        RowCase{"long fields",
                "abcdefghijklmnopqrstu,\"vwxyz0123456789,\"\"q\"\"\",abcdefghijklmnopq"
                "\"r\r\nnext",
                0,
                {"abcdefghijklmnopqrstu", "vwxyz0123456789,\"q\"", "abcdefghijklmnopq\"r"},
                65,
                67},
        RowCase{"long unquoted field with a quote after a delimiter at the end",
                "0123456789abcdefghij,0123456789abcdef\"ghij,\"x",
                0,
                {"0123456789abcdefghij", "0123456789abcdef\"ghij", "x"},
                45,
                45}),
    [](const auto& case_info) {
        // Test names may hold only letters, digits and underscores, so every other character of
        // the case name becomes '_'.
        std::string name = case_info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// The two spaces after the closing quote are appended to the decoded field, and the raw span runs
// up to the delimiter that follows them.
TEST(ParseRow, RawSpansOfQuotedFields) {
    const std::string data = "x,\"a,b\"  ,\"c\"\n";
    RowBuf buf;
    parse_row(bytes_of(data), data.size(), 0, ',', buf);
    ASSERT_EQ(buf.field_count(), 3u);
    EXPECT_EQ(buf.fields[0].raw_start, 0u);
    EXPECT_EQ(buf.fields[0].raw_end, 1u);
    EXPECT_EQ(buf.fields[1].raw_start, 2u);  // the opening quote
    EXPECT_EQ(buf.fields[1].raw_end, 9u);    // the delimiter after the closing quote
    EXPECT_EQ(buf.field(1), "a,b  ");
    EXPECT_EQ(buf.fields[2].raw_start, 10u);
    EXPECT_EQ(buf.fields[2].raw_end, 13u);
}

// A second, shorter row parsed into the same RowBuf reuses its text storage, so the data pointer
// does not move.
TEST(ParseRow, KeepsCapacityAcrossRows) {
    const std::string data = "aaaaaaaaaa,bbbbbbbbbb\nc\n";
    RowBuf buf;
    parse_row(bytes_of(data), data.size(), 0, ',', buf);
    const auto* text_before = buf.text.data();
    parse_row(bytes_of(data), data.size(), buf.next_start, ',', buf);
    EXPECT_EQ(buf.text.data(), text_before);
    EXPECT_EQ(buf.field_count(), 1u);
    EXPECT_EQ(buf.field(0), "c");
}

// The length argument bounds the parse. With 4 bytes the row stops at "ab,c", and next_start is 4
// though no terminator was seen.
TEST(ParseRow, RespectsEndBound) {
    const std::string data = "ab,cd\nef";
    RowBuf buf;
    parse_row(bytes_of(data), 4, 0, ',', buf);  // "ab,c"
    ASSERT_EQ(buf.field_count(), 2u);
    EXPECT_EQ(buf.field(1), "c");
    EXPECT_EQ(buf.next_start, 4u);
}

// Fields before the first one kept are passed over 64 bytes at a time where they hold no quote or
// line break, and one by one where they do: the fields kept are the same either way.
TEST(ParseRow, FieldsBeforeTheFirstKeptArePassedOver) {
    // Each row has 300 plain fields, spanning many 64-byte steps. The quoted field, with its
    // doubled quotes and comma, forces the byte-by-byte path wherever it lies before the first
    // kept field. first values of 301 and 700 fall at or past the row's last field.
    std::string plain;
    for (int i = 0; i < 300; ++i) plain += "f" + std::to_string(i) + ",";
    const std::string quoted = "\"q,\"\"x\"\",";
    const std::string rows[] = {plain + "last\nnext", quoted + plain + "last\n",
                                plain + quoted + plain + "last\r\n", plain};
    for (const std::string& data : rows) {
        RowBuf whole;
        parse_row(bytes_of(data), data.size(), 0, ',', whole);
        for (const size_t first : {1, 63, 64, 150, 299, 300, 301, 700}) {
            RowBuf part;
            parse_row(bytes_of(data), data.size(), 0, ',', part,
                      RowLimits{.first_field = first, .max_fields = first + 3});
            EXPECT_EQ(part.next_start, whole.next_start) << first;
            EXPECT_EQ(part.field_count(), std::min(whole.field_count(), first + 3)) << first;
            for (size_t i = first; i < first + 3; ++i)
                EXPECT_EQ(part.field(i), whole.field(i)) << first << " field " << i;
            // Stored spans never exceed the three fields asked for, even when hundreds of fields
            // are passed over first.
            EXPECT_LE(part.fields.size(), 3u);
        }
    }
}

// With max_fields 2, a row of a million fields leaves the fields vector small, at a capacity of 16
// at most. next_start still lands just past the row's LF, 4 bytes before the end, where "next"
// begins.
TEST(ParseRow, ARowOfAMillionFieldsKeepsOnlyTheFieldsAsked) {
    std::string data = "\"a\"\"b\"";
    for (int i = 0; i < 1000000; ++i) data += ",7";
    data += "\nnext";
    RowBuf buf;
    parse_row(bytes_of(data), data.size(), 0, ',', buf, RowLimits{.max_fields = 2});
    ASSERT_EQ(buf.field_count(), 2u);
    EXPECT_EQ(buf.field(0), "a\"b");
    EXPECT_LE(buf.fields.capacity(), 16u);
    EXPECT_EQ(buf.next_start, data.size() - 4);
}

// Only the given delimiter splits fields. With ';' the comma stays inside "a,b", and with tab the
// row splits into "a,b;c" and "d".
TEST(ParseRow, SemicolonAndTabDelimiters) {
    const std::string data = "a,b;c\td\n";
    RowBuf buf;
    parse_row(bytes_of(data), data.size(), 0, ';', buf);
    EXPECT_EQ(buf.field_count(), 2u);
    EXPECT_EQ(buf.field(0), "a,b");
    parse_row(bytes_of(data), data.size(), 0, '\t', buf);
    EXPECT_EQ(buf.field_count(), 2u);
    EXPECT_EQ(buf.field(1), "d");
}

// The scanner, stepped through its reference form, against a row walk with parse_row.
struct Walk {
    // The offset of each row start, in the order parse_row reaches them.
    std::vector<uint64_t> starts;
    // The largest field count over all rows.
    uint64_t max_fields = 0;
};

// Rows start at 0 and at each next_start until the data runs out, so a terminator at the very end
// starts no further row.
Walk walk_rows(const std::string& data, uint8_t delimiter) {
    Walk w;
    RowBuf buf;
    uint64_t p = 0;
    while (p < data.size()) {
        w.starts.push_back(p);
        parse_row(bytes_of(data), data.size(), p, delimiter, buf);
        w.max_fields = std::max<uint64_t>(w.max_fields, buf.field_count());
        p = buf.next_start;
    }
    return w;
}

// Random data dense in delimiters, quotes, CR and LF is fed to step_scalar in blocks of 1, 7 or 64
// bytes, or all at once. Row count, widest row and checkpoints must match the walk whatever the
// block size. Checkpoint k is the start of row k * kCheckpointRows, so there are ceil(rows /
// kCheckpointRows) of them.
TEST(RowScanner, MatchesRowWalkInAnyBlockSize) {
    std::mt19937_64 rng(42);
    const char alphabet[] = {'a', ',', '"', '\n', '\r', 'b', ','};
    for (int round = 0; round < 300; ++round) {
        std::string data(rng() % 300, 'a');
        for (char& ch : data) ch = alphabet[rng() % sizeof alphabet];
        const Walk w = walk_rows(data, ',');
        for (const uint64_t block : {uint64_t{1}, uint64_t{7}, uint64_t{64}, uint64_t{1} << 22}) {
            RowScanner s;
            std::vector<uint64_t> checkpoints;
            for (uint64_t p = 0; p < data.size(); p += block) {
                const uint64_t len = std::min<uint64_t>(block, data.size() - p);
                // Each block is passed with its absolute offset p, so checkpoints record positions
                // in the whole data, not within the block.
                s.step_scalar({bytes_of(data) + p, len}, p, ',', checkpoints);
            }
            ASSERT_EQ(s.rows_started, w.starts.size()) << data;
            ASSERT_EQ(s.max_fields(), w.max_fields) << data;
            for (size_t k = 0; k < checkpoints.size(); ++k) {
                ASSERT_EQ(checkpoints[k], w.starts[k * kCheckpointRows]) << data;
            }
            ASSERT_EQ(checkpoints.size(),
                      (w.starts.size() + kCheckpointRows - 1) / kCheckpointRows);
        }
    }
}

// The first block ends on the CR, which leaves pending_cr set. The LF that opens the next block
// then completes the same terminator, giving three rows, not four.
TEST(RowScanner, CrAtBlockEndAndLfAtNextStartAreOneTerminator) {
    const std::string data = "a\r\nb\r\nc";
    RowScanner s;
    std::vector<uint64_t> cps;
    s.step_scalar({bytes_of(data), 2}, 0, ',', cps);
    EXPECT_TRUE(s.pending_cr);
    s.step_scalar({bytes_of(data) + 2, data.size() - 2}, 2, ',', cps);
    EXPECT_EQ(s.rows_started, 3u);
}

TEST(RowScanner, TerminatorAtEndAddsNoRow) {
    const std::string data = "a\n\n";
    RowScanner s;
    std::vector<uint64_t> cps;
    s.step_scalar({bytes_of(data), data.size()}, 0, ',', cps);
    EXPECT_EQ(s.rows_started, 2u);  // "a" and the empty line between the two LFs
    // The empty line counts as one empty field, so the widest row still has 1 field.
    EXPECT_EQ(s.max_fields(), 1u);
}

}  // namespace
}  // namespace csv_core

namespace csv_core {
namespace {

// For every row parse_row finds, parse_field must return each field, including the empty one at
// index field_count, along with the same next_start. for_each_field must visit the same fields in
// order and end at the same place.
TEST(ParseField, AgreesWithParseRowAndTheFieldWalk) {
    // Dense special bytes in short rows, and long rows where quotes and terminators are rare, so
    // that the 64-byte steps over plain fields run and stop at every position.
    struct Regime {
        size_t max_len;
        std::string alphabet;
    };
    // The first regime packs special bytes densely into short rows. The second makes long rows
    // where quotes and terminators are rare.
    const Regime regimes[] = {
        {40, "a,\"\n\rb,\";"},
        {300,
         "abcdefghij,,,,;\"\n\rklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ,,,,,,,,,,"},
    };
    // A fixed seed makes any failing input repeat.
    std::mt19937_64 rng(11);
    RowBuf row;
    std::string field;
    for (const Regime& regime : regimes) {
        for (int round = 0; round < 2000; ++round) {
            std::string data(rng() % regime.max_len, 'a');
            for (char& ch : data) ch = regime.alphabet[rng() % regime.alphabet.size()];
            const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
            for (uint64_t p = 0; p < data.size();) {
                parse_row(bytes, data.size(), p, ',', row);
                // The <= bound also checks the field one past the last, which must read as empty.
                for (size_t i = 0; i <= row.field_count(); ++i) {
                    const uint64_t next = parse_field(bytes, data.size(), p, ',', i, field);
                    ASSERT_EQ(field, row.field(i)) << data << " row at " << p << " field " << i;
                    ASSERT_EQ(next, row.next_start) << data;
                }
                // The field-at-a-time walk sees the same fields and ends at the same place.
                std::vector<std::string> walked;
                const uint64_t next = for_each_field(bytes, data.size(), p, ',', [&](auto f) {
                    walked.emplace_back(f);
                    return true;
                });
                ASSERT_EQ(walked.size(), row.field_count()) << data << " row at " << p;
                for (size_t i = 0; i < walked.size(); ++i) ASSERT_EQ(walked[i], row.field(i));
                ASSERT_EQ(next, row.next_start) << data;
                p = row.next_start;
            }
        }
    }
}

}  // namespace
}  // namespace csv_core
