/*
 * Provides a second user for tests. As root it makes a throw-away system account through useradd
 * and deletes it on destruction; otherwise it reuses the caller's own ids. run() forks, switches
 * the child to those ids, runs the work there and hands its exit status back to the parent.
 */
#include "other_user.hpp"
#include "child_process.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace csv_core::testing {
namespace {

// Runs a command line through the shell; true when it exited with 0.
bool succeeds(const std::string& command) {
    const int status = std::system(command.c_str());
    // std::system gives -1 when no shell could start, and a command killed by a signal also counts
    // as a failure.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// useradd and userdel lock the account files; two test processes at the same moment make one
// of them fail, so each is tried again a few times.
bool with_retries(const std::string& command) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (succeeds(command)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

OtherUser::OtherUser() {
    if (::geteuid() != 0) {
        uid_ = ::getuid();
        gid_ = ::getgid();
        available_ = true;
        return;
    }
    static std::atomic<int> counter{0};
    // The pid plus a per-process counter keeps names apart across test processes and objects, e.g.
    // tarnix-t4242-1 for the second object of pid 4242.
    const std::string name =
        "tarnix-t" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const std::string quiet = " >/dev/null 2>&1";
    if (!with_retries("useradd --system --no-create-home --user-group --shell /usr/sbin/nologin " +
                      name + quiet)) {
        why_not_ = "useradd could not make a throw-away user";
        return;
    }
    // Kept before the lookup so that the destructor still removes the account if getpwnam fails.
    name_ = name;
    const passwd* entry = ::getpwnam(name.c_str());
    if (entry == nullptr) {
        why_not_ = "the throw-away user made by useradd cannot be found";
        return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    available_ = true;
}

OtherUser::~OtherUser() {
    if (!name_.empty()) with_retries("userdel " + name_ + " >/dev/null 2>&1");
}

int OtherUser::run(const std::function<int()>& work) const {
    if (!available_) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // setgroups and setgid need the privilege that setuid gives up, so they come first, and
        // geteuid confirms that the switch took.
        const bool switched =
            ::getuid() == uid_ || (::setgroups(0, nullptr) == 0 && ::setgid(gid_) == 0 &&
                                   ::setuid(uid_) == 0 && ::geteuid() == uid_);
        csv_core::testing::end_child(switched ? work() & 0xff : 254);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 254) return -1;
    return WEXITSTATUS(status);
}

}  // namespace csv_core::testing
