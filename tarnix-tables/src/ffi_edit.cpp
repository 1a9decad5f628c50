// Cell edits and saving, under the source's write lock.

#include <cstring>
#include <optional>
#include <string>

#include "csv_core/text_encoding.hpp"
#include "csv_core/utf8.hpp"
#include "ffi_support.hpp"

namespace tarnix_tables {
namespace {

// The C interface's code for the outcome of a save.
int32_t save_code(const csv_core::Status& status) {
    // Indexing, invalid input and changed-on-disk each map to their own code. Io, Unsupported,
    // OutOfMemory and any other kind leave the switch and end as TARNIX_SAVE_IO_ERROR.
    if (status.ok()) return TARNIX_SAVE_OK;
    switch (status.error().kind) {
        case csv_core::ErrorKind::IndexIncomplete:
            return TARNIX_SAVE_INDEXING;
        case csv_core::ErrorKind::InvalidInput:
            return TARNIX_SAVE_INVALID;
        case csv_core::ErrorKind::ChangedOnDisk:
            return TARNIX_SAVE_CHANGED_ON_DISK;
        case csv_core::ErrorKind::Io:
        case csv_core::ErrorKind::Unsupported:
        case csv_core::ErrorKind::OutOfMemory:
            break;
    }
    return TARNIX_SAVE_IO_ERROR;
}

}  // namespace
}  // namespace tarnix_tables

using namespace tarnix_tables;

extern "C" {

int32_t tarnix_csv_set_cell(TarnixTable* table, int64_t row, int64_t column, const char* value) {
    if (table == nullptr || value == nullptr) return TARNIX_EDIT_REFUSED;
    // TARNIX_EDIT_REFUSED is the fallback handed to guarded, as well as the code for null
    // arguments.
    return guarded<int32_t>(TARNIX_EDIT_REFUSED, [&]() -> int32_t {
        const std::string_view text(value, std::strlen(value));
        // The text is checked before the indices, so invalid UTF-8 is refused even when the row is
        // negative.
        if (!csv_core::utf8::valid(text)) return TARNIX_EDIT_REFUSED;
        if (row < 0 || column < 0) return TARNIX_EDIT_OUT_OF_RANGE;
        std::optional<std::string> encoded;
        // A Windows-1252 source stores the cell in that encoding. The conversion runs before the
        // write lock is taken and fails when a character has no Windows-1252 form. Other encodings
        // pass the UTF-8 text unchanged.
        if (table->encoding == csv_core::TextEncoding::Windows1252) {
            encoded = csv_core::utf8_to_windows1252(text);
            if (!encoded) return TARNIX_EDIT_UNREPRESENTABLE;
        }
        auto source = table->write();
        csv_core::TableEdit* editor = source->editor();
        // A source with no editor cannot be edited, so the call is refused rather than reported
        // out of range.
        if (editor == nullptr) return TARNIX_EDIT_REFUSED;
        // A false from set_cell is reported as out of range.
        return editor->set_cell(row, column, encoded ? *encoded : text) ? TARNIX_EDIT_OK
                                                                        : TARNIX_EDIT_OUT_OF_RANGE;
    });
}

int32_t tarnix_csv_discard_edits(TarnixTable* table) {
    if (table == nullptr) return TARNIX_EDIT_REFUSED;
    return guarded<int32_t>(TARNIX_EDIT_REFUSED, [&]() -> int32_t {
        auto source = table->write();
        csv_core::TableEdit* editor = source->editor();
        if (editor == nullptr) return TARNIX_EDIT_REFUSED;
        editor->discard_edits();
        return TARNIX_EDIT_OK;
    });
}

int32_t tarnix_csv_is_dirty(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto source = table->write();
        csv_core::TableEdit* editor = source->editor();
        // With no editor there is nothing to be dirty, so the result is 0.
        return editor != nullptr && editor->is_dirty() ? 1 : 0;
    });
}

int32_t tarnix_csv_save(TarnixTable* table) {
    if (table == nullptr) return TARNIX_SAVE_INVALID;
    return guarded<int32_t>(TARNIX_SAVE_IO_ERROR, [&]() -> int32_t {
        auto source = table->write();
        csv_core::TableEdit* editor = source->editor();
        // A null table or a missing editor gives TARNIX_SAVE_INVALID; the fallback handed to
        // guarded is TARNIX_SAVE_IO_ERROR.
        if (editor == nullptr) return TARNIX_SAVE_INVALID;
        return save_code(editor->save());
    });
}

int32_t tarnix_csv_save_as(TarnixTable* table, const char* path) {
    if (table == nullptr || path == nullptr) return TARNIX_SAVE_INVALID;
    return guarded<int32_t>(TARNIX_SAVE_IO_ERROR, [&]() -> int32_t {
        // The path is checked as UTF-8 before the source's write lock is taken.
        if (!csv_core::utf8::valid(path)) return TARNIX_SAVE_INVALID;
        int32_t code = TARNIX_SAVE_INVALID;
        {
            auto source = table->write();
            csv_core::TableEdit* editor = source->editor();
            if (editor == nullptr) return TARNIX_SAVE_INVALID;
            code = save_code(editor->save_as(path));
        }
        // The table takes the new path only when the save succeeded; on any other code it keeps
        // its old path.
        if (code == TARNIX_SAVE_OK) table->set_path(path);
        return code;
    });
}

}  // extern "C"
