// The ethnic group as people write it: the groups' words in CSV cells (in the
// languages the sex words are known in) are the groups; a .dta value label
// decides when its words are the groups', and a label that names another
// group, or a code without a label among labels that name the groups, is
// refused with the code, its label and the group it would be computed as.
// The expected results are those of the same file with the groups' codes
// (1 Caucasian, 2 African American, 3 North-East Asian, 4 South-East Asian,
// 5 other or mixed), which the module computes by definition.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dta_files.h"
#include "formats/dta/dta.h"
#include "prepare/codes.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;
namespace fs = std::filesystem;

// Six adults: id, age, sex, height, then the group's cell, FEV1, FVC.
struct subject {
    const char* id;
    const char* age;
    const char* sex;
    const char* height;
    int group;
    const char* fev1;
    const char* fvc;
};
const subject subjects[] = {
    {"a", "40", "1", "175", 1, "4.0", "5.0"},   {"b", "40.1", "2", "163", 2, "3.0", "3.6"},
    {"c", "55", "1", "170", 3, "3.1", "4.0"},   {"d", "62", "2", "155", 4, "2.1", "2.7"},
    {"e", "33", "1", "181", 5, "4.4", "5.4"},   {"f", "47", "2", "168", 1, "2.9", "3.5"},
};

// The file with each subject's group cell as cell(i).
template <class Cell>
std::string csv_with(Cell cell) {
    std::string out = "id,age,sex,height,ethnic,fev1,fvc\n";
    for (std::size_t i = 0; i < std::size(subjects); ++i) {
        const subject& s = subjects[i];
        out.append(s.id).append(",").append(s.age).append(",").append(s.sex).append(",").append(s.height);
        out.append(",").append(cell(i)).append(",").append(s.fev1).append(",").append(s.fvc).append("\n");
    }
    return out;
}

std::string coded_csv() {
    return csv_with([](std::size_t i) { return std::to_string(subjects[i].group); });
}

// Every result column of two CSV outputs holds the same text.
void expect_same_results(const std::string& got_out, const std::string& want_out) {
    const auto got = parse_csv(got_out), want = parse_csv(want_out);
    ASSERT_EQ(got.rows.size(), want.rows.size());
    for (const std::string& name : default_output_names) {
        const std::size_t g = index_of(got.header, name), w = index_of(want.header, name);
        for (std::size_t r = 0; r < want.rows.size(); ++r) EXPECT_EQ(got.rows[r][g], want.rows[r][w]) << r << " " << name;
    }
}

// The word table: a word of each group in each language, in any case and
// with blanks around it, names that group; words of other groups, none.
TEST(EthnicWords, EachWordNamesItsGroup) {
    const struct {
        const char* word;
        int group;
    } cases[] = {
        {"Caucasian", 1}, {" WHITE ", 1}, {"hvid", 1}, {"Weiß", 1}, {"blanc", 1}, {"Branco", 1},
        {"African American", 2}, {"Black", 2}, {"schwarz", 2}, {"zwart", 2}, {"Noir", 2}, {"preto", 2},
        {"North-East Asian", 3}, {"nordostasiatisch", 3}, {"Asiatique du nord-est", 3},
        {"South-East Asian", 4}, {"SÜDOSTASIATISCH", 4}, {"asiático del sudeste", 4},
        {"Other or mixed", 5}, {"mixed", 5}, {"gemischt", 5}, {"autre", 5}, {"misto", 5},
        {"north_east  asian", 3}, {"Other/Mixed", 5}, {"SOUTH-EAST-ASIAN", 4},
        {"Asian", 0}, {"Hispanic", 0}, {"Latino", 0}, {"group 1", 0}, {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(runner::ethnic_word(c.word), c.group) << c.word;
}

// Words in a CSV file's cells are the groups: the results are the coded file's.
TEST(EthnicWords, WordsInCsvCellsAreTheGroups) {
    scratch s;
    const char* words[] = {"White", "Black", "North-East Asian", "sydøstasiatisk", "Other or mixed", "kaukasisch"};
    write_file(s.file("words.csv"), csv_with([&](std::size_t i) { return std::string(words[i]); }));
    write_file(s.file("codes.csv"), coded_csv());
    const tool_result r = run_tarvik(s, {"words.csv", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const tool_result want = run_tarvik(s, {"codes.csv", "-"});
    ASSERT_EQ(want.status, 0) << want.err;
    expect_same_results(r.out, want.out);
    // A text of no group is a bad cell, named.
    write_file(s.file("hispanic.csv"), csv_with([&](std::size_t i) { return std::string(i == 2 ? "Hispanic" : words[i]); }));
    const tool_result bad = run_tarvik(s, {"hispanic.csv", "out.csv"});
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find("line 4, column \"ethnic\" (5): not a number: \"Hispanic\""), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(s.file("out.csv")));
}

// A .dta file of the coded subjects, its ethnic variable labelled so.
runner::dataset labelled(const std::vector<double>& codes, const std::vector<runner::value_label>& labels) {
    runner::dataset d;
    d.rows = std::size(subjects);
    const char* names[] = {"age", "sex", "height", "ethnic", "fev1", "fvc"};
    for (const char* n : names) d.columns.push_back(runner::column{n, "", "", "", runner::storage::float64, 0, {}, {}, {}});
    for (std::size_t i = 0; i < d.rows; ++i) {
        const subject& s = subjects[i];
        d.columns[0].numbers.push_back(std::stod(s.age));
        d.columns[1].numbers.push_back(std::stod(s.sex));
        d.columns[2].numbers.push_back(std::stod(s.height));
        d.columns[3].numbers.push_back(codes[i]);
        d.columns[4].numbers.push_back(std::stod(s.fev1));
        d.columns[5].numbers.push_back(std::stod(s.fvc));
    }
    d.columns[3].value_labels = "race";
    d.label_sets.push_back({"race", labels});
    return d;
}

// pandas writes categories in their own order: 1 "Black", 2 "Other",
// 3 "SE Asian" ..., the labels decide, so each subject gets their own group.
TEST(EthnicWords, DtaValueLabelsDecideTheGroup) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    // Codes given by the label order below: Black 1, Caucasian 2, Other 3,
    // North-East Asian 4, South-East Asian 5.
    const std::vector<runner::value_label> labels = {
        {1, "Black"}, {2, "Caucasian"}, {3, "Other"}, {4, "North-East Asian"}, {5, "South-East Asian"}};
    const int code_of_group[] = {0, 2, 1, 4, 5, 3};
    std::vector<double> codes;
    for (const subject& x : subjects) codes.push_back(code_of_group[x.group]);
    write_dta(s.file("pandas.dta"), labelled(codes, labels));
    write_file(s.file("codes.csv"), coded_csv());
    const tool_result r = run_tarvik(s, {"pandas.dta", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_same_results(r.out, run_tarvik(s, {"codes.csv", "-"}).out);
}

// Labels that name groups the equations do not have are refused, with the
// table of code, label and the group each would be computed as; nothing is
// written; --no-checks computes them by their codes.
TEST(EthnicWords, DtaLabelsOfOtherGroupsAreRefused) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    std::vector<double> codes;
    for (const subject& x : subjects) codes.push_back(x.group);
    const struct {
        const char* name;
        std::vector<runner::value_label> labels;
        std::vector<std::string> said;
    } cases[] = {
        {"Asian and Hispanic",
         {{1, "White"}, {2, "Black"}, {3, "Asian"}, {4, "Hispanic"}, {5, "Other"}},
         {"column \"ethnic\" (4): 2 observations whose ethnic group is named as none of the 2012 equations' groups "
          "(observations 3, 4): 3 \"Asian\" (computed as group 3, North-East Asian); 4 \"Hispanic\" (computed as "
          "group 4, South-East Asian): the groups are 1 Caucasian or White",
          "recode the column to these groups (or label its codes with their words)"}},
        // No label is any group's word: the codes would be taken as they
        // are, which they are not.
        {"labels of no group",
         {{1, "Asian"}, {2, "Hispanic"}},
         {"3 observations whose ethnic group is named as none of the 2012 equations' groups (observations 1, 2, "
          "6): 1 \"Asian\" (computed as group 1, Caucasian); 2 \"Hispanic\" (computed as group 2, African American)"}},
        // Where the labels name the groups, a code without one is none.
        {"a code without a label",
         {{1, "White"}, {2, "Black"}, {3, "North-East Asian"}, {4, "South-East Asian"}},
         {"1 observation whose ethnic group is named as none of the 2012 equations' groups (observation 5): 5 (no "
          "label) (computed as group 5, other or mixed)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_dta(s.file("in.dta"), labelled(codes, c.labels));
        const tool_result r = run_tarvik(s, {"in.dta", "out.csv"});
        EXPECT_EQ(r.status, 3);
        for (const std::string& part : c.said) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(s.file("out.csv")));
        const tool_result forced = run_tarvik(s, {"in.dta", "-", "--no-checks"});
        ASSERT_EQ(forced.status, 0) << forced.err;
        EXPECT_NE(forced.err.find("tarvik: warning: in.dta: column \"ethnic\" (4): "), std::string::npos) << forced.err;
        write_file(s.file("codes.csv"), coded_csv());
        expect_same_results(forced.out, run_tarvik(s, {"codes.csv", "-"}).out);
    }
}

#if TARVIK_WITH_DTA

// Under the 2022 equations the ethnic group is not used: a .dta string
// variable there is served as missing, as CSV text is; under 2012 it is
// still refused.
TEST(EthnicWords, ADtaStringEthnicGroupIsServedAsMissingUnder2022) {
    scratch s;
    runner::dataset with_text = two_subjects(numeric_variable("zz", {1, 2}));
    runner::column& ethnic = with_text.columns[4];
    ethnic.type = runner::storage::string;
    ethnic.string_width = 8;
    ethnic.numbers.clear();
    ethnic.strings = {"white", "3"};
    write_dta(s.file("text.dta"), with_text);
    runner::dataset with_missing = two_subjects(numeric_variable("zz", {1, 2}));
    with_missing.columns[4].numbers = {runner::system_missing, runner::system_missing};
    write_dta(s.file("missing.dta"), with_missing);

    const tool_result text = run_tarvik(s, {"text.dta", "text.csv", "--equations", "2022"});
    ASSERT_EQ(text.status, 0) << text.err;
    const tool_result missing = run_tarvik(s, {"missing.dta", "missing.csv", "--equations", "2022"});
    ASSERT_EQ(missing.status, 0) << missing.err;
    const auto a = parse_csv(read_file(s.file("text.csv")));
    const auto b = parse_csv(read_file(s.file("missing.csv")));
    ASSERT_EQ(a.rows.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_NE(a.rows[r][index_of(a.header, "fev1_pred")], "");
        for (const std::string& name : default_output_names)
            EXPECT_EQ(a.rows[r][index_of(a.header, name)], b.rows[r][index_of(b.header, name)]);
    }
    const tool_result under_2012 = run_tarvik(s, {"text.dta", "x.csv"});
    EXPECT_EQ(under_2012.status, 3);
    EXPECT_NE(under_2012.err.find("column \"ethnic\" (5): a string variable, where a number is required"),
              std::string::npos);
}

#endif  // TARVIK_WITH_DTA

}  // namespace
