// export_bench FILE [--runs N] [--only all|sorted|filtered] [--sort COLUMN]
//              [--filter COLUMN WORD] [--out DIR]:
// how long exporting a shown view to a new CSV file takes through the C interface, for the whole
// table in file order, the whole table sorted by a text column (name) and the rows whose city
// contains "lyon", each against `cp` of the whole file followed by a sync, measured in the same
// run, alternately. The sort and the filter are applied, and the file fully indexed, before any
// timing: the figures are the export alone, from the start call to the renamed, synced file.
//
// Every figure is the median of N runs (default 5). CPU: user and system time of the whole
// process during the export, every thread included. The output goes to DIR (default: the input
// file's directory), so the export and `cp` write to the same file system; it is removed after
// each run. The DuckDB peer figures come from export_duckdb.mjs, run in the same session.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "tarnix_tables.h"

namespace {

using namespace bench;

struct Options {
    std::string path;
    std::string out_dir;
    std::string only = "all";
    std::string sort_column = "name";
    std::string filter_column = "city";
    std::string word = "lyon";
    int runs = 5;
};

Options parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--only" && i + 1 < argc) {
            o.only = argv[++i];
        } else if (a == "--sort" && i + 1 < argc) {
            o.sort_column = argv[++i];
        } else if (a == "--filter" && i + 2 < argc) {
            o.filter_column = argv[++i];
            o.word = argv[++i];
        } else if (a == "--out" && i + 1 < argc) {
            o.out_dir = argv[++i];
        } else if (o.path.empty()) {
            o.path = a;
        }
    }
    if (o.path.empty()) {
        fail(
            "usage: export_bench FILE [--runs N] [--only all|sorted|filtered] [--sort COLUMN] "
            "[--filter COLUMN WORD] [--out DIR]");
    }
    if (o.out_dir.empty()) o.out_dir = std::filesystem::path(o.path).parent_path().string();
    if (o.out_dir.empty()) o.out_dir = ".";
    return o;
}

// Closes the handle when dropped.
struct Table {
    TarnixTable* handle = nullptr;
    explicit Table(const std::string& path) : handle(tarnix_table_open(path.c_str())) {
        if (handle == nullptr) fail(path + ": cannot open");
        while (tarnix_csv_index_complete(handle) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Table() { tarnix_csv_free(handle); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
};

// The column called `name`, read from the header payload (a JSON array of plain names).
int64_t column_named(TarnixTable* table, const std::string& name) {
    char* headers = tarnix_csv_headers(table);
    if (headers == nullptr) fail("no headers");
    const std::string text = headers;
    tarnix_csv_str_free(headers);
    int64_t index = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        const size_t end = text.find('"', i + 1);
        if (text.compare(i + 1, end - i - 1, name) == 0) return index;
        ++index;
        i = end;
    }
    fail("no column " + name);
}

// Polls a job's status until it leaves the waiting and running states; the final status.
template <typename Status>
int32_t wait_for(TarnixTable* table, Status status) {
    while (true) {
        const int32_t s = status(table);
        if (s != 1 && s != 2) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

struct Timing {
    double seconds = 0;
    double cpu = 0;
    int64_t rows = 0;
};

Timing time_export(TarnixTable* table, const std::string& target) {
    std::filesystem::remove(target);
    (void)std::system("sync");  // no write-back of an earlier run during this one
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    if (tarnix_table_export_start(table, target.c_str()) != TARNIX_EXPORT_STARTED) {
        fail("the export did not start");
    }
    if (wait_for(table, tarnix_table_export_status) != 3) fail("the export failed");
    Timing t{seconds_since(start), cpu_seconds() - cpu_before, tarnix_table_export_rows(table)};
    std::filesystem::remove(target);
    return t;
}

Timing time_copy(const std::string& input, const std::string& target) {
    std::filesystem::remove(target);
    (void)std::system("sync");
    const auto start = Clock::now();
    const std::string command = "cp '" + input + "' '" + target + "' && sync '" + target + "'";
    if (std::system(command.c_str()) != 0) fail("cp failed");
    Timing t{seconds_since(start), 0, 0};
    std::filesystem::remove(target);
    return t;
}

struct View {
    std::string label;
    TarnixTable* table;
    std::vector<double> times, cpus, copies;
    int64_t rows = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse_args(argc, argv);
    warm_page_cache(o.path);
    const bool all = o.only == "all";

    Table plain(o.path);
    Table sorted(o.path);
    Table filtered(o.path);
    const int64_t sort_column = column_named(sorted.handle, o.sort_column);
    if (tarnix_table_sort_start(sorted.handle, sort_column, 1) != 0) fail("sort refused");
    if (wait_for(sorted.handle, tarnix_table_sort_status) != 3) fail("the sort failed");
    const std::string spec = std::to_string(column_named(filtered.handle, o.filter_column)) +
                             "\x1f"
                             "contains\x1f" +
                             o.word;
    if (tarnix_table_filter_start(filtered.handle, spec.c_str()) != 0) fail("filter refused");
    if (wait_for(filtered.handle, tarnix_table_filter_status) != 3) fail("the filter failed");

    std::vector<View> views;
    if (all) views.push_back({"file order", plain.handle, {}, {}, {}, 0});
    if (all || o.only == "sorted") {
        views.push_back({"sorted by " + o.sort_column, sorted.handle, {}, {}, {}, 0});
    }
    if (all || o.only == "filtered") {
        views.push_back({o.filter_column + " contains " + o.word, filtered.handle, {}, {}, {}, 0});
    }

    const std::string target = o.out_dir + "/export-bench.csv";
    const std::string copy = o.out_dir + "/export-bench-cp.csv";
    for (int run = 0; run < o.runs; ++run) {
        for (View& view : views) {
            view.copies.push_back(time_copy(o.path, copy).seconds);
            const Timing t = time_export(view.table, target);
            view.times.push_back(t.seconds);
            view.cpus.push_back(t.cpu);
            view.rows = t.rows;
        }
    }

    const double bytes = static_cast<double>(std::filesystem::file_size(o.path));
    std::printf("%s: %lld rows, %.0f MB; %d runs, medians; output in %s\n", o.path.c_str(),
                static_cast<long long>(tarnix_csv_row_count(plain.handle)), bytes / 1e6, o.runs,
                o.out_dir.c_str());
    std::printf("%-20s %10s %10s %10s %12s %7s\n", "view", "rows", "export s", "cpu s", "cp+sync s",
                "ratio");
    for (const View& view : views) {
        std::string shown;
        for (const double t : view.times) shown += " " + std::to_string(t).substr(0, 5);
        std::printf("%-20s %10lld %10.3f %10.3f %12.3f %7.2f  (runs%s)\n", view.label.c_str(),
                    static_cast<long long>(view.rows), median(view.times), median(view.cpus),
                    median(view.copies), median(view.times) / median(view.copies), shown.c_str());
    }
    return 0;
}
