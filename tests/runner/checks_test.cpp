// tarvik's checks of the data people have: each file a user might bring
// (codes for "not measured", another unit, a unit option applied twice,
// swapped columns, sex and ethnic codes of other conventions) is refused with
// exit 3 and nothing written, the message naming the column, the rows and
// the way out; the same file with that way out gives the results of the
// file as it should have been.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "formats/dta/dta.h"
#include "dta_files.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;

const std::string fixtures = TARVIK_FIXTURES_DIR;

using row = std::vector<std::string>;
const row header = {"id", "age", "sex", "height", "ethnic", "fev1", "fvc", "fev1_fvc"};
enum col { id, age, sex, height, ethnic, fev1, fvc, ratio };
// Four subjects as they should be: two adults of the published worked
// examples, a child, an older woman.
const std::vector<row> subjects = {
    {"a", "40", "1", "175", "1", "4.0", "5.0", "0.8"},
    {"b", "40.1", "2", "163", "2", "3.0", "3.6", "0.83"},
    {"c", "8.4", "1", "129.6", "1", "1.70", "1.91", "0.89"},
    {"d", "70", "2", "158", "3", "2.0", "2.7", "0.74"},
};

// Changes the cells of row r (0 is the first subject, on line 2).
using edit = std::function<void(std::size_t r, row& cells)>;

// A cell times a factor, with twelve significant digits.
std::string times(const std::string& cell, double factor) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.12g", std::stod(cell) * factor);
    return buf;
}

std::string csv_of(const edit& e, const row& head = header) {
    std::string out;
    for (std::size_t i = 0; i < head.size(); ++i) out += (i ? "," : "") + head[i];
    out += "\n";
    for (std::size_t r = 0; r < subjects.size(); ++r) {
        row cells = subjects[r];
        if (e) e(r, cells);
        for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cells[i];
        out += "\n";
    }
    return out;
}

// Every result column of two outputs agrees to 1e-12 (a conversion such as
// 481.2 / 12 may differ from 40.1 in the last bit).
void expect_same_results(const std::string& got_out, const std::string& want_out) {
    const auto got = parse_csv(got_out), want = parse_csv(want_out);
    ASSERT_EQ(got.rows.size(), want.rows.size());
    for (const std::string& name : default_output_names) {
        const std::size_t g = index_of(got.header, name), w = index_of(want.header, name);
        for (std::size_t r = 0; r < want.rows.size(); ++r) {
            const std::string &a = got.rows[r][g], &b = want.rows[r][w];
            if (b.empty() || a.empty()) {
                EXPECT_EQ(a, b) << "row " << r << " " << name;
                continue;
            }
            const double x = std::stod(a), y = std::stod(b);
            EXPECT_NEAR(x, y, 1e-12 * std::max(1.0, std::fabs(y))) << "row " << r << " " << name;
        }
    }
}

struct refusal_case {
    const char* name;
    edit file;                       // the file as the user has it
    std::vector<std::string> args;   // the options the user gave
    std::vector<std::string> said;   // parts of the message
    std::vector<std::string> not_said;
    std::vector<std::string> way_out;  // options that make the same file run; none: it must be corrected
    edit corrected;                    // the file as it should be (the subjects where empty)
    // Found only once the whole column is read: on standard output, the
    // chunks before may have been written.
    bool whole_column = false;
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

const std::string way_around = "(or --no-checks to compute them as they are)";

const refusal_case refusal_cases[] = {
    {"a height code of 999",
     [](std::size_t r, row& c) { if (r == 1) c[height] = "999"; },
     {},
     {"in.csv: column \"height\" (4): 1 observation above 250 (line 3; the value: 999): height is 40 to 250 cm; "
      "if 999 is a code for \"not measured\", give --missing 999; otherwise correct those rows " + way_around},
     {},
     {"--missing", "999"},
     [](std::size_t r, row& c) { if (r == 1) c[height] = ""; }},
    {"heights in millimetres",
     [](std::size_t, row& c) { c[height] = times(c[height], 10); },
     {},
     {"column \"height\" (4): 4 observations above 250",
      "if these are millimetres, divide the column by 10 for centimetres"},
     {},
     {},
     nullptr},
    {"heights in inches",
     [](std::size_t, row& c) { c[height] = times(c[height], 1 / 2.54); },
     {},
     {"column \"height\" (4): 3 observations of age 18 or more below 100 cm (lines 2, 3, 5; the first: 68.8976378 "
      "cm at age 40)",
      "if the heights are in inches, multiply the column by 2.54 for centimetres"},
     {},
     {},
     nullptr},
    {"a measured value of 0",
     [](std::size_t r, row& c) { if (r == 2) c[fev1] = "0"; },
     {},
     {"column \"fev1\" (6): 1 observation of 0 or below (line 4; the value: 0)", "give --missing 0"},
     {},
     {"--missing", "0"},
     [](std::size_t r, row& c) { if (r == 2) c[fev1] = ""; }},
    {"-99 written three ways is one code",
     [](std::size_t r, row& c) {
         if (r == 0) c[fev1] = "-99";
         if (r == 1) c[fvc] = "-99.0";
         if (r == 2) c[ratio] = "-99.00";
     },
     {},
     {"column \"fev1\" (6): 1 observation of 0 or below (line 2; the value: -99)",
      "column \"fvc\" (7): 1 observation of 0 or below (line 3; the value: -99)",
      "column \"fev1_fvc\" (8): 1 observation of 0 or below (line 4; the value: -99)", "give --missing -99"},
     {},
     {"--missing", "-99"},
     [](std::size_t r, row& c) {
         if (r == 0) c[fev1] = "";
         if (r == 1) c[fvc] = "";
         if (r == 2) c[ratio] = "";
     }},
    // The child's 100.8 months pass as years: most, not all, ages fail.
    {"ages in months",
     [](std::size_t, row& c) { c[age] = times(c[age], 12); },
     {},
     {"column \"age\" (2): 3 observations above 120 (lines 2, 3, 5; the first value: 480): age is at most 120 "
      "years; if these are months, give --age-months"},
     {},
     {"--age-months"},
     nullptr},
    {"--height-metres on centimetres",
     nullptr,
     {"--height-metres"},
     {"column \"height\" (4): 4 observations above 250",
      "these look like centimetres already: leave out --height-metres"},
     {},
     {},
     nullptr},
    {"--volume-ml on litres",
     nullptr,
     {"--volume-ml"},
     {"column \"fev1\" (6): 4 observations below 0.1", "column \"fvc\" (7): 4 observations below 0.1",
      "these look like litres already: leave out --volume-ml"},
     {},
     {},
     nullptr},
    {"--ratio-percent on fractions",
     nullptr,
     {"--ratio-percent"},
     {"column \"fev1_fvc\" (8): 4 observations below 0.15",
      "these look like fractions already: leave out --ratio-percent"},
     {},
     {},
     nullptr},
    // Following a unit option here would divide the real litres too.
    {"a few rows in millilitres",
     [](std::size_t r, row& c) {
         if (r >= 2) {
             c[fev1] = times(c[fev1], 1000);
             c[fvc] = times(c[fvc], 1000);
         }
     },
     {},
     {"column \"fev1\" (6): 2 observations above 25 (lines 4, 5; the first value: 1700)",
      "correct those rows (give --missing VALUE for a code of \"not measured\"; values in another unit are "
      "converted in the file)"},
     {"--volume-ml"},
     {},
     nullptr},
    {"FEV1 and FVC swapped",
     [](std::size_t, row& c) { std::swap(c[fev1], c[fvc]); },
     {},
     {"column \"fev1\" (6): 4 observations with FEV1 above FVC (lines 2, 3, 4, 5; the first: 5 against 4): FEV1 "
      "cannot exceed FVC; are the columns swapped? name them with --fev1 and --fvc"},
     {},
     {"--fev1", "fvc", "--fvc", "fev1"},
     nullptr},
    {"a ratio that is not FEV1 / FVC",
     [](std::size_t r, row& c) { if (r == 1) c[ratio] = "0.63"; },
     {},
     {"column \"fev1_fvc\" (8): 1 observation where FEV1/FVC is more than 0.1 from FEV1 / FVC (line 3; the first: "
      "0.63 against 0.8333333333): a given FEV1/FVC must be FEV1 / FVC; correct those rows"},
     {},
     {},
     nullptr},
    // In percent, both sides and the limit are in percent: 0.63 of the case
    // above is 63, its FEV1 / FVC 5 / 6 is 83.33 percent.
    {"a ratio in percent that is not FEV1 / FVC",
     [](std::size_t r, row& c) { c[ratio] = r == 1 ? "63" : times(c[ratio], 100); },
     {"--ratio-percent"},
     {"column \"fev1_fvc\" (8): 1 observation where FEV1/FVC is more than 10 from FEV1 / FVC (line 3; the first: "
      "63 against 83.33333333): a given FEV1/FVC must be FEV1 / FVC; correct those rows"},
     {"against 0.8"},
     {},
     nullptr},
    {"sex coded 0 and 1",
     [](std::size_t, row& c) { if (c[sex] == "2") c[sex] = "0"; },
     {},
     {"column \"sex\" (3): only 0 and 1 (2 observations with 0: lines 3, 5): sex is 1 male, 2 female, so a 0 is "
      "neither; say which is which with --male VALUE --female VALUE"},
     {},
     {"--male", "1", "--female", "0"},
     nullptr,
     true},
    {"sex in letters tarvik does not know",
     [](std::size_t, row& c) { c[sex] = c[sex] == "1" ? "H" : "K"; },
     {},
     {"column \"sex\" (3): 4 observations whose sex is no code tarvik knows (lines 2, 3, 4, 5): \"H\", \"K\"",
      "give the codes with --male VALUE --female VALUE"},
     {},
     {"--male", "h", "--female", "K"},
     nullptr},
    {"a sex code with control bytes is shown escaped",
     [](std::size_t r, row& c) { if (r == 0) c[sex] = "\"x\x1b]0;t\x07\ntarvik: ok\""; },
     {},
     {"(line 2): \"x\\x1b]0;t\\x07\\x0atarvik: ok\": sex is"},
     {},
     {},
     nullptr},
    // FEV1 9.6 L at 175 cm is 12 standard deviations above the predicted 4.0.
    {"a z-score beyond any subject's",
     [](std::size_t r, row& c) {
         if (r == 0) {
             c[fev1] = "9.6";
             c[fvc] = "10";
             c[ratio] = "0.96";
         }
     },
     {},
     {"column \"fev1\" (6): 1 observation with a z-score beyond -10 or +10 (line 2; the first: 9.6, z-score +12.",
      "no subject is that far from the reference population; correct those rows"},
     {},
     {},
     nullptr},
    // The child's 129.6 cm in inches is 51 at 8.4 years, below the 87 cm
    // (45 + 5 x 8.4) its age has at least.
    {"a child's height in inches",
     [](std::size_t r, row& c) { if (r == 2) c[height] = times(c[height], 1 / 2.54); },
     {},
     {"column \"height\" (4): 1 observation of age below 18 outside the heights of their age (line 4; the first: "
      "51.02362205 at age 8.4, where 87 to 153 cm is plausible)",
      "if the heights are in inches, multiply the column by 2.54"},
     {},
     {},
     nullptr},
    // 1.9 would be read as 1, male.
    {"a sex code that is not a whole number",
     [](std::size_t r, row& c) { if (r == 1) c[sex] = "1.9"; },
     {},
     {"column \"sex\" (3): 1 observation that is not a whole number (line 3; the value: 1.9): a code is a whole "
      "number (sex 1 male, 2 female; the ethnic group 1 to 5), and no code is rounded to another; correct those rows"},
     {},
     {},
     nullptr},
    {"ethnic codes other than 1 to 5",
     [](std::size_t r, row& c) {
         if (r == 0) c[ethnic] = "1001";
         if (r == 2) c[ethnic] = "7";
     },
     {},
     {"column \"ethnic\" (5): 2 observations with an ethnic group other than 1 to 5 (lines 2, 4): 1001, 7",
      "--ethnic-other-as-1 to compute these as group 1"},
     {},
     {"--ethnic-other-as-1"},
     [](std::size_t r, row& c) {
         if (r == 0 || r == 2) c[ethnic] = "";
     }},
};

class Refused : public ::testing::TestWithParam<refusal_case> {};

TEST_P(Refused, NothingWrittenTheWayOutNamedAndTheWayOutGivesTheCorrectResults) {
    const refusal_case& c = GetParam();
    scratch s;
    write_file(s.file("in.csv"), csv_of(c.file));
    std::vector<std::string> args = {"in.csv", "out.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tool_result r = run_tarvik(s, args);
    EXPECT_EQ(r.status, 3);
    for (const std::string& part : c.said) EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    for (const std::string& part : c.not_said) EXPECT_EQ(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    EXPECT_EQ(s.listing(), std::set<std::string>{"in.csv"});
    args[1] = "-";
    const tool_result piped = run_tarvik(s, args);
    EXPECT_EQ(piped.status, 3);
    if (!c.whole_column) {
        EXPECT_EQ(piped.out, "");
    }
    if (c.way_out.empty()) return;

    args.insert(args.end(), c.way_out.begin(), c.way_out.end());
    const tool_result accepted = run_tarvik(s, args);
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    write_file(s.file("corrected.csv"), csv_of(c.corrected));
    const tool_result want = run_tarvik(s, {"corrected.csv", "-"});
    ASSERT_EQ(want.status, 0) << want.err;
    expect_same_results(accepted.out, want.out);
}

INSTANTIATE_TEST_SUITE_P(Checks, Refused, ::testing::ValuesIn(refusal_cases), tarvik::testing::case_name());

// Children whose ages are in months pass as adults of 78 to 162 years, most
// of them below 140 cm: the column is refused as a whole, naming
// --age-months, which gives the results of the ages in years; a column
// whose name says months is read in months.
TEST(Checks, ChildrensAgesInMonths) {
    scratch s;
    const std::string years = "age,sex,height,ethnic,fev1,fvc\n6.5,2,118,1,1.26,1.39\n7,1,121,1,1.35,1.55\n"
                              "8.4,1,129.6,1,1.65,1.89\n9.5,2,134,1,1.75,1.98\n";
    const std::string months = "age,sex,height,ethnic,fev1,fvc\n78,2,118,1,1.26,1.39\n84,1,121,1,1.35,1.55\n"
                               "100.8,1,129.6,1,1.65,1.89\n114,2,134,1,1.75,1.98\n";
    write_file(s.file("years.csv"), years);
    write_file(s.file("months.csv"), months);
    std::string named = months;
    named.replace(0, 3, "age (months)");
    write_file(s.file("named.csv"), named);
    const tool_result refused = run_tarvik(s, {"months.csv", "out.csv"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("column \"height\" (3): 4 observations of age 18 or more, most below 140 cm (4 of 4: "
                               "lines 2, 3, 4, 5; the first: 118 at age 78): a column of adults' heights is mostly 140 "
                               "cm or more; if the ages are in months, give --age-months"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(s.listing(), (std::set<std::string>{"months.csv", "named.csv", "years.csv"}));
    const tool_result want = run_tarvik(s, {"years.csv", "-"});
    ASSERT_EQ(want.status, 0) << want.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"months.csv", "-", "--age-months"}, std::vector<std::string>{"named.csv", "-"}}) {
        const tool_result got = run_tarvik(s, args);
        ASSERT_EQ(got.status, 0) << got.err;
        expect_same_results(got.out, want.out);
    }
    EXPECT_NE(run_tarvik(s, {"named.csv", "-"}).err.find("age: column \"age (months)\", in months (divided by 12"),
              std::string::npos);
}

// A unit in a column's name decides: converted into the equations' units,
// the results are those of the same subjects in those units; an option that
// contradicts it is refused (exit 2), naming both, with nothing written.
TEST(Checks, UnitsTheHeadersState) {
    scratch s;
    write_file(s.file("want.csv"), csv_of(nullptr));
    const tool_result want = run_tarvik(s, {"want.csv", "-"});
    ASSERT_EQ(want.status, 0) << want.err;
    const auto with_names = [](std::vector<std::pair<col, const char*>> names) {
        row h = header;
        for (const auto& [c, name] : names) h[c] = name;
        return h;
    };
    struct accepted_case {
        const char* name;
        row head;
        edit file;
        std::vector<std::string> args;
        const char* said;
    };
    const accepted_case accepted[] = {
        {"mL and inches by their names", with_names({{height, "Height (in)"}, {fev1, "FEV1 (mL)"}, {fvc, "fvc_ml"}}),
         [](std::size_t, row& c) {
             c[height] = times(c[height], 1 / 2.54);
             c[fev1] = times(c[fev1], 1000);
             c[fvc] = times(c[fvc], 1000);
         },
         {},
         "height: column \"Height (in)\", in inches (multiplied by 2.54 for centimetres)"},
        {"named with their options", with_names({{height, "ht [in]"}, {fev1, "FEV1 best (mL)"}}),
         [](std::size_t, row& c) {
             c[height] = times(c[height], 1 / 2.54);
             c[fev1] = times(c[fev1], 1000);
         },
         {"--height", "ht [in]", "--fev1", "FEV1 best (mL)"},
         "fev1: column \"FEV1 best (mL)\", in mL"},
        {"metres and the ratio in percent", with_names({{height, "height_m"}, {ratio, "FEV1/FVC (%)"}}),
         [](std::size_t, row& c) {
             c[height] = times(c[height], 0.01);
             c[ratio] = times(c[ratio], 100);
         },
         {},
         "height: column \"height_m\", in metres"},
    };
    for (const accepted_case& c : accepted) {
        SCOPED_TRACE(c.name);
        write_file(s.file("in.csv"), csv_of(c.file, c.head));
        std::vector<std::string> args = {"in.csv", "-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const tool_result got = run_tarvik(s, args);
        ASSERT_EQ(got.status, 0) << got.err;
        EXPECT_NE(got.err.find(c.said), std::string::npos) << got.err;
        const auto t = parse_csv(got.out), w = parse_csv(want.out);
        ASSERT_EQ(t.rows.size(), w.rows.size());
        // z-scores are the same in any unit; predicted values are in the
        // input's unit where it is mL.
        for (const char* z : {"fev1_z", "fvc_z", "fev1fvc_z"})
            for (std::size_t r = 0; r < w.rows.size(); ++r)
                EXPECT_NEAR(std::stod(t.rows[r][index_of(t.header, z)]), std::stod(w.rows[r][index_of(w.header, z)]), 1e-9)
                    << z << " row " << r;
    }

    struct contradiction {
        row head;
        std::vector<std::string> args;
        const char* said;
    };
    const contradiction refused[] = {
        {with_names({{fev1, "FEV1 (L)"}}), {"--volume-ml"},
         "--volume-ml reads the volumes and flows in mL, and column \"FEV1 (L)\" (6) says L: leave out --volume-ml"},
        {with_names({{height, "height (cm)"}}), {"--height-metres"},
         "--height-metres reads the height in metres, and column \"height (cm)\" (4) says cm"},
        {with_names({{age, "age_years"}}), {"--age-months"},
         "--age-months reads the age in months, and column \"age_years\" (2) says years"},
        {with_names({{fev1, "FEV1 (% pred)"}}), {"--fev1", "FEV1 (% pred)"},
         "--fev1 names column \"FEV1 (% pred)\" (6), whose unit, % pred, is not one the FEV1 is given in"},
    };
    for (const contradiction& c : refused) {
        write_file(s.file("in.csv"), csv_of(nullptr, c.head));
        std::vector<std::string> args = {"in.csv", "out.csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const tool_result got = run_tarvik(s, args);
        EXPECT_EQ(got.status, 2) << c.said;
        EXPECT_NE(got.err.find(c.said), std::string::npos) << got.err;
        EXPECT_FALSE(std::filesystem::exists(s.file("out.csv")));
    }
}

// The cells after the first `inputs` columns of every row.
std::vector<std::vector<std::string>> results_of(const runner::csv::table& t, std::size_t inputs) {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : t.rows) out.emplace_back(r.begin() + static_cast<std::ptrdiff_t>(inputs), r.end());
    return out;
}

// The post-bronchodilator columns under the names exports give them, found
// without --post-fev1 and --post-fvc: the results of the default names.
TEST(Checks, PostBronchodilatorColumnsByTheirCommonNames) {
    scratch s;
    const std::string rows = "40,1,175,1,4.0,5.0,4.3,5.1\n40.1,2,163,2,3.0,3.6,3.4,3.7\n";
    write_file(s.file("want.csv"), "age,sex,height,ethnic,fev1,fvc,post_fev1,post_fvc\n" + rows);
    const tool_result want = run_tarvik(s, {"want.csv", "-", "--bdr"});
    ASSERT_EQ(want.status, 0) << want.err;
    for (const char* names : {"fev1_post,fvc_post", "post_bd_fev1,post_bd_fvc", "FEV1 post-BD (L),FVC post-BD (L)",
                              "fev1_bd,fvc_bd", "FEV1 post,FVC post"}) {
        write_file(s.file("in.csv"), std::string("age,sex,height,ethnic,fev1,fvc,") + names + "\n" + rows);
        const tool_result got = run_tarvik(s, {"in.csv", "-", "--bdr"});
        ASSERT_EQ(got.status, 0) << names << "\n" << got.err;
        EXPECT_EQ(results_of(parse_csv(got.out), 8), results_of(parse_csv(want.out), 8)) << names;
    }
    // In mL, by the name, without --volume-ml: refused, saying so.
    write_file(s.file("ml.csv"), "age,sex,height,ethnic,fev1,fvc,post_fev1 (mL),post_fvc\n40,1,175,1,4.0,5.0,4300,5.1\n");
    const tool_result ml = run_tarvik(s, {"ml.csv", "out.csv", "--bdr"});
    EXPECT_EQ(ml.status, 2);
    EXPECT_NE(ml.err.find("column \"post_fev1 (mL)\" (7) says mL, and the post-bronchodilator values are read in litres"),
              std::string::npos)
        << ml.err;
}

// Words for male and female in the languages of our users, in any case,
// are the codes 1 and 2; words for neither give no results, counted.
TEST(Checks, SexWordsInOtherLanguagesAndWordsForNeither) {
    scratch s;
    const char* words[] = {"Mand", "Kvinde", "MÄNNLICH", "femme"};
    write_file(s.file("in.csv"), csv_of([&](std::size_t r, row& c) { c[sex] = words[r]; }));
    const tool_result r = run_tarvik(s, {"in.csv", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(s.file("codes.csv"), csv_of(nullptr));
    expect_same_results(r.out, run_tarvik(s, {"codes.csv", "-"}).out);

    write_file(s.file("neither.csv"), csv_of([](std::size_t i, row& c) { if (i == 1) c[sex] = "Unknown"; }));
    const tool_result neither = run_tarvik(s, {"neither.csv", "-"});
    ASSERT_EQ(neither.status, 0) << neither.err;
    EXPECT_NE(neither.err.find("without results, sex neither male nor female: 1 observation (line 3; the first "
                               "value: \"Unknown\")"),
              std::string::npos)
        << neither.err;
}

// --no-checks computes what the checks refuse, as it is, naming each finding
// in a warning; the former --no-unit-check does the same.
TEST(Checks, NoChecksComputesAnywayWithAWarning) {
    scratch s;
    write_file(s.file("in.csv"), csv_of([](std::size_t r, row& c) {
                   if (r == 1) c[height] = "999";
                   if (r == 2) c[ethnic] = "7";
               }));
    for (const char* option : {"--no-checks", "--no-unit-check"}) {
        SCOPED_TRACE(option);
        const tool_result r = run_tarvik(s, {"in.csv", "-", option});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("tarvik: warning: in.csv: column \"height\" (4): 1 observation above 250 (line 3; the "
                             "value: 999), computed as they are (--no-checks)"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("tarvik: warning: in.csv: column \"ethnic\" (5): 1 observation with an ethnic group "
                             "other than 1 to 5 (line 4), computed as the module takes them"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(check_csv_results(parse_csv(r.out), {"age", "sex", "height", "ethnic", "fev1", "fvc", "fev1_fvc"}),
                  4);
    }
}

// No observation with results is a failed run, the reasons given; with
// --no-checks the output is written, with the finding as a warning.
TEST(Checks, NoResultsAtAllFails) {
    scratch s;
    write_file(s.file("in.csv"), csv_of([](std::size_t r, row& c) { c[age] = r < 2 ? "2" : ""; }));
    const tool_result r = run_tarvik(s, {"in.csv", "out.csv"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "tarvik: in.csv: no observation has results: 4 observations read; check the columns, their units and "
              "codes (or --no-checks to write the output without results)\n"
              "tarvik: in.csv: without results, age missing: 2 observations (lines 4, 5)\n"
              "tarvik: in.csv: without results, age below 3: 2 observations (lines 2, 3)\n");
    EXPECT_EQ(s.listing(), std::set<std::string>{"in.csv"});

    const tool_result anyway = run_tarvik(s, {"in.csv", "out.csv", "--no-checks"});
    EXPECT_EQ(anyway.status, 0) << anyway.err;
    EXPECT_NE(anyway.err.find("tarvik: warning: in.csv: no observation has results"), std::string::npos);
    EXPECT_TRUE(fs::exists(s.file("out.csv")));

    write_file(s.file("empty.csv"), "age,sex,height,ethnic,fev1,fvc,fev1_fvc\n");
    const tool_result empty = run_tarvik(s, {"empty.csv", "out2.csv"});
    EXPECT_EQ(empty.status, 3);
    EXPECT_EQ(empty.err, "tarvik: empty.csv: no data: a header line and no data lines under it\n");
    EXPECT_FALSE(fs::exists(s.file("out2.csv")));
}

// The days between two dates, by the standard library's calendar.
double years_between(std::chrono::year_month_day birth, std::chrono::year_month_day test) {
    return static_cast<double>((std::chrono::sys_days(test) - std::chrono::sys_days(birth)).count()) / 365.25;
}

// Age from --birth-date and --test-date: the days between them / 365.25,
// the results those of that age in years; a date that does not exist, or a
// test before the birth, is a bad cell.
TEST(Checks, AgeFromDates) {
    using namespace std::chrono;
    const year_month_day born[] = {1985y / June / 15, 1984y / November / 20, 2016y / February / 29, 1955y / January / 1};
    const year_month_day tested[] = {2025y / June / 15, 2024y / December / 26, 2024y / July / 23, 2025y / March / 1};
    const auto iso = [](year_month_day d) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                      static_cast<unsigned>(d.day()));
        return std::string(buf);
    };
    scratch s;
    row head = header;
    head[age] = "born";
    head.push_back("tested");
    write_file(s.file("dates.csv"), csv_of([&](std::size_t r, row& c) {
                   c[age] = iso(born[r]);
                   c.push_back(iso(tested[r]));
               },
               head));
    write_file(s.file("years.csv"), csv_of([&](std::size_t r, row& c) {
                   char buf[32];
                   std::snprintf(buf, sizeof buf, "%.17g", years_between(born[r], tested[r]));
                   c[age] = buf;
               }));
    const tool_result r = run_tarvik(s, {"dates.csv", "-", "--birth-date", "born", "--test-date", "tested"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_same_results(r.out, run_tarvik(s, {"years.csv", "-"}).out);

    // The same as Stata daily dates in a .dta file.
    if (runner::dta::available()) {
        runner::dataset d;
        d.rows = subjects.size();
        for (const char* name : {"born", "tested", "sex", "height", "ethnic", "fev1", "fvc", "fev1_fvc"}) {
            runner::column c;
            c.name = name;
            d.columns.push_back(c);
        }
        for (std::size_t i = 0; i < subjects.size(); ++i) {
            const sys_days epoch = 1960y / January / 1;
            d.columns[0].numbers.push_back(static_cast<double>((sys_days(born[i]) - epoch).count()));
            d.columns[1].numbers.push_back(static_cast<double>((sys_days(tested[i]) - epoch).count()));
            for (std::size_t k = 2; k < 8; ++k) d.columns[k].numbers.push_back(std::stod(subjects[i][k]));
        }
        d.columns[0].format = "%td";
        d.columns[1].format = "%tdDD/NN/CCYY";
        write_dta(s.file("dates.dta"), d);
        const tool_result dta = run_tarvik(s, {"dates.dta", "-", "--birth-date", "born", "--test-date", "tested"});
        ASSERT_EQ(dta.status, 0) << dta.err;
        expect_same_results(dta.out, r.out);
        d.columns[1].format = "%10.0g";
        write_dta(s.file("days.dta"), d);
        const tool_result days = run_tarvik(s, {"days.dta", "-", "--birth-date", "born", "--test-date", "tested"});
        EXPECT_EQ(days.status, 3);
        EXPECT_NE(days.err.find("days.dta: column \"tested\" (2): not a daily date"), std::string::npos) << days.err;
    }

    write_file(s.file("bad.csv"), "born,tested,sex,height,ethnic,fev1,fvc,fev1_fvc\n"
                                  "1985-06-15,2026-02-30,1,175,1,4,5,0.8\n"
                                  "1985-06-15,1984-06-15,1,175,1,4,5,0.8\n"
                                  "15.06.1985,2025-06-15,1,175,1,4,5,0.8\n");
    const tool_result bad = run_tarvik(s, {"bad.csv", "out.csv", "--birth-date", "born", "--test-date", "tested"});
    EXPECT_EQ(bad.status, 3);
    EXPECT_EQ(bad.err,
              "tarvik: bad.csv: line 2, column \"tested\" (2): not a date (YYYY-MM-DD, such as 2026-03-01): "
              "\"2026-02-30\"\n"
              "tarvik: bad.csv: line 3, column \"tested\" (2): the test date is before the birth date: \"1984-06-15 "
              "before 1985-06-15\"\n"
              "tarvik: bad.csv: line 4, column \"born\" (1): not a date (YYYY-MM-DD, such as 2026-03-01): "
              "a day, a month and a year: give --date-format dmy: \"15.06.1985\"\n");
    EXPECT_FALSE(fs::exists(s.file("out.csv")));

    for (const std::vector<std::string>& usage :
         {std::vector<std::string>{"--birth-date", "born"}, {"--test-date", "tested"},
          {"--birth-date", "born", "--test-date", "tested", "--age", "born"}}) {
        std::vector<std::string> args = {"dates.csv", "-"};
        args.insert(args.end(), usage.begin(), usage.end());
        EXPECT_EQ(run_tarvik(s, args).status, 2) << usage[0];
    }
}

// A .dta sex variable's value label decides: a factor as R's haven writes it
// (1 Female, 2 Male) gets each subject their own sex's values; labels in
// other languages too; a label tarvik does not know is refused, shown.
TEST(Checks, DtaValueLabelsOfSexAndEthnicGroup) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    const tool_result r = run_tarvik(s, {fixtures + "/haven_factor.dta", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The published worked example's man (40 years, 175 cm, group 1): FEV1
    // predicted 4.0780; its woman (40.1 years, 163 cm, group 2): 2.6140.
    const auto t = parse_csv(r.out);
    EXPECT_NEAR(std::stod(t.rows[0][index_of(t.header, "fev1_pred")]), 4.0780, 5e-5);
    EXPECT_NEAR(std::stod(t.rows[1][index_of(t.header, "fev1_pred")]), 2.6140, 5e-5);
    // The same subjects with the codes 1 male, 2 female.
    auto recoded = parse_csv(read_file(fixtures + "/haven_factor.csv"));
    std::string text = "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\n";
    for (auto& cells : recoded.rows) {
        cells[2] = cells[2] == "1" ? "2" : "1";
        for (std::size_t i = 0; i < cells.size(); ++i) text += (i ? "," : "") + cells[i];
        text += "\n";
    }
    write_file(s.file("recoded.csv"), text);
    expect_same_results(r.out, run_tarvik(s, {"recoded.csv", "-"}).out);

    runner::dataset d = read_dta(fixtures + "/haven_factor.dta");
    for (runner::label_set& set : d.label_sets)
        if (set.name == d.columns[2].value_labels) set.labels = {{1, "kvinde"}, {2, "Mand"}};
    write_dta(s.file("danish.dta"), d);
    const tool_result danish = run_tarvik(s, {"danish.dta", "-"});
    ASSERT_EQ(danish.status, 0) << danish.err;
    expect_same_results(danish.out, r.out);

    for (runner::label_set& set : d.label_sets)
        if (set.name == d.columns[2].value_labels) set.labels = {{1, "A"}, {2, "B"}};
    d.columns[4].numbers[2] = 6;
    d.columns[4].value_labels = "groups";
    d.label_sets.push_back({"groups", {{1, "Caucasian"}, {2, "Black"}, {6, "Danish"}}});
    write_dta(s.file("unknown.dta"), d);
    const tool_result unknown = run_tarvik(s, {"unknown.dta", "out.dta"});
    EXPECT_EQ(unknown.status, 3);
    EXPECT_NE(unknown.err.find("column \"sex\" (3): 4 observations whose sex is no code tarvik knows (observations "
                               "1, 2, 3, 4): 2 (\"B\"), 1 (\"A\")"),
              std::string::npos)
        << unknown.err;
    EXPECT_NE(unknown.err.find("column \"ethnic\" (5): 1 observation with an ethnic group other than 1 to 5 "
                               "(observation 3): 6 (\"Danish\")"),
              std::string::npos)
        << unknown.err;
    EXPECT_FALSE(fs::exists(s.file("out.dta")));
    // --male and --female name the labels (or the codes).
    const tool_result named =
        run_tarvik(s, {"unknown.dta", "-", "--male", "B", "--female", "a", "--ethnic-other-as-1"});
    ASSERT_EQ(named.status, 0) << named.err;
}

// With a unit option, predicted values and limits are in the input's unit,
// as the .dta labels and the summary say; z-scores are as they are.
TEST(Checks, ResultsInTheInputsUnit) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    write_file(s.file("in.csv"), csv_of([](std::size_t, row& c) {
                   c[fev1] = times(c[fev1], 1000);
                   c[fvc] = times(c[fvc], 1000);
                   c[ratio] = times(c[ratio], 100);
               }));
    const tool_result r = run_tarvik(s, {"in.csv", "out.dta", "--volume-ml", "--ratio-percent"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tarvik:   note, predicted values and limits in the input's units: FEV1, FVC in mL; "
                         "FEV1/FVC in percent\n"),
              std::string::npos)
        << r.err;
    const auto d = read_dta(s.file("out.dta"));
    expect_labels(d, {
        {"fev1_pred", "FEV1 predicted, mL, 2012 equations"},
        {"fvc_lln", "FVC lower limit of normal, mL, 2012 equations"},
        {"fev1fvc_uln", "FEV1/FVC upper limit of normal, percent, 2012 equations"},
        {"fev1_z", "FEV1 z-score, 2012 equations"},
                      });
}

}  // namespace
