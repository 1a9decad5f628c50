#include "table.hpp"

#include <algorithm>
#include <bit>
#include <optional>

namespace tarnix_tables {
namespace {

const void* identity_of(const Shown& shown) {
    if (shown.kind == ShownKind::Filtered) return shown.mask.get();
    if (shown.kind == ShownKind::Ordered) return shown.order.get();
    return nullptr;
}

// Display positions of the matches in a filtered view: each match's rank in the mask.
std::vector<int64_t> mask_positions(const FindJob& job, const csv_core::RowMask& mask,
                                    uint64_t& count) {
    std::vector<int64_t> positions;
    const std::vector<uint64_t> matches = job.matches();
    count = matches.size();
    for (const uint64_t row : matches) {
        if (mask.get(row)) positions.push_back(static_cast<int64_t>(mask.rank(row)));
    }
    return positions;
}

// Display positions of the matches in an ordered view: mark the matches, then walk the order.
std::vector<int64_t> order_positions(const FindJob& job, const std::vector<uint64_t>& order,
                                     uint64_t rows, uint64_t& count) {
    std::vector<uint64_t> marks((rows + 63) / 64, 0);
    count = job.mark(marks);
    std::vector<int64_t> positions;
    for (size_t i = 0; i < order.size(); ++i) {
        const uint64_t row = order[i];
        if ((row >> 6) < marks.size() && ((marks[row >> 6] >> (row & 63)) & 1) != 0) {
            positions.push_back(static_cast<int64_t>(i));
        }
    }
    return positions;
}

// Display positions of the matches in an ordered view with places: each match looked up on its
// own, cheaper than walking the order when the matches are few. Marking the positions in a bitset
// of the view's length and reading it back puts them in order in one pass over length / 64 words.
std::vector<int64_t> looked_up_positions(const FindJob& job, const Shown& view, uint64_t& count) {
    const std::vector<uint64_t> matches = job.matches();
    count = matches.size();
    std::vector<uint64_t> marks((view.length() + 63) / 64, 0);
    size_t shown = 0;
    for (const uint64_t row : matches) {
        if (const std::optional<uint64_t> p = view.position_of(row)) {
            marks[*p >> 6] |= uint64_t{1} << (*p & 63);
            ++shown;
        }
    }
    std::vector<int64_t> positions;
    positions.reserve(shown);
    for (size_t w = 0; w < marks.size(); ++w) {
        for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
            positions.push_back(static_cast<int64_t>(w * 64 + std::countr_zero(bits)));
        }
    }
    return positions;
}

// At most this many matches per row shown are looked up one by one rather than found by a walk
// of the order.
constexpr uint64_t kLookupShare = 4;

Mask mask_of(const FilterJob& job) {
    const std::shared_ptr<const csv_core::filter::FilterResult> result = job.result();
    if (!result) return nullptr;
    return Mask(result, &result->mask);  // shares the result's lifetime and identity
}

}  // namespace

Table::Table(std::unique_ptr<csv_core::TableSource> s, std::string p)
    : source(std::make_shared<csv_core::LockedSource>(std::move(s))), path_(std::move(p)) {}

std::string Table::current_path() {
    std::lock_guard lock(path_mutex_);
    return path_;
}

void Table::set_path(std::string new_path) {
    std::lock_guard lock(path_mutex_);
    path_ = std::move(new_path);
}

void Table::cancel_jobs() {
    find.cancel_all();
    sort.cancel_all();
    filter.cancel_all();
    stats.cancel_all();
    exports.cancel_all();
}

int32_t Table::poll_sort() {
    return sort.poll_and_adopt([&](const SortJob& job) {
        const Order order = job.order();
        const Mask filter_mask = shown_mask();
        return !narrows(filter_mask, order, job.mask()) || composed.prepare(order, filter_mask);
    });
}

int32_t Table::poll_filter() {
    return filter.poll_and_adopt([&](const FilterJob& job) {
        const Mask filter_mask = mask_of(job);
        const std::shared_ptr<SortJob> applied = sort.applied();
        if (!applied) return true;
        const Order order = applied->order();
        return !narrows(filter_mask, order, applied->mask()) ||
               composed.prepare(order, filter_mask);
    });
}

Mask Table::shown_mask() const {
    const std::shared_ptr<FilterJob> applied = filter.applied();
    return applied ? mask_of(*applied) : nullptr;
}

Shown Table::shown() {
    const Mask filter_mask = shown_mask();
    Order order;
    Places places;
    Mask sort_mask;
    if (const std::shared_ptr<SortJob> applied = sort.applied()) {
        order = applied->order();
        places = applied->places();
        sort_mask = applied->mask();
    }
    const uint64_t rows = read()->row_count().count;
    return compose(filter_mask, order, places, sort_mask, rows, composed);
}

std::shared_ptr<const FindView> Table::current_find_view() {
    const Shown view = shown();
    if (view.kind == ShownKind::FileOrder) return nullptr;
    const std::shared_ptr<FindJob> job = find.running();
    if (!job) return nullptr;
    std::lock_guard lock(find_view_mutex_);
    const bool reusable = find_view_ && find_view_->kind == view.kind &&
                          find_view_->identity == identity_of(view) && find_view_->job == job &&
                          find_view_->count == job->count();
    if (reusable) return find_view_;
    auto built = std::make_shared<FindView>();
    built->kind = view.kind;
    built->identity = identity_of(view);
    built->job = job;
    if (view.kind == ShownKind::Filtered) {
        built->positions = mask_positions(*job, *view.mask, built->count);
    } else if (view.places && job->count() <= view.length() / kLookupShare) {
        built->positions = looked_up_positions(*job, view, built->count);
    } else {
        const uint64_t rows = read()->row_count().count;
        built->positions = order_positions(*job, *view.order, rows, built->count);
    }
    find_view_ = built;
    return built;
}

void Table::forget_find_view() {
    std::lock_guard lock(find_view_mutex_);
    find_view_.reset();
}

}  // namespace tarnix_tables
