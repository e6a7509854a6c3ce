// One version for the whole project: the CMake project's version is the one
// that tarvik --version prints, that the Stata command's version line and its
// pkgversion local (recorded in every result's characteristics) carry, that
// the help file's version line shows, and that has an entry in CHANGELOG.md.
// A release that bumps one and forgets another fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text between the first `before` in `text` and the next `after` (or the
// end of its line), or "" when `before` is not there.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
    const auto at = text.find(before);
    if (at == std::string::npos) return "";
    const auto from = at + before.size();
    auto to = text.find(after, from);
    to = std::min(to, text.find('\n', from));
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::string runner_version() {
    std::FILE* p = popen("'" TARVIK_EXE "' --version", "r");
    if (!p) return "(tarvik could not be run)";
    std::string out;
    std::array<char, 256> buf;
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    const int status = pclose(p);
    if (status != 0) return "(tarvik --version failed: " + out + ")";
    return between(out, "tarvik ", "\n");
}

// The version of CHANGELOG.md's first entry that has one ("## 0.2.0 (date)";
// "## Unreleased" above it is passed over).
std::string changelog_version() {
    std::istringstream in(read_file(TARVIK_SOURCE_DIR "/CHANGELOG.md"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("## ", 0) == 0 && line.size() > 3 && std::isdigit(static_cast<unsigned char>(line[3])))
            return line.substr(3, line.find(" (") - 3);
    return "";
}

struct carrier {
    const char* name;
    std::string (*version)();
};

void PrintTo(const carrier& c, std::ostream* os) { *os << c.name; }

const carrier carriers[] = {
    {"RunnerVersionFlag", runner_version},
    {"AdoVersionLine", [] { return between(read_file(TARVIK_SOURCE_DIR "/stata/tarvik.ado"), "*! version ", " "); }},
    {"AdoPackageVersionLocal",
     [] { return between(read_file(TARVIK_SOURCE_DIR "/stata/tarvik.ado"), "local pkgversion ", " "); }},
    {"HelpVersionLine", [] { return between(read_file(TARVIK_SOURCE_DIR "/stata/tarvik.sthlp"), "{* *! version ", "}"); }},
    // The newest released entry, "## 0.2.0 (2026-12-22)", whose date the
    // release script holds the package's Distribution-Date to.
    {"ChangelogNewestEntry", changelog_version},
};

class ProjectVersion : public ::testing::TestWithParam<carrier> {};

TEST_P(ProjectVersion, IsTheCMakeProjectVersion) {
    EXPECT_EQ(GetParam().version(), TARVIK_PROJECT_VERSION)
        << GetParam().name << " differs from project(tarvik VERSION ...) in CMakeLists.txt";
}

INSTANTIATE_TEST_SUITE_P(Carriers, ProjectVersion, ::testing::ValuesIn(carriers),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
