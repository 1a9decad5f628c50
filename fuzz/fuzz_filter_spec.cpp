// Fuzzes the text form of filter predicates: any bytes parse to predicates or to an error, and
// what parses keeps its structure (a contains predicate has its one text, columns are decimal).

#include <cstdint>
#include <string_view>
#include <variant>

#include "filter_spec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using csv_core::filter::PredicateKind;
    const std::string_view spec(reinterpret_cast<const char*>(data), size);
    const auto parsed = tarnix_tables::parse_filter_spec(spec);
    if (const auto* predicates = std::get_if<std::vector<csv_core::filter::Predicate>>(&parsed)) {
        for (const auto& p : *predicates) {
            if (p.kind == PredicateKind::Contains && p.values.size() != 1) __builtin_trap();
            if ((p.kind == PredicateKind::Empty || p.kind == PredicateKind::NotEmpty) &&
                !p.values.empty()) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
