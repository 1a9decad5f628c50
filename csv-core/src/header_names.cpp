#include "csv_core/header_names.hpp"

#include <limits>

#include "csv_core/parse.hpp"

namespace csv_core {
namespace {

IoError too_wide() {
    return IoError{
        .message = "en-tête trop large : plus de " + std::to_string(kMaxColumns) + " colonnes",
        .kind = ErrorKind::Unsupported};
}

IoError too_long() {
    return IoError{.message = "en-tête trop long : plus de " +
                              std::to_string(kMaxHeaderBytes >> 20) + " Mo de noms de colonnes",
                   .kind = ErrorKind::Unsupported};
}

}  // namespace

Result<HeaderNames> HeaderNames::read(const uint8_t* data, uint64_t end, uint64_t start,
                                      uint8_t delimiter, bool bounded) {
    HeaderNames names;
    // Offsets are 32 bits wide; without a bound the text still has to fit them.
    const uint64_t max_bytes = bounded ? kMaxHeaderBytes : std::numeric_limits<uint32_t>::max();
    const uint64_t max_fields = bounded ? kMaxColumns : std::numeric_limits<uint32_t>::max();
    bool refused_width = false;
    bool refused_length = false;
    for_each_field(data, end, start, delimiter, [&](std::string_view field) {
        if (names.ends_.size() >= max_fields) {
            refused_width = true;
            return false;
        }
        if (names.text_.size() + field.size() > max_bytes) {
            refused_length = true;
            return false;
        }
        names.text_.append(field);
        names.ends_.push_back(static_cast<uint32_t>(names.text_.size()));
        return true;
    });
    if (refused_width) return too_wide();
    if (refused_length) return too_long();
    names.text_.shrink_to_fit();
    names.ends_.shrink_to_fit();
    return names;
}

std::string_view HeaderNames::name(uint64_t index) const {
    if (index >= ends_.size()) return {};
    const uint32_t from = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(from, ends_[index] - from);
}

}  // namespace csv_core
