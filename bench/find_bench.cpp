// find_bench FILE [WORD[=PATTERN]]... [--runs N]: how long a whole find (start to finish, every
// column) takes on a fully indexed document, against `rg -i -c PATTERN FILE` measured in the same
// run (PATTERN defaults to WORD). Without words: "dupont" and "helene" (rg: h[eéè]l[eéè]ne, the
// accented forms the data holds). Every figure is the median of N runs (default 5). The CPU
// columns (all threads) tell how much of a difference in wall time comes from the find's worker
// threads, and from other load on the machine.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "csv_core/document.hpp"
#include "csv_core/find.hpp"

extern char** environ;

namespace {

using namespace bench;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "find_bench: %s\n", message.c_str());
    std::exit(1);
}

double rusage_seconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of this process so far (every thread).
double own_cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return rusage_seconds(u);
}

// Runs `rg -i -c pattern path` and returns the count it prints (-1 when it failed); `cpu`
// receives the CPU time rg used.
long long rg_count(const std::string& pattern, const std::string& path, double& cpu) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) die(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string a0 = "rg", a1 = "-i", a2 = "-c", a3 = pattern, a4 = path;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "rg", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (rc != 0) return -1;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    cpu = rusage_seconds(usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
    return out.empty() ? 0 : std::atoll(out.c_str());
}

struct Word {
    std::string text;
    std::string pattern;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) die("usage: find_bench FILE [WORD[=PATTERN]]... [--runs N]");
    const std::string path = argv[1];
    int runs = 5;
    std::vector<Word> words;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        const size_t eq = arg.find('=');
        if (eq == std::string::npos) {
            words.push_back({arg, arg});
        } else {
            words.push_back({arg.substr(0, eq), arg.substr(eq + 1)});
        }
    }
    if (words.empty()) words = {{"dupont", "dupont"}, {"helene", "h[eéè]l[eéè]ne"}};

    warm_page_cache(path);
    const auto open_start = Clock::now();
    auto opened = csv_core::CsvDocument::open(path, true);
    if (!opened) die(opened.error().message);
    const double open_seconds = seconds_since(open_start);
    auto source = std::make_shared<csv_core::LockedSource>(std::move(opened).value());
    const uint64_t rows = source->source->row_count().count;
    std::printf("%s: %llu rows, indexed in %.2f s; median of %d runs\n", path.c_str(),
                static_cast<unsigned long long>(rows), open_seconds, runs);
    std::printf("%-10s %10s %10s %9s %9s %7s %10s %10s\n", "word", "rows", "rg lines", "find s",
                "rg s", "ratio", "find cpu", "rg cpu");

    for (const Word& word : words) {
        std::vector<double> ours;
        std::vector<double> theirs;
        std::vector<double> our_cpu;
        std::vector<double> their_cpu;
        uint64_t found = 0;
        long long rg_lines = 0;
        for (int r = 0; r < runs; ++r) {
            const double cpu_start = own_cpu_seconds();
            const auto start = Clock::now();
            const auto job = csv_core::find::FindJob::start(source, word.text, std::nullopt, 0);
            if (job->wait() != csv_core::find::FindStatus::Done) die("find was cancelled");
            ours.push_back(seconds_since(start));
            our_cpu.push_back(own_cpu_seconds() - cpu_start);
            found = job->count();

            const auto rg_start = Clock::now();
            double rg_cpu = 0;
            rg_lines = rg_count(word.pattern, path, rg_cpu);
            theirs.push_back(seconds_since(rg_start));
            their_cpu.push_back(rg_cpu);
            if (rg_lines < 0) die("rg failed (is ripgrep installed?)");
        }
        const double a = median(ours);
        const double b = median(theirs);
        std::printf("%-10s %10llu %10lld %9.3f %9.3f %7.2f %10.3f %10.3f\n", word.text.c_str(),
                    static_cast<unsigned long long>(found), rg_lines, a, b, a / b, median(our_cpu),
                    median(their_cpu));
    }
    return 0;
}
