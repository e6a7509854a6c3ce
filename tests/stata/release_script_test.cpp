// stata/make_release.sh on the Linux module as built and a stand-in Windows
// DLL: the folder it makes holds every file the package names, and a missing
// or wrong-kind module stops it before it writes anything.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "package_checks.h"

namespace {

namespace fs = std::filesystem;
namespace sc = tarvik::stata_checks;

struct run_result {
    int status;
    std::string output;
};

run_result make_release(const std::string& args) {
    const std::string command = "bash '" TARVIK_STATA_DIR "/make_release.sh' " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string quoted(const fs::path& p) {
    std::string s(1, '\'');
    s += p.string();
    s += '\'';
    return s;
}

class MakeRelease : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("tarvik_release_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "linux");
        fs::create_directories(root / "windows");
        fs::copy_file(TARVIK_MODULE_FILE, root / "linux" / module);
        std::ofstream(root / "windows" / module, std::ios::binary) << windows_module;
    }
    void TearDown() override { fs::remove_all(root); }

    const std::string module = fs::path(TARVIK_MODULE_FILE).filename().string();
    const std::string windows_module = "MZ stand-in for the Windows DLL";
    fs::path root;
};

TEST_F(MakeRelease, FolderHoldsEveryFileThePackageNames) {
    const fs::path build_dir = fs::path(TARVIK_MODULE_FILE).parent_path();
    const fs::path out = root / "release";
    const run_result r = make_release(quoted(build_dir) + " " + quoted(root / "windows") + " " + quoted(out));
    ASSERT_EQ(r.status, 0) << r.output;

    const sc::pkg_facts pkg = sc::read_pkg(sc::read_file(TARVIK_STATA_DIR "/tarvik.pkg"));
    ASSERT_EQ(pkg.by_platform.size(), 2u);
    for (const auto& name : pkg.files) {
        EXPECT_EQ(sc::read_file((out / name).string()), sc::read_file(TARVIK_STATA_DIR "/" + name)) << name;
    }
    EXPECT_EQ(sc::read_file((out / pkg.by_platform.at("LINUX64").first).string()), sc::read_file(TARVIK_MODULE_FILE));
    EXPECT_EQ(sc::read_file((out / pkg.by_platform.at("WIN64").first).string()), windows_module);
    for (const char* name : {"tarvik.pkg", "stata.toc"}) EXPECT_TRUE(fs::is_regular_file(out / name)) << name;
}

TEST_F(MakeRelease, StopsOnAMissingOrWrongModule) {
    const fs::path linux_dir = root / "linux", windows_dir = root / "windows", out = root / "release";
    struct refusal {
        const char* name;
        std::function<void()> prepare;
        std::string args, expect;
    };
    const std::string both = quoted(linux_dir) + " " + quoted(windows_dir) + " " + quoted(out);
    const refusal cases[] = {
        {"no Windows module", [&] { fs::remove(windows_dir / module); }, both,
         "missing " + (windows_dir / module).string()},
        {"no Linux module", [&] { fs::remove(linux_dir / module); }, both, "missing " + (linux_dir / module).string()},
        {"folders swapped", [] {}, quoted(windows_dir) + " " + quoted(linux_dir) + " " + quoted(out),
         "is not a 64-bit Linux ELF module"},
        {"Linux module given for Windows", [] {}, quoted(linux_dir) + " " + quoted(linux_dir) + " " + quoted(out),
         "is not a Windows DLL"},
        {"out folder not given", [] {}, quoted(linux_dir) + " " + quoted(windows_dir), "usage:"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.prepare();
        const run_result r = make_release(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
