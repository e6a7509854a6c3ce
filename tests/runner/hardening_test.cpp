// tarvik end to end on inputs from an adversarial trial that used to crash,
// be refused wrongly or give output that varied: a .dta variable without a
// name, old-format text that grows in UTF-8, a .dta string ethnic group under
// the 2022 equations, the .dta time stamp, thousands of CSV columns, a module
// that stores values the host cannot hold, blank lines before the header.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dta_files.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;

#if TARVIK_WITH_DTA

runner::column numeric(const char* name, std::vector<double> values) {
    runner::column c;
    c.name = name;
    c.numbers = std::move(values);
    return c;
}

// Two subjects, with an id and the seven inputs, and one more variable.
runner::dataset subjects(runner::column extra) {
    runner::dataset d;
    d.rows = 2;
    runner::column id;
    id.name = "id";
    id.type = runner::storage::string;
    id.string_width = 4;
    id.strings = {"a", "b"};
    d.columns = {id,
                 numeric("age", {40, 33}),
                 numeric("sex", {1, 2}),
                 numeric("height", {175, 162}),
                 numeric("ethnic", {1, 2}),
                 numeric("fev1", {4, 2.9}),
                 numeric("fvc", {5, 3.5}),
                 numeric("fev1_fvc", {0.8, 0.83})};
    extra.type = extra.is_string() ? extra.type : runner::storage::int32;
    d.columns.push_back(std::move(extra));
    return d;
}

const runner::column* find(const runner::dataset& d, const std::string& name) {
    for (const runner::column& c : d.columns)
        if (c.name == name) return &c;
    ADD_FAILURE() << "no variable " << name;
    return nullptr;
}

// Each row's twelve results are what the module computes for its inputs.
void expect_results(const runner::dataset& out) {
    for (std::size_t r = 0; r < out.rows; ++r) {
        std::array<double, 7> in{};
        for (std::size_t j = 0; j < 7; ++j) in[j] = find(out, default_input_names[j])->numbers[r];
        const auto want = expected_results(in);
        ASSERT_TRUE(want) << r;
        for (std::size_t k = 0; k < 12; ++k)
            EXPECT_EQ(find(out, default_output_names[k])->numbers[r], (*want)[k]) << r << " " << k;
    }
}

// A damaged file's variable without a name (ReadStat hands over none) is
// given one, as an invalid CSV name is, instead of reaching ReadStat's
// writer, which crashed on it.
TEST(Hardening, ADtaVariableWithoutANameIsNamedOnItsWayToDta) {
    scratch s;
    std::string bytes = readstat_dta(subjects(numeric("zz", {7, 8})), 118);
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
    expect_results(out);
}

// Text of a format before 118 is one byte a character; in UTF-8 a value
// that fills its width is longer, and must still be written.
TEST(Hardening, OldFormatTextThatFillsItsWidthIsWrittenToDta) {
    for (const int version : {113, 115, 117}) {
        SCOPED_TRACE(version);
        scratch s;
        runner::column town;
        town.name = "town";
        town.type = runner::storage::string;
        town.string_width = 4;
        town.strings = {"\xe9t\xe9s", "Caf\xe9"};  // Latin-1
        write_file(s.file("in.dta"), readstat_dta(subjects(town), version));
        const tool_result r = run_tarvik(s, {"in.dta", "out.dta"});
        ASSERT_EQ(r.status, 0) << r.err;
        const runner::dataset out = read_dta(s.file("out.dta"));
        EXPECT_EQ(find(out, "town")->strings, (std::vector<std::string>{"\xc3\xa9t\xc3\xa9s", "Caf\xc3\xa9"}));
        expect_results(out);
    }
}

// Under the 2022 equations the ethnic group is not used: a .dta string
// variable there is served as missing, as CSV text is; under 2012 it is
// still refused.
TEST(Hardening, ADtaStringEthnicGroupIsServedAsMissingUnder2022) {
    scratch s;
    runner::dataset with_text = subjects(numeric("zz", {1, 2}));
    runner::column& ethnic = with_text.columns[4];
    ethnic.type = runner::storage::string;
    ethnic.string_width = 8;
    ethnic.numbers.clear();
    ethnic.strings = {"white", "3"};
    write_dta(s.file("text.dta"), with_text);
    runner::dataset with_missing = subjects(numeric("zz", {1, 2}));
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

std::string time_stamp_of(const std::string& bytes) {
    return bytes.substr(offset_of(bytes, "<timestamp>") + 12, 17);
}

// The same input gives the same bytes: a .dta OUTPUT's time stamp is the
// input's, or SOURCE_DATE_EPOCH (UTC), or 1 January 1970, in any time zone.
TEST(Hardening, TheDtaTimeStampComesFromTheInputNotTheClock) {
    scratch s;
    write_file(s.file("in.csv"), "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\na,40,1,175,1,4,5,0.8\n");
    std::string stamped = readstat_dta(subjects(numeric("zz", {1, 2})), 118);
    const std::string when = "05 Mar 2021 14:22";
    std::copy(when.begin(), when.end(), stamped.begin() + static_cast<std::ptrdiff_t>(offset_of(stamped, "<timestamp>") + 12));
    write_file(s.file("in.dta"), stamped);
    const auto run_in = [&](const std::string& env, const std::string& in, const std::string& out) {
        const tool_result r = s.run("/bin/sh", {"-c", env + " exec \"$0\" " + in + " " + out, TARVIK_EXE});
        EXPECT_EQ(r.status, 0) << r.err;
        return read_file(s.file(out));
    };
    const std::string utc = run_in("TZ=UTC", "in.csv", "a.dta");
    EXPECT_EQ(time_stamp_of(utc), "01 Jan 1970 00:00");
    EXPECT_EQ(run_in("TZ=America/New_York", "in.csv", "b.dta"), utc);
    EXPECT_EQ(time_stamp_of(run_in("TZ=Asia/Tokyo SOURCE_DATE_EPOCH=1700000000", "in.csv", "c.dta")),
              "14 Nov 2023 22:13");
    EXPECT_EQ(time_stamp_of(run_in("TZ=America/New_York SOURCE_DATE_EPOCH=1", "in.dta", "d.dta")),
              "05 Mar 2021 14:22");
}

// More columns than format 118 holds (32,767 variables with the twelve
// results): written as format 119.
TEST(Hardening, AVeryWideCsvIsWrittenAsFormat119) {
    scratch s;
    std::string header = "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc", row = "a,40,1,175,1,4,5,0.8";
    for (int i = 0; i < 33000; ++i) {
        header.append(",x").append(std::to_string(i));
        row.append(",").append(std::to_string(i % 10));
    }
    write_file(s.file("wide.csv"), header + "\n" + row + "\n");
    const tool_result r = run_tarvik(s, {"wide.csv", "wide.dta"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = read_file(s.file("wide.dta"));
    EXPECT_EQ(bytes.substr(0, 31), "<stata_dta><header><release>119");
    const runner::dataset out = read_dta(s.file("wide.dta"));
    ASSERT_EQ(out.columns.size(), 33008u + 12u);
    EXPECT_EQ(find(out, "x32999")->numbers[0], 9);
    expect_results(out);
}

// A module that stores NaN or an infinity: written as missing, never as
// "nan" or "inf" text.
TEST(Hardening, NonFiniteValuesAModuleStoresAreWrittenAsMissing) {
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
        ASSERT_EQ(find(out, name)->numbers.size(), 1u);
        EXPECT_EQ(find(out, name)->numbers[0], runner::system_missing) << name;
    }
}

#endif

// Blank lines before the header are skipped before the delimiter is looked
// for: the file gives what it gives without them.
TEST(Hardening, BlankLinesBeforeTheHeaderDoNotHideItsDelimiter) {
    scratch s;
    const std::string body = "id;age;sex;height;ethnic;fev1;fvc;fev1_fvc\na;40;1;175;1;4;5;0,8\n";
    write_file(s.file("plain.csv"), body);
    write_file(s.file("blank.csv"), "\n\r\n\n" + body);
    const tool_result plain = run_tarvik(s, {"plain.csv", "-"});
    const tool_result blank = run_tarvik(s, {"blank.csv", "-"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(blank.status, 0) << blank.err;
    EXPECT_EQ(blank.out, plain.out);
    EXPECT_NE(blank.err.find("blank.csv: fields separated by semicolons"), std::string::npos) << blank.err;
    EXPECT_NE(blank.err.find("1 observation read, 1 with results"), std::string::npos) << blank.err;
}

// The output is filled in a file beside it that nobody but its owner can
// read (what it holds is a patient's until it is the output), whatever the
// umask, even where the output it replaces is the owner's alone; the new
// output then takes the old one's permissions, or a new file's.
TEST(Hardening, TheOutputIsFilledWhereOnlyItsOwnerCanReadIt) {
    scratch s;
    fs::create_directory(s.file("out"));
    write_file(s.file("in.csv"), "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\na,40,1,175,1,4,5,0.8\n");
    write_file(s.file("out/old.csv"), "x\n");
    fs::permissions(s.file("out/old.csv"), fs::perms::owner_read | fs::perms::owner_write);
    setenv("TARVIK_FAKE_WATCH", s.file("out").c_str(), 1);
    setenv("TARVIK_FAKE_WATCH_OUT", s.file("watched.txt").c_str(), 1);
    const std::string fake = std::string("--plugin=") + TARVIK_FAKE_WATCHES_FOLDER;
    for (const char* target : {"out/old.csv", "out/new.csv"}) {
        const tool_result r = run_tarvik(s, {"in.csv", target, fake});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string watched = read_file(s.file("watched.txt"));
        bool temporary = false;
        std::istringstream lines(watched);
        for (std::string name, mode; lines >> name >> mode;) {
            if (name.find(".tmp") == std::string::npos) continue;
            temporary = true;
            EXPECT_EQ(mode, "600") << name << " while " << target << " filled";
        }
        EXPECT_TRUE(temporary) << watched;
    }
    unsetenv("TARVIK_FAKE_WATCH");
    unsetenv("TARVIK_FAKE_WATCH_OUT");
    EXPECT_EQ(fs::status(s.file("out/old.csv")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A new output: 0666 less the umask, as any new file of the user's.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(static_cast<unsigned>(fs::status(s.file("out/new.csv")).permissions() & fs::perms::all), 0666u & ~mask);
}

}  // namespace
