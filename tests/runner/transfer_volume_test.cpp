// tarvik with the transfer-factor (2017) and lung-volume (2021) sets: every
// index, with and without an ethnic column; each set's usual report; a second
// run that adds the other set's columns; labels, unit options and checks.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/dta/dta.h"
#include "dta_files.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;

std::string header_line(const std::string& out) { return out.substr(0, out.find('\n')); }

std::string result_header(const std::vector<const char*>& measures) {
    std::string h;
    for (const char* m : measures)
        for (const char* suffix : {"_pred", "_z", "_lln", "_uln"}) h += std::string(",") + m + suffix;
    return h;
}

// The cells of the result columns of every row (the columns after the inputs).
std::vector<std::vector<std::string>> results_of(const runner::csv::table& t, std::size_t inputs) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : t.rows) out.emplace_back(row.begin() + static_cast<std::ptrdiff_t>(inputs), row.end());
    return out;
}

// The worked examples: subjects of the published examples, each row with
// every index of its set; a row at the set's top age, one beyond it. The
// figures quoted are computed independently from the published tables and
// coefficients (to four decimals).
struct set_case {
    const char* set;
    std::vector<const char*> measures;
    std::string columns;  // the measured columns, named after the measures
    std::vector<std::string> rows;  // age,sex,height,ethnic,measured...
    std::vector<std::pair<const char*, const char*>> quoted;  // column of row 1 (0-based), its value
    const char* summary;
};

const set_case set_cases[] = {
    {"2017",
     {"tlco", "dlco", "kcosi", "kcotr", "va"},
     "tlco,dlco,kcosi,kcotr,va",
     {"8.3,1,131.0,3,5.2,15.5,1.73,5.17,3.0", "47.3,2,166.0,1,7.4,22.0,1.45,4.3,5.0",
      "62.0,1,178.0,,8.0,24.0,1.35,3.7,6.5", "85,1,170,5,6.0,18.0,1.1,3.3,5.5", "86,1,170,1,6.0,18.0,1.1,3.3,5.5"},
     {{"tlco_pred", "7.2247"}, {"tlco_z", "0.1672"}, {"tlco_lln", "5.6630"}, {"tlco_uln", "9.0931"},
      {"dlco_pred", "21.5802"}, {"dlco_z", "0.1343"}, {"dlco_lln", "16.9154"}, {"dlco_uln", "27.1612"}},
     "tarvik: 5 observations read, 4 with results, 1 without (line 6)\n"
     "tarvik:   without results, age above 85: 1 observation (line 6)\n"},
    {"2021",
     {"frc", "tlc", "rv", "rvtlc", "erv", "ic", "vc"},
     "frc,tlc,rv,rvtlc,erv,ic,vc",
     {"10.5,2,142.0,2,1.6,3.1,0.8,26,0.5,1.4,2.3", "35.0,1,180.0,1,3.6,7.0,1.9,25.0,1.7,3.4,5.1",
      "70.0,2,160.0,,2.6,4.9,2.0,40,0.7,2.2,2.9", "80,1,170,4,3.5,6.5,2.4,37,0.9,3.0,4.1",
      "80.25,2,160,1,2.6,4.5,2.0,44,0.6,1.9,2.5"},
     {{"frc_pred", "3.4128"}, {"frc_z", "0.2454"}, {"frc_lln", "2.3210"}, {"frc_uln", "4.7977"},
      {"rv_pred", "1.5983"}, {"rv_z", "0.5393"}, {"rvtlc_pred", "21.5773"}, {"rvtlc_z", "0.5714"},
      {"rvtlc_lln", "12.1632"}, {"rvtlc_uln", "31.6009"}},
     "tarvik: 5 observations read, 4 with results, 1 without (line 6)\n"
     "tarvik:   without results, age above 80: 1 observation (line 6)\n"},
};

// Every index of each set: the results are the module's for each row, the
// worked examples to four decimals, the row beyond the set's ages without
// results; without an ethnic column, or with other codes in it, every result
// is the same.
TEST(TransferAndVolumes, EveryIndexWithAndWithoutAnEthnicColumn) {
    for (const auto& c : set_cases) {
        SCOPED_TRACE(c.set);
        scratch s;
        std::string with = "age,sex,height,ethnic," + c.columns + "\n", without = "age,sex,height," + c.columns + "\n",
                    other = with;
        for (const auto& row : c.rows) {
            with += row + "\n";
            // The same row without its ethnic cell, and with the code 9.
            const auto first = row.find(',', row.find(',', row.find(',') + 1) + 1);
            const auto fourth = row.find(',', first + 1);
            without += row.substr(0, first) + row.substr(fourth) + "\n";
            other += row.substr(0, first) + ",9" + row.substr(fourth) + "\n";
        }
        write_file(s.file("with.csv"), with);
        write_file(s.file("without.csv"), without);
        write_file(s.file("other.csv"), other);
        std::string list;
        for (const char* m : c.measures) {
            if (!list.empty()) list += ',';
            list += m;
        }

        const tool_result a = run_tarvik(s, {"with.csv", "-", "--equations", c.set, "--measures", list});
        ASSERT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(header_line(a.out), "age,sex,height,ethnic," + c.columns + result_header(c.measures));
        EXPECT_EQ(a.err, c.summary);
        std::vector<std::string> inputs = {"age", "sex", "height", "ethnic"};
        for (const char* m : c.measures) inputs.emplace_back(m);
        const auto t = parse_csv(a.out);
        EXPECT_EQ(check_csv_results(t, inputs, layout_of(c.set, c.measures)), 4);
        ASSERT_EQ(t.rows.size(), 5u);
        for (const auto& [column, value] : c.quoted) {
            char shown[32];
            std::snprintf(shown, sizeof shown, "%.4f", std::stod(t.rows[1][index_of(t.header, column)]));
            EXPECT_EQ(std::string(shown), value) << column;
        }
        for (std::size_t k = 5 + c.measures.size(); k < t.header.size(); ++k)
            EXPECT_EQ(t.rows[4][k], "") << t.header[k];

        const tool_result b = run_tarvik(s, {"without.csv", "-", "--equations", c.set, "--measures", list});
        const tool_result o = run_tarvik(s, {"other.csv", "-", "--equations", c.set, "--measures", list});
        ASSERT_EQ(b.status, 0) << b.err;
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(b.err, c.summary);
        EXPECT_EQ(header_line(b.out), "age,sex,height," + c.columns + result_header(c.measures));
        const std::size_t n_in = 4 + c.measures.size();
        EXPECT_EQ(results_of(parse_csv(b.out), n_in - 1), results_of(t, n_in));
        EXPECT_EQ(results_of(parse_csv(o.out), n_in), results_of(t, n_in));
    }
}

// Without --measures each set gives its usual report: 2017 TLCO, KCO (SI)
// and VA; 2021 TLC, FRC, RV and RV/TLC. A second run on the output adds
// the other set's columns; the first run's columns pass through unchanged.
TEST(TransferAndVolumes, UsualReportsAndASecondRunAddingTheOtherSet) {
    scratch s;
    write_file(s.file("lab.csv"), "age,sex,height,ethnic,tlco,kcosi,va,tlc,frc,rv,rvtlc\n"
                                  "47.3,2,166,1,7.4,1.45,5.1,5.2,2.9,1.7,32.7\n"
                                  "35,1,180,,9.6,1.5,6.9,7.0,3.6,1.9,27.1\n");
    const tool_result first = run_tarvik(s, {"lab.csv", "first.csv", "--equations", "2017"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string inputs = "age,sex,height,ethnic,tlco,kcosi,va,tlc,frc,rv,rvtlc";
    const std::string transfer = result_header({"tlco", "kcosi", "va"});
    EXPECT_EQ(header_line(read_file(s.file("first.csv"))), inputs + transfer);

    const tool_result second = run_tarvik(s, {"first.csv", "-", "--equations", "2021"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(header_line(second.out), inputs + transfer + result_header({"tlc", "frc", "rv", "rvtlc"}));
    const auto before = parse_csv(read_file(s.file("first.csv")));
    const auto after = parse_csv(second.out);
    ASSERT_EQ(after.rows.size(), before.rows.size());
    for (std::size_t r = 0; r < before.rows.size(); ++r)
        EXPECT_EQ(std::vector<std::string>(after.rows[r].begin(), after.rows[r].begin() + 23), before.rows[r]);
    EXPECT_EQ(check_csv_results(after, {"age", "sex", "height", "ethnic", "tlc", "frc", "rv", "rvtlc"},
                                layout_of("2021", {"tlc", "frc", "rv", "rvtlc"})),
              2);

    // The same set twice: its result columns exist already.
    const tool_result again = run_tarvik(s, {"first.csv", "again.csv", "--equations", "2017"});
    EXPECT_EQ(again.status, 3);
    EXPECT_NE(again.err.find("tlco_pred"), std::string::npos) << again.err;
    EXPECT_FALSE(std::filesystem::exists(s.file("again.csv")));
}

// A measure of another set is refused, naming the set's own; RV/TLC is read
// as the percent it is (no --ratio-percent needed); --volume-ml converts the
// lung volumes and VA, and without it a volume in millilitres stops the run.
// The results of a run in millilitres against those in litres: z-scores
// and the percent RV/TLC the same, predicted values and limits of the
// volumes 1000 times (they are given in the input's unit).
void expect_in_millilitres(const std::vector<std::vector<std::string>>& ml,
                           const std::vector<std::vector<std::string>>& litres, std::size_t volumes) {
    ASSERT_EQ(ml.size(), litres.size());
    for (std::size_t r = 0; r < ml.size(); ++r) {
        ASSERT_EQ(ml[r].size(), litres[r].size());
        for (std::size_t k = 0; k < ml[r].size(); ++k) {
            const bool scaled = k < 4 * volumes && k % 4 != 1;
            const double want = std::stod(litres[r][k]) * (scaled ? 1000 : 1);
            EXPECT_NEAR(std::stod(ml[r][k]), want, 1e-12 * std::fabs(want)) << "result " << k;
        }
    }
}

TEST(TransferAndVolumes, RefusalsAndUnits) {
    scratch s;
    write_file(s.file("l.csv"), "age,sex,height,tlc,frc,rv,rvtlc,va\n35,1,180,7.0,3.6,1.9,27.1,6.9\n");
    write_file(s.file("ml.csv"), "age,sex,height,tlc,frc,rv,rvtlc,va\n35,1,180,7000,3600,1900,27.1,6900\n");

    const tool_result wrong = run_tarvik(s, {"l.csv", "out.csv", "--equations", "2017", "--measures", "tlc"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err,
              "tarvik: --measures: tlc is not a measure of the 2017 equations; they have tlco, dlco, kcosi, kcotr, va\n");

    const tool_result litres = run_tarvik(s, {"l.csv", "-", "--equations", "2021"});
    const tool_result ml = run_tarvik(s, {"ml.csv", "-", "--equations", "2021", "--volume-ml"});
    ASSERT_EQ(litres.status, 0) << litres.err;
    ASSERT_EQ(ml.status, 0) << ml.err;
    expect_in_millilitres(results_of(parse_csv(ml.out), 8), results_of(parse_csv(litres.out), 8), 3);
    const tool_result va = run_tarvik(s, {"ml.csv", "-", "--equations", "2017", "--measures", "va", "--volume-ml"});
    const tool_result va_l = run_tarvik(s, {"l.csv", "-", "--equations", "2017", "--measures", "va"});
    ASSERT_EQ(va.status, 0) << va.err;
    expect_in_millilitres(results_of(parse_csv(va.out), 8), results_of(parse_csv(va_l.out), 8), 1);

    const tool_result refused = run_tarvik(s, {"ml.csv", "out.csv", "--equations", "2021"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("column \"tlc\" (4): 1 observation above 25 (line 2; the value: 7000): TLC is 0.5 to "
                               "25 litres; if 7000 is a code for \"not measured\", give --missing 7000; if these are "
                               "millilitres, give --volume-ml"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(s.file("out.csv")));
}

// Names with units, as lab exports write them: each 2017 measure by its name
// or label and its own unit; "KCO" with a unit is the KCO of that unit, SI or
// traditional. The results are those of the same values under the plain
// names (the binding by name, the first run).
TEST(TransferAndVolumes, NamesWithTheirUnits) {
    scratch s;
    write_file(s.file("plain.csv"), "age,sex,height,tlco,dlco,kcosi,kcotr,va\n45,1,175,9.5,28,1.5,4.5,6.2\n");
    write_file(s.file("units.csv"),
               "age,sex,height,TLCO (mmol/min/kPa),DLCO (mL/min/mmHg),KCO (mmol/min/kPa/L),KCO (mL/min/mmHg/L),"
               "VA (L)\n45,1,175,9.5,28,1.5,4.5,6.2\n");
    const std::vector<std::string> opts = {"--equations", "2017", "--measures", "tlco,dlco,kcosi,kcotr,va"};
    std::vector<std::string> plain_args = {"plain.csv", "-"}, units_args = {"units.csv", "-"};
    plain_args.insert(plain_args.end(), opts.begin(), opts.end());
    units_args.insert(units_args.end(), opts.begin(), opts.end());
    const tool_result plain = run_tarvik(s, plain_args), units = run_tarvik(s, units_args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(units.status, 0) << units.err;
    for (const char* said : {"tlco: column \"TLCO (mmol/min/kPa)\"", "dlco: column \"DLCO (mL/min/mmHg)\"",
                             "kcosi: column \"KCO (mmol/min/kPa/L)\"", "kcotr: column \"KCO (mL/min/mmHg/L)\"",
                             "va: column \"VA (L)\""})
        EXPECT_NE(units.err.find(said), std::string::npos) << said << "\n" << units.err;
    EXPECT_EQ(results_of(parse_csv(units.out), 8), results_of(parse_csv(plain.out), 8));
}

// Transfer factors and RV/TLC in the other unit: each file refused (exit
// 3, nothing written) naming the column, the rows and the measure or unit
// the values fit; the way out gives the results of the file in the right
// unit. The subjects' TLCO and VA are near their predicted values, DLCO is
// TLCO x 2.986 (1 mmol/min/kPa is 2.986 mL/min/mmHg).
TEST(TransferAndVolumes, ValuesInTheOtherUnitRefused) {
    scratch s;
    const std::string people[] = {"47.3,2,166", "30,1,180", "60,2,160", "25,2,170", "70,1,172", "12,1,150"};
    const char* tlco[] = {"7.4", "11.0", "6.5", "8.0", "8.0", "6.5"};
    const char* dlco[] = {"22.0", "32.8", "19.4", "23.9", "23.9", "19.4"};
    const char* va[] = {"5.0", "6.7", "4.5", "5.2", "5.9", "3.6"};
    const auto file = [&](const std::string& head, auto cells) {
        std::string out = "age,sex,height," + head + "\n";
        for (std::size_t r = 0; r < std::size(people); ++r) out += people[r] + "," + cells(r) + "\n";
        return out;
    };
    // TLCO's values in the DLCO column: all 1 to 60, each z-score below -9.
    write_file(s.file("si.csv"), file("dlco,va", [&](std::size_t r) { return std::string(tlco[r]) + "," + va[r]; }));
    write_file(s.file("tl.csv"), file("tlco,va", [&](std::size_t r) { return std::string(tlco[r]) + "," + va[r]; }));
    const tool_result si = run_tarvik(s, {"si.csv", "out.csv", "--equations", "2017", "--measures", "dlco,va"});
    EXPECT_EQ(si.status, 3);
    EXPECT_NE(si.err.find("column \"dlco\" (4): 6 observations most with a z-score beyond -4 or +4 (6 of 6: lines 2, "
                          "3, 4, 5, 6, ...; the first: 7.4, z-score -"),
              std::string::npos)
        << si.err;
    EXPECT_NE(si.err.find("if these are in mmol/min/kPa, they are tlco: compute them as tlco (--measures with tlco in "
                          "place of dlco, and --tlco naming this column)"),
              std::string::npos)
        << si.err;
    EXPECT_FALSE(std::filesystem::exists(s.file("out.csv")));
    const tool_result way = run_tarvik(s, {"si.csv", "-", "--equations", "2017", "--measures", "tlco,va", "--tlco", "dlco"});
    const tool_result want = run_tarvik(s, {"tl.csv", "-", "--equations", "2017", "--measures", "tlco,va"});
    ASSERT_EQ(way.status, 0) << way.err;
    ASSERT_EQ(want.status, 0) << want.err;
    EXPECT_EQ(results_of(parse_csv(way.out), 5), results_of(parse_csv(want.out), 5));

    // A DLCO column that holds TLCO's values beside TLCO: the two are one
    // test in two units.
    write_file(s.file("both.csv"), file("tlco,dlco,va", [&](std::size_t r) {
                   return std::string(tlco[r]) + "," + (r == 2 ? tlco[r] : dlco[r]) + "," + va[r];
               }));
    const tool_result both = run_tarvik(s, {"both.csv", "out.csv", "--equations", "2017", "--measures", "tlco,dlco,va"});
    EXPECT_EQ(both.status, 3);
    EXPECT_NE(both.err.find("column \"dlco\" (5): 1 observation where DLCO is more than 5% from TLCO x 2.986 (line 4; "
                            "the first: 6.5 against 19.409): a given DLCO is TLCO x 2.986"),
              std::string::npos)
        << both.err;

    // RV/TLC as a fraction (0.26 for 26 percent).
    const std::string volumes = "age,sex,height,tlc,rv,rvtlc\n10.5,2,142,3.1,0.8,26\n35,1,180,7.0,1.9,27\n"
                                "70,2,160,4.9,2.0,41\n80,1,170,6.5,2.4,37\n";
    std::string fraction = volumes;
    for (const auto& [from, to] : {std::pair{",26\n", ",0.26\n"}, {",27\n", ",0.27\n"}, {",41\n", ",0.41\n"},
                                   {",37\n", ",0.37\n"}})
        fraction.replace(fraction.find(from), std::string(from).size(), to);
    write_file(s.file("v.csv"), volumes);
    write_file(s.file("f.csv"), fraction);
    const tool_result f = run_tarvik(s, {"f.csv", "out.csv", "--equations", "2021", "--measures", "tlc,rv,rvtlc"});
    EXPECT_EQ(f.status, 3);
    EXPECT_NE(f.err.find("column \"rvtlc\" (6): 4 observations below 1 (lines 2, 3, 4, 5; the first value: 0.26): "
                         "RV/TLC is 1 to 100 percent; if these are fractions, multiply the column by 100 for percent"),
              std::string::npos)
        << f.err;
    EXPECT_EQ(run_tarvik(s, {"v.csv", "-", "--equations", "2021", "--measures", "tlc,rv,rvtlc"}).status, 0);
}

// A header whose unit is another measure's: "TLCO (mL/min/mmHg)" is DLCO.
// Found by its name when dlco is asked for; for tlco the missing column's
// advice names dlco, never --tlco for it; --tlco naming it is refused.
TEST(TransferAndVolumes, AHeadersUnitNamesTheMeasure) {
    scratch s;
    write_file(s.file("trad.csv"), "age,sex,height,TLCO (mL/min/mmHg),va\n47.3,2,166,22.0,5.0\n");
    write_file(s.file("plain.csv"), "age,sex,height,dlco,va\n47.3,2,166,22.0,5.0\n");
    const tool_result found = run_tarvik(s, {"trad.csv", "-", "--equations", "2017", "--measures", "dlco,va"});
    const tool_result plain = run_tarvik(s, {"plain.csv", "-", "--equations", "2017", "--measures", "dlco,va"});
    ASSERT_EQ(found.status, 0) << found.err;
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(found.err.find("dlco: column \"TLCO (mL/min/mmHg)\""), std::string::npos) << found.err;
    EXPECT_EQ(results_of(parse_csv(found.out), 5), results_of(parse_csv(plain.out), 5));

    const tool_result missing = run_tarvik(s, {"trad.csv", "out.csv", "--equations", "2017", "--measures", "tlco,va"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("no column \"tlco\": column \"TLCO (mL/min/mmHg)\" (4) is in mL/min/mmHg, the unit of "
                               "DLCO: compute it as dlco (--measures with dlco in place of tlco)\n"),
              std::string::npos)
        << missing.err;
    EXPECT_EQ(missing.err.find("--tlco"), std::string::npos) << missing.err;
    const tool_result named =
        run_tarvik(s, {"trad.csv", "out.csv", "--equations", "2017", "--measures", "tlco,va", "--tlco", "TLCO (mL/min/mmHg)"});
    EXPECT_EQ(named.status, 2);
    EXPECT_NE(named.err.find("--tlco names column \"TLCO (mL/min/mmHg)\" (4), whose unit, mL/min/mmHg, is that of DLCO, "
                             "not of TLCO: compute it as dlco"),
              std::string::npos)
        << named.err;
    EXPECT_FALSE(std::filesystem::exists(s.file("out.csv")));
}

// The .dta labels carry each measure's unit and the set.
TEST(TransferAndVolumes, DtaLabelsCarryUnitAndSet) {
    if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    write_file(s.file("in.csv"), "age,sex,height,tlco,kcotr,rvtlc\n47.3,2,166,7.4,4.3,30\n");
    ASSERT_EQ(run_tarvik(s, {"in.csv", "t.dta", "--equations", "2017", "--measures", "tlco,kcotr", "--percent-predicted"})
                  .status,
              0);
    ASSERT_EQ(run_tarvik(s, {"in.csv", "v.dta", "--equations", "2021", "--measures", "rvtlc"}).status, 0);
    const std::pair<const char*, std::vector<std::pair<const char*, const char*>>> files[] = {
        {"t.dta",
         {{"tlco_pred", "TLCO predicted, mmol/min/kPa, 2017 equations"},
          {"tlco_pctpred", "TLCO percent predicted, 2017 equations"},
          {"kcotr_lln", "KCO (trad.) lower limit of normal, mL/min/mmHg/L, 2017 equations"}}},
        {"v.dta",
         {{"rvtlc_pred", "RV/TLC predicted, percent, 2021 equations"}, {"rvtlc_z", "RV/TLC z-score, 2021 equations"}}},
    };
    for (const auto& [file, labels] : files) {
        const auto d = read_dta(s.file(file));
        for (const auto& [name, label] : labels) {
            bool found = false;
            for (const auto& c : d.columns)
                if (c.name == name) {
                    found = true;
                    EXPECT_EQ(c.label, label) << file;
                }
            EXPECT_TRUE(found) << file << " " << name;
        }
    }
}

}  // namespace
