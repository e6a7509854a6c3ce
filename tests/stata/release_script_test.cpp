// stata/make_release.sh OUT_DIR BUILD_DIR...: it recognises each module's
// platform from the file, writes the folder the package names when it has
// one module built against the vendor's SDK for each of the four platforms
// and a CHANGELOG.md that dates the release, and otherwise stops with a
// message before it creates OUT_DIR.
//
// The script runs from a copy of the stata folder beside a CHANGELOG.md of
// the test's own (the project's may hold unreleased entries, which the
// script refuses): by default one that dates the package's version with
// tarvik.pkg's Distribution-Date, after an earlier release.
//
// The modules here are the Linux module as built by default (not built
// against the vendor's SDK: the script must refuse it) and, for the other
// cases, files that carry what the script reads: the headers of a Windows
// DLL and of the two macOS dynamic libraries, and the text the vendor-SDK
// build compiles in, appended; the text of the project's test stand-in for
// the SDK likewise. The four real modules built against the stand-in SDK go
// through the script in tests/release/run.sh.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "package_checks.h"

namespace {

namespace fs = std::filesystem;
namespace sc = tarvik::stata_checks;

const std::string sdk_marker = "TARVIK_BUILT_AGAINST_THE_HOST_VENDOR_SDK";
const std::string stand_in_marker = "TARVIK_BUILT_AGAINST_THE_TEST_STAND_IN_SDK";
const std::string stand_in_refusal = "built against the project's test stand-in SDK";

struct run_result {
    int status;
    std::string output;
};

std::string quoted(const fs::path& p) {
    std::string s(1, '\'');  // not "'" + ...: GCC 12 warns falsely (-Wrestrict) on that
    s += p.string();
    s += '\'';
    return s;
}

// Runs the script with these arguments; `before` goes in front of the
// command, for the environment.
run_result make_release(const std::vector<fs::path>& args, const fs::path& script, const std::string& before = "") {
    std::string command = before + "bash " + quoted(script);
    for (const auto& a : args) {
        command += ' ';
        command += quoted(a);
    }
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

using bytes = std::vector<unsigned char>;

void put_le(bytes& b, std::size_t at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// The first bytes of a 64-bit ELF file of type e_type for e_machine.
bytes elf_header(std::uint32_t machine, std::uint32_t type = 3) {
    bytes b(64, 0);
    const unsigned char ident[] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
    std::copy(std::begin(ident), std::end(ident), b.begin());
    put_le(b, 16, type, 2);
    put_le(b, 18, machine, 2);
    return b;
}

// A DOS stub pointing at a PE header for `machine` with these characteristics.
bytes pe_header(std::uint32_t machine, std::uint32_t characteristics) {
    bytes b(0x40 + 24 + 240, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put_le(b, 0x3c, 0x40, 4);
    b[0x40] = 'P';
    b[0x41] = 'E';
    put_le(b, 0x44, machine, 2);
    put_le(b, 0x40 + 22, characteristics, 2);
    put_le(b, 0x40 + 24, 0x20b, 2);  // PE32+
    return b;
}

// A 64-bit Mach-O header for `cputype` of `filetype` (6: dynamic library).
bytes macho_header(std::uint32_t cputype, std::uint32_t filetype = 6) {
    bytes b(32, 0);
    put_le(b, 0, 0xfeedfacf, 4);
    put_le(b, 4, cputype, 4);
    put_le(b, 12, filetype, 4);
    return b;
}

constexpr std::uint32_t arm64 = 0x0100000c, x86_64_cpu = 0x01000007, dll = 0x2022, exe = 0x0022;

bytes with_marker(bytes b) {
    b.insert(b.end(), sdk_marker.begin(), sdk_marker.end());
    b.push_back(0);
    return b;
}

bytes with_stand_in_marker(bytes b) {
    b.insert(b.end(), stand_in_marker.begin(), stand_in_marker.end());
    b.push_back(0);
    return b;
}

bytes built_module() {
    std::ifstream in(TARVIK_MODULE_FILE, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// The package's version (tarvik.ado's *! version line) and tarvik.pkg's
// Distribution-Date as YYYY-MM-DD.
std::string package_version() {
    const std::string ado = sc::read_file(TARVIK_STATA_DIR "/tarvik.ado");
    return sc::words(sc::first_after(ado, "*! version ", "\n")).at(0);
}
std::string distribution_date() {
    const std::string date = sc::trim(sc::first_after(sc::read_file(TARVIK_STATA_DIR "/tarvik.pkg"), "d Distribution-Date: ", "\n"));
    return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
}

// A changelog that dates the package's version as tarvik.pkg does, after an
// earlier release.
std::string dated_changelog() {
    return "# Changelog\n\n## " + package_version() + " (" + distribution_date() +
           ")\n\n- A change.\n\n## 0.0.1 (2000-01-01)\n\n- The first release.\n";
}

class MakeRelease : public ::testing::Test {
  public:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("tarvik_release_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        out = root / "release";
        package("");
    }
    void TearDown() override { fs::remove_all(root); }

    // A copy of the stata folder as root/package/stata, its tarvik.pkg with
    // `date` as the Distribution-Date (unless empty), beside `changelog` as
    // root/package/CHANGELOG.md (by default dated_changelog()).
    void package(const std::string& date, const std::string& changelog = dated_changelog()) {
        const fs::path copy = root / "package" / "stata";
        fs::remove_all(copy.parent_path());
        fs::create_directories(copy);
        for (const auto& entry : fs::directory_iterator(TARVIK_STATA_DIR))
            if (entry.is_regular_file()) fs::copy_file(entry.path(), copy / entry.path().filename());
        if (!date.empty()) {
            std::string pkg = sc::read_file((copy / "tarvik.pkg").string());
            const auto at = pkg.find("d Distribution-Date: ");
            pkg.replace(at, pkg.find('\n', at) - at, "d Distribution-Date: " + date);
            std::ofstream(copy / "tarvik.pkg", std::ios::trunc) << pkg;
        }
        std::ofstream(copy.parent_path() / "CHANGELOG.md", std::ios::trunc) << changelog;
        script = copy / "make_release.sh";
    }
    run_result make_release(const std::vector<fs::path>& args) { return ::make_release(args, script); }

    // A build folder named `name` holding `module` as Tarvik_Stata.plugin.
    fs::path build_dir(const std::string& name, const bytes& module) {
        const fs::path dir = root / name;
        fs::create_directories(dir);
        std::ofstream(dir / "Tarvik_Stata.plugin", std::ios::binary)
            .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
        return dir;
    }

    // One vendor-SDK module for each platform: Linux, Windows, macOS arm64, macOS x86_64.
    std::vector<fs::path> four_platforms() {
        return {build_dir("linux", with_marker(built_module())), build_dir("windows", with_marker(pe_header(0x8664, dll))),
                build_dir("mac-arm", with_marker(macho_header(arm64))),
                build_dir("mac-intel", with_marker(macho_header(x86_64_cpu)))};
    }

    fs::path root, out, script;
};

TEST_F(MakeRelease, FolderHoldsEveryFileThePackageNamesEachModuleUnderItsPlatformsName) {
    const std::vector<fs::path> dirs = four_platforms();
    // Given in another order than the package lists them.
    const run_result r = make_release({out, dirs[2], dirs[0], dirs[3], dirs[1]});
    ASSERT_EQ(r.status, 0) << r.output;

    const std::string pkg_text = sc::read_file(TARVIK_STATA_DIR "/tarvik.pkg");
    const sc::pkg_facts pkg = sc::read_pkg(pkg_text);
    std::set<std::string> expected{"tarvik.pkg", "stata.toc"};
    for (const auto& name : pkg.files) {
        expected.insert(name);
        EXPECT_EQ(sc::read_file((out / name).string()), sc::read_file(TARVIK_STATA_DIR "/" + name)) << name;
    }
    EXPECT_EQ(sc::read_file((out / "tarvik.pkg").string()), pkg_text);
    EXPECT_EQ(sc::read_file((out / "stata.toc").string()), sc::read_file(TARVIK_STATA_DIR "/stata.toc"));
    const std::map<std::string, fs::path> module_dir{
        {"LINUX64", dirs[0]},  {"WIN64", dirs[1]},      {"WIN64A", dirs[1]},    {"MACARM64", dirs[2]},
        {"OSX.ARM64", dirs[2]}, {"MACINTEL64", dirs[3]}, {"OSX.X8664", dirs[3]},
    };
    ASSERT_EQ(pkg.by_platform.size(), module_dir.size());
    for (const auto& [code, dir] : module_dir) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(pkg.by_platform.count(code));
        const std::string name = pkg.by_platform.at(code).first;
        expected.insert(name);
        EXPECT_EQ(sc::read_file((out / name).string()), sc::read_file((dir / "Tarvik_Stata.plugin").string()));
    }
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(out)) written.insert(entry.path().filename().string());
    EXPECT_EQ(written, expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 6) << "a leftover beside OUT_DIR";
}

TEST_F(MakeRelease, RefusesBeforeCreatingTheFolder) {
    struct refusal {
        const char* name;
        // Replaces the four good build folders (linux, windows, mac-arm,
        // mac-intel) by the arguments after OUT_DIR.
        std::function<std::vector<fs::path>(MakeRelease&, std::vector<fs::path>)> folders;
        std::string expect;
    };
    using dirs_t = std::vector<fs::path>;
    const auto replace = [](std::size_t k, const char* name, bytes module) {
        return [=](MakeRelease& t, dirs_t d) {
            d[k] = t.build_dir(name, module);
            return d;
        };
    };
    const refusal cases[] = {
        {"the default Linux module", replace(0, "linux-default", built_module()),
         "linux-default/Tarvik_Stata.plugin (Linux x86-64 (ELF shared object)) was not built against the vendor's SDK"},
        {"a Windows DLL without the marker", replace(1, "windows-default", pe_header(0x8664, dll)),
         "(Windows x86-64 (PE DLL)) was not built against the vendor's SDK"},
        {"a macOS module without the marker", replace(3, "mac-intel-default", macho_header(x86_64_cpu)),
         "(macOS x86_64 (Mach-O dynamic library)) was not built against the vendor's SDK"},
        {"no macOS arm64 module", [](MakeRelease&, dirs_t d) { return dirs_t{d[0], d[1], d[3]}; },
         "no module for macOS arm64 (Mach-O dynamic library) among the build folders given"},
        {"Linux alone", [](MakeRelease&, dirs_t d) { return dirs_t{d[0]}; }, "no module for Windows x86-64"},
        {"two Linux modules",
         [](MakeRelease& t, dirs_t d) {
             d.push_back(t.build_dir("linux-again", with_marker(built_module())));
             return d;
         },
         "two modules for Linux x86-64 (ELF shared object)"},
        {"one folder twice",
         [](MakeRelease&, dirs_t d) {
             d.push_back(d[1]);
             return d;
         },
         "two modules for Windows x86-64 (PE DLL)"},
        {"a Mach-O executable", replace(2, "mac-exe", with_marker(macho_header(arm64, 2))),
         "is not a Mach-O dynamic library"},
        {"a 32-bit Intel Mach-O", replace(2, "mac-i386", with_marker(macho_header(7))), "is not for arm64 or x86_64"},
        {"a universal Mach-O", replace(2, "mac-fat", with_marker(bytes{0xca, 0xfe, 0xba, 0xbe, 0, 0, 0, 2})),
         "is not a single-architecture file"},
        {"an ELF module for aarch64", replace(0, "linux-arm", with_marker(elf_header(0xb7))), "is not for x86-64"},
        {"an ELF executable", replace(0, "linux-exe", with_marker(elf_header(0x3e, 2))), "is not an ELF shared object"},
        {"a 32-bit Windows DLL", replace(1, "windows-32", with_marker(pe_header(0x14c, dll))), "is not for x86-64"},
        {"a Windows executable", replace(1, "windows-exe", with_marker(pe_header(0x8664, exe))), "is not a DLL"},
        {"MZ without a PE header", replace(1, "windows-dos", with_marker(bytes{'M', 'Z', 0, 0})), "is not a PE file"},
        {"a text file", replace(1, "windows-text", with_marker(bytes{'h', 'e', 'l', 'l', 'o'})),
         "is not a module for any platform"},
        {"an empty file", replace(1, "windows-empty", bytes{}), "is not a module for any platform"},
        {"a folder without a module",
         [](MakeRelease& t, dirs_t d) {
             fs::create_directories(t.root / "empty");
             d[3] = t.root / "empty";
             return d;
         },
         "make_release: missing " + (root / "empty" / "Tarvik_Stata.plugin").string()},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<fs::path> args{out};
        for (const auto& d : c.folders(*this, four_platforms())) args.push_back(d);
        const run_result r = make_release(args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(out));
        for (const auto& entry : fs::directory_iterator(root))
            EXPECT_NE(entry.path().filename().string().rfind(".tarvik-release", 0), 0u) << "left " << entry.path();
    }
}

TEST_F(MakeRelease, LeavesAnExistingFolderAlone) {
    fs::create_directories(out);
    std::ofstream(out / "earlier.txt") << "an earlier release";
    std::vector<fs::path> args{out};
    for (const auto& d : four_platforms()) args.push_back(d);
    const run_result r = make_release(args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("already exists"), std::string::npos) << r.output;
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"earlier.txt"});
}

TEST_F(MakeRelease, WithoutBuildFoldersPrintsUsage) {
    const run_result r = make_release({out});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("usage:"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out));
}

// A module built against the test stand-in SDK carries both markers (it is
// built with TARVIK_HOST_SDK_DIR). It is refused with a message of its own
// before anything else is looked at, so the message is the same whatever
// else is wrong with the release.
TEST_F(MakeRelease, RefusesAStandInSdkModuleFirstWhateverElseIsWrong) {
    using dirs_t = std::vector<fs::path>;
    struct refusal {
        const char* name;
        std::function<dirs_t(MakeRelease&, dirs_t)> folders;  // given the four good ones, one of them a stand-in
    };
    const refusal cases[] = {
        {"nothing else", [](MakeRelease&, dirs_t d) { return d; }},
        {"the other platforms missing", [](MakeRelease&, dirs_t d) { return dirs_t{d[1]}; }},
        {"a default module beside it",
         [](MakeRelease& t, dirs_t d) {
             d[0] = t.build_dir("linux-default", built_module());
             return d;
         }},
        {"a folder without a module after it",
         [](MakeRelease& t, dirs_t d) {
             fs::create_directories(t.root / "empty");
             d.push_back(t.root / "empty");
             return d;
         }},
        {"OUT_DIR already there",
         [](MakeRelease& t, dirs_t d) {
             fs::create_directories(t.out);
             return d;
         }},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        dirs_t dirs = four_platforms();
        dirs[1] = build_dir("windows-stand-in", with_stand_in_marker(with_marker(pe_header(0x8664, dll))));
        dirs = c.folders(*this, dirs);
        const bool out_existed = fs::exists(out);
        std::vector<fs::path> args{out};
        args.insert(args.end(), dirs.begin(), dirs.end());
        const run_result r = make_release(args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(stand_in_refusal), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("windows-stand-in/Tarvik_Stata.plugin"), std::string::npos) << r.output;
        if (!out_existed) {
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

TEST_F(MakeRelease, TheTestOnlyFlagAcceptsAStandInSdkModule) {
    std::vector<fs::path> dirs = four_platforms();
    dirs[2] = build_dir("mac-arm-stand-in", with_stand_in_marker(with_marker(macho_header(arm64))));
    std::vector<fs::path> args{"--accept-stand-in-sdk", out};
    args.insert(args.end(), dirs.begin(), dirs.end());
    const run_result r = make_release(args);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_directory(out));
    // The flag lifts that refusal alone: a module without the vendor's marker is still refused.
    TearDown();
    SetUp();
    dirs = four_platforms();
    dirs[2] = build_dir("mac-arm-stand-in", with_stand_in_marker(macho_header(arm64)));
    args = {"--accept-stand-in-sdk", out};
    args.insert(args.end(), dirs.begin(), dirs.end());
    const run_result refused = make_release(args);
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("was not built against the vendor's SDK"), std::string::npos) << refused.output;
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", std::localtime(&now));
    return text;
}

// The release is dated: no entries left under "## Unreleased" in
// CHANGELOG.md; tarvik.pkg's Distribution-Date the date of the command's
// version there, or today; and after every earlier release's date, for
// adoupdate takes a package for newer by that date alone.
TEST_F(MakeRelease, ChecksTheChangelogAndTheDistributionDate) {
    const std::string v = package_version();
    const std::string earlier = "## 0.0.1 (2000-01-01)\n\n- The first release.\n";
    struct date_case {
        const char* name;
        std::string date;       // tarvik.pkg's Distribution-Date
        std::string changelog;  // CHANGELOG.md
        int status;
        std::string expect;
    };
    const date_case cases[] = {
        {"the version's date", "20261230", "# Changelog\n\n## " + v + " (2026-12-30)\n\n- A change.\n\n" + earlier, 0,
         "is ready"},
        {"another date", "20200101", "## " + v + " (2026-12-30)\n\n" + earlier, 1,
         "Distribution-Date is 20200101; for version " + v + " it must be 20261230"},
        {"another date, said with today's", "20200101", "## " + v + " (2026-12-30)\n\n" + earlier, 1,
         "or today, " + today()},
        {"today, the version not in the changelog", today(), "# Changelog\n\n" + earlier, 0, "is ready"},
        {"another date, the version not in the changelog", "20200101", "# Changelog\n\n" + earlier, 1,
         "has no dated entry"},
        {"entries under Unreleased", "20261230",
         "# Changelog\n\n## Unreleased\n\n- Not yet in a version.\n- Nor this.\n\n## " + v + " (2026-12-30)\n\n" + earlier, 1,
         "has 2 lines under \"## Unreleased\""},
        {"entries under [Unreleased]", "20261230", "## [Unreleased]\n- Pending.\n## " + v + " (2026-12-30)\n" + earlier, 1,
         "has 1 lines under \"## Unreleased\""},
        {"an empty Unreleased heading", "20261230",
         "# Changelog\n\n## Unreleased\n\n## " + v + " (2026-12-30)\n\n- A change.\n\n" + earlier, 0, "is ready"},
        {"the earlier release on the same day", "20261230",
         "## " + v + " (2026-12-30)\n\n- A change.\n\n## 0.0.2 (2026-12-30)\n\n" + earlier, 1,
         "is not after 20261230, the date of the earlier release 0.0.2"},
        {"an earlier release dated later", "20261230",
         "## " + v + " (2026-12-30)\n\n## 0.0.3 (2027-02-01)\n\n## 0.0.2 (2026-12-22)\n\n" + earlier, 1,
         "is not after 20270201, the date of the earlier release 0.0.3"},
        {"today, an earlier release today", today(), "## 0.0.2 (" + today().substr(0, 4) + "-" + today().substr(4, 2) + "-" +
         today().substr(6, 2) + ")\n\n" + earlier, 1, "the date of the earlier release 0.0.2"},
    };
    for (const date_case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        package(c.date, c.changelog);
        std::vector<fs::path> args{out};
        for (const auto& d : four_platforms()) args.push_back(d);
        const run_result r = make_release(args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.expect), std::string::npos) << r.output;
        EXPECT_EQ(fs::exists(out), c.status == 0);
    }
}

// The folder holds what tarvik.pkg names, whatever it names: a file added to
// the package is copied, a file it names that is missing stops the script.
TEST_F(MakeRelease, CopiesTheFilesThePackageNames) {
    const fs::path copy = script.parent_path();
    std::ofstream(copy / "extra_file.do") << "* a file of the package\n";
    std::ofstream(copy / "tarvik.pkg", std::ios::app) << "f extra_file.do\n";
    std::vector<fs::path> args{out};
    for (const auto& d : four_platforms()) args.push_back(d);
    const run_result r = make_release(args);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(sc::read_file((out / "extra_file.do").string()), "* a file of the package\n");

    TearDown();
    SetUp();
    std::ofstream(script.parent_path() / "tarvik.pkg", std::ios::app) << "f not_there.ado\n";
    args = {out};
    for (const auto& d : four_platforms()) args.push_back(d);
    const run_result missing = make_release(args);
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_NE(missing.output.find("missing " + (script.parent_path() / "not_there.ado").string()), std::string::npos)
        << missing.output;
    EXPECT_FALSE(fs::exists(out));
}

// macOS has bash 3.2 and BSD mv. The mv here is a stand-in that refuses
// every option BSD mv lacks (it has -f, -i, -n, -v, -h), as GNU's -T.
TEST_F(MakeRelease, WorksWithTheOptionsOfBsdMv) {
    const fs::path bin = root / "bsd-bin";
    fs::create_directories(bin);
    std::ofstream(bin / "mv") << "#!/bin/sh\n"
                                 "for a; do case $a in -[finvh]) ;; -*) echo \"mv: illegal option -- $a\" >&2; exit 64;; esac; done\n"
                                 "exec /bin/mv \"$@\"\n";
    fs::permissions(bin / "mv", fs::perms::owner_all);
    std::vector<fs::path> args{out};
    for (const auto& d : four_platforms()) args.push_back(d);
    const run_result r = ::make_release(args, script, "PATH=" + quoted(bin) + ":\"$PATH\" ");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_directory(out));
}

// There is no bash 3.2 here to run the script with: what bash 4 and later
// added is looked for in its text instead.
TEST(MakeReleaseScript, UsesNothingThatBash32Lacks) {
    const std::string script = sc::read_file(TARVIK_STATA_DIR "/make_release.sh");
    ASSERT_FALSE(script.empty());
    const struct {
        const char* construct;
        const char* what;
    } newer[] = {
        {"declare -A", "associative arrays (bash 4)"}, {"local -A", "associative arrays (bash 4)"},
        {"typeset -A", "associative arrays (bash 4)"}, {"declare -n", "name references (bash 4.3)"},
        {"local -n", "name references (bash 4.3)"},    {"mapfile", "mapfile (bash 4)"},
        {"readarray", "readarray (bash 4)"},           {",,}", "case conversion (bash 4)"},
        {"^^}", "case conversion (bash 4)"},           {"|&", "|& (bash 4)"},
        {"&>>", "&>> (bash 4)"},                       {"coproc", "coproc (bash 4)"},
        {";;&", "case fall-through (bash 4)"},         {";&", "case fall-through (bash 4)"},
        {"wait -n", "wait -n (bash 4.3)"},             {"%(", "printf %(...)T (bash 4.2)"},
        {"mv -T", "GNU mv's -T"},
    };
    for (const auto& n : newer)
        EXPECT_EQ(script.find(n.construct), std::string::npos) << n.what << ": " << n.construct;
}

}  // namespace
