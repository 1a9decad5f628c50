/*
 * Tests the job layer: JobState's progress, status and cancellation, the default worker count,
 * sweep, and start_named_thread. sweep splits a row range into slices, runs them on worker threads
 * and merges their partial results in slice order. table_of builds an in-memory one-column table
 * holding the numbers 0 to rows-1 behind a LockedSource. SumSlices is the slice function, so each
 * sweep's merged total can be checked against the closed form rows*(rows-1)/2. Progress is checked
 * against the band bounds passed to sweep, and a completed sweep must leave progress at the upper
 * bound.
 */
#include "csv_core/job.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "csv_core/document.hpp"
#include "test_files.hpp"

namespace csv_core {
namespace {

// The header line "n" is not counted among the rows. For example, table_of(3) holds the rows 0, 1
// and 2, whose column 0 sums to 3.
SharedSource table_of(uint64_t rows) {
    std::string text = "n\n";
    for (uint64_t i = 0; i < rows; ++i) text += std::to_string(i) + "\n";
    return std::make_shared<LockedSource>(
        CsvDocument::from_bytes({text.begin(), text.end()}, true));
}

// Sums column 0 of rows [start, end) and records which threads ran slices.
struct SumSlices {
    // Atomic because several workers may run slices at once. Tests read it to learn how many
    // slices actually ran.
    std::atomic<int> calls{0};
    std::mutex mutex;
    // Guarded by mutex. It lets the single-worker case check that every slice stayed on the
    // calling thread.
    std::set<std::thread::id> threads;

    uint64_t operator()(const TableSource& source, uint64_t start, uint64_t end) {
        ++calls;
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        uint64_t sum = 0;
        source.scan(start, end, size_t{0}, nullptr, [&](const Batch& b) {
            for (size_t i = 0; i < b.row_count(); ++i)
                sum += std::stoull(std::string(b.cell(i, 0)));
            return false;
        });
        return sum;
    }
};

// set_progress clamps to [0, 1], so 1.7 reads back as 1.0 and -0.2 as 0.0. finish(Done) raises
// progress to 1.0, while finish(Cancelled) leaves it where it was (0.3).
TEST(JobState, ProgressClampAndFinish) {
    JobState job;
    EXPECT_EQ(job.status(), JobStatus::Waiting);
    EXPECT_EQ(job.progress(), 0.0);
    job.set_progress(1.7);
    EXPECT_EQ(job.progress(), 1.0);
    job.set_progress(-0.2);
    EXPECT_EQ(job.progress(), 0.0);
    job.set_progress(0.4);
    job.finish(JobStatus::Done);
    EXPECT_EQ(job.progress(), 1.0);
    // wait() on a finished job returns its final status at once.
    EXPECT_EQ(job.wait(), JobStatus::Done);

    JobState cancelled;
    cancelled.set_progress(0.3);
    cancelled.finish(JobStatus::Cancelled);
    EXPECT_EQ(cancelled.progress(), 0.3);
}

// An explicit count is returned unchanged. A count of 0 asks for a default, which the test only
// bounds to between 1 and 8.
TEST(JobState, DefaultWorkers) {
    EXPECT_EQ(default_workers(3), 3u);
    const size_t n = default_workers(0);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 8u);
}

// wait_exact returns the full row count of a progressively opened document (2,000,000, header
// excluded). It leaves the job Running, since it does not finish it.
TEST(JobState, WaitExactFollowsTheIndexAndHonoursCancel) {
    testing::TempDir dir;
    std::string text = "n\n";
    for (int i = 0; i < 2000000; ++i) text += std::to_string(i) + "\n";
    auto doc = CsvDocument::open_progressive(dir.write("t.csv", text), true);
    ASSERT_TRUE(doc.ok());
    LockedSource source(std::move(doc).value());
    JobState job;
    EXPECT_EQ(job.wait_exact(source), 2000000u);
    EXPECT_EQ(job.status(), JobStatus::Running);

    // A source that never completes: cancel ends the wait.
    auto growing = CsvDocument::open_progressive(dir.write("u.csv", text), true);
    ASSERT_TRUE(growing.ok());
    LockedSource slow(std::move(growing).value());
    JobState waiting;
    // Once the job is cancelled, wait_exact returns no value instead of a count and the status
    // reads Cancelled.
    waiting.cancel();
    EXPECT_FALSE(waiting.wait_exact(slow).has_value());
    EXPECT_EQ(waiting.status(), JobStatus::Cancelled);
}

// Every mix of 1, 2, 3 or 8 workers with 7-, 999- or 32768-row slices must merge to 10000*9999/2 =
// 49995000. Each must also end with progress at the band's upper bound, 0.6. With 32768-row slices
// the whole range is a single slice.
TEST(Sweep, SameResultForAnyWorkerCountAndSliceSize) {
    const SharedSource source = table_of(10000);
    const uint64_t expected = 10000ull * 9999 / 2;
    for (size_t workers : {1u, 2u, 3u, 8u}) {
        for (uint64_t slice : {uint64_t{7}, uint64_t{999}, uint64_t{32768}}) {
            JobState job;
            SumSlices slices;
            std::vector<uint64_t> order;
            // The arguments are the job, the source, the row count, rows per slice, workers, an
            // optional RowMask (nullptr here), the slice function, the merge callback, and the
            // progress band [0.2, 0.6].
            const bool done = sweep<uint64_t>(
                job, *source, 10000, slice, workers, nullptr, slices,
                [&](uint64_t part) { order.push_back(part); }, 0.2, 0.6);
            ASSERT_TRUE(done);
            uint64_t total = 0;
            for (uint64_t part : order) total += part;
            EXPECT_EQ(total, expected) << workers << " " << slice;
            EXPECT_DOUBLE_EQ(job.progress(), 0.6);
            // With one worker the slices run on the caller's own thread, not on a separate worker.
            if (workers == 1) {
                EXPECT_EQ(slices.threads.size(), 1u);
                EXPECT_EQ(*slices.threads.begin(), std::this_thread::get_id());
            }
            // Partials arrive in slice order: sums of consecutive rows grow.
            for (size_t i = 1; i + 1 < order.size(); ++i) ASSERT_LT(order[i - 1], order[i]);
        }
    }
}

// A slice size of 0 is treated as 1. So 50 rows make 50 one-row slices, and partial i merged in
// order equals row value i.
TEST(Sweep, SliceRowsBelowOneCountAsOne) {
    const SharedSource source = table_of(50);
    JobState job;
    SumSlices slices;
    std::vector<uint64_t> order;
    ASSERT_TRUE(sweep<uint64_t>(
        job, *source, 50, 0, 2, nullptr, slices, [&](uint64_t part) { order.push_back(part); }, 0,
        1));
    ASSERT_EQ(order.size(), 50u);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

// An empty range runs nothing and merges nothing, yet the sweep still returns true.
TEST(Sweep, EmptyRangeAndEmptyMask) {
    const SharedSource source = table_of(100);
    JobState job;
    SumSlices slices;
    int merges = 0;
    EXPECT_TRUE(sweep<uint64_t>(
        job, *source, 0, 10, 2, nullptr, slices, [&](uint64_t) { ++merges; }, 0.0, 1.0));
    EXPECT_EQ(job.progress(), 0.0);  // no batch, no progress stored

    // An indexed mask with no set rows runs no slice, but the sweep still completes and moves
    // progress to its upper bound, 0.5.
    RowMask none(100);
    none.index();
    EXPECT_TRUE(sweep<uint64_t>(
        job, *source, 100, 10, 2, &none, slices, [&](uint64_t) { ++merges; }, 0.0, 0.5));
    EXPECT_EQ(merges, 0);
    EXPECT_EQ(slices.calls.load(), 0);
    EXPECT_EQ(job.progress(), 0.5);

    // Row 55 is set and slices hold 10 rows. calls was still 0 after the runs above, so reading 1
    // shows that every slice without a set row is skipped.
    RowMask one(100);
    one.set(55);
    one.index();
    EXPECT_TRUE(sweep<uint64_t>(
        job, *source, 100, 10, 4, &one, slices, [&](uint64_t) { ++merges; }, 0.0, 1.0));
    EXPECT_EQ(slices.calls.load(), 1);  // only the slice [50, 60) holds a set row
}

// One worker runs the slices in turn. Cancelling inside the second slice stops the sweep before a
// third starts, and sweep returns false.
TEST(Sweep, StopsWhenCancelled) {
    const SharedSource source = table_of(1000);
    JobState job;
    int batches = 0;
    auto slice = [&](const TableSource&, uint64_t, uint64_t) {
        if (++batches == 2) job.cancel();
        return 0;
    };
    EXPECT_FALSE(sweep<int>(
        job, *source, 1000, 100, 1, nullptr, slice, [](int) {}, 0, 1));
    EXPECT_EQ(batches, 2);
}

// start_named_thread reports success and runs the function on a thread named "table-test". The
// thread is detached, so the test polls ran for up to 10 seconds instead of joining it.
TEST(NamedThread, RunsDetachedWithItsNameBelowTheCallersPriority) {
    std::atomic<bool> ran{false};
    std::string name;
    int nice_of_job = 0;
    int nice_of_worker = 0;
    ASSERT_TRUE(start_named_thread("table-test", [&] {
        char buf[16] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        // gettid gives the niceness of this one thread, not of the whole process.
        nice_of_job = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        // A worker the job starts runs at the job's priority, not the caller's.
        std::thread([&] {
            nice_of_worker = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        }).join();
        ran = true;
    }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ran && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Fails here if the detached thread did not finish before the deadline, before any captured
    // value is read.
    ASSERT_TRUE(ran);
    EXPECT_EQ(name, "table-test");
    const int caller = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    // The job thread runs 10 nice levels below the caller, capped at 19, the highest nice value.
    EXPECT_EQ(nice_of_job, std::min(caller + 10, 19));
    EXPECT_EQ(nice_of_worker, nice_of_job);
}

}  // namespace
}  // namespace csv_core
