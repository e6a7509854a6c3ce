// An OUTPUT that is a symbolic link of another user in a sticky folder that
// everyone may write to (/tmp) is not followed, as the kernel's
// protected-links rule does not follow it: its target is left as it was and
// nothing is written. A link of the caller's there is written through.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

const std::string examples = TARVIK_EXAMPLES_DIR;

TEST(OutputLinks, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    scratch s;
    const fs::path shared = s.file("shared");
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    write_file(s.file("mine.txt"), "keep me\n");
    const fs::path link = shared / "out.csv";
    fs::create_symlink(s.file("mine.txt"), link);
    ASSERT_EQ(::lchown(link.c_str(), 12345, 12345), 0);
    const tool_result r = run_tarvik(s, {examples + "/subjects.csv", link.string()});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.err.find("is a symbolic link of another user in a folder everyone may write to: not followed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(s.file("mine.txt")), "keep me\n");
    // The caller's own link there, and another user's in a folder that is
    // not sticky, are written through.
    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
    EXPECT_EQ(run_tarvik(s, {examples + "/subjects.csv", link.string()}).status, 0);
    EXPECT_NE(read_file(s.file("mine.txt")), "keep me\n");
    write_file(s.file("mine.txt"), "keep me\n");
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(::lchown(link.c_str(), 12345, 12345), 0);
    EXPECT_EQ(run_tarvik(s, {examples + "/subjects.csv", link.string()}).status, 0);
}

}  // namespace
