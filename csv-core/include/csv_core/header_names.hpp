#pragma once
// The column names of a header row, held compactly: all names in one text with one end offset
// each, so a very wide header costs four bytes per column beyond its names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv_core/result.hpp"

namespace csv_core {

// Widest header a file may have; a wider one is refused at open rather than exhausting memory in
// every view of the columns that follows.
inline constexpr uint64_t kMaxColumns = 2000000;
// Most bytes of names a header may hold.
inline constexpr uint64_t kMaxHeaderBytes = 64ull << 20;

class HeaderNames {
  public:
    // Decodes the row starting at `start` (reading nothing at or past `end`). With `bounded`,
    // a row of more than kMaxColumns fields or kMaxHeaderBytes bytes of names is refused with a
    // French message for people, without decoding the rest of it.
    static Result<HeaderNames> read(const uint8_t* data, uint64_t end, uint64_t start,
                                    uint8_t delimiter, bool bounded);

    uint64_t size() const { return ends_.size(); }
    // Name `index`, or empty past the last one.
    std::string_view name(uint64_t index) const;

  private:
    std::string text_;
    std::vector<uint32_t> ends_;
};

}  // namespace csv_core
