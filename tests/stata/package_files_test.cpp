// The Stata package files as shipped pass the consistency checks, and copies
// with one fault put in do not: each fault is caught and named.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "package_checks.h"

namespace {

namespace sc = tarvik::stata_checks;

// TARVIK_STATA_DIR must expand to a string literal: the compiler joins it with the "/" beside it
// before the + adds the name. With a folder "/x/stata", for example, the name "tarvik.ado" gives
// "/x/stata/tarvik.ado". A macro holding a std::string or a path object would not compile here.
std::string stata_file(const std::string& name) { return sc::read_file(TARVIK_STATA_DIR "/" + name); }

// Keeps the last part of the module's path, so "out/Tarvik_Stata.plugin" becomes
// "Tarvik_Stata.plugin". The ado and the pkg name the module without the build folder, and this is
// the name they are compared with. The split works on the text of the path alone, so the module
// need not exist on disk for it.
std::string module_file_name() { return std::filesystem::path(TARVIK_MODULE_FILE).filename().string(); }

// The four texts are held by value, so a copy of the struct can be edited without touching the one
// it came from. The fault cases rest on that.
struct package_files {
    // The order matters: shipped() fills the struct by position, and as all four members are
    // strings, a swap here would still compile and hand the wrong text to the checks.
    std::string ado, help, pkg, toc;
};

// Reads the files on the first call and keeps the texts for the rest of the process, so the long
// list of fault cases does not read them again. The result is a const reference to shared data; a
// test that wants to change a text has to copy the struct first. An edit to a file on disk during
// a run is not picked up after that first call.
const package_files& shipped() {
    // The values are given in member order: ado, help, pkg, toc.
    static const package_files f{stata_file("tarvik.ado"), stata_file("tarvik.sthlp"), stata_file("tarvik.pkg"),
                                 stata_file("stata.toc")};
    return f;
}

// Runs the four checks on one set of texts and joins what they report, one problem to a line. An
// empty result therefore means that no check found anything, which is what the shipped files are
// held to; the fault cases search the same string for their expected words. The ado goes into
// three of the checks because the help is compared with it, so a change to the ado alone can also
// bring out a problem about the help.
std::string all_problems(const package_files& f) {
    std::string out;
    // The braced list is built in full before the first pass, so all four checks run whatever the
    // earlier ones report. Its elements must share one type for the list to be deduced: a new
    // check has to return the same container as the others to be added here. The newline after
    // each problem keeps an expected text from matching across the end of one problem and the
    // start of the next.
    for (const auto& list : {sc::check_ado(f.ado, module_file_name()), sc::check_help(f.ado, f.help),
                             sc::check_smcl(f.ado, f.help),
                             sc::check_pkg(f.pkg, f.toc, module_file_name())})
        for (const auto& p : list) out += p + "\n";
    return out;
}

// This test is also the baseline for the fault cases. They look for a text in the problems of an
// altered copy, which proves something about the alteration only as long as the unaltered files
// give no problems at all. If this test fails, settle it before reading the results of the others.
TEST(StataPackageFiles, ShippedFilesAgreeWithTheLayoutAndEachOther) {
    const package_files& f = shipped();
    // Stops the test when a text came back empty, since the checks would otherwise bury that one
    // cause under many problems that follow from it. The message is the folder the files were
    // looked for in, which points at a wrong build setting.
    ASSERT_FALSE(f.ado.empty() || f.help.empty() || f.pkg.empty() || f.toc.empty()) << TARVIK_STATA_DIR;
    // Comparing with the empty string, rather than testing empty(), makes a failure print the full
    // list of problems.
    EXPECT_EQ(all_problems(f), "");
}

// Takes the file names from the pkg text itself, so a file added to the package is covered without
// a change here. This looks at the disk, which the checks on the texts in all_problems() are not
// given a folder for.
TEST(StataPackageFiles, EveryFileThePackageInstallsIsInTheStataFolder) {
    // EXPECT lets the loop go on after a failure, so one run names all the files that are absent.
    // A folder that happens to bear the name does not count as a regular file and fails too.
    for (const auto& name : sc::read_pkg(shipped().pkg).files)
        EXPECT_TRUE(std::filesystem::is_regular_file(TARVIK_STATA_DIR "/" + name)) << name;
}

// One fault: in file `file`, the first `from` becomes `to`; the checks must
// then report a problem containing `expect`.
struct fault {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits; GoogleTest refuses duplicates and characters such as spaces or hyphens
    // when it registers the tests.
    const char* name;
    // A pointer to member: &package_files::help, for instance, picks the help text out of
    // whichever package_files it is applied to. The other three texts stay as shipped, which is
    // how a row can set two files at odds with each other.
    std::string package_files::*file;
    // All three are plain text, not patterns, and spaces and line breaks count. An empty `to`
    // deletes the passage: CountSetOnlyUnderOneSet takes out a whole line, its "\n" included.
    // `expect` may be just part of the message, enough to tell this problem from others.
    std::string from, to, expect;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// fault. Without it, a failing case would show the parameter as a dump of the object's bytes
// instead of the row's name.
void PrintTo(const fault& f, std::ostream* os) { *os << f.name; }

// Holds no state of its own: a case gets its row through GetParam() and shares nothing with other
// cases but the read-only texts from shipped().
class StataPackageFault : public ::testing::TestWithParam<fault> {};

// Traced for VersionsDisagree: the copy's "local pkgversion 0.2.0" becomes "local pkgversion
// 0.1.0" while the ado's version line keeps 0.2.0. The checks run on the copy, and their output
// must contain "local pkgversion is 0.1.0, the ado's version line says 0.2.0". The case fails if
// the checks stay silent, and also if they complain in other words.
TEST_P(StataPackageFault, IsReported) {
    const fault& f = GetParam();
    // A copy by value, so the change ends with this case and the next one starts from the shipped
    // texts again.
    package_files broken = shipped();
    // This has to be a reference into `broken`. With a plain std::string the replacement would
    // change a separate copy, and the checks below would see the files unaltered.
    std::string& text = broken.*f.file;
    // Finds the first match and no later one, so a passage that occurs more than once needs enough
    // of its surroundings in `from` to land on the right place. The rows for the replace option
    // show it: one starts from "{synopt:{opt replace}}" to hit the syntax table, the other from
    // "{phang}\n{opt replace}" to hit the description.
    const auto at = text.find(f.from);
    // Fails here when a shipped file has been reworded and the row has not followed; the row's
    // `from` then needs the new wording. It must be an ASSERT, because going on with npos would
    // make replace() throw std::out_of_range.
    ASSERT_NE(at, std::string::npos) << "the shipped file no longer holds: " << f.from;
    // The new text may be longer or shorter than the old; `at` is not used again, so the shift in
    // later positions does no harm.
    text.replace(at, f.from.size(), f.to);
    const std::string problems = all_problems(broken);
    // Other problems beside the expected one are accepted, since one change can upset several
    // checks. The whole output is printed on failure, which helps when a message has merely been
    // reworded and `expect` must follow.
    EXPECT_NE(problems.find(f.expect), std::string::npos) << "expected a problem with \"" << f.expect
                                                          << "\", got:\n" << problems;
}

// Many messages quote a value computed from the altered text, so `to` and `expect` must be changed
// together. In MacroReferenceLeftOpen, "`both' & `ok_`ratio''" has three opening and three closing
// quotes; `to` drops the last one, and the message must say "3 opening quotes, 2 closing". In
// ResultsReordered the new order "pred lln z uln" comes back inside the brackets of the message.
// Neighbouring string literals with no comma between them are joined into one field, so a
// forgotten comma merges two fields.
const fault faults[] = {
    // The ado file against the registry and the layout.
    {"RegistryMeasureDropped", &package_files::ado,
     "return local measures_2012 \"fev1 fvc fev1fvc fef2575 fef75 fev075 fev075fvc\"",
     "return local measures_2012 \"fev1 fvc fev1fvc fef2575 fef75 fev075\"",
     "the ado's registry says r(measures_2012)"},
    {"RegistryAgesChanged", &package_files::ado, "return local ages_2012_fef2575 \"3 90\"",
     "return local ages_2012_fef2575 \"3 95\"", "the ado's registry says r(ages_2012_fef2575) \"3 95\""},
    {"RegistryGroupsChanged", &package_files::ado, "return local covered_2012_fev075 \"1\"",
     "return local covered_2012_fev075 \"1 2 3 4 5\"", "r(covered_2012_fev075)"},
    {"RegistryUnitChanged", &package_files::ado, "return local unit_2012_fef75 \"L/s\"",
     "return local unit_2012_fef75 \"L\"", "r(unit_2012_fef75)"},
    {"RegistryHasAnUnknownSet", &package_files::ado, "    return local title_2012 ",
     "    return local title_2019 \"transfer\"\n    return local title_2012 ", "r(title_2019), which the module's lacks"},
    {"MeasureOptionsNotInSyntax", &package_files::ado, "noUNITcheck `extraopt']", "noUNITcheck]",
     "the syntax line has no option fef2575(varname numeric)"},
    {"MeasureOptionsNeverRead", &package_files::ado, "foreach m of local extra {", "foreach m of local sets {",
     "the ado never reads the measures' options"},
    {"InputsSwappedInCall", &package_files::ado, "local invars `age' `sex' `height' `ethnic'",
     "local invars `age' `height' `sex' `ethnic'", "local invars is [age height sex ethnic]"},
    {"ResultsNotPassed", &package_files::ado, "`invars' `tresults' if", "`invars' if", "plugin call passes [invars]"},
    {"CallingAnotherHandle", &package_files::ado, "plugin call tarvik_plugin", "plugin call tarvik_plug",
     "plugin call uses tarvik_plug"},
    {"ArgumentsNotPassed", &package_files::ado, ", `equations' `measures' `pctpred' `interpret' `bdrarg'\n", ", `equations'\n",
     "plugin call passes the arguments [`equations']"},
    {"PercentPredictedOptionRenamed", &package_files::ado, "PCTpred", "PCTpredicted",
     "the syntax line has no option pctpred"},
    {"RefusalNotExplained", &package_files::ado, "it is older than this command", "it may differ",
     "when the module returns 198 the ado does not say \"older\""},
    {"RefusalWithoutRestart", &package_files::ado, "restart Stata (a loaded", "reload it (a loaded",
     "does not say \"restart Stata\""},
    {"ResultsReordered", &package_files::ado, "local suffixes pred z lln uln", "local suffixes pred lln z uln",
     "the ado's results are [pred lln z uln]"},
    {"PercentPredictedNotLast", &package_files::ado, "local suffixes `suffixes' pctpred", "local suffixes pctpred `suffixes'",
     "the ado's results are [pred z lln uln], with pctpred []"},
    {"PlaceholderNotMissing", &package_files::ado, "generate byte `noethnic' = .", "generate byte `noethnic' = 1",
     "the ethnic group's place is not taken by a variable of missing values"},
    {"InputBoundToWrongPosition", &package_files::ado, "local height `3'", "local height `2'",
     "input 3 should be bound to local height"},
    {"LabelChanged", &package_files::ado, "local what_z       \"z-score\"", "local what_z       \"z score\"",
     "local what_z should be \"z-score\""},
    {"UnitLeftOut", &package_files::ado, "inlist(\"`x'\", \"pred\", \"lln\", \"uln\")", "inlist(\"`x'\", \"pred\", \"lln\")",
     "leaves out the unit in the label of <measure>_uln"},
    {"LabelTooLongForStata", &package_files::ado, "local what_lln     \"lower limit of normal\"",
     "local what_lln     \"lower limit of normal, the 5th percentile of the reference population\"",
     "of which Stata keeps 80"},
    {"FourInputsAccepted", &package_files::ado, "min=5 max=8", "min=4 max=8", "syntax varlist"},
    {"StringAgeAccepted", &package_files::ado, "local numeric_inputs `age' `height'", "local numeric_inputs `height'",
     "input age is not confirmed numeric"},
    {"LoadsAnotherModuleFile", &package_files::ado, "using(\"Tarvik_Stata.plugin\")", "using(\"tarvik.plugin\")",
     "the ado loads \"tarvik.plugin\""},
    {"ReportsLoadOfAnotherFile", &package_files::ado, "noisily program tarvik_plugin, plugin using(\"Tarvik_Stata.plugin\")",
     "noisily program tarvik_plugin, plugin using(\"Tarvik.plugin\")", "the ado loads \"Tarvik.plugin\""},
    {"ReportsLoadOfAnotherHandle", &package_files::ado, "noisily program tarvik_plugin,",
     "noisily program tarvik_plug,", "the ado defines the plugin program as tarvik_plug"},
    {"TurnOffOptionReadByItsOwnName", &package_files::ado, "if \"`unitcheck'\" != \"\"",
     "if \"`nounitcheck'\" != \"\"", "option nounitcheck sets local unitcheck, which the ado never reads"},
    {"OptionNeverRead", &package_files::ado, "if \"`replace'\" == \"\"", "if \"`replac'\" == \"\"",
     "option replace sets local replace, which the ado never reads"},
    // The interpretation: its options, results, value labels and counts.
    {"InterpretNotPassedToModule", &package_files::ado, "`pctpred' `interpret' `bdrarg'\n", "`pctpred' `bdrarg'\n",
     "plugin call passes the arguments [`equations' `measures' `pctpred' `bdrarg']"},
    {"GradeBeforePercentPredicted", &package_files::ado, "if \"`pctpred'\" != \"\" local suffixes `suffixes' pctpred\n"
     "    if \"`interpret'\" != \"\" local suffixes `suffixes' grade",
     "if \"`interpret'\" != \"\" local suffixes `suffixes' grade\n"
     "    if \"`pctpred'\" != \"\" local suffixes `suffixes' pctpred",
     "the ado's results are [pred z lln uln], with pctpred [pctpred] and with interpret [grade], the layout's"},
    {"PatternAfterTheResponse", &package_files::ado, "local outnames `outnames' pattern\n    if \"`bdrarg'\" != \"\" local outnames `outnames' fev1_bdr fvc_bdr bdr",
     "local outnames `outnames'\n    if \"`bdrarg'\" != \"\" local outnames `outnames' fev1_bdr fvc_bdr bdr pattern",
     "the ado adds the results [fev1_bdr fvc_bdr bdr pattern] after the measures', the layout [pattern fev1_bdr fvc_bdr bdr]"},
    {"TailLabelChanged", &package_files::ado, "local lab_bdr      \"Bronchodilator response\"",
     "local lab_bdr      \"Response to bronchodilator\"", "the ado labels bdr \"Response to bronchodilator, 2012 equations\""},
    {"PostValuesNotRead", &package_files::ado, "    foreach m of local post {\n        local invars `invars' `in_`m''\n    }\n", "",
     "the ado reads the post-bronchodilator values [post_fev1 post_fvc] not after the measured values"},
    {"BdrTakesOneVariable", &package_files::ado, "BDR(varlist min=2 max=2 numeric)", "BDR(varname numeric)",
     "the syntax line has no option bdr(varlist min=2 max=2 numeric)"},
    {"GradeWordsSwapped", &package_files::ado, "1 \"mild\" 2 \"moderate\"", "1 \"moderate\" 2 \"mild\"",
     "label define tarvik_grade is [0 \"normal\" 1 \"moderate\" 2 \"mild\" 3 \"severe\"]"},
    {"PatternCodesFromZero", &package_files::ado, "tarvik_pattern 1 \"normal\" 2 \"obstruction\" 3",
     "tarvik_pattern 0 \"normal\" 2 \"obstruction\" 3", "label define tarvik_pattern is [0 \"normal\""},
    {"ResponseLabelNotAttached", &package_files::ado, "label values `t_bdr' tarvik_bdr", "label values `t_bdr' tarvik_grade",
     "the ado does not attach the value label tarvik_bdr to bdr"},
    {"GradeLabelNotAttached", &package_files::ado, "label values `t_`m'_grade' tarvik_grade", "",
     "the ado does not attach the value label tarvik_grade to <measure>_grade"},
    {"PatternCountsSwapped", &package_files::ado, "return scalar N_pattern_prism              = `np4'",
     "return scalar N_pattern_prism              = `np5'", "r(N_pattern_prism) is not the count of pattern code 4 (PRISm)"},
    {"HelpGradeResultMissing", &package_files::help, "{p2col:{it:m}{cmd:_grade}}", "{p2col:{it:m}{cmd:grade}}",
     "the help lists results [_pred _z _lln _uln _pctpred grade]"},
    {"HelpPatternCountMissing", &package_files::help, "{synopt:{cmd:r(N_pattern_lowfvc)}}", "{synopt:{cmd:N_pattern_lowfvc}}",
     "the help lists stored results"},
    // Macros read in expressions are set before, on every path.
    {"CountSetOnlyUnderOneSet", &package_files::ado, "    local n_ethnic 0\n", "",
     "macro n_ethnic is read in an expression where it may not be set: if `hasgroups' & `n_ethnic' > 0 {"},
    {"LocalReadBeforeItIsSet", &package_files::ado, "    local n_sample = r(N)\n", "",
     "macro n_sample is read in an expression where it may not be set: local n_none"},
    {"LoopVariableReadAfterTheLoop", &package_files::ado, "    local n_none = `n_sample' - `n_done'",
     "    local n_none = `v' - `n_done'", "macro v is read in an expression where it may not be set"},
    {"FirstMeasuredSetInOneBranch", &package_files::ado, "    local first = 4 + `hasgroups'\n",
     "    if `hasgroups' {\n        local first = 5\n    }\n",
     "macro first is read in an expression where it may not be set"},
    // The registry's limits reach the checks, and every macro reference is closed.
    {"PlausibleRangeNotCopied", &package_files::ado, "foreach key in label unit kind ages covered plausible {",
     "foreach key in label unit kind ages covered {",
     "the ado reads `plausible_`equations'_...' but never copies r(plausible_SET_MEASURE)"},
    {"MacroReferenceLeftOpen", &package_files::ado, "`both' & `ok_`ratio''", "`both' & `ok_`ratio'",
     "a macro reference is left open (3 opening quotes, 2 closing): local both_ratio"},
    // The equation sets in the ado.
    {"DefaultSetNotTheRegistrys", &package_files::ado, "EQuations(integer `default')", "EQuations(integer 2012)",
     "option equations() should be EQuations(integer `default')"},
    {"SetNotRecorded", &package_files::ado, "char `t_`v''[tarvik_equations]", "* char `t_`v''[tarvik_equations]",
     "the ado records characteristics [tarvik_version=`pkgversion']"},
    {"VersionRecordedWrong", &package_files::ado, "[tarvik_version] `pkgversion'", "[tarvik_version] 0.2",
     "the ado records characteristics"},
    {"VersionsDisagree", &package_files::ado, "local pkgversion 0.2.0", "local pkgversion 0.1.0",
     "local pkgversion is 0.1.0, the ado's version line says 0.2.0"},
    {"LabelWithoutSet", &package_files::ado, "\"`lab_`v'', `equations' equations\"", "\"`lab_`v''\"",
     "the ado labels fev1_pred \"FEV1 predicted, L\" under equations(2012)"},
    {"LabelWithOtherWording", &package_files::ado, "`equations' equations\"", "equations `equations'\"",
     "the layout says \"FEV1 predicted, L, 2012 equations\""},
    // The help file against the ado.
    {"OptionMissingFromSyntaxTable", &package_files::help, "{synopt:{opt replace}}", "{synopt:{cmd:replace}}",
     "{opt replace} is missing from the help's syntax table"},
    {"OptionNotDescribed", &package_files::help, "{phang}\n{opt replace}", "{phang}\n{cmd:replace}",
     "{opt replace} is not described"},
    {"AbbreviationDiffers", &package_files::ado, "PREfix(name)", "PREFix(name)",
     "{opt pref:ix()} is missing from the help's syntax table"},
    {"TurnOffAbbreviationDiffers", &package_files::ado, "noUNITcheck", "noUNITCheck",
     "{opt nounitc:heck} is missing from the help's syntax table"},
    {"ArgumentDropped", &package_files::ado, "EQuations(integer `default')", "EQuations",
     "{opt eq:uations} is missing from the help's syntax table"},
    {"NewOptionUndocumented", &package_files::ado, "noUNITcheck `extraopt']", "noUNITcheck NOLabel `extraopt']",
     "{opt nol:abel} is missing from the help's syntax table"},
    {"HelpHasStaleOption", &package_files::help, "{synopt:{opt replace}}",
     "{synopt:{opt nol:abel}}no labels{p_end}\n{synopt:{opt replace}}", "{opt nol:abel}, the ado has no such option"},
    {"MeasureOptionUndocumented", &package_files::help, "{synopt:{opt fef75(varname)}}", "{synopt:{cmd:fef75(varname)}}",
     "{opt fef75()} is missing from the help's syntax table"},
    {"HelpResultMissing", &package_files::help, "{p2col:{it:m}{cmd:_z}}", "{p2col:{it:m}{cmd:_zscore}}",
     "the help lists results [_pred _zscore"},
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
    {"HelpArgumentExampleWrong", &package_files::help, "{cmd:2012 fev1 fvc fev1fvc fef75 pctpred interpret}",
     "{cmd:2012 fev1 fvc fev1fvc fef50 pctpred interpret}", "is not a list the module takes"},
    {"HelpCharacteristicMissing", &package_files::help, "{p2col:{it:var}{cmd:[tarvik_version]}}",
     "{p2col:{it:var}{cmd:tarvik_version}}", "the help lists characteristics [tarvik_equations]"},
    {"HelpStoredResultMissing", &package_files::help, "{synopt:{cmd:r(N_other)}}", "{synopt:{cmd:N_other}}",
     "the help lists stored results"},
    {"AdoStoredResultMissing", &package_files::ado, "return scalar N_height", "scalar N_height",
     "the ado returns [N N_`m' N_bdr_no N_bdr_unknown N_bdr_yes N_ethnic_default N_missing"},
    {"HelpPerMeasureCountMissing", &package_files::help, "{synopt:{cmd:r(N_}{it:m}{cmd:)}}", "{synopt:{cmd:N_m}}",
     "the help lists stored results"},
    // The checks: the runner's limits, in the ado and in the help.
    {"CheckLimitChangedInAdo", &package_files::ado, "`age' > 120 &", "`age' > 150 &",
     "the ado's checks test [0 0.1 100 150 18 250 40], the runner's [0 0.1 100 120 18 250 40]"},
    {"CheckLimitNotInHelp", &package_files::help, "is below 40 or above 250 cm", "is below 50 or above 250 cm",
     "the ado checks against 40, which the help's Checks section does not give"},
    {"HelpRangeOf2017MeasureWrong", &package_files::help, "DLCO 1 to 60 mL/min/mmHg", "DLCO 1 to 50 mL/min/mmHg",
     "the help's Checks section gives DLCO under equations(2017) the range \"1 to 50\", the registry's \"1 to 60\""},
    {"HelpRangesOf2021Missing", &package_files::help, "TLC 0.5 to 25 L, FRC 0.2 to 25 L,", "",
     "the help's Checks section gives TLC under equations(2021) the range"},
    {"RatioToleranceChanged", &package_files::ado, "`in_fvc') > 0.1,", "`in_fvc') > 0.2,", "the ado's checks test [0 0.2"},
    {"RegistryPlausibleRangeChanged", &package_files::ado, "return local plausible_2012_fef75 \"0.01 25\"",
     "return local plausible_2012_fef75 \"0.1 25\"", "r(plausible_2012_fef75) \"0.1 25\""},
    {"SexWordDropped", &package_files::ado, " kvinde kvinder ", " kvinder ", "the ado's female_words are"},
    {"NeitherPhraseSplit", &package_files::ado, "\"not known\"", "not known", "the ado's neither_words are"},
    {"HelpRequiresOtherStata", &package_files::help, "requires Stata 16 or newer on", "requires Stata 15 or newer on",
     "the help says it requires Stata 15, the ado sets version 16"},
    {"ExampleVariableNeverMade", &package_files::help, "{phang2}{cmd:. generate fev1_post = fev1 * 1.12}{p_end}\n", "",
     "names fev1_post, which the examples before it have not made"},
    {"ExampleInputVariableNeverMade", &package_files::help, "{cmd:. input age sex height tlc frc rv rvtlc}",
     "{cmd:. input age sex height tlc frc rv}", "names rvtlc, which the examples before it have not made"},
    {"ExampleReadsResultsAfterAnotherCommand", &package_files::help,
     "{phang2}{cmd:. display r(N_pattern_obstruction)}{p_end}\n{phang2}{cmd:. tabulate i_pattern i_bdr, missing}{p_end}",
     "{phang2}{cmd:. tabulate i_pattern i_bdr, missing}{p_end}\n{phang2}{cmd:. display r(N_pattern_obstruction)}{p_end}",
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
    {"HelpVersionDiffers", &package_files::help, "{* *! version 0.2.0}", "{* *! version 0.1.0}",
     "the help's version line says 0.1.0, the ado's 0.2.0"},
    // The net-install files.
    {"ModuleInstalledUnderOtherName", &package_files::pkg, "linux64.plugin Tarvik_Stata.plugin",
     "linux64.plugin Tarvik_Stata.so", "installs Tarvik_Stata.so"},
    {"HelpFileNotInstalled", &package_files::pkg, "f tarvik.sthlp", "d tarvik.sthlp", "tarvik.pkg installs"},
    {"TocWithoutPackage", &package_files::toc, "p tarvik ", "p tarvic ", "stata.toc does not list"},
};

// ValuesIn takes its length from the array, so a new row becomes a test with no change here. The
// lambda names the tests after the rows, as in Each/StataPackageFault.IsReported/VersionsDisagree,
// which can be given to --gtest_filter; the default names are index numbers, which would shift
// whenever a row is put in ahead of them.
INSTANTIATE_TEST_SUITE_P(Each, StataPackageFault, ::testing::ValuesIn(faults),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
