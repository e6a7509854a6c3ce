// Preparing a run, in process: which column each input is bound to (by
// name, but for case, by a spelling with a unit, by option, by position),
// the refusals of the binding, and the decoding of cells into the module's
// variables (numbers, decimal commas, missing texts, sex words, bad cells).
// The expected columns and values are read off each small header by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/numbers.h"
#include "formats/byte_io.h"
#include "formats/source.h"
#include "prepare/binding.h"
#include "prepare/frame.h"
#include "prepare/run_plan.h"

namespace tarvik::runner {
namespace {

// A CSV text opened as the run opens its input, with its first chunk.
struct opened_csv {
    explicit opened_csv(std::string text) : bytes(std::move(text)), in(bytes), src(make_csv_source(in, "t.csv", {})) {
        auto h = src->open();
        ok = std::holds_alternative<const header*>(h);
        if (!ok) failure = std::get<error>(h);
    }
    std::string bytes;
    memory_source in;
    std::unique_ptr<source> src;
    bool ok = false;
    error failure;
};

std::variant<binding, error> bind(const source& src, const options& opts) {
    auto sets = plan_sets(opts);
    if (const error* e = std::get_if<error>(&sets)) return *e;
    const set_plan& s = std::get<std::vector<set_plan>>(sets).front();
    return bind_columns(src, s.opts, s.layout);
}

struct binding_case {
    const char* name;
    const char* header;
    std::vector<std::pair<std::string, std::string>> columns;  // options::columns
    // The column bound to age, sex, height, ethnic, fev1, fvc, fev1_fvc (-1:
    // none, the ratio computed from the volumes).
    std::vector<int> expected;
};

const binding_case binding_cases[] = {
    {"exact_names", "age,sex,height,ethnic,fev1,fvc,fev1_fvc", {}, {0, 1, 2, 3, 4, 5, 6}},
    {"case_and_spaces", " AGE ,Sex,HEIGHT,Ethnic,FEV1,FVC,FEV1_FVC", {}, {0, 1, 2, 3, 4, 5, 6}},
    {"spellings_with_units", "id,Age (years),gender,Height (cm),ethnic,FEV1 (L),FVC (L)", {}, {1, 2, 3, 4, 5, 6, -1}},
    {"other_order", "fvc,fev1,ethnic,height,sex,age", {}, {5, 4, 3, 2, 1, 0, -1}},
    {"named_by_option", "a,s,ht,eth,f1,fv", {{"age", "a"}, {"sex", "s"}, {"height", "ht"}, {"ethnic", "eth"},
                                              {"fev1", "f1"}, {"fvc", "fv"}}, {0, 1, 2, 3, 4, 5, -1}},
    {"named_by_position", "age,sex,x,ethnic,fev1,fvc", {{"height", "#3"}}, {0, 1, 2, 3, 4, 5, -1}},
};

class Binding : public ::testing::TestWithParam<binding_case> {};

TEST_P(Binding, BindsEachInputToItsColumn) {
    const binding_case& c = GetParam();
    opened_csv csv(std::string(c.header) + "\n40,1,170,1,3,4\n");
    ASSERT_TRUE(csv.ok) << message(csv.failure);
    options opts;
    for (const auto& [input, column] : c.columns) opts.columns[input] = column;
    auto bound = bind(*csv.src, opts);
    ASSERT_TRUE(std::holds_alternative<binding>(bound)) << message(std::get<error>(bound));
    const binding& b = std::get<binding>(bound);
    ASSERT_EQ(b.input_count(), c.expected.size());
    for (std::size_t j = 0; j < c.expected.size(); ++j) {
        const std::size_t want = c.expected[j] < 0 ? binding::absent : static_cast<std::size_t>(c.expected[j]);
        EXPECT_EQ(b.inputs[j].column, want) << b.inputs[j].name;
    }
    // A ratio without its column is the quotient of the two volumes.
    const bool computed = c.expected.back() < 0;
    ASSERT_EQ(b.computed.size(), computed ? 1u : 0u);
    if (computed) {
        EXPECT_EQ(b.computed[0].ratio, first_measured_var + 2);
        EXPECT_EQ(b.computed[0].numerator, first_measured_var);
        EXPECT_EQ(b.computed[0].denominator, first_measured_var + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Columns, Binding, ::testing::ValuesIn(binding_cases),
                         [](const ::testing::TestParamInfo<binding_case>& p) { return std::string(p.param.name); });

struct refusal_case {
    const char* name;
    const char* header;
    errc code;
    const char* column_name;  // the column the error names, "" for none
};

const refusal_case refusal_cases[] = {
    {"missing_volume", "age,sex,height,ethnic,fev1", errc::missing_column, "fvc"},
    {"duplicate_name", "age,sex,height,ethnic,fev1,fvc,age", errc::duplicate_column, "age"},
    {"two_names_but_for_case", "Age,sex,height,ethnic,fev1,fvc,AGE", errc::ambiguous_column, "AGE"},
    {"result_column_there", "age,sex,height,ethnic,fev1,fvc,fev1_z", errc::result_column_exists, "fev1_z"},
};

class BindingRefusal : public ::testing::TestWithParam<refusal_case> {};

TEST_P(BindingRefusal, NamesTheColumn) {
    const refusal_case& c = GetParam();
    opened_csv csv(std::string(c.header) + "\n40,1,170,1,3,4,5\n");
    ASSERT_TRUE(csv.ok) << message(csv.failure);
    auto bound = bind(*csv.src, options{});
    ASSERT_TRUE(std::holds_alternative<error>(bound)) << c.name;
    const error& e = std::get<error>(bound);
    EXPECT_EQ(e.code, c.code) << message(e);
    if (*c.column_name) {
        EXPECT_NE(message(e).find(c.column_name), std::string::npos) << message(e);
    }
}

INSTANTIATE_TEST_SUITE_P(Columns, BindingRefusal, ::testing::ValuesIn(refusal_cases),
                         [](const ::testing::TestParamInfo<refusal_case>& p) { return std::string(p.param.name); });

// The first chunk of a CSV text decoded as the run decodes it.
struct decoded_chunk {
    decoded_chunk(std::string text, const options& opts) : csv(std::move(text)) {
        if (!csv.ok) return;
        auto bound = bind(*csv.src, opts);
        if (error* e = std::get_if<error>(&bound)) {
            failure = *e;
            return;
        }
        b = std::get<binding>(std::move(bound));
        std::optional<error> read_error;
        c = csv.src->next(1000, 1 << 20, read_error, nullptr);
        if (!c || read_error) return;
        c->locate();
        f = std::make_unique<frame>(c->rows(), b.layout);
        const decoder d(opts, b, *csv.src);
        d.fill(*csv.src, *c, *f, found);
        ok = true;
    }
    opened_csv csv;
    binding b;
    std::unique_ptr<chunk> c;
    std::unique_ptr<frame> f;
    chunk_findings found;
    error failure;
    bool ok = false;
};

constexpr double M = system_missing;

struct decoding_case {
    const char* name;
    const char* text;  // header and one row
    std::vector<std::string> missing;  // --missing
    // age, sex, height, ethnic, fev1, fvc as served to the module.
    std::vector<double> expected;
    const char* male = "";  // --male and --female
    const char* female = "";
};

const decoding_case decoding_cases[] = {
    {"plain_numbers", "age,sex,height,ethnic,fev1,fvc\n40.5,1,170,2,3.1,4\n", {}, {40.5, 1, 170, 2, 3.1, 4}},
    {"decimal_commas", "age;sex;height;ethnic;fev1;fvc\n40,5;2;170;1;3,1;4,25\n", {}, {40.5, 2, 170, 1, 3.1, 4.25}},
    {"empty_cells_missing", "age,sex,height,ethnic,fev1,fvc\n40,1,170,1,,\n", {}, {40, 1, 170, 1, M, M}},
    {"missing_text_given", "age,sex,height,ethnic,fev1,fvc\n40,1,170,1,n/m,-99\n", {"n/m", "-99"}, {40, 1, 170, 1, M, M}},
    {"sex_words", "age,sex,height,ethnic,fev1,fvc\n40,female,170,1,3,4\n", {}, {40, 2, 170, 1, 3, 4}},
    {"sex_letter", "age,sex,height,ethnic,fev1,fvc\n40,M,170,1,3,4\n", {}, {40, 1, 170, 1, 3, 4}},
    {"sex_word_in_german", "age,sex,height,ethnic,fev1,fvc\n40,weiblich,170,1,3,4\n", {}, {40, 2, 170, 1, 3, 4}},
    {"plus_sign", "age,sex,height,ethnic,fev1,fvc\n+40,1,170,1,3,4\n", {}, {40, 1, 170, 1, 3, 4}},
    // A sex or group of one digit is its number only where nothing else
    // decides it: a --missing code that is that digit, and --male and
    // --female, come first.
    {"digits_given_as_missing", "age,sex,height,ethnic,fev1,fvc\n40,9,170,9,3,4\n", {"9"}, {40, M, 170, M, 3, 4}},
    {"digits_given_as_missing_numbers", "age,sex,height,ethnic,fev1,fvc\n40,1,170,7,3,4\n", {"7.0"},
     {40, 1, 170, M, 3, 4}},
    {"digits_as_sex_codes", "age,sex,height,ethnic,fev1,fvc\n40,1,170,2,3,4\n", {}, {40, 2, 170, 2, 3, 4}, "0", "1"},
    {"digits_of_no_sex_or_group", "age,sex,height,ethnic,fev1,fvc\n40,0,170,0,3,4\n", {}, {40, 0, 170, 0, 3, 4}},
    {"digits_with_spaces", "age,sex,height,ethnic,fev1,fvc\n40, 2 ,170,\t5,3,4\n", {}, {40, 2, 170, 5, 3, 4}},
};

class Decoding : public ::testing::TestWithParam<decoding_case> {};

TEST_P(Decoding, ServesTheCellsAsNumbers) {
    const decoding_case& c = GetParam();
    options opts;
    opts.missing = c.missing;
    opts.male = c.male;
    opts.female = c.female;
    const decoded_chunk d(c.text, opts);
    ASSERT_TRUE(d.ok) << message(d.failure);
    EXPECT_TRUE(d.found.bad_cells.empty()) << message(d.found.bad_cells.front());
    for (std::size_t j = 0; j < c.expected.size(); ++j) {
        const double got = d.f->inputs[j][0];
        if (c.expected[j] == M) {
            EXPECT_TRUE(is_missing(got)) << d.b.inputs[j].name << " = " << got;
        } else {
            EXPECT_EQ(got, c.expected[j]) << d.b.inputs[j].name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, Decoding, ::testing::ValuesIn(decoding_cases),
                         [](const ::testing::TestParamInfo<decoding_case>& p) { return std::string(p.param.name); });

TEST(Decoding, ACellThatIsNoNumberIsFoundWithItsLineAndColumn) {
    const decoded_chunk d("age,sex,height,ethnic,fev1,fvc\n40,1,170,1,3,4\n41,1,1.70m,1,3,4\n", options{});
    ASSERT_TRUE(d.ok) << message(d.failure);
    ASSERT_EQ(d.found.bad_cells.size(), 1u);
    const error& e = d.found.bad_cells.front();
    EXPECT_EQ(e.code, errc::not_a_number);
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.column, 3);
    EXPECT_EQ(e.value, "1.70m");
}

// A text that is no word for a sex is listed (the run refuses it, naming
// it); a word for neither sex ("X", "unknown") is no finding of decoding but
// the module's reason for no results. Neither is served as a sex.
TEST(Decoding, ASexTextIsASexNeitherOrUnknown) {
    const decoded_chunk d("age,sex,height,ethnic,fev1,fvc\n40,Q,170,1,3,4\n41,X,170,1,3,4\n42,1,170,1,3,4\n", options{});
    ASSERT_TRUE(d.ok) << message(d.failure);
    EXPECT_EQ(d.found.sex_codes.at.count, 1);
    ASSERT_EQ(d.found.sex_codes.codes.size(), 1u);
    EXPECT_EQ(d.found.sex_codes.codes.front(), "\"Q\"");
    EXPECT_EQ(d.found.first_neither, "X");
    for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_NE(d.f->inputs[sex_var][r], 1.0) << "row " << r;
        EXPECT_NE(d.f->inputs[sex_var][r], 2.0) << "row " << r;
    }
    EXPECT_EQ(d.f->inputs[sex_var][2], 1.0);
}

// A column's cells are taken a batch of rows at a time: quoted cells among
// plain ones serve their text, and a cell with doubled quotes (whose text
// is made cell by cell) does not change what its batch serves. Row i has
// age 20 + i % 50, height 150 + i % 40 (quoted in every 7th row), and in
// row 555 an age written with doubled quotes, a bad cell by its text.
TEST(Decoding, QuotedCellsAmongBatchesOfRows) {
    std::string text = "age,sex,height,ethnic,fev1,fvc\n";
    for (int i = 0; i < 700; ++i) {
        const std::string age = i == 555 ? "\"4\"\"0\"" : std::to_string(20 + i % 50);
        const std::string height = std::to_string(150 + i % 40);
        text += age + "," + (i % 3 == 0 ? "\"2\"" : "1") + "," + (i % 7 == 0 ? "\"" + height + "\"" : height) +
                ",1,3,4\n";
    }
    const decoded_chunk d(text, options{});
    ASSERT_TRUE(d.ok) << message(d.failure);
    ASSERT_EQ(d.found.bad_cells.size(), 1u);
    EXPECT_EQ(d.found.bad_cells.front().line, 557);
    EXPECT_EQ(d.found.bad_cells.front().value, "4\"0");
    for (std::size_t i = 0; i < 700; ++i) {
        if (i != 555) {
            EXPECT_EQ(d.f->inputs[age_var][i], static_cast<double>(20 + i % 50)) << "row " << i;
        }
        EXPECT_EQ(d.f->inputs[sex_var][i], i % 3 == 0 ? 2.0 : 1.0) << "row " << i;
        EXPECT_EQ(d.f->inputs[height_var][i], static_cast<double>(150 + i % 40)) << "row " << i;
    }
}

}  // namespace
}  // namespace tarvik::runner
