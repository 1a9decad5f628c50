// Metadata and rows of a table, under the source's read lock.

#include <sys/stat.h>

#include <string>

#include "csv_core/json.hpp"
#include "ffi_support.hpp"

using namespace tarnix_tables;

extern "C" {

// The count can still grow while row_count() is marked partial, which tarnix_csv_index_complete
// reports.
int64_t tarnix_csv_row_count(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int64_t>(0,
                            [&] { return static_cast<int64_t>(table->read()->row_count().count); });
}

int64_t tarnix_csv_column_count(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int64_t>(0, [&] { return static_cast<int64_t>(table->read()->column_count()); });
}

// Returns 1 once the source's row count is no longer partial, and 0 while indexing goes on or on
// failure.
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
        // What the path holds now, not what the table reads: a caller that shows the file's size
        // sees it grow or go, and tarnix_table_changed_on_disk says when the two differ.
        struct stat st {};
        // A path that can no longer be stat'ed, for instance a deleted file, reports size 0, as a
        // null table does.
        if (::stat(table->current_path().c_str(), &st) != 0) return 0;
        return static_cast<int64_t>(st.st_size);
    });
}

// Two checks: the source's own changed_on_disk(), then whether the path now names a different file
// from the one the source reads.
int32_t tarnix_table_changed_on_disk(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int32_t>(0, [&]() -> int32_t {
        std::optional<csv_core::FileIdentity> read_file;
        {
            auto source = table->read();
            if (source->changed_on_disk()) return 1;
            read_file = source->file_identity();
        }
        // A source with no file identity is reported as unchanged.
        if (!read_file) return 0;
        const auto at_path = csv_core::FileIdentity::of_path(table->current_path());
        // A path that no longer resolves gives 0; only a different existing file gives 1.
        return at_path && !at_path->same_file(*read_file) ? 1 : 0;
    });
}

int32_t tarnix_table_capabilities(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int32_t>(0, [&] {
        const csv_core::Capabilities caps = table->read()->capabilities();
        // Bit 1 marks editable and bit 2 marks CSV, so an editable CSV source returns 3.
        return (caps.editable ? 1 : 0) | (caps.csv ? 2 : 0);
    });
}

char* tarnix_csv_headers(TarnixTable* table) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&] {
        return to_c_string(csv_core::headers_json(*table->read(), table->encoding));
    });
}

char* tarnix_csv_column_info(TarnixTable* table) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&] {
        return to_c_string(csv_core::column_info_json(*table->read(), table->encoding));
    });
}

char* tarnix_csv_rows(TarnixTable* table, int64_t start, int64_t count) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&] {
        // start and count go to rows_json as given, with no range check here.
        return to_c_string(csv_core::rows_json(*table->read(), start, count, table->encoding));
    });
}

char* tarnix_csv_rows_part(TarnixTable* table, int64_t start, int64_t count, int64_t first_column,
                           int64_t column_count, int64_t max_cell_bytes) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&] {
        // A negative first column or a count below 1 gives an empty array without reading the
        // source.
        if (first_column < 0 || column_count < 1) return to_c_string("[]");
        return to_c_string(csv_core::rows_json(
            *table->read(), start, count, static_cast<uint64_t>(first_column),
            static_cast<uint64_t>(column_count), cell_cut(max_cell_bytes), table->encoding));
    });
}

char* tarnix_csv_detected_encoding(TarnixTable* table) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&] {
        return to_c_string(csv_core::encoding_name(table->read()->detected_encoding()));
    });
}

// Returns 0 on success and -1 for an unknown name, a refused encoding or an exception.
int32_t tarnix_csv_set_encoding(TarnixTable* table, const char* name) {
    if (table == nullptr || name == nullptr) return -1;
    return guarded<int32_t>(-1, [&]() -> int32_t {
        const auto encoding = csv_core::encoding_from_name(name);
        if (!encoding) return -1;
        // Only CSV cells are bytes of the file; Parquet and the UTF-8 copy of a UTF-16 file
        // hand out UTF-8 already.
        if (*encoding != csv_core::TextEncoding::Utf8) {
            const auto source = table->read();
            const csv_core::TextEncoding found = source->detected_encoding();
            const bool utf16 = found == csv_core::TextEncoding::Utf16Le ||
                               found == csv_core::TextEncoding::Utf16Be;
            if (!source->capabilities().csv || utf16) return -1;
        }
        // Stored on the table, the encoding applies to the JSON produced by later calls.
        table->encoding = *encoding;
        return 0;
    });
}

int32_t tarnix_csv_set_locale(TarnixTable* table, const char* name) {
    if (table == nullptr || name == nullptr) return -1;
    return guarded<int32_t>(-1, [&]() -> int32_t {
        const std::optional<csv_core::CellReading> reading = csv_core::cell_reading_named(name);
        if (!reading) return -1;
        // Takes write access to the source, which itself decides through set_cell_reading whether
        // to accept the reading.
        return table->write()->set_cell_reading(*reading) ? 0 : -1;
    });
}

char* tarnix_csv_detected_locale(TarnixTable* table) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&] {
        return to_c_string(csv_core::cell_reading_name(table->read()->detected_reading()));
    });
}

int32_t tarnix_csv_delimiter(TarnixTable* table) {
    if (table == nullptr) return -1;
    return guarded<int32_t>(-1, [&]() -> int32_t {
        const std::optional<uint8_t> delimiter = table->read()->field_delimiter();
        // The delimiter comes back as its byte value, 0 to 255, or -1 when the source reports
        // none.
        return delimiter ? *delimiter : -1;
    });
}

char* tarnix_csv_source_error(TarnixTable* table) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&]() -> char* {
        const std::optional<std::string> reason = table->read()->source_error();
        // A null result means no error, but also a null table or a failed copy.
        return reason ? to_c_string(*reason) : nullptr;
    });
}

char* tarnix_csv_path(TarnixTable* table) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&] {
        std::string path;
        // The path goes through append_lossy_utf8 before being copied for the caller.
        csv_core::append_lossy_utf8(table->current_path(), path);
        return to_c_string(path);
    });
}

}  // extern "C"
