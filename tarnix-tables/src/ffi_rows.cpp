// Metadata and rows of a table, under the source's read lock.

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <string>

#include "csv_core/infer.hpp"
#include "csv_core/json.hpp"
#include "ffi_support.hpp"

namespace tarnix_tables {
namespace {

void write_column_info(const std::vector<csv_core::Column>& columns, std::string& out) {
    out.push_back('[');
    for (size_t i = 0; i < columns.size(); ++i) {
        const csv_core::Column& c = columns[i];
        if (i > 0) out.push_back(',');
        out += "{\"type\":\"";
        out += csv_core::kind_name(c.kind);
        out += "\",\"maxLen\":";
        out += std::to_string(c.max_len);
        if (c.note) {
            out += ",\"note\":";
            csv_core::write_string(*c.note, out);
        }
        out.push_back('}');
    }
    out.push_back(']');
}

}  // namespace

// Rows [start, start + count) of the source as JSON, through a batch reused by the thread.
std::string rows_json(const csv_core::TableSource& source, int64_t start, int64_t count) {
    if (count < 1) return "[]";
    const uint64_t first = start < 0 ? 0 : static_cast<uint64_t>(start);
    const uint64_t end = first > std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(count)
                             ? std::numeric_limits<uint64_t>::max()
                             : first + static_cast<uint64_t>(count);
    thread_local csv_core::Batch batch;
    source.rows(first, end, batch);
    std::string out;
    out.reserve(batch.text.size() + 3 * batch.row_count() * std::max<size_t>(batch.columns, 1) + 2);
    csv_core::write_rows(batch, out);
    return out;
}

}  // namespace tarnix_tables

using namespace tarnix_tables;

extern "C" {

int64_t tarnix_csv_row_count(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int64_t>(0,
                            [&] { return static_cast<int64_t>(table->read()->row_count().count); });
}

int64_t tarnix_csv_column_count(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int64_t>(0,
                            [&] { return static_cast<int64_t>(table->read()->columns().size()); });
}

int32_t tarnix_csv_index_complete(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int32_t>(0, [&] { return table->read()->row_count().partial ? 0 : 1; });
}

double tarnix_csv_index_progress(TarnixTable* table) {
    if (table == nullptr) return 0.0;
    return guarded<double>(0.0, [&] { return table->read()->index_progress(); });
}

int64_t tarnix_csv_file_size(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int64_t>(0, [&]() -> int64_t {
        struct stat st {};
        if (::stat(table->current_path().c_str(), &st) != 0) return 0;
        return static_cast<int64_t>(st.st_size);
    });
}

int32_t tarnix_table_capabilities(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int32_t>(0, [&] {
        const csv_core::Capabilities caps = table->read()->capabilities();
        return (caps.editable ? 1 : 0) | (caps.csv ? 2 : 0);
    });
}

char* tarnix_csv_headers(TarnixTable* table) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&] {
        const auto columns = table->read()->columns();
        std::string out = "[";
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) out.push_back(',');
            csv_core::write_string(columns[i].name, out);
        }
        out.push_back(']');
        return to_c_string(out);
    });
}

char* tarnix_csv_column_info(TarnixTable* table) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&] {
        std::string out;
        write_column_info(table->read()->columns(), out);
        return to_c_string(out);
    });
}

char* tarnix_csv_rows(TarnixTable* table, int64_t start, int64_t count) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr,
                          [&] { return to_c_string(rows_json(*table->read(), start, count)); });
}

char* tarnix_csv_path(TarnixTable* table) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&] {
        std::string path;
        csv_core::append_lossy_utf8(table->current_path(), path);
        return to_c_string(path);
    });
}

}  // extern "C"
