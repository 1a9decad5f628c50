/*
 * Guesses a CSV file's delimiter among comma, semicolon and tab from the start of the file.
 * read_delimiter reads up to a byte-order mark plus kDelimiterSampleBytes of a regular file and
 * passes them to guess_delimiter. guess_delimiter counts candidates outside quotes over at most
 * kLines lines and picks the one found on the most lines, then the most often.
 */
#include "delimiter_guess.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace tarnix_tools {
namespace {

constexpr size_t kLines = 64;
constexpr std::array<uint8_t, 3> kCandidates = {',', ';', '\t'};
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Per candidate: its count on the current line, the lines holding it and its total so far.
struct Tally {
    std::array<uint64_t, 3> current{};
    std::array<uint64_t, 3> lines{};
    std::array<uint64_t, 3> total{};

    void end_line() {
        for (size_t k = 0; k < kCandidates.size(); ++k) {
            if (current[k] > 0) {
                ++lines[k];
                total[k] += current[k];
            }
            current[k] = 0;
        }
    }
    bool beats(size_t a, size_t b) const {
        // Ties on both counts go to the earlier candidate, since a later one must win strictly.
        return lines[a] > lines[b] || (lines[a] == lines[b] && total[a] > total[b]);
    }
};

}  // namespace

uint8_t guess_delimiter(std::string_view head) {
    if (head.starts_with(kBom)) head.remove_prefix(kBom.size());
    if (head.size() > kDelimiterSampleBytes) head = head.substr(0, kDelimiterSampleBytes);
    Tally tally;
    size_t lines = 0;
    bool in_quotes = false;
    for (const char c : head) {
        const auto b = static_cast<uint8_t>(c);
        if (b == '"') {
            // A doubled quote inside a quoted field toggles twice, so it leaves the state
            // unchanged.
            in_quotes = !in_quotes;
        } else if (in_quotes) {
            continue;
        } else if (b == '\n') {
            tally.end_line();
            if (++lines == kLines) break;
        } else {
            for (size_t k = 0; k < kCandidates.size(); ++k) {
                if (b == kCandidates[k]) ++tally.current[k];
            }
        }
    }
    if (lines < kLines) tally.end_line();  // an unfinished last line counts
    // With no candidate found, all counts are 0 and the comma wins.
    size_t best = tally.beats(1, 0) ? 1 : 0;
    if (tally.beats(2, best)) best = 2;
    return kCandidates[best];
}

DelimiterRead read_delimiter(const std::string& path) {
    // O_NONBLOCK keeps the open from blocking on a FIFO, which the type check below then rejects
    // with ENODEV.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Even on failure, a comma comes back along with the error.
    if (fd < 0) return {',', errno};
    DelimiterRead result;
    struct stat st {};
    std::string head(kBom.size() + kDelimiterSampleBytes, '\0');
    size_t have = 0;
    if (::fstat(fd, &st) != 0) {
        result.error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        result.error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        result.error = ENODEV;
    }
    while (result.error == 0 && have < head.size()) {
        const ssize_t n = ::read(fd, head.data() + have, head.size() - have);
        if (n == 0) break;
        if (n < 0 && errno != EINTR) result.error = errno;
        if (n > 0) have += static_cast<size_t>(n);
    }
    ::close(fd);
    if (result.error == 0)
        result.delimiter = guess_delimiter(std::string_view(head).substr(0, have));
    return result;
}

}  // namespace tarnix_tools
