#pragma once
// Whole row groups of a few fields decoded to typed arrays, for the jobs that read every row
// (find, filter, statistics, the passes of a sort). Their slices run on several threads and each
// covers a small part of a group; sharing one decoding of the group per field means every page is
// decompressed and decoded once per pass, however large the group and however its pages are cut.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "tarnix_parquet/reader/array.hpp"

namespace tarnix_parquet {

class GroupColumns {
  public:
    // One field over a whole row group, in record batches of one column each.
    struct Field {
        std::vector<reader::RecordBatch> batches;
        // Row (within the group) where each batch starts, then where the last one ends. Rows past
        // the end (a field that could not be read, or only in part) have empty cells.
        std::vector<uint64_t> starts{0};

        uint64_t end() const { return starts.back(); }
        // The batch holding `row`, which must be below end().
        size_t batch_of(uint64_t row) const;
    };
    using FieldPtr = std::shared_ptr<const Field>;
    // Decodes field `field` of row group `group`; null (or an exception) reads as empty cells.
    using Decode = std::function<FieldPtr(int group, int field)>;

    // Keeps the decoded fields of the `groups_kept` most recently asked for groups.
    GroupColumns(size_t groups_kept, Decode decode);

    // The listed fields of `group`, in the order listed. A field nobody has decoded yet is decoded
    // on the calling thread; threads asking for the same group at once each take a different
    // field, then wait for the others.
    std::vector<FieldPtr> get(int group, std::span<const int> fields);
    // Lets go of every group kept (those being read stay alive with their readers).
    void clear();

  private:
    friend struct ParquetTestAccess;  // tests measure the groups kept
    struct Slot {
        bool started = false;
        FieldPtr field;
    };
    struct Group {
        std::map<int, Slot> slots;
        uint64_t used = 0;
    };
    std::shared_ptr<Group> group_locked(int group);

    size_t groups_kept_;
    Decode decode_;
    FieldPtr unreadable_;  // no rows: every cell empty
    mutable std::mutex mutex_;
    std::condition_variable decoded_;
    std::map<int, std::shared_ptr<Group>> groups_;
    uint64_t clock_ = 0;
};

}  // namespace tarnix_parquet
