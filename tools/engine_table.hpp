#pragma once
// A table opened through the engine's C interface, for the command-line tools: the handle is
// released with the object, every returned string is decoded at once and released.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnix_tables.h"

namespace tarnix_tools {

struct ColumnInfo {
    std::string name;
    std::string kind;  // "empty", "int", "float" or "text"
    uint64_t max_len = 0;
};

class EngineTable {
  public:
    // Opens `path` as CSV, with or without a header row and the separator detected; null when the
    // engine refuses it, and then open_error() says why.
    static std::unique_ptr<EngineTable> open_csv(const std::string& path, bool has_header);
    // Why the last open on this thread failed, in French.
    static std::string open_error();

    ~EngineTable();
    EngineTable(const EngineTable&) = delete;
    EngineTable& operator=(const EngineTable&) = delete;

    uint64_t row_count() const;
    uint64_t column_count() const;
    bool index_complete() const;
    double index_progress() const;
    uint64_t file_size() const;
    // The byte separating fields.
    uint8_t delimiter() const;
    // Names and inferred kinds; both lists are read in turn and cut to the shorter, since columns
    // may appear in between while the file is indexed.
    std::vector<ColumnInfo> columns() const;
    // Source rows [start, start + count), each with the column count of the moment's cells.
    std::vector<std::vector<std::string>> rows(uint64_t start, uint64_t count) const;

  private:
    explicit EngineTable(TarnixTable* table) : table_(table) {}

    TarnixTable* table_;
};

}  // namespace tarnix_tools
