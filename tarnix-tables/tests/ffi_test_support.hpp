#pragma once
// Helpers for tests that use the engine only through its C header.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "tarnix_tables.h"

namespace tarnix_test {

// Takes ownership of a returned string; "<null>" stands for a null result.
inline std::string take(char* text) {
    if (text == nullptr) return "<null>";
    std::string out(text);
    tarnix_csv_str_free(text);
    return out;
}

// Owns a handle for the length of a test.
struct Handle {
    TarnixTable* table;
    explicit Handle(TarnixTable* t) : table(t) {}
    ~Handle() { tarnix_csv_free(table); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    operator TarnixTable*() const { return table; }
};

// Polls a status function until it reaches `done` or beyond (about 20 s at most; -100 then).
template <class Poll>
int32_t wait_final(Poll poll, int32_t done) {
    for (int i = 0; i < 20000; ++i) {
        const int32_t status = poll();
        if (status >= done) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -100;
}

// Each job polled until it has ended (done, cancelled or failed); its final status.
inline int32_t finish_sort(TarnixTable* t) {
    return wait_final([&] { return tarnix_table_sort_status(t); }, TARNIX_JOB_DONE);
}
inline int32_t finish_filter(TarnixTable* t) {
    return wait_final([&] { return tarnix_table_filter_status(t); }, TARNIX_JOB_DONE);
}
inline int32_t finish_find(TarnixTable* t) {
    return wait_final([&] { return tarnix_table_find_status(t); }, TARNIX_FIND_DONE);
}
inline int32_t finish_stats(TarnixTable* t) {
    return wait_final([&] { return tarnix_table_stats_status(t); }, TARNIX_JOB_DONE);
}

}  // namespace tarnix_test
