// Whole JSON payloads of a CSV document: headers, inferred column types and rows.

#include <algorithm>
#include <limits>

#include "csv_core/document.hpp"
#include "csv_core/json.hpp"

namespace csv_core {

std::string CsvDocument::headers_json() const {
    std::string out = "[";
    const uint64_t count = column_count();
    for (uint64_t i = 0; i < count; ++i) {
        if (i > 0) out.push_back(',');
        write_string(header(i), out);
    }
    out.push_back(']');
    return out;
}

std::string CsvDocument::column_info_json() const {
    std::string out = "[";
    bool first = true;
    for (const auto& [kind, max_len] : column_info()) {
        if (!first) out.push_back(',');
        first = false;
        out += "{\"type\":\"";
        out += kind_name(kind);
        out += "\",\"maxLen\":";
        out += std::to_string(max_len);
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

std::string CsvDocument::rows_json(int64_t start, int64_t count) const {
    const uint64_t rows = row_count().count;
    const uint64_t first = start < 0 ? 0 : static_cast<uint64_t>(start);
    if (count <= 0 || rows == 0 || first >= rows) return "[]";
    const auto last_signed = start > std::numeric_limits<int64_t>::max() - count
                                 ? std::numeric_limits<int64_t>::max()
                                 : start + count;
    const uint64_t end =
        std::min<uint64_t>(last_signed < 0 ? 0 : static_cast<uint64_t>(last_signed), rows);
    if (first >= end) return "[]";
    const uint64_t columns = column_count();
    std::string out;
    out.reserve((end - first) * std::max<uint64_t>(columns, 1) * 8 + 2);
    Batch batch;
    this->rows(first, end, batch);
    write_rows(batch, out);
    return out;
}

}  // namespace csv_core
