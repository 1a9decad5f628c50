// Cell edits and saving, under the source's write lock.

#include <cerrno>
#include <cstring>

#include "csv_core/utf8.hpp"
#include "ffi_support.hpp"

namespace tarnix_tables {
namespace {

// Save results as codes: 0 saved; -3 would block (index incomplete); -1 invalid input; -2 other.
int32_t save_code(const csv_core::Status& status) {
    if (status.ok()) return 0;
    const int code = status.error().code;
    if (code == EAGAIN || code == EWOULDBLOCK) return -3;
    if (code == EINVAL) return -1;
    return -2;
}

}  // namespace
}  // namespace tarnix_tables

using namespace tarnix_tables;

extern "C" {

int32_t tarnix_csv_set_cell(TarnixTable* table, int64_t row, int64_t column, const char* value) {
    if (table == nullptr || value == nullptr) return -1;
    return guarded<int32_t>(-1, [&]() -> int32_t {
        const std::string_view text(value, std::strlen(value));
        if (!csv_core::utf8::valid(text)) return -1;
        if (row < 0 || column < 0) return -2;
        auto source = table->write();
        csv_core::TableEdit* editor = source->editor();
        if (editor == nullptr) return -1;
        return editor->set_cell(row, column, text) ? 0 : -2;
    });
}

int32_t tarnix_csv_discard_edits(TarnixTable* table) {
    if (table == nullptr) return -1;
    return guarded<int32_t>(-1, [&]() -> int32_t {
        auto source = table->write();
        csv_core::TableEdit* editor = source->editor();
        if (editor == nullptr) return -1;
        editor->discard_edits();
        return 0;
    });
}

int32_t tarnix_csv_is_dirty(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto source = table->write();
        csv_core::TableEdit* editor = source->editor();
        return editor != nullptr && editor->is_dirty() ? 1 : 0;
    });
}

int32_t tarnix_csv_save(TarnixTable* table) {
    if (table == nullptr) return -1;
    return guarded<int32_t>(-2, [&]() -> int32_t {
        auto source = table->write();
        csv_core::TableEdit* editor = source->editor();
        if (editor == nullptr) return -1;
        return save_code(editor->save());
    });
}

int32_t tarnix_csv_save_as(TarnixTable* table, const char* path) {
    if (table == nullptr || path == nullptr) return -1;
    return guarded<int32_t>(-2, [&]() -> int32_t {
        if (!csv_core::utf8::valid(path)) return -1;
        int32_t code = -1;
        {
            auto source = table->write();
            csv_core::TableEdit* editor = source->editor();
            if (editor == nullptr) return -1;
            code = save_code(editor->save_as(path));
        }
        if (code == 0) table->set_path(path);
        return code;
    });
}

}  // extern "C"
