#pragma once
// FilterJob: which rows of a table satisfy a list of predicates, each on one column, all of which
// must hold. Cells and predicate values are compared folded (see fold.hpp), so matching ignores
// case and accents. Predicates run one after another, each reading only the rows the earlier
// ones kept; the result is a RowMask with its rank table built.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "csv_core/find.hpp"
#include "csv_core/job.hpp"
#include "csv_core/mask.hpp"
#include "csv_core/source.hpp"

namespace csv_core::filter {

// The longest predicate list a filter accepts.
inline constexpr size_t kMaxPredicates = 8;

enum class PredicateKind : uint8_t { OneOf, Empty, NotEmpty, Contains };

// One condition on one column, as the caller states it (texts unfolded).
struct Predicate {
    PredicateKind kind = PredicateKind::NotEmpty;
    size_t column = 0;
    // OneOf: the accepted values. Contains: exactly one text, the searched one. Else unused.
    std::vector<std::string> values;

    // The folded cell equals the folded form of one of `values`; an empty cell matches only when
    // one of them folds to nothing.
    static Predicate one_of(size_t column, std::vector<std::string> values);
    // The cell has no bytes (a cell of spaces is not empty).
    static Predicate empty(size_t column);
    // The cell has at least one byte.
    static Predicate not_empty(size_t column);
    // The folded `text` occurs in the folded cell; a text that folds to nothing keeps the
    // non-empty cells.
    static Predicate contains(size_t column, std::string text);
};

// A predicate compiled for matching: the folded values, or the needle.
class Matcher {
  public:
    enum class Kind : uint8_t { OneOf, Empty, NotEmpty, Contains };

    static Matcher compile(const Predicate& predicate);

    // The cell satisfies the predicate. `scratch` receives the folded cell; reuse it across calls
    // (one per thread) so that matching allocates nothing once it is large enough.
    bool matches(std::string_view cell, std::string& scratch) const;

    Kind kind() const { return kind_; }
    // OneOf: the distinct non-empty folded values, ascending bytewise.
    const std::vector<std::string>& values() const { return values_; }
    // OneOf: one of the values folded to nothing, so empty cells match.
    bool includes_empty() const { return includes_empty_; }
    // Contains: the folded needle (never empty).
    const find::Needle& needle() const { return *needle_; }

  private:
    Matcher() = default;
    bool one_of(std::string_view cell, std::string& scratch) const;
    bool holds_needle(std::string_view cell, std::string& scratch) const;

    Kind kind_ = Kind::NotEmpty;
    std::vector<std::string> values_;
    bool includes_empty_ = false;
    std::optional<find::Needle> needle_;
};

// What a finished filter found: the matching rows (rank table built), how many they are, and the
// row count of the table it ran over.
struct FilterResult {
    RowMask mask;
    uint64_t count = 0;
    uint64_t rows = 0;
};

// Why start_with refused a predicate list; the numbers are the error values callers report.
enum class StartError : uint8_t { NoPredicates = 0, TooManyPredicates = 1 };

class FilterJob;

// A started job, or the reason none was started.
class [[nodiscard]] Started {
  public:
    Started(std::shared_ptr<FilterJob> job) : v_(std::move(job)) {}
    Started(StartError error) : v_(error) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const std::shared_ptr<FilterJob>& job() const { return std::get<0>(v_); }
    StartError error() const { return std::get<1>(v_); }

  private:
    std::variant<std::shared_ptr<FilterJob>, StartError> v_;
};

// A running or finished filter. Shared: the job thread keeps it alive until it ends.
class FilterJob {
    struct Passkey {};

  public:
    // start_with(source, predicates, kSliceRows, 0).
    static Started start(SharedSource source, std::vector<Predicate> predicates);
    // Starts the thread "table-filter" over the predicates in the given order (the job takes
    // them). Refuses an empty list and one of more than kMaxPredicates before any thread exists.
    // A job whose thread cannot be started is Cancelled at once. Column indexes are not checked:
    // a column past the last one reads as empty cells.
    static Started start_with(SharedSource source, std::vector<Predicate> predicates,
                              uint64_t slice_rows, size_t workers);

    FilterJob(Passkey, std::vector<Predicate> predicates);
    FilterJob(const FilterJob&) = delete;
    FilterJob& operator=(const FilterJob&) = delete;

    void cancel() { state_.cancel(); }
    JobStatus status() const { return state_.status(); }
    // Polls until Done or Cancelled.
    JobStatus wait() const { return state_.wait(); }
    // Rises by 1/n per predicate of n.
    double progress() const { return state_.progress(); }
    // The result once Done; null before, and forever when Cancelled.
    std::shared_ptr<const FilterResult> result() const { return result_.get(); }

  private:
    void run(const LockedSource& source, SweepConfig sweep);
    std::optional<RowMask> compute(const LockedSource& source, SweepConfig sweep);

    JobState state_;
    SetOnce<FilterResult> result_;
    std::vector<Predicate> predicates_;  // consumed when the thread compiles them
};

}  // namespace csv_core::filter
