// french_twin IN OUT: writes the French twin of a comma-separated table: the same rows with ';'
// between fields, a decimal comma in every number that has a point, and every yyyy-mm-dd date
// written dd/mm/yyyy. Texts are kept as they are (quoted when they hold ';', a quote or a line
// break). The locale benchmark compares the jobs on a table and on its twin.

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "csv_core/document.hpp"

namespace {

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "french_twin: %s\n", message.c_str());
    std::exit(1);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_iso_date(std::string_view v) {
    if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
    for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!is_digit(v[i])) return false;
    }
    return true;
}

// A number of the form [-]digits.digits.
bool is_point_decimal(std::string_view v) {
    size_t i = v.starts_with('-') ? 1 : 0;
    const size_t digits_start = i;
    while (i < v.size() && is_digit(v[i])) ++i;
    if (i == digits_start || i == v.size() || v[i] != '.') return false;
    const size_t fraction_start = ++i;
    while (i < v.size() && is_digit(v[i])) ++i;
    return i == v.size() && i > fraction_start;
}

void write_field(std::string_view v, std::string& out) {
    if (is_iso_date(v)) {
        out.append(v.substr(8, 2)).push_back('/');
        out.append(v.substr(5, 2)).push_back('/');
        out.append(v.substr(0, 4));
        return;
    }
    if (is_point_decimal(v)) {
        const size_t point = v.find('.');
        out.append(v.substr(0, point)).push_back(',');
        out.append(v.substr(point + 1));
        return;
    }
    if (v.find_first_of(";\"\r\n") == std::string_view::npos) {
        out.append(v);
        return;
    }
    out.push_back('"');
    for (const char c : v) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) die("usage: french_twin IN OUT");
    auto opened = csv_core::CsvDocument::open(argv[1], false);
    if (!opened.ok()) die(opened.error().message);
    const auto& document = *opened.value();
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!out) die(std::string("cannot write ") + argv[2]);
    const uint64_t rows = document.row_count().count;
    csv_core::Batch batch;
    std::string text;
    constexpr uint64_t kBlock = 65536;
    for (uint64_t start = 0; start < rows; start += kBlock) {
        document.rows(start, std::min(rows, start + kBlock), batch);
        text.clear();
        for (size_t r = 0; r < batch.row_count(); ++r) {
            for (size_t c = 0; c < batch.columns; ++c) {
                if (c > 0) text.push_back(';');
                write_field(batch.cell(r, c), text);
            }
            text.push_back('\n');
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    if (!out.flush()) die(std::string("cannot write ") + argv[2]);
    return 0;
}
