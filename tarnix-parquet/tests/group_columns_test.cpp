// Whole decoded groups shared by the slices of a job: one decoding per group and field however
// many threads ask at once, and only the most recently used groups kept.

#include "tarnix_parquet/group_columns.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace tarnix_parquet {
namespace {

// Counts decodings per (group, field); each decoded field reports `group * 100 + field` rows.
struct CountingDecode {
    std::mutex mutex;
    std::map<std::pair<int, int>, int> calls;

    GroupColumns::Decode decode() {
        return [this](int group, int field) -> GroupColumns::FieldPtr {
            {
                std::lock_guard lock(mutex);
                ++calls[{group, field}];
            }
            if (field < 0) throw std::runtime_error("unreadable");
            auto f = std::make_shared<GroupColumns::Field>();
            f->starts.push_back(static_cast<uint64_t>(group * 100 + field));
            return f;
        };
    }
};

TEST(GroupColumnsTest, ThreadsAskingAtOnceShareOneDecodingPerField) {
    CountingDecode counter;
    GroupColumns groups(2, counter.decode());
    const std::vector<int> fields = {0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<std::vector<GroupColumns::FieldPtr>> got(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] { got[t] = groups.get(3, fields); });
    for (auto& t : threads) t.join();
    for (const int f : fields) EXPECT_EQ((counter.calls[{3, f}]), 1) << f;
    for (const auto& one : got) {
        ASSERT_EQ(one.size(), fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(one[i], got[0][i]);
            EXPECT_EQ(one[i]->end(), 300u + static_cast<uint64_t>(fields[i]));
        }
    }
}

TEST(GroupColumnsTest, KeepsTheMostRecentGroupsAndSurvivesAFailedDecoding) {
    CountingDecode counter;
    GroupColumns groups(2, counter.decode());
    const std::vector<int> one = {0};
    groups.get(0, one);
    groups.get(1, one);
    groups.get(0, one);  // 0 is now more recent than 1
    groups.get(2, one);  // drops 1
    groups.get(0, one);
    groups.get(1, one);
    EXPECT_EQ((counter.calls[{0, 0}]), 1);
    EXPECT_EQ((counter.calls[{1, 0}]), 2);
    EXPECT_EQ((counter.calls[{2, 0}]), 1);

    // A decoding that throws still gives the waiting threads a field: one without rows.
    const std::vector<int> bad = {-1};
    const auto fields = groups.get(5, bad);
    ASSERT_EQ(fields.size(), 1u);
    ASSERT_TRUE(fields[0]);
    EXPECT_EQ(fields[0]->end(), 0u);
}

}  // namespace
}  // namespace tarnix_parquet
