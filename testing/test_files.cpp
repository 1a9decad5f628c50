/*
 * Implements the test helpers: a per-object temporary directory, file reading and counting, a
 * scoped environment variable, planting of links or directories where a temporary file could go,
 * and thread counting and polling through /proc/self/task. The plant helpers work in pairs:
 * plant() runs before the code under test, and plant_untouched() runs after it to check the
 * result.
 */
#include "test_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace csv_core::testing {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    // The pid plus a static counter gives each TempDir of each test process its own name.
    path_ = std::filesystem::temp_directory_path() /
            ("tarnix-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Removes any leftover at that name so that the directory starts empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code form keeps the destructor from throwing.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, std::string_view bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file.string();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string and no error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t files_in(const std::filesystem::path& dir) {
    std::error_code error;
    if (!std::filesystem::exists(dir, error)) return 0;
    // Counts entries of every kind, directories included, without recursing.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because the pointer from getenv may be invalidated by the setenv
    // below.
    if (const char* old = std::getenv(name)) saved_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_);
}

std::vector<uint8_t> to_bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

std::vector<std::string> temporaries_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(".tarnix-tmp")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

const char* planted_name(Planted kind) {
    switch (kind) {
        case Planted::Symlink:
            return "symbolic link";
        case Planted::HardLink:
            return "hard link";
        case Planted::Directory:
            return "directory";
    }
    return "?";
}

void plant(Planted kind, const std::filesystem::path& at, const std::filesystem::path& victim) {
    switch (kind) {
        case Planted::Symlink:
            std::filesystem::create_symlink(victim, at);
            break;
        case Planted::HardLink:
            std::filesystem::create_hard_link(victim, at);
            break;
        case Planted::Directory:
            std::filesystem::create_directory(at);
            // The directory holds a copy of the victim so that plant_untouched can check that its
            // contents survive.
            std::filesystem::copy_file(victim, at / "keep.txt");
            break;
    }
}

bool plant_untouched(Planted kind, const std::filesystem::path& at,
                     const std::filesystem::path& victim, const std::string& contents) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (read_file(victim.string()) != contents) return false;
    switch (kind) {
        case Planted::Symlink:
            // symlink_status looks at the link itself, so a link replaced by a regular file fails,
            // and the target must still be exactly victim.
            return fs::is_symlink(fs::symlink_status(at, ec)) && fs::read_symlink(at, ec) == victim;
        case Planted::HardLink:
            // A count of exactly 2, the victim and the planted link, shows that no name was added
            // or removed.
            return fs::equivalent(at, victim, ec) && fs::hard_link_count(victim, ec) == 2;
        case Planted::Directory:
            return fs::is_directory(fs::symlink_status(at, ec)) &&
                   read_file((at / "keep.txt").string()) == contents;
    }
    return false;
}

size_t thread_count() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

bool thread_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

size_t thread_baseline() {
    std::thread([] {}).join();
    return thread_count();
}

bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        // Asks once more after the deadline, so a state reached during the last sleep still
        // counts.
        if (std::chrono::steady_clock::now() > deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool threads_settle_to(size_t threads) {
    // 500 polls 10 ms apart give about 5 seconds.
    for (int i = 0; i < 500; ++i) {
        if (thread_count() <= threads) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace csv_core::testing
