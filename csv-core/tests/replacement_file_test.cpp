#include "replacement_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.hpp"

namespace csv_core {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::temporaries_in;

Status write_text(ReplacementFile& file, const std::string& text) {
    return file.writer().write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Both ways of making the temporary: unnamed until its contents are synced, and named from the
// start (file systems without unnamed files).
class ReplacementFileTest : public ::testing::TestWithParam<bool> {};

TEST_P(ReplacementFileTest, CommitReplacesTheTargetAndDropLeavesIt) {
    TempDir dir;
    const std::string target = dir.write("t.csv", "old\n");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    {
        auto file = ReplacementFile::create(target, GetParam());
        ASSERT_TRUE(file.ok()) << file.error().message;
        ASSERT_TRUE(write_text(*file.value(), "dropped\n").ok());
        // A named temporary is short and says nothing of the target's name.
        for (const std::string& name : temporaries_in(dir.path())) {
            EXPECT_LE(name.size(), 28u);
            EXPECT_EQ(name.find("t.csv"), std::string::npos);
        }
    }
    EXPECT_EQ(read_file(target), "old\n");
    EXPECT_TRUE(temporaries_in(dir.path()).empty());

    auto file = ReplacementFile::create(target, GetParam());
    ASSERT_TRUE(file.ok());
    // The target's permissions hold from the start, not only once renamed.
    struct stat st {};
    for (const std::string& name : temporaries_in(dir.path())) {
        ASSERT_EQ(::stat((dir.path() / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    ASSERT_TRUE(write_text(*file.value(), "new\n").ok());
    ASSERT_TRUE(file.value()->commit().ok());
    EXPECT_EQ(read_file(target), "new\n");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReplacementFileTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Unnamed" : "Named";
                         });

// Targets the temporary cannot be made for: the error names the target, never a temporary.
TEST(ReplacementFile, FailuresNameTheTarget) {
    TempDir dir;
    const std::string cases[] = {
        (dir.path() / "missing" / "t.csv").string(),
        (dir.path() / (std::string(256, 'x'))).string() + "/t.csv",
        (dir.path() / "folder" / "").string(),
    };
    std::filesystem::create_directory(dir.path() / "folder");
    for (const std::string& target : cases) {
        SCOPED_TRACE(target);
        auto file = ReplacementFile::create(target);
        ASSERT_FALSE(file.ok());
        EXPECT_EQ(file.error().message.rfind(target, 0), 0u) << file.error().message;
    }
}

}  // namespace
}  // namespace csv_core
