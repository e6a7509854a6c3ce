// The Stata package files as shipped pass the consistency checks, and copies
// with one fault put in do not: each fault is caught and named.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "package_checks.h"

namespace {

namespace sc = tarvik::stata_checks;

// TARVIK_STATA_DIR has to expand to a string literal: the compiler joins it with the "/" beside
// it, and the result is then added to the std::string. A macro that gave a std::string or a path
// object would not compile here. The name is used as it stands, relative to that folder.
std::string stata_file(const std::string& name) { return sc::read_file(TARVIK_STATA_DIR "/" + name); }

// Takes the last component of the path, so a value such as "/build/Tarvik_Stata.plugin" gives
// "Tarvik_Stata.plugin". The split works on the text of the path alone and touches no disk, so the
// module need not exist for it. The checks need the bare name because the ado and the package file
// speak of the module without a folder.
std::string module_file_name() { return std::filesystem::path(TARVIK_MODULE_FILE).filename().string(); }

// A plain value holding the package in memory, so a test can copy it, spoil one text and run the
// checks without writing to disk. The texts are separate std::string members of one type, which is
// what lets a row of the fault table pick one by a pointer to member.
struct package_files {
    // The order of these names is part of the code: shipped() fills them by position, and as they
    // share one type, swapping two of them would still compile and put the wrong text under each
    // name. A new member also needs its place in that initialiser, and in the emptiness test below
    // if it must not be blank.
    std::string ado, registry, words, help, pkg, toc, cert;
    // Holds bare names without their folder, in whatever order the directory listing gives them,
    // so nothing may depend on the order. A fault cannot select this member, since its type is not
    // std::string; it is shown to be at odds with the package by changing tarvik.pkg instead.
    std::vector<std::string> folder;  // the names of the stata folder's files
};

// Reads the package at the first call and hands out the same object from then on, so the many
// fault cases run in one process do not read the folder again. The reference stays good until the
// program ends and is const: a test that wants to change a text has to take a copy.
const package_files& shipped() {
    // The lambda is called on the spot, which lets the object be filled in steps and still be
    // const afterwards. The language runs this initialiser once, even with several threads
    // calling. If it throws, the object does not count as initialised and the next call tries
    // again from the start.
    static const package_files f = [] {
        // The values follow the order in which the struct declares its members: ado, registry,
        // words, help, pkg, toc, cert. The closing {} leaves the folder list empty for the loop
        // below to fill.
        package_files p{stata_file("tarvik.ado"),   stata_file("_tarvik_registry.ado"), stata_file("_tarvik_words.ado"),
                        stata_file("tarvik.sthlp"), stata_file("tarvik.pkg"),           stata_file("stata.toc"),
                        stata_file("tarvik_cert.do"), {}};
        // Lists the top level of the folder without going into subfolders, and takes every entry
        // it finds, a subfolder's own name included. If the folder cannot be opened the iterator
        // throws, so the calling test fails with that exception before it reaches its own
        // assertions.
        for (const auto& entry : std::filesystem::directory_iterator(TARVIK_STATA_DIR))
            p.folder.push_back(entry.path().filename().string());
        return p;
    }();
    return f;
}

// Runs the whole set of checks on one version of the package and joins what they report, one
// problem to a line. They run together because a fault in one file can surface as a problem of
// another: with the registry's program renamed, the report is that the ado runs _tarvik_registry,
// which no package file defines. It takes its texts from the argument, so it serves the shipped
// files and a spoiled copy alike.
std::string all_problems(const package_files& f) {
    std::string out;
    // All six checks have finished before the first list is read, and their problems keep the
    // order written here. The checks must share one return type, or the type of the braced list
    // cannot be deduced. A new check has to be added to this list, or neither the shipped files
    // nor the faults are put through it. The module's name goes to both the ado's and the package
    // file's check, so the name loaded and the name installed are held to the same value.
    for (const auto& list : {sc::check_ado(f.ado, f.registry, f.words, module_file_name()), sc::check_registry(f.registry),
                             sc::check_help(f.ado, f.registry, f.help), sc::check_smcl(f.ado, f.help),
                             sc::check_pkg(f.pkg, f.toc, module_file_name(), f.folder), sc::check_cert(f.cert)})
        for (const auto& p : list) out += p + "\n";
    // Empty exactly when every list was empty, since each problem adds at least its line feed. The
    // test of the shipped files relies on this to mean that nothing was found.
    return out;
}

// The fault cases lean on this test. They look for a piece of text among the problems reported,
// and that piece can be put down to the fault with certainty only while the unchanged files report
// nothing. When this test fails, settle it first and read the results of the fault cases
// afterwards.
TEST(StataPackageFiles, ShippedFilesAgreeWithTheLayoutAndEachOther) {
    const package_files& f = shipped();
    // One empty text is enough to fail. ASSERT leaves the test at this point, so a wrong folder
    // shows up as a single failure that prints the folder's path, and not as a long run of
    // problems about contents that were not there to check. The message does not say which of the
    // texts was empty.
    ASSERT_FALSE(f.ado.empty() || f.registry.empty() || f.words.empty() || f.help.empty() || f.pkg.empty() ||
                 f.toc.empty() || f.cert.empty())
        << TARVIK_STATA_DIR;
    // Comparing with "" instead of asking whether the string is empty makes a failure print the
    // full list of problems, so one run shows everything there is to put right.
    EXPECT_EQ(all_problems(f), "");
}

// Goes from the package file to the disk: it takes the names that read_pkg finds in tarvik.pkg and
// looks for each in the folder. A list without names passes here. That a needed file is missing
// from the list is reported by check_pkg, as the fault HelpFileNotInstalled shows.
TEST(StataPackageFiles, EveryFileThePackageInstallsIsInTheStataFolder) {
    // EXPECT lets the loop go on after a miss, so one run names all the files that are absent. A
    // name that does not exist gives false, and so does one that belongs to a folder. If read_pkg
    // returns its result by value, that object lives until the loop ends, because files is a data
    // member and the loop's reference to it extends the life of the whole.
    for (const auto& name : sc::read_pkg(shipped().pkg).files)
        EXPECT_TRUE(std::filesystem::is_regular_file(TARVIK_STATA_DIR "/" + name)) << name;
}

// One fault: in file `file`, the first `from` becomes `to`; the checks must
// then report a problem containing `expect`.
struct fault {
    // Becomes the last part of the test's name, so GoogleTest's rules for parameter names apply:
    // letters, digits and underscores, not empty, and no two rows alike. Breaking them stops the
    // test program when the tests are registered, and not just the one case.
    const char* name;
    // Says which text to spoil without naming an object: &package_files::help, say, is applied to
    // the copy that the test makes. Any of the std::string members can be chosen this way.
    std::string package_files::*file;
    // The search is exact, spaces and line feeds included, so from has to be copied from the file
    // character by character. A row that holds \n matches only where the lines end in a bare line
    // feed. As the first match is the one changed, from can take in neighbouring text to settle on
    // a place, as PostValuesNotRead does with the line after its loop's head. An empty to deletes
    // the text. In expect, a distinctive part of the message is enough.
    std::string from, to, expect;
};

// GoogleTest finds this function by the type of its argument, so it has to stay in the same
// namespace as fault. Without it a failing case would be shown as a dump of the struct's bytes,
// which tells the reader nothing about the row.
void PrintTo(const fault& f, std::ostream* os) { *os << f.name; }

// Carries no state of its own: a case gets its row from GetParam() and makes its own copy of the
// files, so the cases can run in any order or singly. The class name ties TEST_P to the
// INSTANTIATE_TEST_SUITE_P at the end, and all three have to agree.
class StataPackageFault : public ::testing::TestWithParam<fault> {};

// Spoils one text in a copy of the package, runs the full set of checks and looks for the expected
// words. With VersionsDisagree, "local pkgversion 0.3.0" becomes "local pkgversion 0.2.0" in the
// ado, and the report must then hold "local pkgversion is 0.2.0, the ado's version line says
// 0.3.0".
TEST_P(StataPackageFault, IsReported) {
    const fault& f = GetParam();
    // A full copy, because shipped() is shared by the cases of one run and a change made there
    // would carry over into the next. The folder list is copied unchanged, and
    // InstallsAFileTheFolderLacks depends on that: tarvik.pkg then names tarvik_certify.do while
    // the list still shows the folder as it is.
    package_files broken = shipped();
    // Reads as broken.*(f.file), since the dot binds more tightly than the pointer-to-member
    // operator. It must be a reference: a copy of the string would take the change, and the checks
    // would then see the package as shipped.
    std::string& text = broken.*f.file;
    // Finds the first occurrence and no other. If the same words stand earlier in the file than
    // the place a row is meant for, the earlier one is changed, and the row needs more of the
    // surrounding text.
    const auto at = text.find(f.from);
    // The rows quote the shipped files, so rewording a quoted line there fails the row here until
    // its from is brought up to date. The test has to stop at this point, because replace() throws
    // std::out_of_range when given npos as its position.
    ASSERT_NE(at, std::string::npos) << "the shipped file no longer holds: " << f.from;
    // The length is that of from, the text being taken out; to may be longer, shorter or empty. In
    // CertFigureMissing the 13 characters of "0.5679 0.8940" give way to the 6 of "0.5679", which
    // leaves expect3 with 11 figures where 12 are wanted.
    text.replace(at, f.from.size(), f.to);
    // Runs the checks on all the files and not just on those that read the changed text, so a row
    // need not say which check is to notice its fault.
    const std::string problems = all_problems(broken);
    // Further problems beside the expected one are accepted, since one change can upset several
    // checks. The search respects case. The problems are joined by line feeds and no row's expect
    // contains one, so a match cannot run across two of them. On failure the full report is
    // printed, from which the actual wording can be taken when a message has been changed on
    // purpose.
    EXPECT_NE(problems.find(f.expect), std::string::npos) << "expected a problem with \"" << f.expect
                                                          << "\", got:\n" << problems;
}

// Each row starts from the shipped files, so no row builds on another and their order does not
// matter. To show that order is checked, a row can move text without losing any:
// GradeBeforePercentPredicted swaps two lines of the ado, so both results are still there but in
// the wrong order. Where a figure is changed, expect quotes the wrong one: ExampleFigureWrong
// turns 0.8097 into 0.8079 and waits for "quotes 0.8079 for fev1fvc_pred". A change to a check's
// wording, or to a shipped line quoted here, has to be made in the rows as well.
const fault faults[] = {
    // The generated registry and words against the module's registry.
    {"RegistryMeasureDropped", &package_files::registry,
     "return local measures_2012 \"fev1 fvc fev1fvc fef2575 fef75 fev075 fev075fvc\"",
     "return local measures_2012 \"fev1 fvc fev1fvc fef2575 fef75 fev075\"", "_tarvik_registry says r(measures_2012)"},
    {"RegistryUnitChanged", &package_files::registry, "return local unit_2012_fef75 \"L/s\"",
     "return local unit_2012_fef75 \"L\"", "r(unit_2012_fef75)"},
    {"RegistryHasAnUnknownSet", &package_files::registry, "    return local title_2012 ",
     "    return local title_2019 \"transfer\"\n    return local title_2012 ", "r(title_2019), which the module's registry lacks"},
    {"RegistryTraditionalShort", &package_files::registry, "return local traditional_2017 \"dlco kcotr va\"",
     "return local traditional_2017 \"dlco kcotr\"", "is not one measure of the set per default measure"},
    {"RegistryProgramRenamed", &package_files::registry, "program define _tarvik_registry, rclass",
     "program define tarvik_registry, rclass", "the ado runs _tarvik_registry, which no package file defines"},
    {"WordsOfNeitherMissing", &package_files::words, "return local neither ", "return local unknown ",
     "_tarvik_words returns no words r(neither)"},
    // The ado's syntax and the registry's options.
    {"MeasureOptionsNotInSyntax", &package_files::ado, "RECLASSify `extraopt']", "RECLASSify]",
     "the syntax line has no option fef2575(varname numeric)"},
    {"MeasureOptionsNeverRead", &package_files::ado, "foreach m of local extra {", "foreach m of local sets {",
     "the ado never reads the measures' options"},
    {"PercentPredictedOptionRenamed", &package_files::ado, "PCTpred", "PCTpredicted",
     "the syntax line has no option pctpred"},
    {"BdrTakesOneVariable", &package_files::ado, "BDR(varlist min=2 max=2 numeric)", "BDR(varname numeric)",
     "the syntax line has no option bdr(varlist min=2 max=2 numeric)"},
    {"FourInputsAccepted", &package_files::ado, "min=5 max=15", "min=4 max=15", "syntax varlist"},
    {"ListOfSetsTooShort", &package_files::ado, "min=5 max=15", "min=5 max=8", "syntax varlist"},
    {"DefaultSetNotTheRegistrys", &package_files::ado, "local equations `default'", "local equations 2012",
     "without equations() the ado does not take the registry's default set"},
    {"OneSetOnly", &package_files::ado, "EQuations(numlist integer)", "EQuations(integer)",
     "option equations() should be EQuations(numlist integer)"},
    {"TurnOffOptionReadByItsOwnName", &package_files::ado, "if \"`unitcheck'\" != \"\"",
     "if \"`nounitcheck'\" != \"\"", "option nounitcheck sets local unitcheck, which the ado never reads"},
    {"OptionNeverRead", &package_files::ado, "if \"`replace'\" == \"\"", "if \"`replac'\" == \"\"",
     "option replace sets local replace, which the ado never reads"},
    {"AllowEmptyNeverRead", &package_files::ado, "\"`allowempty'\" == \"\"", "\"`allowempt'\" == \"\"",
     "option allowempty sets local allowempty, which the ado never reads"},
    // The inputs and the call.
    {"InputsSwappedInCall", &package_files::ado, "local invars `age' `sex' `height' `ethnic'",
     "local invars `age' `height' `sex' `ethnic'", "local invars is [age height sex ethnic]"},
    {"InputBoundToWrongPosition", &package_files::ado, "local height `3'", "local height `2'",
     "input 3 should be bound to local height"},
    {"StringAgeAccepted", &package_files::ado, "local numeric_inputs `age' `height'", "local numeric_inputs `height'",
     "input age is not confirmed numeric"},
    {"PlaceholderNotMissing", &package_files::ado, "generate byte `noethnic' = .", "generate byte `noethnic' = 1",
     "the ethnic group's place is not taken by a variable of missing values"},
    {"PostValuesNotRead", &package_files::ado, "    foreach m of local post {\n        local invars",
     "    foreach m of local measures {\n        local invars", "not after the measured values"},
    {"ResultsNotPassed", &package_files::ado, "`invars' `tresults' if", "`invars' if", "plugin call passes [invars]"},
    {"CallingAnotherHandle", &package_files::ado, "plugin call tarvik_plugin `invars'", "plugin call tarvik_plug `invars'",
     "plugin call uses tarvik_plug"},
    {"ArgumentsNotPassed", &package_files::ado, "if `touse', `arguments'\n", "if `touse', `equations'\n",
     "plugin call passes the arguments [`equations']"},
    {"MeasuresNotNamed", &package_files::ado, "local arguments `equations' `measures'\n", "local arguments `equations'\n",
     "the module's arguments do not start with the set and the measures"},
    {"InterpretNotPassed", &package_files::ado, "foreach o in pctpred interpret flags", "foreach o in pctpred flags",
     "lack interpret"},
    {"FlagsNotPassed", &package_files::ado, "foreach o in pctpred interpret flags bdr", "foreach o in pctpred interpret bdr",
     "lack flags"},
    {"HbNotPassed", &package_files::ado, "bdr tlcz hb volumeml", "bdr tlcz volumeml", "lack hb"},
    {"ReportCallNamesNoHost", &package_files::ado, "`idtext' stata `sets'", "`idtext' `sets'",
     "the report's plugin call passes [report `path' `all' `id' `idtext' `sets']"},
    // The new names checked on every run, before anything is computed.
    {"NewNamesCheckedUnderChangeOnly", &package_files::ado, "    local newnames\n    foreach v in `outnames'",
     "    if \"`change'\" != \"\" {\n    local newnames\n    foreach v in `outnames'",
     "the new names are checked only inside the block of \"if \"`change'\" != \"\" {\""},
    {"ReportBeforeChange", &package_files::ado, "    local cresults\n",
     "    _tarvik_pages `id' `invars' `tresults' if `touse', dir(`\"`report'\"') sets(set `arguments')\n"
     "    local cresults\n",
     "the report is written before change() has compared the tests"},
    {"SortsWithoutSortpreserve", &package_files::ado, "program define tarvik, rclass sortpreserve",
     "program define tarvik, rclass", "\"program define tarvik, rclass\" sorts the data"},
    {"ChangeCallWithoutItsSet", &package_files::ado, "`datesword' stata set `arguments'", "`datesword' stata `arguments'",
     "the change plugin call passes [change `idkind' `datesword' stata `arguments']"},
    {"TlczNotPassed", &package_files::ado, "bdr tlcz hb volumeml", "bdr hb volumeml", "lack tlcz"},
    {"HbNotAnInput", &package_files::ado,
     "    if \"`hb'\" != \"\" {\n        local invars `invars' `hb'\n        local ++j\n        local shown_`j' `hb'\n    }\n", "",
     "the ado does not read hb() after the post-bronchodilator values"},
    {"HbOfAnyVariable", &package_files::ado, "HB(varname numeric)", "HB(varname)", "the syntax line has no option hb(varname numeric)"},
    {"ConversionNotPassed", &package_files::ado, "volumeml ratiopercent agemonths", "volumeml agemonths",
     "lack ratiopercent, an option whose rule or conversion is the module's"},
    {"OptionTheModuleDoesNotKnow", &package_files::ado, "agemonths heightmetres ethnicother {",
     "agemonths heightmetres ethnicother ethnicnolabel {", "the ado passes ethnicnolabel, which the module takes under no set"},
    {"RulesNotTurnedOn", &package_files::ado, "\"checks\", \"warn\"", "\"\", \"warn\"", "never hold \"checks\""},
    {"MessagesNotWordedForStata", &package_files::ado, "    local arguments `arguments' stata\n", "",
     "never hold  stata"},
    // The handshake.
    {"VersionNotAsked", &package_files::ado, "    capture plugin call tarvik_plugin, version\n", "",
     "the ado never asks the module for its version"},
    {"VersionAskedOfAnotherHandle", &package_files::ado, "capture plugin call tarvik_plugin, version",
     "capture plugin call tarvik_plug, version", "the version is asked of tarvik_plug"},
    {"VersionAskedAfterTheData", &package_files::ado, "    _tarvik_plugin_load\n    _tarvik_words",
     "    marksample touse, novarlist\n    _tarvik_plugin_load\n    _tarvik_words",
     "the ado touches the data before it asks the module for its version: marksample"},
    {"OtherVersionNotRefused", &package_files::ado, "if \"`tarvik_version'\" != \"`pkgversion'\" {",
     "if \"`tarvik_version'\" == \"0\" {", "does not refuse a module of another version"},
    {"SilentModuleRefusalWithoutRestart", &package_files::words,
     "before 0.3.0, and the command is {version}; a module stays loaded until Stata exits: exit Stata",
     "before 0.3.0, and the command is {version}; a module stays loaded until Stata exits: restart",
     "the refusal of a module that does not answer (r(msg_module_old)) does not say \"exit Stata\""},
    {"OtherVersionRefusalGoesOn", &package_files::ado, "{p_end}\"'\n        exit 498\n    }\n\n    if (",
     "{p_end}\"'\n    }\n\n    if (", "the refusal of a module of another version does not end with exit 498"},
    {"OtherVersionShownUnfilled", &package_files::ado,
     "        local text : subinstr local text \"{module_version}\" \"`tarvik_version'\", all\n", "",
     "the refusal of a module of another version does not fill in {module_version}"},
    // The results: names, order, labels, storage.
    {"ResultsReordered", &package_files::ado, "local suffixes pred z lln uln", "local suffixes pred lln z uln",
     "the ado's results are [pred lln z uln]"},
    {"PercentPredictedNotLast", &package_files::ado, "local suffixes `suffixes' pctpred", "local suffixes pctpred `suffixes'",
     "the ado's results are [pred z lln uln], with pctpred []"},
    {"GradeBeforePercentPredicted", &package_files::ado, "if \"`pctpred'\" != \"\" local suffixes `suffixes' pctpred\n"
     "    if \"`interpret'\" != \"\" local suffixes `suffixes' grade",
     "if \"`interpret'\" != \"\" local suffixes `suffixes' grade\n"
     "    if \"`pctpred'\" != \"\" local suffixes `suffixes' pctpred",
     "the ado's results are [pred z lln uln], with pctpred [pctpred] and with interpret [grade], the layout's"},
    {"PatternAfterTheResponse", &package_files::ado,
     "local outnames `outnames' spiro_pattern\n    if \"`tlcz'\" != \"\" local outnames `outnames' lung_pattern\n"
     "    if \"`findings'\" != \"\" local outnames `outnames' `findings'\n"
     "    if \"`bdr'\" != \"\" local outnames `outnames' fev1_bdr fvc_bdr bdr_response",
     "local outnames `outnames'\n    if \"`tlcz'\" != \"\" local outnames `outnames' lung_pattern\n"
     "    if \"`findings'\" != \"\" local outnames `outnames' `findings'\n"
     "    if \"`bdr'\" != \"\" local outnames `outnames' fev1_bdr fvc_bdr bdr_response spiro_pattern",
     "the ado adds the results [lung_pattern `findings' fev1_bdr fvc_bdr bdr_response spiro_pattern `hbcorr'] after the measures'"},
    {"LungPatternAfterTheFindings", &package_files::ado,
     "    if \"`tlcz'\" != \"\" local outnames `outnames' lung_pattern\n"
     "    if \"`findings'\" != \"\" local outnames `outnames' `findings'\n",
     "    if \"`findings'\" != \"\" local outnames `outnames' `findings'\n"
     "    if \"`tlcz'\" != \"\" local outnames `outnames' lung_pattern\n",
     "the ado adds the results [spiro_pattern `findings' lung_pattern fev1_bdr"},
    {"FindingsAfterTheResponse", &package_files::ado, "if \"`findings'\" != \"\" local outnames `outnames' `findings'\n", "",
     "the ado adds the results [spiro_pattern lung_pattern fev1_bdr fvc_bdr bdr_response `hbcorr'] after the measures'"},
    {"HbCorrectedBeforeTheResponse", &package_files::ado, "    if \"`hbcorr'\" != \"\" local outnames `outnames' `hbcorr'\n", "",
     "the ado adds the results [spiro_pattern lung_pattern `findings' fev1_bdr fvc_bdr bdr_response] after the measures'"},
    {"AirTrappingBeforeRestriction", &package_files::ado, "local findings restriction hyperinflation\n        if `: list posof \"rvtlc\" in measures' local findings `findings' air_trapping",
     "local findings air_trapping\n        if `: list posof \"rvtlc\" in measures' local findings `findings' restriction hyperinflation",
     "the ado's findings of flags are [air_trapping restriction hyperinflation kco_low]"},
    {"HighFlagWithoutItsLabel", &package_files::ado, "    local codes_high           tarvik_yesno\n", "",
     "the ado does not store high with the value label tarvik_yesno"},
    {"YesNoWordsSwapped", &package_files::ado, "label define tarvik_yesno 0 \"no\" 1 \"yes\"",
     "label define tarvik_yesno 0 \"yes\" 1 \"no\"", "label define tarvik_yesno is [0 \"yes\" 1 \"no\"]"},
    {"HighFlagLabelWrong", &package_files::ado, "local what_high    \"above the upper limit of normal\"",
     "local what_high    \"high\"", "the ado labels fev1_high \"FEV1 high, 2012 equations\""},
    {"CorrectedPredictedValue", &package_files::ado, "inlist(\"`x'\", \"z\", \"pctpred\"", "inlist(\"`x'\", \"pred\", \"z\", \"pctpred\"",
     "the ado labels tlco_pred \"TLCO predicted (Hb-corrected), mmol/min/kPa, 2017 equations\""},
    {"HbCorrectedValueWithoutUnit", &package_files::ado, "`what_hbcorr', `unit'\"", "`what_hbcorr'\"",
     "the ado labels tlco_hbcorr \"TLCO measured, Hb-corrected, 2017 equations\""},
    {"HbCorrectedValueWithoutFormat", &package_files::ado, "    local format_hbcorr        %9.3f\n", "",
     "the ado gives hbcorr no display format"},
    {"PatternUnderItsFormerName", &package_files::ado, "local outnames `outnames' spiro_pattern\n",
     "local outnames `outnames' pattern\n", "the ado adds the results [pattern lung_pattern `findings' fev1_bdr"},
    {"TailLabelChanged", &package_files::ado, "local lab_bdr_response  \"Bronchodilator response\"",
     "local lab_bdr_response  \"Response to bronchodilator\"",
     "the ado labels bdr_response \"Response to bronchodilator, 2012 equations\""},
    {"LabelChanged", &package_files::ado, "local what_z       \"z-score\"", "local what_z       \"z score\"",
     "local what_z should be \"z-score\""},
    {"UnitLeftOut", &package_files::ado, "inlist(\"`x'\", \"pred\", \"lln\", \"uln\")", "inlist(\"`x'\", \"pred\", \"lln\")",
     "leaves out the unit in the label of <measure>_uln"},
    {"LabelTooLongForStata", &package_files::ado, "local what_lln     \"lower limit of normal\"",
     "local what_lln     \"lower limit of normal, the 5th percentile of the reference population\"",
     "of which Stata keeps 80"},
    {"LabelWithoutSet", &package_files::ado, "\"`lab_`v'', `equations' equations\"", "\"`lab_`v''\"",
     "the ado labels fev1_pred \"FEV1 predicted, L\" under equations(2012)"},
    {"LabelWithOtherWording", &package_files::ado, "`lab_`v'', `equations' equations\"", "`lab_`v'', equations `equations'\"",
     "the layout says \"FEV1 predicted, L, 2012 equations\""},
    {"GradeWordsSwapped", &package_files::ado, "1 \"mild\" 2 \"moderate\"", "1 \"moderate\" 2 \"mild\"",
     "label define tarvik_grade is [0 \"normal\" 1 \"moderate\" 2 \"mild\" 3 \"severe\"]"},
    {"PatternCodesFromZero", &package_files::ado, "tarvik_pattern 1 \"normal\" 2 \"obstruction\" 3",
     "tarvik_pattern 0 \"normal\" 2 \"obstruction\" 3", "label define tarvik_pattern is [0 \"normal\""},
    {"ResponseWithTheGradesLabel", &package_files::ado, "local codes_bdr_response   tarvik_bdr",
     "local codes_bdr_response   tarvik_grade", "the ado does not store bdr_response with the value label tarvik_bdr"},
    {"GradeNotACode", &package_files::ado, "    local codes_grade          tarvik_grade\n", "",
     "the ado does not store grade with the value label tarvik_grade"},
    {"ZScoreWithoutFormat", &package_files::ado, "local format_z             %6.2f", "local format_z             %6.2g",
     "the ado gives z no display format"},
    {"ChangeStoredAsACode", &package_files::ado, "local format_fev1_bdr      %6.1f", "local codes_fev1_bdr tarvik_bdr",
     "the ado stores fev1_bdr as a code"},
    {"CodesNotBytes", &package_files::ado, "quietly generate byte `t_`v'' = .", "quietly generate double `t_`v'' = .",
     "the results are not made as bytes with their value labels"},
    {"PatternCountsSwapped", &package_files::ado, "obstruction_lowfvc prism lowfvc", "obstruction_lowfvc lowfvc prism",
     "with the keys [normal obstruction obstruction_lowfvc lowfvc prism], the module's patterns are"},
    {"SetNotRecorded", &package_files::ado, "char `t_`v''[tarvik_equations]", "* char `t_`v''[tarvik_equations]",
     "the ado records characteristics [tarvik_version=`pkgversion']"},
    {"VersionRecordedWrong", &package_files::ado, "[tarvik_version] `pkgversion'", "[tarvik_version] 0.3",
     "the ado records characteristics"},
    {"VersionsDisagree", &package_files::ado, "local pkgversion 0.3.0", "local pkgversion 0.2.0",
     "local pkgversion is 0.2.0, the ado's version line says 0.3.0"},
    // The module file and the programs the ado runs.
    {"LoadsAnotherModuleFile", &package_files::ado, "using(\"Tarvik_Stata.plugin\")", "using(\"tarvik.plugin\")",
     "the ado loads \"tarvik.plugin\""},
    {"ReportsLoadOfAnotherFile", &package_files::ado, "noisily program tarvik_plugin, plugin using(\"Tarvik_Stata.plugin\")",
     "noisily program tarvik_plugin, plugin using(\"Tarvik.plugin\")", "the ado loads \"Tarvik.plugin\""},
    {"ReportsLoadOfAnotherHandle", &package_files::ado, "noisily program tarvik_plugin,",
     "noisily program tarvik_plug,", "the ado defines the plugin program as tarvik_plug"},
    {"HelperNeverDefined", &package_files::ado, "program define _tarvik_show", "program define _tarvik_say",
     "the ado runs _tarvik_show, which no package file defines"},
    {"WordsReadUnderAnotherKey", &package_files::ado, "`\"`r(neither)'\"'", "`\"`r(unknown)'\"'",
     "after _tarvik_words the ado reads [ethnic_1 ethnic_2 ethnic_3 ethnic_4 ethnic_5 female male msg_module_old"},
    // The ethnic groups' words as the runner compares them.
    {"EthnicWordWithItsHyphen", &package_files::words, "\"afro amerikaans\"", "afro-amerikaans",
     "r(ethnic_2) of _tarvik_words lacks \"afro amerikaans\""},
    {"EthnicWordOfAnotherGroup", &package_files::words, "return local ethnic_5 `\"", "return local ethnic_5 `\"asian ",
     "r(ethnic_5) of _tarvik_words holds \"asian\", which the runner does not read as group 5"},
    // The ethnic group's words are the generated table's, not a list of the ado's own.
    {"EthnicWordsOfTheAdosOwn", &package_files::ado, "local words_5 `\"`r(ethnic_5)'\"'",
     "local words_5 `\"other mixed\"'",
     "after _tarvik_words the ado reads [ethnic_1 ethnic_2 ethnic_3 ethnic_4 female male"},
    // What Stata itself would stop on.
    {"LocalReadBeforeItIsSet", &package_files::ado, "    local fromdates = \"`birthdate'\" != \"\"\n", "",
     "macro fromdates is read in an expression where it may not be set"},
    {"CountSetInOneBranchOnly", &package_files::ado, "    local ndefaults : word count `defaults'\n",
     "    if \"`traditional'\" != \"\" {\n        local ndefaults : word count `defaults'\n    }\n",
     "macro ndefaults is read in an expression where it may not be set"},
    {"LoopVariableReadAfterTheLoop", &package_files::ado, "`tarvik_with_results' - `nyes' - `nno'",
     "`tarvik_with_results' - `p' - `nno'", "macro p is read in an expression where it may not be set"},
    {"ModuleLocalMisspelled", &package_files::ado, "if `tarvik_refused' > 0 |", "if `tarvik_refuse' > 0 |",
     "macro tarvik_refuse is read in an expression where it may not be set"},
    {"RegistryKeyNotCopied", &package_files::ado, "foreach key in label unit kind {", "foreach key in label unit {",
     "the ado reads `kind_`equations'_...' but never copies r(kind_SET_MEASURE)"},
    {"MacroReferenceLeftOpen", &package_files::ado, "if !`: list m in measures_`equations'' {",
     "if !`: list m in measures_`equations' {", "a macro reference is left open (2 opening quotes, 1 closing)"},
    {"ClosingQuoteClosesNothing", &package_files::ado, "`: list posof \"fvc\" in measures'",
     "`: list posof \"fvc\" in measures''", "a closing quote closes no macro reference: if \"`interpret'\""},
    // The help file against the ado.
    {"OptionMissingFromSyntaxTable", &package_files::help, "{synopt:{opt replace}}", "{synopt:{cmd:replace}}",
     "{opt replace} is missing from the help's syntax table"},
    {"OptionNotDescribed", &package_files::help, "{phang}\n{opt replace}", "{phang}\n{cmd:replace}",
     "{opt replace} is not described"},
    {"NewOptionNotInSyntaxTable", &package_files::help, "{synopt:{opt allow:empty}}", "{synopt:{cmd:allowempty}}",
     "{opt allow:empty} is missing from the help's syntax table"},
    {"AbbreviationDiffers", &package_files::ado, "PREfix(name)", "PREFix(name)",
     "{opt pref:ix()} is missing from the help's syntax table"},
    {"TurnOffAbbreviationDiffers", &package_files::ado, "noUNITcheck", "noUNITCheck",
     "{opt nounitc:heck} is missing from the help's syntax table"},
    {"ArgumentDropped", &package_files::ado, "EQuations(numlist integer)", "EQuations",
     "{opt eq:uations} is missing from the help's syntax table"},
    {"NewOptionUndocumented", &package_files::ado, "RECLASSify `extraopt']", "RECLASSify NOLabel `extraopt']",
     "{opt nol:abel} is missing from the help's syntax table"},
    {"HelpHasStaleOption", &package_files::help, "{synopt:{opt replace}}",
     "{synopt:{opt nol:abel}}no labels{p_end}\n{synopt:{opt replace}}", "{opt nol:abel}, the ado has no such option"},
    {"MeasureOptionUndocumented", &package_files::help, "{synopt:{opt fef75(varname)}}", "{synopt:{cmd:fef75(varname)}}",
     "{opt fef75()} is missing from the help's syntax table"},
    {"HelpResultMissing", &package_files::help, "{p2col:{it:m}{cmd:_z}}", "{p2col:{it:m}{cmd:_zscore}}",
     "the help lists results [_pred _zscore"},
    {"HelpGradeResultMissing", &package_files::help, "{p2col:{it:m}{cmd:_grade}}", "{p2col:{it:m}{cmd:grade}}",
     "the help lists results [_pred _z _lln _uln _pctpred grade _high _hbcorr]"},
    {"HelpMeasureCoverageWrong", &package_files::help, "{p2col:{cmd:fef75}}FEF75, L/s; ages 3 to 90",
     "{p2col:{cmd:fef75}}FEF75, L/s; ages 3 to 95", "the help describes fef75 under equations(2012)"},
    {"HelpMeasureGroupsWrong", &package_files::help, "FEV0.75, L; ages 3 to 7; ethnic group 1 only",
     "FEV0.75, L; ages 3 to 7; every ethnic group", "the help describes fev075 under equations(2012)"},
    {"HelpMeasureMissing", &package_files::help,
     "{p2col:{cmd:fev075fvc}}FEV0.75/FVC, fraction; ages 3 to 7; ethnic group 1 only{p_end}\n", "",
     "the help's Measures under equations(2012) are [fev1 fvc fev1fvc fef2575 fef75 fev075]"},
    {"HelpExampleLabelNotMade", &package_files::help, "\"FEV1 z-score, 2022 equations\"",
     "\"FEV1 z-score (2022 equations)\"", "the help's example label"},
    {"HelpSyntaxOf2022WithEthnic", &package_files::help,
     "{it:age} {it:sex} {it:height} {it:fev1} {it:fvc} {it:fev1_fvc}",
     "{it:age} {it:sex} {it:height} {it:ethnic} {it:fev1} {it:fvc} {it:fev1_fvc}",
     "the help's syntax for equations(2022) shows [age sex height ethnic fev1 fvc fev1_fvc]"},
    {"HelpSyntaxOf2022Missing", &package_files::help, "{cmd:,} {opt eq:uations(2022)}", "{cmd:,}",
     "the help's syntax for equations(2022) shows []"},
    {"HelpCharacteristicMissing", &package_files::help, "{p2col:{it:var}{cmd:[tarvik_version]}}",
     "{p2col:{it:var}{cmd:tarvik_version}}", "the help lists characteristics [tarvik_equations]"},
    {"HelpStoredResultMissing", &package_files::help, "{synopt:{cmd:r(N_sample)}}", "{synopt:{cmd:N_sample}}",
     "the help lists stored results"},
    {"HelpPatternCountMissing", &package_files::help, "{synopt:{cmd:r(N_pattern_lowfvc)}}", "{synopt:{cmd:N_pattern_lowfvc}}",
     "the help lists stored results"},
    {"HelpPerMeasureCountMissing", &package_files::help, "{synopt:{cmd:r(N_}{it:m}{cmd:)}}", "{synopt:{cmd:N_m}}",
     "the help lists stored results"},
    {"AdoStoredResultMissing", &package_files::ado, "return local measures  \"`measures'\"", "local measures \"`measures'\"",
     "the help lists stored results"},
    {"HelpRequiresOtherStata", &package_files::help, "requires Stata 16 or newer on", "requires Stata 15 or newer on",
     "the help says it requires Stata 15, the ado sets version 16"},
    // The help's examples, run in sequence, and its worked figures.
    {"ExampleVariableNeverMade", &package_files::help, "{phang2}{cmd:. generate fev1_post = fev1 * 1.12}{p_end}\n", "",
     "names fev1_post, which the examples before it have not made"},
    {"TraditionalExampleVariableNeverMade", &package_files::help,
     "{phang2}{cmd:. generate kcotr = kco * 2.986}{p_end}\n", "", "names kcotr, which the examples before it have not made"},
    {"ExampleInputVariableNeverMade", &package_files::help, "{cmd:. input age sex height tlc frc rv rvtlc}",
     "{cmd:. input age sex height tlc frc rv}", "names rvtlc, which the examples before it have not made"},
    {"ExampleIdNeverMade", &package_files::help, "{phang2}{cmd:. generate id = _n}{p_end}\n", "",
     "names id, which the examples before it have not made"},
    {"ExampleReadsResultsAfterAnotherCommand", &package_files::help,
     "{phang2}{cmd:. display r(N_pattern_obstruction)}{p_end}\n{phang2}{cmd:. tabulate i_spiro_pattern i_bdr_response, missing}{p_end}",
     "{phang2}{cmd:. tabulate i_spiro_pattern i_bdr_response, missing}{p_end}\n{phang2}{cmd:. display r(N_pattern_obstruction)}{p_end}",
     "reads r() after tabulate, not after tarvik"},
    {"ExampleFigureWrong", &package_files::help, "0.8097", "0.8079",
     "for equations(2012) quotes 0.8079 for fev1fvc_pred"},
    {"ExampleInputChanged", &package_files::help, "40.0 1 175 1 4.0 5.0 0.80", "40.0 2 175 1 4.0 5.0 0.80",
     "the computation gives"},
    {"ExampleFigureMissing", &package_files::help, "0.8982.", "0.8982-", "quotes 11 figures, not 12"},
    {"Example2022FigureWrong", &package_files::help, "0.8148", "0.8184",
     "for equations(2022) quotes 0.8184 for fev1fvc_pred"},
    {"Example2022RunUnder2012", &package_files::help, "ratio, equations(2022)}", "ratio}",
     "the help has no worked example for equations(2022)"},
    // The help file as SMCL.
    {"BraceLeftOpen", &package_files::help, "{p2col:{it:m}{cmd:_z}}z-score", "{p2col:{it:m}{cmd:_z}z-score",
     "brace(s) open"},
    {"BraceClosedTwice", &package_files::help, "{cmd:tarvik} requires Stata", "{cmd:tarvik}} requires Stata",
     "closes a brace it never opened, line"},
    {"ParagraphWithoutDirective", &package_files::help, "{phang}\nThe 2022 technical standard on interpreting",
     "The 2022 technical standard on interpreting", "opens with no directive: The 2022 technical standard"},
    {"JumpToUnknownMarker", &package_files::help, "{marker units}", "{marker unit}",
     "the help links to tarvik##units, which has no marker"},
    {"LinkToUnknownMarker", &package_files::help, "{help tarvik##choosing:", "{help tarvik##choose:",
     "the help links to tarvik##choose, which has no marker"},
    {"SectionNotInJumpList", &package_files::help, "{viewerjumpto \"Interpretation\" \"tarvik##interpretation\"}{...}\n", "",
     "the help's jump list is"},
    {"AuthorsNotLast", &package_files::help, "{title:Authors}", "{title:Author}",
     "the help does not end with the sections Citation, Authors, Also see"},
    {"HelpVersionDiffers", &package_files::help, "{* *! version 0.3.0}", "{* *! version 0.2.0}",
     "the help's version line says 0.2.0, the ado's 0.3.0"},
    // The net-install files.
    {"ModuleInstalledUnderOtherName", &package_files::pkg, "linux64.plugin Tarvik_Stata.plugin",
     "linux64.plugin Tarvik_Stata.so", "installs Tarvik_Stata.so"},
    {"HelpFileNotInstalled", &package_files::pkg, "f tarvik.sthlp", "d tarvik.sthlp", "tarvik.pkg does not install tarvik.sthlp"},
    {"GeneratedFileNotInstalled", &package_files::pkg, "f _tarvik_words.ado\n", "",
     "tarvik.pkg does not install _tarvik_words.ado"},
    {"InstallsAFileTheFolderLacks", &package_files::pkg, "f tarvik_cert.do", "f tarvik_certify.do",
     "tarvik.pkg installs tarvik_certify.do, which the stata folder does not hold"},
    {"TocWithoutPackage", &package_files::toc, "p tarvik ", "p tarvic ", "stata.toc does not list"},
    {"MataFunctionNotDroppedFirst", &package_files::ado, "capture mata: mata drop _tarvik_label_locals()\n", "",
     "the Mata function _tarvik_label_locals() is defined without capture mata: mata drop"},
    // The certification script against the computation.
    {"CertFigureWrong", &package_files::cert, "0.8276  0.0393", "0.8276  0.0418",
     "the certification script expects 0.0418 for fev1fvc_z of row 2"},
    {"CertRowChanged", &package_files::cert, "94.9 1 170 1 2.5 3.4 0.73", "94.9 2 170 1 2.5 3.4 0.73",
     "of row 3, the computation gives"},
    {"CertFigureMissing", &package_files::cert, "0.5679 0.8940", "0.5679", "local expect3 holds 11 figures, not 12"},
    {"CertToleranceLoose", &package_files::cert, "`want') < 1e-4\n", "`want') < 1e-2\n", "not < 1e-4"},
};

// Makes one test from each row, so a new row needs no registration of its own. The lambda names
// the test after the row, as in Each/StataPackageFault.IsReported/CertRowChanged. With
// GoogleTest's default the names would be running numbers, and a row put in the middle would shift
// those after it. The name can be given to --gtest_filter to run a single fault.
INSTANTIATE_TEST_SUITE_P(Each, StataPackageFault, ::testing::ValuesIn(faults),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
