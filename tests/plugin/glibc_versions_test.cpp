// The Linux module loads on systems with glibc 2.17 or newer: no symbol it
// imports carries a glibc version newer than that, as `objdump -T` of the
// built module lists them.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr std::tuple<int, int, int> newest_allowed{2, 17, 0};

// Each "GLIBC_x.y[.z] name" pair in objdump -T output whose version is newer
// than newest_allowed, as "name@GLIBC_x.y[.z]".
std::vector<std::string> too_new(const std::string& dynamic_symbols) {
    std::vector<std::string> out;
    static const std::regex versioned(R"(\(?(GLIBC_(\d+)\.(\d+)(?:\.(\d+))?)\)?\s+(\S+))");
    for (std::sregex_iterator it(dynamic_symbols.begin(), dynamic_symbols.end(), versioned), end; it != end; ++it) {
        const std::smatch& m = *it;
        const std::tuple<int, int, int> version{std::stoi(m[2]), std::stoi(m[3]), m[4].matched ? std::stoi(m[4]) : 0};
        if (version > newest_allowed) out.push_back(m[5].str() + "@" + m[1].str());
    }
    return out;
}

std::string run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    return pclose(pipe) == 0 ? out : std::string();
}

TEST(GlibcVersions, ModuleNeedsNothingNewerThan2_17) {
    const std::string symbols = run(std::string(TARVIK_OBJDUMP) + " -T '" TARVIK_PLUGIN_FILE "'");
    ASSERT_NE(symbols.find("stata_call"), std::string::npos) << "objdump -T gave no symbol table:\n" << symbols;
    ASSERT_NE(symbols.find("GLIBC_"), std::string::npos) << "no glibc symbols at all:\n" << symbols;
    EXPECT_EQ(too_new(symbols), std::vector<std::string>{}) << symbols;
}

// The reading of objdump's lines, on lines as it prints them.
TEST(GlibcVersions, NewerVersionsAreFoundOlderOnesPass) {
    const struct {
        const char* line;
        std::vector<std::string> reported;
    } cases[] = {
        {"0000000000000000      DF *UND*\t0000000000000000 (GLIBC_2.29) exp", {"exp@GLIBC_2.29"}},
        {"0000000000000000      DF *UND*\t0000000000000000 (GLIBC_2.18) __cxa_thread_atexit_impl",
         {"__cxa_thread_atexit_impl@GLIBC_2.18"}},
        {"0000000000000000      DF *UND*\t0000000000000000 (GLIBC_2.2.5) log", {}},
        {"0000000000000000      DF *UND*\t0000000000000000 (GLIBC_2.17) clock_gettime", {}},
        {"0000000000000000      DF *UND*\t0000000000000000  GLIBC_2.34  __libc_start_main", {"__libc_start_main@GLIBC_2.34"}},
        {"0000000000000000  w   D  *UND*\t0000000000000000  Base        __gmon_start__", {}},
        {"0000000000000000      DF *UND*\t0000000000000000 (GLIBC_3.0) future", {"future@GLIBC_3.0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(too_new(c.line), c.reported) << c.line;
}

}  // namespace
