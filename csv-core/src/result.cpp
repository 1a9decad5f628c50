#include "csv_core/result.hpp"

#include <cstring>

namespace csv_core {

IoError IoError::from_errno(int code, const std::string& context) {
    std::string text = std::strerror(code);
    return {code, context.empty() ? text : context + ": " + text};
}

}  // namespace csv_core
