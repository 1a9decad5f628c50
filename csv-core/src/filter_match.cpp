// Filter predicates and their compiled matchers.

#include <algorithm>

#include "csv_core/filter.hpp"
#include "csv_core/fold.hpp"

namespace csv_core::filter {
namespace {

// Folds `cell` into `scratch` and returns the folded bytes. The scratch only ever grows, so once it
// has room for the longest cell seen, folding allocates nothing (and fills nothing).
std::string_view fold_cell(std::string_view cell, std::string& scratch) {
    const size_t room = fold::folded_capacity(cell.size());
    if (scratch.size() < room) scratch.resize(std::max(room, 2 * scratch.size()));
    const size_t len = fold::fold_to(reinterpret_cast<const uint8_t*>(cell.data()), cell.size(),
                                     reinterpret_cast<uint8_t*>(scratch.data()));
    return {scratch.data(), len};
}

}  // namespace

Predicate Predicate::one_of(size_t column, std::vector<std::string> values) {
    return {PredicateKind::OneOf, column, std::move(values)};
}

Predicate Predicate::empty(size_t column) {
    return {PredicateKind::Empty, column, {}};
}

Predicate Predicate::not_empty(size_t column) {
    return {PredicateKind::NotEmpty, column, {}};
}

Predicate Predicate::contains(size_t column, std::string text) {
    std::vector<std::string> values;
    values.push_back(std::move(text));
    return {PredicateKind::Contains, column, std::move(values)};
}

Matcher Matcher::compile(const Predicate& predicate) {
    Matcher m;
    switch (predicate.kind) {
        case PredicateKind::OneOf: {
            m.kind_ = Kind::OneOf;
            m.values_.reserve(predicate.values.size());
            for (const std::string& value : predicate.values)
                m.values_.push_back(fold::fold(value));
            std::sort(m.values_.begin(), m.values_.end());
            m.values_.erase(std::unique(m.values_.begin(), m.values_.end()), m.values_.end());
            // Sorted bytewise, the empty value can only come first.
            if (!m.values_.empty() && m.values_.front().empty()) {
                m.values_.erase(m.values_.begin());
                m.includes_empty_ = true;
            }
            break;
        }
        case PredicateKind::Empty:
            m.kind_ = Kind::Empty;
            break;
        case PredicateKind::NotEmpty:
            m.kind_ = Kind::NotEmpty;
            break;
        case PredicateKind::Contains: {
            // A text that folds to nothing occurs in every cell; an empty cell holds no bytes to
            // search, so what remains is "not empty".
            const std::string_view text =
                predicate.values.empty() ? std::string_view() : predicate.values.front();
            m.needle_ = find::Needle::make(text);
            m.kind_ = m.needle_ ? Kind::Contains : Kind::NotEmpty;
            break;
        }
    }
    return m;
}

bool Matcher::matches(std::string_view cell, std::string& scratch) const {
    switch (kind_) {
        case Kind::OneOf:
            return one_of(cell, scratch);
        case Kind::Empty:
            return cell.empty();
        case Kind::NotEmpty:
            return !cell.empty();
        case Kind::Contains:
            return holds_needle(cell, scratch);
    }
    return false;
}

bool Matcher::one_of(std::string_view cell, std::string& scratch) const {
    if (cell.empty()) return includes_empty_;
    // A non-empty cell that folds to nothing is looked up like any other, and so never matches:
    // the list holds only non-empty values.
    const std::string_view folded = fold_cell(cell, scratch);
    const auto it =
        std::lower_bound(values_.begin(), values_.end(), folded,
                         [](const std::string& v, std::string_view f) { return v < f; });
    return it != values_.end() && *it == folded;
}

bool Matcher::holds_needle(std::string_view cell, std::string& scratch) const {
    const std::string& needle = needle_->text();
    if (fold::max_folded_length(cell.size()) < needle.size()) return false;
    return fold::contains(fold_cell(cell, scratch), needle);
}

}  // namespace csv_core::filter
