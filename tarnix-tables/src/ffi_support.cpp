/*
 * Copies text into a malloc'd, NUL-terminated buffer, matching the std::free in
 * tarnix_csv_str_free; returns null when allocation fails or when an embedded NUL would cut the
 * text short.
 */
#include "ffi_support.hpp"

#include <cstdlib>
#include <cstring>

namespace tarnix_tables {

char* to_c_string(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return nullptr;
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

}  // namespace tarnix_tables
