// A file in Windows-1252 (--encoding cp1252): its sex words, its column
// names and the text its messages quote are read in that encoding, whether
// the output is CSV (which keeps the file's bytes) or .dta (which holds
// UTF-8); a UTF-32 file is named as such.
#include <gtest/gtest.h>

#include <string>

#include "formats/dta/dta.h"
#include "csv_exports.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;

const std::string examples = TARVIK_EXAMPLES_DIR;
namespace fs = std::filesystem;

// "männlich" and "weiblich", "Größe" in Windows-1252: ä is E4, ö F6, ß DF.
const std::string male_1252 = "m\xe4nnlich", height_1252 = "Gr\xf6\xdf" "e";

std::string file_1252(const std::string& third_height = "170") {
    return "age,sex," + height_1252 + ",ethnic,fev1,fvc\n" +
           "40," + male_1252 + ",175,1,4.0,5.0\n"
           "40.1,weiblich,163,2,3.0,3.6\n"
           "52," + male_1252 + "," + third_height + ",1,3.5,4.4\n";
}

const std::string coded =
    "age,sex,height,ethnic,fev1,fvc\n"
    "40,1,175,1,4.0,5.0\n"
    "40.1,2,163,2,3.0,3.6\n"
    "52,1,170,1,3.5,4.4\n";

TEST(Encodings, CodesAndNamesAreMatchedInTheFilesEncoding) {
    scratch s;
    write_file(s.file("in.csv"), file_1252());
    write_file(s.file("coded.csv"), coded);
    const auto want = parse_csv(run_tarvik(s, {"coded.csv", "-"}).out);
    for (const char* output : {"-", "out.dta"}) {
        SCOPED_TRACE(output);
        if (std::string(output) == "out.dta" && !runner::dta::available()) continue;
        // The words are known (männlich is a word for male) and given as
        // codes; the height's column is named in UTF-8 on the command line.
        for (const bool given : {false, true}) {
            std::vector<std::string> args = {"in.csv", output, "--encoding", "cp1252", "--height", "Größe"};
            if (given) args.insert(args.end(), {"--male", "männlich", "--female", "WEIBLICH"});
            const tool_result r = run_tarvik(s, args);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string out = std::string(output) == "-" ? r.out : [&] {
                const tool_result back = run_tarvik(s, {"out.dta", "-", "--replace", "--height", "Größe"});
                EXPECT_EQ(back.status, 0) << back.err;
                return back.out;
            }();
            const auto got = parse_csv(out);
            ASSERT_EQ(got.rows.size(), want.rows.size());
            for (const std::string& name : default_output_names) {
                const std::size_t g = index_of(got.header, name), w = index_of(want.header, name);
                for (std::size_t i = 0; i < want.rows.size(); ++i) EXPECT_EQ(got.rows[i][g], want.rows[i][w]) << name;
            }
        }
    }
    // CSV to CSV keeps the file's bytes.
    const tool_result r = run_tarvik(s, {"in.csv", "-", "--encoding", "cp1252", "--height", "Größe"});
    EXPECT_NE(r.out.find("40," + male_1252 + ",175"), std::string::npos);
}

// A message quotes the file's text as UTF-8, its column's name too.
TEST(Encodings, MessagesQuoteTheTextDecoded) {
    scratch s;
    write_file(s.file("in.csv"), file_1252("1.70m\xb2"));  // ² is B2
    const tool_result r = run_tarvik(s, {"in.csv", "out.csv", "--encoding", "cp1252", "--height", "Größe"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("line 4, column \"Größe\" (3): not a number: \"1.70m²\""), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(s.file("out.csv")));
}

TEST(Encodings, Utf32IsNamedAsSuch) {
    scratch s;
    // "a,b\n" in UTF-32 little endian, with its byte-order mark.
    const std::string utf32("\xff\xfe\0\0a\0\0\0,\0\0\0b\0\0\0\n\0\0\0", 20);
    write_file(s.file("in.csv"), utf32);
    const tool_result r = run_tarvik(s, {"in.csv", "-"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("not a text file: UTF-32 text"), std::string::npos) << r.err;
}

// Windows-1252 text reaches a .dta file as UTF-8 with --encoding, and is
// refused without it; CSV to CSV keeps its bytes.
TEST(Encoding, Windows1252TextReachesADtaFile) {
    if (!TARVIK_WITH_DTA) GTEST_SKIP() << "no .dta support";
    scratch s;
    export_style style;
    style.encoding = export_style::text::cp1252;
    style.cells["clinic"] = [](std::string c) { return c + " \u00c4rztehaus \u20ac"; };
    write_file(s.file("in.csv"), exported(example(), style));
    const tool_result refused = run_tarvik(s, {"in.csv", "out.dta"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("--encoding cp1252"), std::string::npos) << refused.err;
    const tool_result r = run_tarvik(s, {"in.csv", "out.dta", "--encoding", "cp1252"});
    ASSERT_EQ(r.status, 0) << r.err;
    const tool_result back = run_tarvik(s, {"out.dta", "back.csv", "--replace"});
    ASSERT_EQ(back.status, 0) << back.err;
    const std::string csv = read_file(s.file("back.csv"));
    EXPECT_NE(csv.find("Respiratory lab \u00c4rztehaus \u20ac,"), std::string::npos) << csv.substr(0, 300);
    const tool_result want = run_tarvik(s, {examples + "/subjects.csv", "-"});
    EXPECT_EQ(result_cells(csv), result_cells(want.out));
}

}  // namespace
