#pragma once
// The text form of filter predicates: records separated by U+001E, fields by U+001F:
//   column U+001F in U+001F value…  |  column U+001F empty  |  column U+001F notempty
//   column U+001F contains U+001F text
// The column is a decimal index with Unicode white space allowed around it.

#include <string_view>
#include <variant>
#include <vector>

#include "csv_core/filter.hpp"

namespace tarnix_tables {

enum class SpecError { Malformed };

// The predicates of `spec` in order (possibly none), or Malformed.
std::variant<std::vector<csv_core::filter::Predicate>, SpecError> parse_filter_spec(
    std::string_view spec);

}  // namespace tarnix_tables
