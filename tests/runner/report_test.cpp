// The report for people: tarvik subject on one patient's values, and
// --report DIR, whose folder appears whole or not at all, never over another,
// with a page per subject whose chart markers carry the module's z-scores.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

// tarvik subject prints what a one-row file gives, rounded for a person.
TEST(Subject, PrintsTheResultsOfTheSameOneRowFile) {
    scratch s;
    const tool_result r = run_tarvik(
        s, {"subject", "age=67", "sex=male", "height=172", "fev1=1.9", "fvc=3.4", "--equations", "2022"});
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(s.file("one.csv"), "age,sex,height,fev1,fvc\n67,male,172,1.9,3.4\n");
    const tool_result file = run_tarvik(s, {"one.csv", "-", "--equations", "2022", "--interpret", "--percent-predicted", "--quiet"});
    ASSERT_EQ(file.status, 0) << file.err;
    const auto t = parse_csv(file.out);
    const auto cell = [&](const char* name) { return std::stod(t.rows[0][index_of(t.header, name)]); };
    // Each measure's line: the file's values as a report rounds them (3
    // significant digits, z to 2 decimals), the grade; FEV1/FVC computed.
    const auto line_of = [&](const std::string& label) {
        std::istringstream in(r.out.substr(r.out.find("\n" + label + " ") + 1));
        std::vector<std::string> words;
        for (std::string w; words.size() < 8 && in >> w;) words.push_back(w);
        return words;
    };
    const auto g3 = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%#.3g", v);
        return std::string(buf);
    };
    const auto f2 = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", v);
        return std::string(buf);
    };
    for (const auto& [label, name, measured, grade] :
         {std::tuple{"FEV1", "fev1", "1.90", "mild"}, {"FVC", "fvc", "3.40", "normal"}, {"FEV1/FVC", "fev1fvc", "0.559", "moderate"}}) {
        const std::string n = name;
        EXPECT_EQ(line_of(label), (std::vector<std::string>{label, measured, g3(cell((n + "_pred").c_str())),
                                                            g3(cell((n + "_lln").c_str())), g3(cell((n + "_uln").c_str())),
                                                            f2(cell((n + "_z").c_str())), g3(cell((n + "_pctpred").c_str())),
                                                            grade}))
            << r.out;
    }
    // The pattern in words, the set and the age.
    EXPECT_NE(r.out.find("Spirometric pattern (2022): obstruction"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Equations: 2022 (race-neutral)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Age used: 67 years"), std::string::npos) << r.out;
}

TEST(Subject, ErrorsNameTheKey) {
    scratch s;
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"subject", "age=67", "sex=male", "height=172", "fev1=1.9", "fvc=34", "--equations", "2022"}, 3,
         "tarvik: subject: column \"fvc\" (5): 1 observation above 25"},
        {{"subject", "age=67", "sex=male", "height=172", "fev1=1.9", "--equations", "2022"}, 3, "no column \"fvc\""},
        {{"subject", "age=67", "age=68"}, 2, "age is given twice"},
        {{"subject"}, 2, "give the subject's values as KEY=VALUE"},
        {{"subject", "age=x", "sex=male", "height=172", "fev1=1.9", "fvc=3.4", "--equations", "2022"}, 3, "\"x\""},
    };
    for (const auto& c : cases) {
        const tool_result r = run_tarvik(s, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

const char* const three =
    "id,age,sex,height,fev1,fvc\n"
    "A<1>,67,1,172,1.9,3.4\n"
    "B&2,45,2,165,2.9,3.6\n"
    "C,30,1,180,4.6,12\n";  // an FVC z of +9.17: beyond the chart's +8, not beyond any subject's 10

// The markers of a page: data-measure="NAME" data-z="Z", Z with six decimals.
std::map<std::string, double> markers_of(const std::string& page) {
    std::map<std::string, double> out;
    const std::string measure = "data-measure=\"", z = "\" data-z=\"";
    for (std::size_t at = page.find(measure); at != std::string::npos; at = page.find(measure, at + 1)) {
        const std::size_t name = at + measure.size(), end = page.find(z, name);
        if (end == std::string::npos) break;
        const std::size_t value = end + z.size(), close = page.find('"', value);
        const std::string text = page.substr(value, close - value);
        EXPECT_EQ(text.size() - text.find('.'), 7u) << text;  // six decimals
        out[page.substr(name, end - name)] = std::stod(text);
    }
    return out;
}

TEST(Report, APagePerSubjectWithTheZScoresOfTheOutput) {
    scratch s;
    write_file(s.file("in.csv"), three);
    const tool_result r = run_tarvik(s, {"in.csv", "out.csv", "--equations", "2022", "--interpret", "--id", "id",
                                         "--report", "rep", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(s.file("rep"))) files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"index.html", "subject-1.html", "subject-2.html", "subject-3.html"}));
    EXPECT_EQ(s.listing(), (std::set<std::string>{"in.csv", "out.csv", "rep"}));  // no folder left beside it
    const auto t = parse_csv(read_file(s.file("out.csv")));
    for (std::size_t row = 0; row < 3; ++row) {
        const std::string page = read_file(s.file("rep/subject-" + std::to_string(row + 1) + ".html"));
        const auto m = markers_of(page);
        ASSERT_EQ(m.size(), 3u) << page;
        for (const char* measure : {"fev1", "fvc", "fev1fvc"})
            EXPECT_NEAR(m.at(measure), std::stod(t.rows[row][index_of(t.header, std::string(measure) + "_z")]), 5e-7);
        EXPECT_EQ(page.find("<script"), std::string::npos);
        EXPECT_NE(page.find("@page { size: A4"), std::string::npos);
    }
    // Subject C's FVC z is beyond +8: an arrow at the axis' edge, its z kept.
    const std::string c = read_file(s.file("rep/subject-3.html"));
    ASSERT_GT(markers_of(c).at("fvc"), 8.0);
    EXPECT_NE(c.find("<path class=\"marker\" data-measure=\"fvc\""), std::string::npos);
    EXPECT_NE(c.find("<circle class=\"marker\" data-measure=\"fev1\""), std::string::npos);
    // Ids as text.
    const std::string index = read_file(s.file("rep/index.html"));
    EXPECT_NE(index.find("<a href=\"subject-1.html\">A&lt;1&gt;</a>"), std::string::npos) << index;
    EXPECT_NE(index.find("B&amp;2"), std::string::npos) << index;
}

// With --bdr, beside FEV1's and FVC's markers one of the post-bronchodilator
// z-score, data-phase="post": the z-score a run on the post values as the
// measured ones gives (in the file's unit, here millilitres).
TEST(Report, MarksThePostBronchodilatorZScores) {
    scratch s;
    write_file(s.file("bd.csv"),
               "id,age,sex,height,fev1,fvc,post_fev1,post_fvc\n"
               "A,67,1,172,1900,3400,2300,3600\n"
               "B,45,2,165,2900,3600,3100,\n");
    write_file(s.file("post.csv"), "age,sex,height,fev1,fvc\n67,1,172,2300,3600\n45,2,165,3100,3600\n");
    const tool_result r = run_tarvik(s, {"bd.csv", "out.csv", "--equations", "2022", "--bdr", "--volume-ml", "--id", "id",
                                         "--report", "rep", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const tool_result post = run_tarvik(s, {"post.csv", "post_out.csv", "--equations", "2022", "--volume-ml", "--quiet"});
    ASSERT_EQ(post.status, 0) << post.err;
    const auto t = parse_csv(read_file(s.file("post_out.csv")));
    // The post markers of a page, by measure.
    const auto post_markers = [](const std::string& page) {
        std::map<std::string, double> out;
        for (std::size_t at = page.find("data-phase=\"post\""); at != std::string::npos;
             at = page.find("data-phase=\"post\"", at + 1)) {
            const std::size_t tag = page.rfind('<', at);
            const auto one = markers_of(page.substr(tag, at - tag));
            out.insert(one.begin(), one.end());
        }
        return out;
    };
    const std::string a = read_file(s.file("rep/subject-1.html"));
    const auto pa = post_markers(a);
    ASSERT_EQ(pa.size(), 2u) << a;
    EXPECT_NEAR(pa.at("fev1"), std::stod(t.rows[0][index_of(t.header, "fev1_z")]), 5e-7);
    EXPECT_NEAR(pa.at("fvc"), std::stod(t.rows[0][index_of(t.header, "fvc_z")]), 5e-7);
    // B has no post FVC: one post marker, FEV1's.
    const std::string b = read_file(s.file("rep/subject-2.html"));
    const auto pb = post_markers(b);
    ASSERT_EQ(pb.size(), 1u) << b;
    EXPECT_NEAR(pb.at("fev1"), std::stod(t.rows[1][index_of(t.header, "fev1_z")]), 5e-7);
}

TEST(Report, AppearsWholeOrNotAtAll) {
    scratch s;
    write_file(s.file("in.csv"), three);
    // Never over a folder that is there.
    fs::create_directory(s.file("there"));
    const tool_result over = run_tarvik(s, {"in.csv", "out.csv", "--equations", "2022", "--report", "there"});
    EXPECT_EQ(over.status, 2);
    EXPECT_NE(over.err.find("the report folder exists already"), std::string::npos) << over.err;
    EXPECT_TRUE(fs::is_empty(s.file("there")));
    // A run that fails leaves neither the output nor the report.
    write_file(s.file("bad.csv"), "age,sex,height,fev1,fvc\n67,1,172,19,3.4\n");
    const tool_result bad = run_tarvik(s, {"bad.csv", "out.csv", "--equations", "2022", "--report", "rep"});
    EXPECT_EQ(bad.status, 3);
    EXPECT_EQ(s.listing(), (std::set<std::string>{"in.csv", "bad.csv", "there"}));
    // More than 1,000 pages need --report-all or a selection.
    std::string many = "age,sex,height,fev1,fvc\n";
    for (int i = 0; i < 1001; ++i) many += "40,1,175,4.0,5.0\n";
    write_file(s.file("many.csv"), many);
    const tool_result big = run_tarvik(s, {"many.csv", "out.csv", "--equations", "2022", "--report", "rep"});
    EXPECT_EQ(big.status, 2);
    EXPECT_NE(big.err.find("more than 1000 pages: give --report-all"), std::string::npos) << big.err;
    EXPECT_EQ(s.listing(), (std::set<std::string>{"in.csv", "bad.csv", "there", "many.csv"}));
    const tool_result some = run_tarvik(
        s, {"many.csv", "out.csv", "--equations", "2022", "--report", "rep", "--report-rows", "2-3,1001", "--quiet"});
    ASSERT_EQ(some.status, 0) << some.err;
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(s.file("rep"))) files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"index.html", "subject-2.html", "subject-3.html", "subject-1001.html"}));
    const tool_result wrong = run_tarvik(
        s, {"many.csv", "out2.csv", "--equations", "2022", "--report", "rep2", "--report-rows", "3-2"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--report-rows is a list of rows"), std::string::npos) << wrong.err;
}

}  // namespace
