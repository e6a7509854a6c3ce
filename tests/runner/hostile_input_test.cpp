// Damaged input and a module that misbehaves, end to end: a .dta variable
// without a name is given one on its way to a .dta output, and values a
// module stores that no host can hold (NaN, infinities) are written as
// missing, never as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "dta_files.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;
namespace fs = std::filesystem;

#if TARVIK_WITH_DTA

// A damaged file's variable without a name (ReadStat hands over none) is
// given one, as an invalid CSV name is, instead of reaching ReadStat's
// writer, which crashed on it.
TEST(HostileInput, ADtaVariableWithoutANameIsNamedOnItsWayToDta) {
    scratch s;
    std::string bytes = readstat_dta(two_subjects(numeric_variable("zz", {7, 8})), 118);
    // Format 118's names: 129 bytes each after <varnames>; the ninth is zz.
    const std::size_t name = offset_of(bytes, "<varnames>") + 10 + 8 * 129;
    ASSERT_EQ(bytes.substr(name, 3), std::string("zz\0", 3));
    bytes[name] = bytes[name + 1] = '\0';
    write_file(s.file("in.dta"), bytes);
    const tool_result r = run_tarvik(s, {"in.dta", "out.dta"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("column \"\" (9) is not a valid variable name: written as v9"), std::string::npos) << r.err;
    const runner::dataset out = read_dta(s.file("out.dta"));
    ASSERT_EQ(out.columns.size(), 9u + 12u);
    EXPECT_EQ(out.columns[8].name, "v9");
    EXPECT_EQ(out.columns[8].numbers, (std::vector<double>{7, 8}));
    expect_module_results(out);
}

// A module that stores NaN or an infinity: written as missing, never as
// "nan" or "inf" text.
TEST(HostileInput, NonFiniteValuesAModuleStoresAreWrittenAsMissing) {
    scratch s;
    write_file(s.file("in.csv"), "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\na,40,1,175,1,4,5,0.8\n");
    const std::string fake = std::string("--plugin=") + TARVIK_FAKE_NON_FINITE;
    const tool_result csv = run_tarvik(s, {"in.csv", "out.csv", fake});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::string text = read_file(s.file("out.csv"));
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    const auto t = parse_csv(text);
    for (const char* name : {"fev1_pred", "fev1_z", "fev1_lln"}) EXPECT_EQ(t.rows[0][index_of(t.header, name)], "");
    const tool_result dta = run_tarvik(s, {"in.csv", "out.dta", fake});
    ASSERT_EQ(dta.status, 0) << dta.err;
    const runner::dataset out = read_dta(s.file("out.dta"));
    for (const char* name : {"fev1_pred", "fev1_z", "fev1_lln"}) {
        ASSERT_EQ(column_named(out, name).numbers.size(), 1u);
        EXPECT_EQ(column_named(out, name).numbers[0], runner::system_missing) << name;
    }
}

#endif  // TARVIK_WITH_DTA

}  // namespace
