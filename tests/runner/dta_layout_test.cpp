// The .dta reader against damage that ReadStat itself lets through (files cut
// short inside their value labels, observation counts beyond an int, long
// strings without their NUL), old formats whose one-byte text grows in UTF-8,
// and what the writer makes of names, many variables and the time stamp.
// The files are written by ReadStat's writer in each format and then damaged
// byte by byte; the sanitizer build checks that no read leaves its buffer.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <ctime>
#include <string>
#include <variant>
#include <vector>

#include "formats/dta/dta.h"
#include "common/numbers.h"
#include "readstat_files.h"
#include "formats/dta/stata_names.h"

namespace {

#if TARVIK_WITH_DTA

using namespace tarvik::runner;
using namespace tarvik::testing;

column numbers_of(const char* name, std::vector<double> values) {
    column c;
    c.name = name;
    c.type = storage::int32;
    c.numbers = std::move(values);
    return c;
}

// Two observations: a labelled number and, from format 117 on, a long
// string; the dataset's label holds the text of a tag of the header.
dataset labelled(int version) {
    dataset d;
    d.rows = 2;
    d.file_label = "not </header><map> here";
    d.columns.push_back(numbers_of("sex", {1, 2}));
    d.columns[0].value_labels = "sexl";
    d.label_sets.push_back({"sexl", {{1, "male"}, {2, "female"}}});
    if (version >= 117) {
        column t;
        t.name = "note";
        t.type = storage::long_string;
        t.strings = {"hello", "world!"};
        d.columns.push_back(t);
    }
    return d;
}

std::string read_error(const std::string& bytes) {
    const auto result = dta::read_buffer(bytes, "in.dta");
    if (std::holds_alternative<dataset>(result)) return "";
    return message(std::get<error>(result));
}

class EveryFormat : public ::testing::TestWithParam<int> {};

// Every cut of the file is refused. Before format 117 the value labels run
// to the end of the file without a count, so a cut just before the first
// table is a whole file without labels, and the one cut that reads.
TEST_P(EveryFormat, EveryCutOfTheFileIsRefused) {
    const int version = GetParam();
    const std::string file = readstat_dta(labelled(version), version);
    const auto whole = dta::read_buffer(file, "in.dta");
    ASSERT_TRUE(std::holds_alternative<dataset>(whole)) << message(std::get<error>(whole));
    ASSERT_EQ(std::get<dataset>(whole).label_sets.size(), 1u);
    EXPECT_EQ(std::get<dataset>(whole).file_label, "not </header><map> here");
    // Before 117 a table starts with its length (4 bytes), then its name.
    const std::size_t labels_start = version < 117 ? offset_of(file, "sexl", file.size() - 80) - 4 : 0;
    for (std::size_t n = 0; n < file.size(); ++n) {
        const std::string why = read_error(file.substr(0, n));
        if (version < 117 && n == labels_start)
            EXPECT_EQ(why, "") << "cut at " << n;
        else
            EXPECT_NE(why, "") << "cut at " << n << " of " << file.size() << " was read";
    }
    if (version < 117)
        EXPECT_NE(read_error(file.substr(0, file.size() - 3)).find("cut short inside its value labels"),
                  std::string::npos);
    else
        EXPECT_NE(read_error(file.substr(0, file.size() - 3)).find("must end with </stata_dta>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Dta, EveryFormat, ::testing::Values(113, 114, 115, 117, 118, 119));

// The header's observation count, which ReadStat keeps in an int: from 2^31
// it would go negative (read as no observations) or, in an 8-byte field,
// lose its high bits (2^32 + 2 read as 2).
struct count_case {
    int version;
    std::uint64_t count;
};

void PrintTo(const count_case& c, std::ostream* os) { *os << c.version << ": " << c.count; }

class ObservationCount : public ::testing::TestWithParam<count_case> {};

TEST_P(ObservationCount, OutOfRangeIsRefused) {
    const count_case& c = GetParam();
    std::string file = readstat_dta(labelled(c.version), c.version);
    // Formats before 117 hold the count at byte 6, in 4 bytes; later ones
    // after the tag <N>, in 4 bytes (117) or 8.
    if (c.version < 117)
        put_le(file, 6, c.count, 4);
    else
        put_le(file, offset_of(file, "<N>") + 3, c.count, c.version == 117 ? 4 : 8);
    EXPECT_NE(read_error(file).find("observation count out of range"), std::string::npos) << read_error(file);
}

INSTANTIATE_TEST_SUITE_P(Dta, ObservationCount,
                         ::testing::Values(count_case{115, 0x80000000u}, count_case{115, 0xFFFFFFFFu},
                                           count_case{113, 0x80000000u}, count_case{117, 0x80000000u},
                                           count_case{118, std::uint64_t{1} << 31},
                                           count_case{118, (std::uint64_t{1} << 32) + 2},
                                           count_case{119, std::uint64_t{1} << 40}));

// A long string (strL) of type 130 ends in its NUL; ReadStat would read on
// past it to the next one and hand over their bytes.
TEST(DtaLongStrings, OneWithoutItsNulOrRunningPastItsSectionIsRefused) {
    for (const int version : {117, 118}) {
        SCOPED_TRACE(version);
        const std::string file = readstat_dta(labelled(version), version);
        // "GSO", v (4 bytes), o (4 or 8), type (1), length (4), the bytes.
        const std::size_t gso = offset_of(file, "GSO");
        const std::size_t length_at = gso + 3 + 4 + (version == 117 ? 4 : 8) + 1;
        ASSERT_EQ(file.substr(length_at + 4, 6), std::string("hello\0", 6));
        std::string unterminated = file;
        unterminated[length_at + 4 + 5] = 'X';
        EXPECT_NE(read_error(unterminated).find("does not end in the NUL"), std::string::npos)
            << read_error(unterminated);
        std::string overlong = file;
        put_le(overlong, length_at, 0x7fffffff, 4);
        EXPECT_NE(read_error(overlong).find("runs past the end of its section"), std::string::npos)
            << read_error(overlong);
    }
}

// Formats before 118 hold one-byte text (ReadStat reads it as Windows-1252
// and hands it over in UTF-8): a value that fills its width in the file is
// longer once converted, and the variable is read as wide as that, so that
// it can be written again.
TEST(DtaOldFormats, TextThatFillsItsWidthIsMeasuredInUtf8) {
    for (const int version : {113, 115, 117}) {
        SCOPED_TRACE(version);
        dataset d;
        d.rows = 2;
        column s;
        s.name = "town";
        s.type = storage::string;
        s.string_width = 4;
        s.strings = {"\xe9t\xe9s", "Oslo"};  // "étés" in Latin-1: four bytes
        d.columns.push_back(s);
        const auto result = dta::read_buffer(readstat_dta(d, version), "old.dta");
        ASSERT_TRUE(std::holds_alternative<dataset>(result)) << message(std::get<error>(result));
        const column& town = std::get<dataset>(result).columns[0];
        EXPECT_EQ(town.strings[0], "\xc3\xa9t\xc3\xa9s");
        EXPECT_EQ(town.string_width, 6u);
        output_buffer out;
        EXPECT_FALSE(dta::write(std::get<dataset>(result), out, "new.dta"));
    }
}

// Names as the host's editions from 14 on take them: letters of any script
// stay; punctuation, symbols and emoji become '_', one for each character;
// the length is counted in characters.
TEST(DtaWriterNames, UnicodeLettersStayOtherCharactersChange) {
    const std::string greek32 = [] {
        std::string n;
        for (int i = 0; i < 40; ++i) n += "\u03b1";  // alpha, two bytes each
        return n;
    }();
    const struct {
        std::string in, out;
    } cases[] = {
        {"Gr\u00f6\u00dfe", "Gr\u00f6\u00dfe"},
        {"\u5e74\u9f62", "\u5e74\u9f62"},                    // CJK ideographs
        {"\u0432\u043e\u0437\u0440\u0430\u0441\u0442", "\u0432\u043e\u0437\u0440\u0430\u0441\u0442"},  // Cyrillic
        {"\u00e9t\u00e9_2", "\u00e9t\u00e9_2"},
        {"a\u2192b", "a_b"},                                    // an arrow
        {"size \u00d7 2", "size___2"},                          // the multiplication sign
        {"x\U0001F600", "x_"},                                  // an emoji
        {"\u00b0C", "_C"},                                      // the degree sign
        {"1\u00e9", "_1\u00e9"},
        {greek32, greek32.substr(0, 64)},                      // cut to 32 characters, not bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(valid_names({c.in}, {}), std::vector<std::string>{c.out});
        EXPECT_TRUE(is_valid_name(c.out));
        EXPECT_EQ(is_valid_name(c.in), c.in == c.out);
    }
    // Made unique within 32 characters, a character never cut in two.
    const auto two = valid_names({greek32, greek32}, {});
    EXPECT_EQ(two[1], greek32.substr(0, 60) + "_2");
    // Many columns of one name take the suffixes in turn, passing over one
    // taken (a valid name of the input's, or a result's).
    const auto many = valid_names({"x y", "x y", "x_y_2", "x y", "x y"}, {"x_y_4"});
    EXPECT_EQ(many, (std::vector<std::string>{"x_y", "x_y_3", "x_y_2", "x_y_5", "x_y_6"}));
}

// ReadStat's writer takes any name (an empty one crashes it): the writer
// refuses each invalid one, naming its column.
TEST(DtaWriterNames, AnInvalidNameIsAnErrorNamingTheColumn) {
    for (const std::string& name : std::vector<std::string>{"", "1x", "if", "a b", std::string(33, 'n'), "x\u2192"}) {
        SCOPED_TRACE("\"" + name + "\"");
        dataset d;
        d.rows = 1;
        d.columns.push_back(numbers_of("ok", {1}));
        d.columns.push_back(numbers_of("x", {2}));
        d.columns[1].name = name;
        output_buffer out;
        const auto e = dta::write(d, out, "out.dta");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, errc::cannot_write_dta);
        EXPECT_EQ(e->column, 2);
        EXPECT_NE(message(*e).find("not a valid variable name"), std::string::npos) << message(*e);
        EXPECT_TRUE(out.contents().empty());
    }
}

dataset with_variables(std::size_t n) {
    dataset d;
    d.rows = 1;
    for (std::size_t j = 0; j < n; ++j) {
        column c;
        c.name = "v" + std::to_string(j + 1);
        c.numbers = {static_cast<double>(j)};
        d.columns.push_back(std::move(c));
    }
    return d;
}

// Format 118 holds 32,767 variables; more are written as format 119, up to
// the 120,000 the host's largest edition opens.
TEST(DtaWriterWidth, MoreVariablesThanFormat118HoldsAreWrittenAsFormat119) {
    for (const auto& [n, release] : {std::pair<std::size_t, const char*>{32767, "118"}, {32768, "119"}}) {
        SCOPED_TRACE(n);
        output_buffer out;
        ASSERT_FALSE(dta::write(with_variables(n), out, "wide.dta"));
        const std::string bytes(out.contents());
        EXPECT_EQ(bytes.substr(0, 31), std::string("<stata_dta><header><release>") + release);
        const auto back = dta::read_buffer(bytes, "wide.dta");
        ASSERT_TRUE(std::holds_alternative<dataset>(back)) << message(std::get<error>(back));
        const dataset& d = std::get<dataset>(back);
        ASSERT_EQ(d.columns.size(), n);
        EXPECT_EQ(d.columns.back().numbers[0], static_cast<double>(n - 1));
    }
    output_buffer out;
    const auto e = dta::write(with_variables(120001), out, "wider.dta");
    ASSERT_TRUE(e);
    EXPECT_NE(message(*e).find("120001 variables, more than the 120000 a .dta file can hold"), std::string::npos)
        << message(*e);
}

// The header's time stamp, "dd Mon yyyy hh:mm" after its length byte.
std::string time_stamp_of(const std::string& bytes) {
    return bytes.substr(offset_of(bytes, "<timestamp>") + 12, 17);
}

std::string written_time_stamp(const dataset& d) {
    output_buffer out;
    EXPECT_FALSE(dta::write(d, out, "out.dta"));
    return time_stamp_of(std::string(out.contents()));
}

// The same data give the same bytes: the time stamp is the input's, or
// SOURCE_DATE_EPOCH (as UTC, in any time zone), or 1 January 1970.
TEST(DtaWriterTimeStamp, IsTheInputsOrSourceDateEpochNeverTheClock) {
    dataset d = with_variables(2);
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        unsetenv("SOURCE_DATE_EPOCH");
        EXPECT_EQ(written_time_stamp(d), "01 Jan 1970 00:00");
        setenv("SOURCE_DATE_EPOCH", "1700000000", 1);  // 2023-11-14 22:13:20 UTC
        EXPECT_EQ(written_time_stamp(d), "14 Nov 2023 22:13");
        // A file read back keeps its stamp when written again.
        output_buffer first;
        ASSERT_FALSE(dta::write(d, first, "first.dta"));
        unsetenv("SOURCE_DATE_EPOCH");
        const auto back = dta::read_buffer(std::string(first.contents()), "first.dta");
        ASSERT_TRUE(std::holds_alternative<dataset>(back));
        EXPECT_EQ(written_time_stamp(std::get<dataset>(back)), "14 Nov 2023 22:13");
        // A damaged file's stamp in the year 200,000 (which ReadStat would
        // write past its four-digit year): the default instead.
        dataset far = d;
        far.time_stamp = 6319499569380;
        EXPECT_EQ(written_time_stamp(far), "01 Jan 1970 00:00");
    }
    unsetenv("TZ");
    tzset();
}

// A variable's characteristics (char var[key] text) are written with it
// into the section the format gives them, where a reader apart from ours
// finds them (characteristics_in reads the bytes as the format lays them
// out), the map's later offsets moved past them (the file is read whole);
// and read back onto their variables. A file of format 117 or 118 from
// ReadStat's writer, with one added as Stata writes it, gives it to its
// variable, whatever the other sections hold.
TEST(DtaCharacteristics, WrittenWithTheirVariablesAndReadBack) {
    dataset d = labelled(118);
    d.columns[0].characteristics = {{"tarvik_equations", "2012"}, {"tarvik_version", "0.3.0"}};
    d.columns[1].characteristics = {{"note1", "a note of ten words, with {braces} and, commas"}};
    output_buffer out;
    ASSERT_FALSE(dta::write(d, out, "out.dta"));
    const std::string bytes(out.contents());
    EXPECT_EQ(characteristics_in(bytes),
              (std::vector<file_characteristic>{{"sex", "tarvik_equations", "2012"},
                                                {"sex", "tarvik_version", "0.3.0"},
                                                {"note", "note1", "a note of ten words, with {braces} and, commas"}}));
    EXPECT_EQ(bytes.substr(bytes.size() - 12), "</stata_dta>");
    const auto back = dta::read_buffer(bytes, "out.dta");
    ASSERT_TRUE(std::holds_alternative<dataset>(back)) << message(std::get<error>(back));
    const dataset& r = std::get<dataset>(back);
    EXPECT_EQ(r.columns[0].characteristics, d.columns[0].characteristics);
    EXPECT_EQ(r.columns[1].characteristics, d.columns[1].characteristics);
    EXPECT_EQ(r.columns[1].strings, (std::vector<std::string>{"hello", "world!"}));
    EXPECT_EQ(r.columns[0].numbers, (std::vector<double>{1, 2}));
    for (const int version : {117, 118}) {
        SCOPED_TRACE(version);
        const std::string marked =
            with_characteristic(readstat_dta(labelled(version), version), {"note", "tarvik_equations", "2022"});
        const auto read = dta::read_buffer(marked, "in.dta");
        ASSERT_TRUE(std::holds_alternative<dataset>(read)) << message(std::get<error>(read));
        const dataset& m = std::get<dataset>(read);
        EXPECT_TRUE(m.columns[0].characteristics.empty());
        EXPECT_EQ(m.columns[1].characteristics,
                  (std::vector<std::pair<std::string, std::string>>{{"tarvik_equations", "2022"}}));
        EXPECT_EQ(m.columns[1].strings, (std::vector<std::string>{"hello", "world!"}));
    }
}

#endif

}  // namespace
