// Options whose values a file can contradict or a list can lose: --measures
// with an empty name is refused, not left to take the next option for a
// measure; --delimiter against the file's own sep= line is refused, naming
// both; --male and --female that match alike are one code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

const std::string plain = "age,sex,height,ethnic,fev1,fvc\n40,1,175,1,4.0,5.0\n";

TEST(CommandLineLists, UsageErrorsNameWhatIsWrong) {
    scratch s;
    write_file(s.file("in.csv"), plain);
    write_file(s.file("sep.csv"), "sep=;\nage;sex;height;ethnic;fev1;fvc\n40;1;175;1;4,0;5,0\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"an empty list", {"in.csv", "out.csv", "--measures", ",", "--male", "1", "--female", "2"},
         "--measures \",\" holds an empty name"},
        {"an empty name in a list", {"in.csv", "out.csv", "--measures", "fev1,,fvc"}, "holds an empty name"},
        {"a delimiter the sep= line contradicts", {"sep.csv", "out.csv", "--delimiter", ","},
         "--delimiter , contradicts the file's first line \"sep=;\", which names ;: leave out --delimiter"},
        {"one code as two numbers", {"in.csv", "out.csv", "--male", "1", "--female", "1.0"}, "are one code"},
        {"one code in two cases", {"in.csv", "out.csv", "--male", "M", "--female", "m"}, "are one code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tool_result r = run_tarvik(s, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(s.file("out.csv")));
    }
    // The list with spaces, and the sep= line with its own delimiter given.
    EXPECT_EQ(run_tarvik(s, {"in.csv", "-", "--measures", "fev1, fvc"}).status, 0);
    EXPECT_EQ(run_tarvik(s, {"sep.csv", "-", "--delimiter", ";"}).status, 0);
}

}  // namespace
