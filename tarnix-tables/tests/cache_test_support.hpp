#pragma once
// Support for the tests of the cache folder and of the UTF-16 copies: UTF-16 files, the
// environment that chooses the folder, small file systems and other processes.

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "test_files.hpp"

namespace tarnix_test {

using csv_core::testing::files_in;
using csv_core::testing::ScopedEnv;

// `text` with its byte-order mark, in little- or big-endian order.
inline std::string utf16_file(const std::u16string& text, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t u : text) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        out += big ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

// `rows` rows of CJK text (three UTF-8 bytes for every two UTF-16 ones) under a two-column
// header, each row "<number>\t<text>\n".
inline std::u16string cjk_table(size_t rows, size_t text_units) {
    std::u16string out = u"n\t文\n";
    for (size_t r = 0; r < rows; ++r) {
        for (const char c : std::to_string(r)) out += static_cast<char16_t>(c);
        out += u'\t';
        for (size_t i = 0; i < text_units; ++i)
            out += static_cast<char16_t>(0x4E00 + (r + i) % 500);
        out += u'\n';
    }
    return out;
}

// `text` in UTF-8.
inline std::string utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Free bytes for an unprivileged user on the file system of `path`.
inline uint64_t free_bytes(const std::filesystem::path& path) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) return 0;
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// A tmpfs of `bytes` mounted at `at` (an empty directory), unmounted on destruction. Only root
// may mount one: mounted() is false otherwise.
class Tmpfs {
  public:
    Tmpfs(const std::filesystem::path& at, uint64_t bytes) : at_(at) {
        std::filesystem::create_directories(at);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                                               options.c_str()) == 0;
    }
    ~Tmpfs() {
        if (mounted_ && ::umount(at_.c_str()) != 0) ::umount2(at_.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    bool mounted() const { return mounted_; }

  private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

// Files this process writes stop at `bytes` (a write past it fails with EFBIG) for the life of
// the object.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(uint64_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // the error, not the signal, is wanted
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    struct rlimit saved_ {};
    void (*old_handler_)(int) = SIG_DFL;
};

}  // namespace tarnix_test
