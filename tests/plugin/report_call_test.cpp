// The module's report call through an in-process host: the folder of pages
// it writes from the observations' inputs and the results an earlier call
// stored, as the host selects them; what it refuses, leaving no folder.
// The stored results are values the test puts in the host, so what a page
// must show of them (the z to 6 decimals, rounded values) is written here
// by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stplugin.h"
#include "test_host.h"
#include "variable_layout.h"

extern "C" ST_retcode stata_call(int argc, char* argv[]);

namespace {

namespace fs = std::filesystem;
namespace layout = tarvik::layout;
using tarvik::testing::test_host;

constexpr double miss = SV_missval;

layout::call_layout parsed(std::vector<std::string> args) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    const auto l = layout::parse_arguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_TRUE(l.has_value());
    return l.value_or(layout::default_layout());
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// How many times text holds what.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct ReportCall : ::testing::Test {
    test_host host;
    fs::path dir;
    void SetUp() override {
        tarvik::testing::current_host = &host;
        ASSERT_EQ(pginit(&tarvik::testing::test_services), 3);
        dir = fs::temp_directory_path() / ("tarvik-report-call-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        tarvik::testing::current_host = nullptr;
        fs::remove_all(dir);
    }
    ST_retcode call(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return stata_call(static_cast<int>(argv.size()), argv.data());
    }
};

// Two sets named lung volumes first, spirometry second, as the command may
// call them; the pages show spirometry first. Variables: the id, then per
// set the inputs of its computing call and its results.
TEST_F(ReportCall, WritesAPagePerSelectedObservationFromTheStoredResults) {
    const layout::call_layout volumes = parsed({"2021", "tlc"});
    const layout::call_layout spiro = parsed({"2022", "fev1", "pctpred"});
    // id | age sex height ethnic tlc | tlc: pred z lln uln | age sex height ethnic fev1 | fev1: pred z lln uln pctpred
    ASSERT_EQ(volumes.input_count() + volumes.output_count(), 9);
    ASSERT_EQ(spiro.input_count() + spiro.output_count(), 10);
    host.variable_count = 20;
    // The first observation: TLC z -2.1234564 (shown -2.123456), FEV1 3.4
    // measured, 2.91 predicted, z -0.5, 116.838 percent predicted (shown
    // 117).
    host.add_values(std::array<double, 20>{7, 67.5, 1, 172, miss, 5.1, 6.9, -2.1234564, 5.5, 8.3, 67.5, 1, 172, miss, 3.4,
                                           2.91, -0.5, 2.6, 4.2, 116.838});
    // The second, outside the selection.
    host.add_values(std::array<double, 20>{8, 40, 2, 160, miss, 4.5, 5.0, 0.1, 3.9, 6.1, 40, 2, 160, miss, 3.1, 3.0, 0.2,
                                           2.4, 3.8, 103});
    // The third: no FEV1 results (missing), so no FEV1 line and no marker.
    host.add_values(std::array<double, 20>{9, 50, 2, 165, miss, 4.8, 5.2, 1.5, 4.1, 6.3, 50, 2, 165, miss, 3.0, miss, miss,
                                           miss, miss, miss});
    host.selected = {true, false, true};
    const fs::path out = dir / "my report";
    ASSERT_EQ(call({"report", (dir / "my%20report").string(), "id", "stata", "set", "2021", "tlc", "set", "2022", "fev1",
                    "pctpred"}),
              0)
        << host.local("tarvik_error");
    EXPECT_EQ(host.local("tarvik_pages"), "2");
    ASSERT_TRUE(fs::is_directory(out));
    EXPECT_TRUE(fs::exists(out / "index.html"));
    EXPECT_TRUE(fs::exists(out / "subject-1.html"));
    EXPECT_FALSE(fs::exists(out / "subject-2.html"));
    EXPECT_TRUE(fs::exists(out / "subject-3.html"));
    // Nothing but the report: no temporary folder left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1);

    const std::string first = read(out / "subject-1.html");
    EXPECT_NE(first.find("<h1>Lung function: 7</h1>"), std::string::npos);
    EXPECT_NE(first.find("male, age 67.5 years, height 172 cm"), std::string::npos);
    EXPECT_NE(first.find("data-measure=\"tlc\" data-z=\"-2.123456\""), std::string::npos) << first;
    EXPECT_NE(first.find("data-measure=\"fev1\" data-z=\"-0.500000\""), std::string::npos) << first;
    // FEV1 (spirometry) is shown before TLC (volumes), though named after it.
    EXPECT_LT(first.find("data-measure=\"fev1\""), first.find("data-measure=\"tlc\""));
    // The table: measured 3.4 as 3.40, predicted 2.91, LLN 2.60, ULN 4.20,
    // z -0.50, 117 percent predicted.
    EXPECT_NE(first.find("<td>FEV1</td><td>3.40</td><td>2.91</td><td>2.60</td><td>4.20</td><td>-0.50</td><td>117</td>"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("Equations: 2022 (race-neutral)"), std::string::npos);

    const std::string third = read(out / "subject-3.html");
    EXPECT_EQ(count_of(third, "class=\"marker\""), 1) << third;
    EXPECT_EQ(third.find("data-measure=\"fev1\""), std::string::npos);
    EXPECT_NE(third.find("female, age 50 years"), std::string::npos);

    const std::string index = read(out / "index.html");
    EXPECT_NE(index.find("<a href=\"subject-1.html\">7</a>"), std::string::npos) << index;
    EXPECT_NE(index.find("<a href=\"subject-3.html\">9</a>"), std::string::npos);
    EXPECT_EQ(index.find("subject-2.html"), std::string::npos);
}

// A string id is read through the host's string service and shown as text.
TEST_F(ReportCall, ReadsAStringIdAsText) {
    host.variable_count = 1 + 7 + 12;
    std::array<double, 20> row{};
    row.fill(miss);
    row[1] = 40;
    row[2] = 1;
    row[3] = 175;
    row[8] = 4.078;  // fev1_pred
    row[9] = -0.1546;
    host.add_values(row);
    host.texts[{1, 1}] = "<b>&\"x'</b>";
    ASSERT_EQ(call({"report", (dir / "r").string(), "idtext", "stata", "set", "2022"}), 0) << host.local("tarvik_error");
    const std::string page = read(dir / "r" / "subject-1.html");
    EXPECT_NE(page.find("<h1>Lung function: &lt;b&gt;&amp;&quot;x&#39;&lt;/b&gt;</h1>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<b>&"), std::string::npos);
}

// What the call refuses, each with its reason in tarvik_error and no folder
// made: an existing folder, more pages than the limit without all, a list
// that is not the call's.
TEST_F(ReportCall, RefusesWithoutWritingAFolder) {
    const int rows = 1001;
    host.variable_count = 7 + 12;
    for (int i = 0; i < rows; ++i) {
        std::array<double, 19> row{};
        row.fill(miss);
        row[0] = 40;
        row[1] = 1;
        row[2] = 175;
        row[7] = 4.078;
        row[8] = -0.1546;
        host.add_values(row);
    }
    fs::create_directory(dir / "taken");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* said;
    } cases[] = {
        {"folder exists", {"report", (dir / "taken").string(), "stata", "set", "2022"}, 198, "exists already"},
        {"too many pages", {"report", (dir / "big").string(), "stata", "set", "2022"}, 198,
         "more than 1000 pages: give reportall"},
        {"no host", {"report", (dir / "r").string(), "set", "2022"}, 198, "report DIR"},
        {"no set", {"report", (dir / "r").string(), "stata"}, 198, "report DIR"},
        {"a set the module does not take", {"report", (dir / "r").string(), "stata", "set", "2022", "tlc"}, 198,
         "not SET"},
        {"an unknown word", {"report", (dir / "r").string(), "stata", "everything", "set", "2022"}, 198, "report DIR"},
    };
    for (const auto& c : cases) {
        host.macros.clear();
        EXPECT_EQ(call(c.args), c.status) << c.name;
        EXPECT_NE(host.local("tarvik_error").find(c.said), std::string::npos) << c.name << ": " << host.local("tarvik_error");
        int entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
        EXPECT_EQ(entries, 1) << c.name << ": something besides the taken folder was left";
        EXPECT_TRUE(fs::is_empty(dir / "taken")) << c.name;
    }
    // With all, the same observations give every page.
    ASSERT_EQ(call({"report", (dir / "big").string(), "all", "stata", "set", "2022"}), 0) << host.local("tarvik_error");
    EXPECT_TRUE(fs::exists(dir / "big" / "subject-1001.html"));
    EXPECT_EQ(host.local("tarvik_pages"), "1001");
}

// With bdr, beside each of FEV1 and FVC a marker of the post-bronchodilator
// z-score, data-phase="post": the z-score the module's computing call gives
// a subject measured at the post-bronchodilator values.
TEST_F(ReportCall, MarksThePostBronchodilatorZBesideTheMeasured) {
    // The computing call on the post values as measured: its z-scores are
    // what the post markers must show. 2022: 7 inputs, then 4 results per
    // measure (FEV1 z the 9th variable, FVC z the 13th).
    host.variable_count = 19;
    host.add(std::array<double, 7>{40, 1, 175, miss, 4.4, 5.1, 0.8}, miss);
    ASSERT_EQ(call({"2022"}), 0);
    const double fev1_post_z = host.at(9, 1), fvc_post_z = host.at(13, 1);
    ASSERT_GT(fev1_post_z, 0.5);  // well apart from the pre values' z, so a marker of the wrong value shows
    host.rows.clear();

    // The report: one set with bdr; its inputs age sex height ethnic fev1
    // fvc fev1fvc post_fev1 post_fvc, then its results (the pre values' z
    // -0.7 and 0.2 put in by hand). The second observation has no post FVC.
    const layout::call_layout l = parsed({"2022", "bdr"});
    ASSERT_EQ(l.input_count(), 9);
    host.variable_count = l.input_count() + l.output_count();
    std::array<double, 24> row{};
    row.fill(miss);
    const std::array<double, 9> in = {40, 1, 175, miss, 4.0, 5.0, 0.8, 4.4, 5.1};
    std::copy(in.begin(), in.end(), row.begin());
    for (int m = 0; m < 3; ++m) row[static_cast<std::size_t>(9 + 4 * m)] = 3.5;  // each measure's predicted value
    row[10] = -0.7;
    row[14] = 0.2;
    host.add_values(row);
    row[8] = miss;
    host.add_values(row);
    ASSERT_EQ(call({"report", (dir / "bd").string(), "stata", "set", "2022", "bdr"}), 0) << host.local("tarvik_error");
    const auto post_marker = [](const std::string& m, double z) {
        char z6[48];
        std::snprintf(z6, sizeof z6, "%.6f", z);
        return "data-measure=\"" + m + "\" data-z=\"" + z6 + "\" data-phase=\"post\"";
    };
    const std::string first = read(dir / "bd" / "subject-1.html");
    EXPECT_NE(first.find("data-measure=\"fev1\" data-z=\"-0.700000\""), std::string::npos) << first;
    EXPECT_NE(first.find(post_marker("fev1", fev1_post_z)), std::string::npos) << first;
    EXPECT_NE(first.find(post_marker("fvc", fvc_post_z)), std::string::npos) << first;
    EXPECT_EQ(count_of(first, "data-phase=\"post\""), 2);
    const std::string second = read(dir / "bd" / "subject-2.html");
    EXPECT_NE(second.find(post_marker("fev1", fev1_post_z)), std::string::npos) << second;
    EXPECT_EQ(count_of(second, "data-phase=\"post\""), 1) << second;
}

#ifdef TARVIK_EXE
// The same pages as the runner's --report: the runner on a file, and the
// module's report call on the same subjects with the results its computing
// call stored (the runner's --interpret is interpret flags), page for page,
// byte for byte, post-bronchodilator markers included.
TEST_F(ReportCall, WritesTheRunnersPages) {
    const std::string csv =
        "id,age,sex,height,fev1,fvc,fev1_fvc,post_fev1,post_fvc\n"
        "1,40,1,175,4,5,0.8,4.4,5.1\n"
        "2,67,2,160,1.9,3,0.63,2.1,\n"
        "3,30.5,1,180,4.6,5.9,0.78,4.7,6\n";
    {
        std::ofstream out(dir / "in.csv", std::ios::binary);
        out << csv;
    }
    const std::string command = std::string("\"") + TARVIK_EXE + "\" \"" + (dir / "in.csv").string() + "\" \"" +
                                (dir / "out.csv").string() + "\" --equations 2022 --interpret --bdr --id id --report \"" +
                                (dir / "runner").string() + "\" --quiet";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    // The computing call, then the report call with the id in front.
    const std::vector<std::array<double, 10>> subjects = {
        {1, 40, 1, 175, miss, 4, 5, 0.8, 4.4, 5.1},
        {2, 67, 2, 160, miss, 1.9, 3, 0.63, 2.1, miss},
        {3, 30.5, 1, 180, miss, 4.6, 5.9, 0.78, 4.7, 6},
    };
    const layout::call_layout l = parsed({"2022", "interpret", "flags", "bdr"});
    host.variable_count = l.input_count() + l.output_count();
    for (const auto& s : subjects) {
        std::array<double, 9> in{};
        std::copy(s.begin() + 1, s.end(), in.begin());
        host.add_values(in, miss);
    }
    ASSERT_EQ(call({"2022", "interpret", "flags", "bdr", "stata"}), 0) << host.local("tarvik_error");
    test_host pages;
    pages.variable_count = 1 + host.variable_count;
    for (std::size_t r = 0; r < subjects.size(); ++r) {
        std::array<double, tarvik::testing::variables> row{};
        row[0] = subjects[r][0];
        for (int v = 1; v <= host.variable_count; ++v) row[static_cast<std::size_t>(v)] = host.at(v, static_cast<int>(r) + 1);
        pages.rows.push_back(row);
    }
    tarvik::testing::current_host = &pages;
    ASSERT_EQ(call({"report", (dir / "module").string(), "id", "stata", "set", "2022", "interpret", "flags", "bdr"}), 0)
        << pages.local("tarvik_error");
    for (const char* file : {"index.html", "subject-1.html", "subject-2.html", "subject-3.html"}) {
        const std::string runner = read(dir / "runner" / file), module = read(dir / "module" / file);
        EXPECT_FALSE(runner.empty()) << file;
        EXPECT_EQ(module, runner) << file;
    }
    EXPECT_NE(read(dir / "module" / "subject-1.html").find("data-phase=\"post\""), std::string::npos);
}
#endif

}  // namespace
