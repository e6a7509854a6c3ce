// How the OUTPUT file is made: it is filled in a file beside it that only
// its owner can read, then takes the permissions of the output it replaces;
// an OUTPUT that is a symbolic link of another user in a sticky folder that
// everyone may write to (/tmp) is not followed, as the kernel's
// protected-links rule does not follow it: its target is left as it was and
// nothing is written. A link of the caller's there is written through.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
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

// The output is filled in a file beside it that nobody but its owner can
// read (what it holds is a patient's until it is the output), whatever the
// umask, even where the output it replaces is the owner's alone; the new
// output then takes the old one's permissions, or a new file's.
TEST(OutputFiles, TheOutputIsFilledWhereOnlyItsOwnerCanReadIt) {
    scratch s;
    fs::create_directory(s.file("out"));
    write_file(s.file("in.csv"), "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\na,40,1,175,1,4,5,0.8\n");
    write_file(s.file("out/old.csv"), "x\n");
    fs::permissions(s.file("out/old.csv"), fs::perms::owner_read | fs::perms::owner_write);
    setenv("TARVIK_FAKE_WATCH", s.file("out").c_str(), 1);
    setenv("TARVIK_FAKE_WATCH_OUT", s.file("watched.txt").c_str(), 1);
    const std::string fake = std::string("--plugin=") + TARVIK_FAKE_WATCHES_FOLDER;
    for (const char* target : {"out/old.csv", "out/new.csv"}) {
        const tool_result r = run_tarvik(s, {"in.csv", target, fake});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string watched = read_file(s.file("watched.txt"));
        bool temporary = false;
        std::istringstream lines(watched);
        for (std::string name, mode; lines >> name >> mode;) {
            if (name.find(".tmp") == std::string::npos) continue;
            temporary = true;
            EXPECT_EQ(mode, "600") << name << " while " << target << " filled";
        }
        EXPECT_TRUE(temporary) << watched;
    }
    unsetenv("TARVIK_FAKE_WATCH");
    unsetenv("TARVIK_FAKE_WATCH_OUT");
    EXPECT_EQ(fs::status(s.file("out/old.csv")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A new output: 0666 less the umask, as any new file of the user's.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(static_cast<unsigned>(fs::status(s.file("out/new.csv")).permissions() & fs::perms::all), 0666u & ~mask);
}

}  // namespace
