#include "tarnix_parquet/group_columns.hpp"

#include <algorithm>

namespace tarnix_parquet {

// Batches are in row order: the last one starting at or before `row`.
size_t GroupColumns::Field::batch_of(uint64_t row) const {
    const auto it = std::upper_bound(starts.begin(), starts.end(), row);
    return static_cast<size_t>(it - starts.begin()) - 1;
}

GroupColumns::GroupColumns(size_t groups_kept, Decode decode)
    : groups_kept_(std::max<size_t>(groups_kept, 1)),
      decode_(std::move(decode)),
      unreadable_(std::make_shared<const Field>()) {}

// The group's entry, made when first asked for; asking marks it recently used, and the least
// recently used others go beyond groups_kept_.
std::shared_ptr<GroupColumns::Group> GroupColumns::group_locked(int group) {
    auto& entry = groups_[group];
    if (!entry) entry = std::make_shared<Group>();
    entry->used = ++clock_;
    // Slices still reading a dropped group hold it until they are done with it.
    while (groups_.size() > groups_kept_) {
        auto oldest = groups_.end();
        for (auto it = groups_.begin(); it != groups_.end(); ++it)
            if (it->first != group &&
                (oldest == groups_.end() || it->second->used < oldest->second->used))
                oldest = it;
        groups_.erase(oldest);
    }
    return entry;
}

std::vector<GroupColumns::FieldPtr> GroupColumns::get(int group, std::span<const int> fields) {
    std::unique_lock lock(mutex_);
    const std::shared_ptr<Group> g = group_locked(group);
    while (true) {
        // Take a field nobody has started, decode it with the lock released, and look again.
        bool took = false;
        for (const int f : fields) {
            Slot& slot = g->slots[f];
            if (slot.started) continue;
            slot.started = true;
            lock.unlock();
            // Whatever happens, the slot gets a field: others may be waiting for it.
            FieldPtr decoded;
            try {
                decoded = decode_(group, f);
            } catch (...) {
                decoded = nullptr;
            }
            if (!decoded) decoded = unreadable_;
            lock.lock();
            g->slots[f].field = std::move(decoded);
            decoded_.notify_all();
            took = true;
            break;
        }
        if (took) continue;
        const bool all_done = std::all_of(fields.begin(), fields.end(),
                                          [&](int f) { return g->slots[f].field != nullptr; });
        if (all_done) break;
        decoded_.wait(lock);
    }
    std::vector<FieldPtr> out;
    out.reserve(fields.size());
    for (const int f : fields) out.push_back(g->slots[f].field);
    return out;
}

// Readers still holding fields keep them alive (shared pointers); only the kept groups go.
void GroupColumns::clear() {
    std::lock_guard lock(mutex_);
    groups_.clear();
}

}  // namespace tarnix_parquet
