#include "engine_table.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarnix_tools {
namespace {

// Parses a string returned by the engine and releases it. An absent string reads as null and a
// malformed one as a discarded value: the callers then find no array and return nothing.
nlohmann::json take_json(char* text) {
    if (text == nullptr) return nullptr;
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    tarnix_csv_str_free(text);
    return parsed;
}

uint64_t non_negative(int64_t value) {
    return value < 0 ? 0 : static_cast<uint64_t>(value);
}

}  // namespace

std::unique_ptr<EngineTable> EngineTable::open_csv(const std::string& path, bool has_header) {
    TarnixTable* table = tarnix_csv_open_with(path.c_str(), has_header ? 1 : 0, 0);
    if (table == nullptr) return nullptr;
    return std::unique_ptr<EngineTable>(new EngineTable(table));
}

std::string EngineTable::open_error() {
    char* text = tarnix_table_open_error();
    std::string error = text != nullptr ? text : "";
    tarnix_csv_str_free(text);
    return error;
}

EngineTable::~EngineTable() {
    tarnix_csv_free(table_);
}

uint64_t EngineTable::row_count() const {
    return non_negative(tarnix_csv_row_count(table_));
}

uint64_t EngineTable::column_count() const {
    return non_negative(tarnix_csv_column_count(table_));
}

bool EngineTable::index_complete() const {
    return tarnix_csv_index_complete(table_) != 0;
}

double EngineTable::index_progress() const {
    return tarnix_csv_index_progress(table_);
}

uint64_t EngineTable::file_size() const {
    return non_negative(tarnix_csv_file_size(table_));
}

uint8_t EngineTable::delimiter() const {
    return static_cast<uint8_t>(tarnix_csv_delimiter(table_));
}

std::vector<ColumnInfo> EngineTable::columns() const {
    const nlohmann::json names = take_json(tarnix_csv_headers(table_));
    const nlohmann::json infos = take_json(tarnix_csv_column_info(table_));
    std::vector<ColumnInfo> columns;
    if (!names.is_array() || !infos.is_array()) return columns;
    const size_t count = std::min(names.size(), infos.size());
    for (size_t c = 0; c < count; ++c) {
        const nlohmann::json& name = names[c];
        const nlohmann::json& info = infos[c];
        if (!name.is_string() || !info.is_object()) break;
        const auto kind = info.find("type");
        const auto max_len = info.find("maxLen");
        if (kind == info.end() || !kind->is_string()) break;
        if (max_len == info.end() || !max_len->is_number_unsigned()) break;
        columns.push_back(
            {name.get<std::string>(), kind->get<std::string>(), max_len->get<uint64_t>()});
    }
    return columns;
}

std::vector<std::vector<std::string>> EngineTable::rows(uint64_t start, uint64_t count) const {
    const nlohmann::json parsed = take_json(
        tarnix_csv_rows(table_, static_cast<int64_t>(start), static_cast<int64_t>(count)));
    std::vector<std::vector<std::string>> rows;
    if (!parsed.is_array()) return rows;
    rows.reserve(parsed.size());
    for (const nlohmann::json& row : parsed) {
        if (!row.is_array()) break;
        std::vector<std::string>& cells = rows.emplace_back();
        cells.reserve(row.size());
        for (const nlohmann::json& cell : row) {
            cells.push_back(cell.is_string() ? cell.get<std::string>() : std::string());
        }
    }
    return rows;
}

}  // namespace tarnix_tools
