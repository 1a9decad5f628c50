#pragma once
// A new file written beside the file it replaces and moved over it in one rename: what saves and
// exports write through. The temporary is created exclusively under a short random name in the
// target's folder (or with no name at all where the file system allows it), so nothing planted
// in that folder is followed, truncated or moved onto the target, and a target whose name is at
// the length limit can still be written.

#include <memory>
#include <string>

#include "csv_core/result.hpp"
#include "csv_core/unique_fd.hpp"
#include "file_writer.hpp"

namespace csv_core {

// The name every temporary ends with, so that a leftover of a killed process can be recognised.
inline constexpr const char* kTempSuffix = ".tarnix-tmp";

class ReplacementFile {
  public:
    // Creates the temporary for `target`. An existing target's permission bits are given to it
    // before anything is written, so its contents are never more readable than the target's; a
    // new target gets 0666 less the process's file-creation mask. `unnamed` false always gives
    // the temporary a name (what file systems without unnamed files get).
    static Result<std::unique_ptr<ReplacementFile>> create(const std::string& target,
                                                           bool unnamed = true);

    // Removes the temporary unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Where the contents go.
    FileWriter& writer() { return *writer_; }

    // Flushes, syncs and closes the contents, then renames them over the target. On failure the
    // temporary is removed and the target is as it was.
    Status commit();

  private:
    ReplacementFile(std::string target, UniqueFd folder, int fd, bool anonymous);

    Status give_name();
    void remove_temporary();

    std::string target_;
    std::string base_;  // the target's name inside its folder
    UniqueFd folder_;   // the target's folder, opened once so that every step names the same one
    std::unique_ptr<FileWriter> writer_;
    int fd_;            // the writer's descriptor, while it is open
    bool anonymous_;    // no name yet: created with O_TMPFILE
    std::string temp_;  // the temporary's name in the folder, once it has one
    bool committed_ = false;
};

}  // namespace csv_core
