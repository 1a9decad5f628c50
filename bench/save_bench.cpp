// save_bench FILE [--runs N]: time of saving a copy of FILE with 10 edited rows spread over it,
// against `cp` of the same file measured in the same run (both write next to the input file, so
// both hit the same file system). Prints medians and the ratio; the document is read right after
// the save, without re-indexing, to show it stays usable.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "csv_core/document.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double time_command(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "command failed: %s\n", command.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: save_bench FILE [--runs N]\n");
        return 2;
    }
    const std::string input = argv[1];
    int runs = 5;
    if (argc >= 4 && std::string(argv[2]) == "--runs") runs = std::max(1, std::atoi(argv[3]));
    const std::string work = input + ".save-bench";
    const std::string copy = input + ".cp-bench";
    const double bytes = static_cast<double>(std::filesystem::file_size(input));

    std::vector<double> save_times, cp_times;
    for (int run = 0; run < runs; ++run) {
        // Baseline: a plain copy of the same bytes to the same file system, synced like the save.
        std::filesystem::remove(copy);
        time_command("sync");
        cp_times.push_back(
            time_command("cp " + quoted(input) + " " + quoted(copy) + " && sync " + quoted(copy)));

        std::filesystem::copy_file(input, work, std::filesystem::copy_options::overwrite_existing);
        time_command("sync");  // no write-back of the setup copy during the timed save
        auto opened = csv_core::CsvDocument::open(work, true);
        if (!opened.ok()) {
            std::fprintf(stderr, "%s\n", opened.error().message.c_str());
            return 1;
        }
        auto& doc = *opened.value();
        const uint64_t rows = doc.row_count().count;
        for (uint64_t k = 0; k < 10; ++k) {
            (void)doc.set_cell(static_cast<int64_t>(rows * k / 10 + 7), 1, "édité, \"bench\"");
        }
        const auto start = Clock::now();
        const csv_core::Status saved = doc.save();
        save_times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!saved.ok()) {
            std::fprintf(stderr, "save failed: %s\n", saved.error().message.c_str());
            return 1;
        }
        // Usable at once: the last row reads through the shifted index.
        const auto read_start = Clock::now();
        const std::string last = doc.cell(rows - 1, 0);
        const double read_us =
            std::chrono::duration<double, std::micro>(Clock::now() - read_start).count();
        if (run == 0)
            std::printf("after save: last row read in %.1f µs (id %s)\n", read_us, last.c_str());
    }
    std::filesystem::remove(work);
    std::filesystem::remove(copy);

    const double save_s = median(save_times);
    const double cp_s = median(cp_times);
    std::printf("file: %s (%.0f MB), %d runs, medians\n", input.c_str(), bytes / 1e6, runs);
    std::printf("save with 10 edits: %8.3f s  (%.2f GB/s)\n", save_s, bytes / save_s / 1e9);
    std::printf("cp + sync:          %8.3f s  (%.2f GB/s)\n", cp_s, bytes / cp_s / 1e9);
    std::printf("ratio save / cp:    %8.2f\n", save_s / cp_s);
    return 0;
}
