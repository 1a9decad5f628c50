#include "process_clock.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tarnix {
namespace {

// The process's start in clock ticks since boot: field 22 of /proc/self/stat. The command name
// (field 2) is in parentheses and may hold spaces, so fields are counted after its last ')'.
std::optional<double> startTicksSinceBoot() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Field 3 (the state) is the first one after the name; field 22 is the 20th.
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field)) return std::nullopt;
    }
    try {
        return std::stod(field);
    } catch (...) {
        return std::nullopt;
    }
}

// Seconds since boot now, from /proc/uptime.
std::optional<double> secondsSinceBoot() {
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    if (!(uptime >> seconds)) return std::nullopt;
    return seconds;
}

}  // namespace

double nowSeconds() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

qint64 millisSinceLaunch() {
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const std::optional<double> start = startTicksSinceBoot();
    const std::optional<double> now = secondsSinceBoot();
    if (ticksPerSecond <= 0 || !start || !now) return -1;
    // Both readings have a resolution of a clock tick, so a young process can come out below 0.
    const double age = *now - *start / static_cast<double>(ticksPerSecond);
    return static_cast<qint64>(std::max(age, 0.0) * 1000.0);
}

}  // namespace tarnix
