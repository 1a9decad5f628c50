// tarnix-inspect [--no-header] [FILE]: opens a CSV file through the engine's C interface and prints
// what the application would show first (delimiter, columns with their kinds, the first rows), then
// waits for the background index and prints the row count and the indexing speed. Without FILE it
// opens the bundled demo table, generating it in the user's cache directory on first use.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cell_text.hpp"
#include "demo_data.hpp"
#include "engine_table.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tarnix_tools::ColumnInfo;
using tarnix_tools::EngineTable;

constexpr uint64_t kShownRows = 20;
constexpr size_t kCellColumns = 40;
constexpr const char* kIndent = "  ";

struct Options {
    std::string path;  // empty: the demo table
    bool has_header = true;
};

double seconds_since(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double>(end - start).count();
}

// 1234567 -> "1,234,567".
std::string grouped(uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// "1 row", "2 rows".
std::string counted(uint64_t n, const std::string& noun) {
    return grouped(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string delimiter_name(uint8_t delimiter) {
    if (delimiter == '\t') return "TAB";
    return std::string(1, static_cast<char>(delimiter));
}

void print_line(std::string_view label, const std::string& value) {
    std::printf("%s%-12.*s%s\n", kIndent, static_cast<int>(label.size()), label.data(),
                value.c_str());
}

std::string format(const char* fmt, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

int fail(const std::string& path, const std::string& message) {
    std::fprintf(stderr, "tarnix-inspect: %s: %s\n", path.c_str(), message.c_str());
    return 1;
}

std::optional<Options> parse_args(int argc, char** argv) {
    Options options;
    bool have_path = false;
    bool only_paths = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!only_paths && arg == "--") {
            only_paths = true;
        } else if (!only_paths && arg == "--no-header") {
            options.has_header = false;
        } else if (!only_paths && arg.size() > 1 && arg[0] == '-') {
            return std::nullopt;
        } else if (!have_path) {
            options.path = arg;
            have_path = true;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// ${XDG_CACHE_HOME:-$HOME/.cache}/tarnix-tables/demo.csv; XDG_CACHE_HOME counts only when absolute.
std::optional<std::filesystem::path> demo_path() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".cache";
    } else {
        return std::nullopt;
    }
    return base / "tarnix-tables" / "demo.csv";
}

// Generates the demo table at `path` unless it is already there. Returns an error message or "".
std::string ensure_demo(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return {};
    // Owner only: the engine refuses a cache folder others may write to.
    if (std::filesystem::create_directories(path.parent_path(), ec)) {
        std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all, ec);
    }
    if (ec) return "cannot create " + path.parent_path().string() + ": " + ec.message();

    std::printf("Generating the demo table (%s bytes) into %s ...\n",
                grouped(tarnix_tools::kDemoBytes).c_str(), path.c_str());
    std::fflush(stdout);
    const auto start = Clock::now();
    std::string error;
    if (!tarnix_tools::write_demo_csv(path.string(), tarnix_tools::kDemoBytes,
                                      tarnix_tools::kDemoSeed, &error)) {
        return error;
    }
    std::printf("Generated in %.3f s\n\n", seconds_since(start));
    return {};
}

// Watches the indexer from the moment the table opens, so the indexing time is the indexer's own
// and not stretched by the printing done meanwhile.
class CompletionWatch {
  public:
    explicit CompletionWatch(const EngineTable& table)
        : thread_([&table, this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  if (table.index_complete()) {
                      done_at_ = Clock::now();
                      done_.store(true, std::memory_order_release);
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(500));
              }
          }) {}

    // Waits for the whole index and returns when it was seen complete.
    Clock::time_point wait() {
        thread_.join();
        return done_.load(std::memory_order_acquire) ? done_at_ : Clock::now();
    }

  private:
    Clock::time_point done_at_;
    std::atomic<bool> done_{false};
    std::jthread thread_;
};

// What the engine knows right after the open returned.
struct OpenState {
    uint64_t size = 0;
    bool complete = false;
    uint64_t rows = 0;
    double progress = 0.0;
    bool header_row = false;
};

// Read at once after the open, before anything else slows the tool down. Completion comes first:
// a count read after it is final when it says so. The header row exists when one was asked for and
// the file has a row to take it from, and then there is at least one column.
OpenState open_state(const EngineTable& table, bool has_header) {
    OpenState state;
    state.size = table.file_size();
    state.complete = table.index_complete();
    state.rows = table.row_count();
    state.progress = table.index_progress();
    state.header_row = has_header && table.column_count() > 0;
    return state;
}

void print_summary(const std::string& path, const OpenState& state, uint8_t delimiter,
                   double open_ms) {
    std::printf("%s\n", path.c_str());
    print_line("size", grouped(state.size) + " bytes" +
                           format(" (%.1f MB)", static_cast<double>(state.size) / 1e6));
    print_line("delimiter", delimiter_name(delimiter));
    print_line("header row", state.header_row ? "yes" : "no");
    print_line("open", format("%.3f ms", open_ms) + "  (" + counted(state.rows, "row") +
                           (state.complete ? ", " : " known so far, ") +
                           format("%.1f%% indexed)", state.progress * 100.0));
}

bool is_numeric(const ColumnInfo& column) {
    return column.kind == "int" || column.kind == "float";
}

void print_columns(const std::vector<ColumnInfo>& columns) {
    std::printf("\n%s\n", counted(columns.size(), "column").c_str());
    if (columns.empty()) return;
    std::vector<std::string> names;
    size_t name_width = 4;
    for (const auto& column : columns) {
        names.push_back(tarnix_tools::display_cell(column.name, kCellColumns));
        name_width = std::max(name_width, tarnix_tools::display_width(names.back()));
    }
    const size_t number_width = std::max<size_t>(1, std::to_string(columns.size()).size());
    std::printf("%s%s  %s  %-5s  %s\n", kIndent, tarnix_tools::pad_left("#", number_width).c_str(),
                tarnix_tools::pad_right("name", name_width).c_str(), "kind", "width");
    for (size_t c = 0; c < columns.size(); ++c) {
        std::printf("%s%s  %s  %-5s  %5s\n", kIndent,
                    tarnix_tools::pad_left(std::to_string(c + 1), number_width).c_str(),
                    tarnix_tools::pad_right(names[c], name_width).c_str(), columns[c].kind.c_str(),
                    grouped(columns[c].max_len).c_str());
    }
}

// The first rows as an aligned table under the column names; numbers are right-aligned.
void print_rows(const EngineTable& table, const std::vector<ColumnInfo>& columns) {
    const std::vector<std::vector<std::string>> rows = table.rows(0, kShownRows);
    // Every row holds the column count of the moment the rows were read.
    const size_t count = rows.empty() ? 0 : std::min(rows.front().size(), columns.size());
    if (count == 0) {
        std::printf("\nno rows\n");
        return;
    }
    std::printf("\nfirst %s\n", counted(rows.size(), "row").c_str());
    // texts[r][c]: row 0 holds the names.
    std::vector<std::vector<std::string>> texts(rows.size() + 1);
    std::vector<size_t> widths(count, 1);
    for (size_t r = 0; r < texts.size(); ++r) {
        for (size_t c = 0; c < count; ++c) {
            const std::string_view raw =
                r == 0 ? std::string_view(columns[c].name) : std::string_view(rows[r - 1][c]);
            texts[r].push_back(tarnix_tools::display_cell(raw, kCellColumns));
            widths[c] = std::max(widths[c], tarnix_tools::display_width(texts[r].back()));
        }
    }
    for (size_t r = 0; r < texts.size(); ++r) {
        std::string line = kIndent;
        for (size_t c = 0; c < count; ++c) {
            if (c > 0) line += " | ";
            const bool numeric = is_numeric(columns[c]);
            const bool last = c + 1 == count;
            if (numeric && r > 0) {
                line += tarnix_tools::pad_left(texts[r][c], widths[c]);
            } else {
                line += last ? texts[r][c] : tarnix_tools::pad_right(texts[r][c], widths[c]);
            }
        }
        line.erase(line.find_last_not_of(' ') + 1);
        std::printf("%s\n", line.c_str());
        if (r == 0) {
            std::string rule = kIndent;
            for (size_t c = 0; c < count; ++c) {
                if (c > 0) rule += "-+-";
                rule.append(widths[c], '-');
            }
            std::printf("%s\n", rule.c_str());
        }
    }
}

void print_index(const EngineTable& table, double index_seconds) {
    const double size = static_cast<double>(table.file_size());
    std::printf("\nindexed\n");
    print_line("rows", grouped(table.row_count()));
    print_line("columns", grouped(table.column_count()));
    print_line("indexing", format("%.3f ms from open to complete", index_seconds * 1e3));
    print_line("throughput", size > 0 && index_seconds > 0
                                 ? format("%.3g GB/s", size / 1e9 / index_seconds)
                                 : "-");
}

int inspect(const std::string& path, bool has_header) {
    // Open: the engine maps the file, scans the first MiB and starts the indexer.
    const auto start = Clock::now();
    const std::unique_ptr<EngineTable> table = EngineTable::open_csv(path, has_header);
    const auto opened_at = Clock::now();
    if (!table) return fail(path, EngineTable::open_error());
    CompletionWatch watch(*table);
    const OpenState state = open_state(*table, has_header);

    // What is known at once, printed and flushed before the index completes.
    print_summary(path, state, table->delimiter(), seconds_since(start, opened_at) * 1e3);
    const std::vector<ColumnInfo> columns = table->columns();
    print_columns(columns);
    print_rows(*table, columns);
    std::fflush(stdout);

    // The whole index.
    print_index(*table, seconds_since(start, watch.wait()));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse_args(argc, argv);
    if (!options) {
        std::fputs("usage: tarnix-inspect [--no-header] [FILE]\n", stderr);
        return 2;
    }
    if (!options->path.empty()) return inspect(options->path, options->has_header);

    const std::optional<std::filesystem::path> demo = demo_path();
    if (!demo)
        return fail("demo.csv", "no cache directory (neither XDG_CACHE_HOME nor HOME is set)");
    if (const std::string error = ensure_demo(*demo); !error.empty())
        return fail(demo->string(), error);
    return inspect(demo->string(), options->has_header);
}
