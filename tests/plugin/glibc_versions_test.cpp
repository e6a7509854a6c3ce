// The Linux module loads on systems with glibc 2.17 or newer: no symbol it
// imports carries a glibc version newer than that, as `objdump -T` of the
// built module lists them.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr std::tuple<int, int, int> newest_allowed{2, 17, 0};

// Each "GLIBC_x.y[.z] name" pair in objdump -T output whose version is newer
// than newest_allowed, as "name@GLIBC_x.y[.z]".
std::vector<std::string> too_new(const std::string& dynamic_symbols) {
    std::vector<std::string> out;
    std::istringstream lines(dynamic_symbols);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("GLIBC_");
        if (at == std::string::npos) continue;
        const auto end = line.find_first_not_of("0123456789.", at + 6);
        const std::string version = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::istringstream numbers(version.substr(6));
        int part[3] = {0, 0, 0};
        char dot = 0;
        numbers >> part[0] >> dot >> part[1];
        if (numbers >> dot) numbers >> part[2];
        // The symbol's name follows the version and objdump's closing ")".
        std::string after = end == std::string::npos ? std::string() : line.substr(end);
        if (!after.empty() && after.front() == ')') after.erase(0, 1);
        std::string name;
        std::istringstream(after) >> name;
        if (std::make_tuple(part[0], part[1], part[2]) > newest_allowed) out.push_back(name + "@" + version);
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
