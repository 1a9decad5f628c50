#pragma once
// A second user for tests whose fault needs permissions that bind. Root is not bound by them, so
// as root a throw-away account is made with useradd and removed with userdel when the object
// goes; anyone else already is such a user and runs the work as itself.

#include <sys/types.h>

#include <functional>
#include <string>

namespace csv_core::testing {

class OtherUser {
  public:
    OtherUser();
    ~OtherUser();
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    // False when root could not make the account; why_not() then says why, for a skip message.
    bool available() const { return available_; }
    const std::string& why_not() const { return why_not_; }
    // Whether the user is someone other than the one running the test (a throw-away account).
    bool distinct() const { return !name_.empty(); }
    uid_t uid() const { return uid_; }

    // Runs `work` in a child process switched to the user (groups, group, then user) and returns
    // its result, 0 to 255; -1 when the child could not switch or did not end by itself. The
    // child ends at once (end_child), so nothing of the parent's teardown runs twice.
    int run(const std::function<int()>& work) const;

  private:
    bool available_ = false;
    std::string why_not_;
    std::string name_;  // the account made, empty when running as oneself
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

}  // namespace csv_core::testing
