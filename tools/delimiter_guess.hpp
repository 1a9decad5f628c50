#pragma once
// The delimiter the engine chooses for a CSV file, worked out again by the inspector from the
// file's first bytes, since the C interface does not report it. The rule is the engine's: after an
// optional UTF-8 byte-order mark, the first 256 KiB or 64 lines are read; outside double quotes,
// the candidate found on the most lines wins, then the one found most often, then the earlier of
// ',', ';' and TAB.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnix_tools {

// Bytes of the sample the rule reads, after the byte-order mark.
inline constexpr size_t kDelimiterSampleBytes = 262144;

// The delimiter of a file whose first bytes are `head` (byte-order mark included, if any).
uint8_t guess_delimiter(std::string_view head);

struct DelimiterRead {
    uint8_t delimiter = ',';
    int error = 0;  // errno of a failed open or read; the delimiter is meaningless then
};

// Reads the first bytes of the regular file at `path` and guesses its delimiter. A directory
// fails with EISDIR and any other file that is not regular with ENODEV.
DelimiterRead read_delimiter(const std::string& path);

}  // namespace tarnix_tools
