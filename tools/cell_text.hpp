#pragma once
// One-line terminal rendering of cell text for the inspector: line breaks as ⏎, control characters
// as U+FFFD, cut on a character boundary to a number of terminal columns. Texts are well-formed
// UTF-8, as every text the engine's C interface returns is.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnix_tools {

// Terminal columns taken by `text` (already rendered by display_cell): wide East Asian characters
// and emoji count 2, combining marks 0, everything else 1.
size_t display_width(std::string_view text);

// `cell` on one line, at most `max_columns` wide (at least 1); a cut text ends with "…". A CR LF
// pair counts as one line break. Combining marks stay with the character they follow.
std::string display_cell(std::string_view cell, size_t max_columns);

// `text` followed by spaces up to `columns` terminal columns.
std::string pad_right(std::string_view text, size_t columns);
// Spaces up to `columns` terminal columns, then `text`.
std::string pad_left(std::string_view text, size_t columns);

}  // namespace tarnix_tools
