// Dates as people write them: --date-format dmy, mdy, ymd and excel; a day
// and a month without it refused, naming the option; a .dta %tc date-time
// read as its date; .dta to CSV dates up to 9999-12-31 and a fractional %td
// as its number. The expected day numbers are from Python's datetime:
// (date(y, m, d) - date(1960, 1, 1)).days, and for Excel's serial days
// (date(y, m, d) - date(1899, 12, 30)).days from 1900-03-01 on.
#include <gtest/gtest.h>

#include <optional>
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
using runner::date_form;

TEST(Dates, EachFormReadsItsOwnText) {
    const struct {
        const char* text;
        date_form form;
        std::optional<double> days;
    } cases[] = {
        {"2026-03-01", date_form::iso, 24166},
        {"01/03/2026", date_form::iso, std::nullopt},
        {"01/03/2026", date_form::dmy, 24166},   // 1 March
        {"1.3.2026", date_form::dmy, 24166},
        {"01-03-2026", date_form::dmy, 24166},
        {"01/03/2026", date_form::mdy, 24109},   // 3 January
        {"2026/03/01", date_form::ymd, 24166},
        {"2026-03-01", date_form::ymd, 24166},
        {"31/02/2026", date_form::dmy, std::nullopt},  // no such day
        {"01/03/26", date_form::dmy, std::nullopt},    // a year of two digits is no year
        {"01/03-2026", date_form::dmy, std::nullopt},  // two separators
        {"2026-03-01", date_form::dmy, std::nullopt},
        {"46082", date_form::excel, 24166},
        {"46082.75", date_form::excel, 24166},  // the time of day left out
        {"1", date_form::excel, -21914},        // 1900-01-01
        {"59", date_form::excel, -21856},       // 1900-02-28
        {"60", date_form::excel, std::nullopt}, // 1900-02-29, which never was
        {"61", date_form::excel, -21855},       // 1900-03-01
        {"0", date_form::excel, std::nullopt},
        {"2026-03-01", date_form::excel, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(runner::date_of(c.text, c.form), c.days) << c.text << " " << static_cast<int>(c.form);
}

// Two subjects' dates in a form; the results must be those of the ISO file.
std::string dated(const char* b1, const char* t1, const char* b2, const char* t2) {
    return std::string("id,birth,test,sex,height,ethnic,fev1,fvc\n") + "K1," + b1 + "," + t1 +
           ",1,150,1,2.6,3.1\nAD," + b2 + "," + t2 + ",2,165,1,2.9,3.6\n";
}

const std::vector<std::string> by_dates = {"--birth-date", "birth", "--test-date", "test"};

std::vector<std::string> args(std::vector<std::string> a, const std::vector<std::string>& more = {}) {
    a.insert(a.end(), by_dates.begin(), by_dates.end());
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

TEST(Dates, DateFormatsGiveTheIsoFilesResults) {
    scratch s;
    write_file(s.file("iso.csv"), dated("2010-01-01", "2022-01-01", "1970-06-25", "2020-06-01"));
    const tool_result want = run_tarvik(s, args({"iso.csv", "-"}));
    ASSERT_EQ(want.status, 0) << want.err;
    const struct {
        const char* name;
        std::string file;
        const char* form;
    } cases[] = {
        {"day first", dated("01/01/2010", "01.01.2022", "25/06/1970", "1/6/2020"), "dmy"},
        {"month first", dated("01/01/2010", "01/01/2022", "06/25/1970", "6/1/2020"), "mdy"},
        {"year first", dated("2010/01/01", "2022/01/01", "1970.06.25", "2020-06-01"), "ymd"},
        // date(2010,1,1) is serial 40179, 2022-01-01 44562, 1970-06-25 25744, 2020-06-01 43983.
        {"Excel's serial days", dated("40179", "44562", "25744", "43983"), "excel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(s.file("in.csv"), c.file);
        const tool_result r = run_tarvik(s, args({"in.csv", "-"}, {"--date-format", c.form}));
        ASSERT_EQ(r.status, 0) << r.err;
        const auto got = parse_csv(r.out), iso = parse_csv(want.out);
        for (std::size_t i = 0; i < 2; ++i)
            for (std::size_t k = 3; k < iso.header.size(); ++k) EXPECT_EQ(got.rows[i][k], iso.rows[i][k]) << iso.header[k];
        // Without --date-format, a day and a month are refused, naming it.
        if (std::string(c.form) == "ymd") continue;
        const tool_result bare = run_tarvik(s, args({"in.csv", "out.csv"}));
        EXPECT_EQ(bare.status, 3);
        EXPECT_NE(bare.err.find("line 2, column \"birth\" (2): not a date"), std::string::npos) << bare.err;
        EXPECT_NE(bare.err.find("--date-format"), std::string::npos) << bare.err;
        EXPECT_FALSE(fs::exists(s.file("out.csv")));
    }
    // The day that decides: 25 is no month.
    write_file(s.file("in.csv"), dated("25/06/1970", "01/06/2020", "25/06/1970", "01/06/2020"));
    EXPECT_NE(run_tarvik(s, args({"in.csv", "-"})).err.find(": a day, a month and a year: give --date-format dmy: "
                                                           "\"25/06/1970\""),
              std::string::npos);
    // Under the wrong form, the dates that cannot be are bad cells.
    const tool_result wrong = run_tarvik(s, args({"in.csv", "-"}, {"--date-format", "mdy"}));
    EXPECT_EQ(wrong.status, 3);
    EXPECT_NE(wrong.err.find("--date-format mdy reads MM/DD/YYYY"), std::string::npos) << wrong.err;
    // --date-format without dates does nothing: a usage error.
    EXPECT_EQ(run_tarvik(s, {"iso.csv", "-", "--date-format", "dmy"}).status, 2);
}

// A .dta file's dates as pandas writes them: %tc date-times, in
// milliseconds, read as their dates (and said); the results are the %td
// file's.
TEST(Dates, DtaDateTimesAreReadAsTheirDates) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    const auto file = [](const char* format, double scale, double time_of_day) {
        runner::dataset d;
        d.rows = 2;
        const std::vector<std::pair<const char*, std::vector<double>>> cols = {
            {"birth", {18263 * scale + time_of_day, 3828 * scale + time_of_day}},
            {"test", {22646 * scale, 22067 * scale}},
            {"sex", {1, 2}}, {"height", {150, 165}}, {"ethnic", {1, 1}}, {"fev1", {2.6, 2.9}}, {"fvc", {3.1, 3.6}}};
        for (const auto& [name, values] : cols) {
            runner::column c;
            c.name = name;
            c.numbers = values;
            c.format = std::string(name) == "birth" || std::string(name) == "test" ? format : "%9.0g";
            d.columns.push_back(c);
        }
        return d;
    };
    write_dta(s.file("days.dta"), file("%td", 1, 0));
    // Born at 09:30 on the day: the date is the day's.
    write_dta(s.file("ms.dta"), file("%tc", 86400000.0, 9.5 * 3600000));
    const tool_result want = run_tarvik(s, args({"days.dta", "-"}));
    ASSERT_EQ(want.status, 0) << want.err;
    const tool_result r = run_tarvik(s, args({"ms.dta", "-"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tarvik: ms.dta: birth-date: column \"birth\" is a date-time (%tc): read as its date, the "
                         "time of day left out"),
              std::string::npos)
        << r.err;
    const auto got = parse_csv(r.out), days = parse_csv(want.out);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t k = 2; k < days.header.size(); ++k) EXPECT_EQ(got.rows[i][k], days.rows[i][k]) << days.header[k];
    // Another numeric format is no date.
    write_dta(s.file("plain.dta"), file("%9.0g", 1, 0));
    EXPECT_EQ(run_tarvik(s, args({"plain.dta", "-"})).status, 3);
}

// .dta to CSV: %td days as ISO dates up to 9999-12-31 (2936549), beyond as
// numbers; a %td with a fraction as its number, which a date would hide.
TEST(Dates, DtaToCsvWritesEveryDayOfFourDigitYears) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    runner::dataset d;
    d.rows = 5;
    const std::vector<std::vector<double>> inputs = {{40, 41, 42, 43, 44}, {1, 2, 1, 2, 1}, {175, 165, 170, 160, 180},
                                                     {1, 1, 1, 1, 1},      {4, 3, 3.5, 2.8, 4.2}, {5, 4, 4.4, 3.5, 5.1}};
    const char* names[] = {"age", "sex", "height", "ethnic", "fev1", "fvc"};
    for (std::size_t j = 0; j < inputs.size(); ++j) {
        runner::column c;
        c.name = names[j];
        c.numbers = inputs[j];
        d.columns.push_back(c);
    }
    runner::column visit;
    visit.name = "visit";
    visit.format = "%td";
    visit.numbers = {2933000, 2936549, 2936550, 24166.5, -715875};
    d.columns.push_back(visit);
    write_dta(s.file("in.dta"), d);
    const tool_result r = run_tarvik(s, {"in.dta", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto t = parse_csv(r.out);
    const std::size_t v = index_of(t.header, "visit");
    const char* want[] = {"9990-04-13", "9999-12-31", "2936550", "24166.5", "0000-01-01"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(t.rows[i][v], want[i]) << i;
}

}  // namespace
