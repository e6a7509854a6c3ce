// tarvik.pkg's platform lines and description as shipped pass the checks of
// platform_checks.h; copies with one fault put in are each reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform_checks.h"

namespace {

namespace sc = tarvik::stata_checks;

// Reads the file once, on the first call, and hands every test the same string; a test that alters
// the text must copy it first.
const std::string& shipped_pkg() {
    static const std::string text = sc::read_file(TARVIK_STATA_DIR "/tarvik.pkg");
    return text;
}

// Only the last path component counts, since check_platforms compares it with the second word of
// the `h` line.
std::string module_file_name() { return std::filesystem::path(TARVIK_MODULE_FILE).filename().string(); }

// Runs both checks over the same text and joins their problems, one to a line. An empty result
// means that both passed, and a caller can search the whole text for one message.
std::string problems_of(const std::string& pkg) {
    std::string out;
    for (const auto& list : {sc::check_platforms(pkg, module_file_name()), sc::check_pkg_description(pkg)})
        for (const auto& p : list) out += p + "\n";
    return out;
}

TEST(PackagePlatforms, ShippedPackageCarriesEveryDocumentedCode) {
    ASSERT_FALSE(shipped_pkg().empty()) << TARVIK_STATA_DIR;
    EXPECT_EQ(problems_of(shipped_pkg()), "");
}

// In tarvik.pkg the first `from` becomes `to`; a problem containing `expect`
// must then be reported.
struct fault {
    const char* name;
    // `from` must be exact enough to hit the intended line: the trailing space in "g WIN64 " keeps
    // it from matching "g WIN64A ".
    std::string from, to, expect;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const fault& f, std::ostream* os) { *os << f.name; }

class PackagePlatformFault : public ::testing::TestWithParam<fault> {};

TEST_P(PackagePlatformFault, IsReported) {
    const fault& f = GetParam();
    std::string pkg = shipped_pkg();
    const auto at = pkg.find(f.from);
    // Stops here when the text to alter is gone; replace() would throw std::out_of_range on npos.
    ASSERT_NE(at, std::string::npos) << "the shipped tarvik.pkg no longer holds: " << f.from;
    pkg.replace(at, f.from.size(), f.to);
    const std::string problems = problems_of(pkg);
    // Looks for a substring because one fault can cause several problems. CodeGivenTwice turns the
    // WIN64 line into another LINUX64 line, so WIN64 is also reported as having no g line.
    EXPECT_NE(problems.find(f.expect), std::string::npos) << "expected a problem with \"" << f.expect
                                                          << "\", got:\n" << problems;
}

// Putting `*` in place of `g` drops a platform: check_platforms skips a line whose first word is
// not `g`, so the code counts as missing, not as unknown.
const fault faults[] = {
    {"UnknownCode", "g OSX.X8664 ", "g OSX.X86_64 ", "unknown platform code OSX.X86_64"},
    {"ThirtyTwoBitWindowsCode", "g WIN64 ", "g WIN ", "unknown platform code WIN"},
    {"AppleSiliconConsoleCodeMissing", "g OSX.ARM64 ", "* OSX.ARM64 ", "no g line for OSX.ARM64 (macOS arm64)"},
    {"IntelMacCodeMissing", "g MACINTEL64 ", "* MACINTEL64 ", "no g line for MACINTEL64 (macOS x86_64)"},
    {"WindowsMissing", "g WIN64 ", "* WIN64 ", "no g line for WIN64"},
    {"SecondWindowsCodeMissing", "g WIN64A ", "* WIN64A ", "no g line for WIN64A (Windows x86-64)"},
    {"WindowsCodesDisagree", "g WIN64A Tarvik_Stata.win64.plugin", "g WIN64A Tarvik_Stata.win32.plugin",
     "the codes for Windows x86-64 install different modules"},
    {"CodeGivenTwice", "g WIN64 Tarvik_Stata.win64.plugin", "g LINUX64 Tarvik_Stata.win64.plugin",
     "a second g line for LINUX64"},
    {"MacCodesOfOneMachineDisagree", "g OSX.ARM64 Tarvik_Stata.macarm64.plugin",
     "g OSX.ARM64 Tarvik_Stata.macarm64v2.plugin", "the codes for macOS arm64 install different modules"},
    {"IntelModuleOnAppleSilicon", "g OSX.ARM64 Tarvik_Stata.macarm64.plugin",
     "g OSX.ARM64 Tarvik_Stata.macintel64.plugin", "share the module file Tarvik_Stata.macintel64.plugin"},
    {"WindowsAndLinuxShareAFile", "Tarvik_Stata.win64.plugin", "Tarvik_Stata.linux64.plugin",
     "share the module file Tarvik_Stata.linux64.plugin"},
    {"NoHLine", "h Tarvik_Stata.plugin", "* Tarvik_Stata.plugin", "has no line \"h Tarvik_Stata.plugin\""},
    {"HLineForAnotherFile", "h Tarvik_Stata.plugin", "h Tarvik.plugin", "has no line \"h Tarvik_Stata.plugin\""},
    {"TitleNotInTheUsualForm", "d 'TARVIK': module to", "d Tarvik: a module to", "first d line is not"},
    {"NoStataVersionRequired", "d Requires: Stata version 16", "d Needs Stata 16",
     "no d line \"Requires: Stata version 16\""},
};

// Each `name` becomes part of a test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Each, PackagePlatformFault, ::testing::ValuesIn(faults),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
