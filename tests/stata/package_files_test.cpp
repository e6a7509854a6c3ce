// The Stata package files as shipped pass the consistency checks, and copies
// with one fault put in do not: each fault is caught and named.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "package_checks.h"

namespace {

namespace sc = tarvik::stata_checks;

std::string stata_file(const std::string& name) { return sc::read_file(TARVIK_STATA_DIR "/" + name); }

std::string module_file_name() { return std::filesystem::path(TARVIK_MODULE_FILE).filename().string(); }

struct package_files {
    std::string ado, help, pkg, toc;
};

const package_files& shipped() {
    static const package_files f{stata_file("tarvik.ado"), stata_file("tarvik.sthlp"), stata_file("tarvik.pkg"),
                                 stata_file("stata.toc")};
    return f;
}

std::string all_problems(const package_files& f) {
    std::string out;
    for (const auto& list : {sc::check_ado(f.ado, module_file_name()), sc::check_help(f.ado, f.help),
                             sc::check_pkg(f.pkg, f.toc, module_file_name())})
        for (const auto& p : list) out += p + "\n";
    return out;
}

TEST(StataPackageFiles, ShippedFilesAgreeWithTheLayoutAndEachOther) {
    const package_files& f = shipped();
    ASSERT_FALSE(f.ado.empty() || f.help.empty() || f.pkg.empty() || f.toc.empty()) << TARVIK_STATA_DIR;
    EXPECT_EQ(all_problems(f), "");
}

TEST(StataPackageFiles, EveryFileThePackageInstallsIsInTheStataFolder) {
    for (const auto& name : sc::read_pkg(shipped().pkg).files)
        EXPECT_TRUE(std::filesystem::is_regular_file(TARVIK_STATA_DIR "/" + name)) << name;
}

// One fault: in file `file`, the first `from` becomes `to`; the checks must
// then report a problem containing `expect`.
struct fault {
    const char* name;
    std::string package_files::*file;
    std::string from, to, expect;
};

void PrintTo(const fault& f, std::ostream* os) { *os << f.name; }

class StataPackageFault : public ::testing::TestWithParam<fault> {};

TEST_P(StataPackageFault, IsReported) {
    const fault& f = GetParam();
    package_files broken = shipped();
    std::string& text = broken.*f.file;
    const auto at = text.find(f.from);
    ASSERT_NE(at, std::string::npos) << "the shipped file no longer holds: " << f.from;
    text.replace(at, f.from.size(), f.to);
    const std::string problems = all_problems(broken);
    EXPECT_NE(problems.find(f.expect), std::string::npos) << "expected a problem with \"" << f.expect
                                                          << "\", got:\n" << problems;
}

const fault faults[] = {
    // The ado file against the layout.
    {"InputsSwappedInCall", &package_files::ado, "`fev1' `fvc' `fev1_fvc'", "`fvc' `fev1' `fev1_fvc'",
     "plugin call passes"},
    {"ResultsSwappedInCall", &package_files::ado, "`t_fvc_lln' `t_fvc_uln'", "`t_fvc_uln' `t_fvc_lln'",
     "plugin call passes"},
    {"ResultMissingFromCall", &package_files::ado, "`t_fev1fvc_z' ", "", "plugin call passes"},
    {"CallingAnotherHandle", &package_files::ado, "plugin call tarvik_plugin", "plugin call tarvik_plug",
     "plugin call uses tarvik_plug"},
    {"ResultNamesReordered", &package_files::ado, "fvc_pred fvc_z", "fvc_z fvc_pred", "local outnames"},
    {"ResultRenamed", &package_files::ado, "fev1fvc_pred fev1fvc_z", "ratio_pred fev1fvc_z", "local outnames"},
    {"InputBoundToWrongPosition", &package_files::ado, "local fvc      `6'", "local fvc      `5'",
     "input 6 should be bound to local fvc"},
    {"LabelChanged", &package_files::ado, "\"FVC z-score\"", "\"FVC z score\"", "label of fvc_z"},
    {"LabelMissing", &package_files::ado, "local lab_fev1_uln", "* local lab_fev1_uln", "label of fev1_uln"},
    {"SixInputsAccepted", &package_files::ado, "min=7 max=7", "min=6 max=7", "syntax varlist"},
    {"StringInputsAccepted", &package_files::ado, "max=7 numeric)", "max=7)", "syntax varlist"},
    {"LoadsAnotherModuleFile", &package_files::ado, "using(\"Tarvik_Stata.plugin\")", "using(\"tarvik.plugin\")",
     "the ado loads \"tarvik.plugin\""},
    // The help file against the ado.
    {"OptionMissingFromSyntaxTable", &package_files::help, "{synopt:{opt replace}}", "{synopt:{cmd:replace}}",
     "{opt replace} is missing from the help's syntax table"},
    {"OptionNotDescribed", &package_files::help, "{phang}\n{opt replace}", "{phang}\n{cmd:replace}",
     "{opt replace} is not described"},
    {"AbbreviationDiffers", &package_files::ado, "PREfix(name)", "PREFix(name)",
     "{opt pref:ix(name)} is missing from the help's syntax table"},
    {"NewOptionUndocumented", &package_files::ado, "REPLACE]", "REPLACE NOLabel]",
     "{opt nol:abel} is missing from the help's syntax table"},
    {"HelpHasStaleOption", &package_files::help, "{synopt:{opt replace}}",
     "{synopt:{opt nol:abel}}no labels{p_end}\n{synopt:{opt replace}}", "{opt nol:abel}, the ado has no such option"},
    {"HelpResultMissing", &package_files::help, "{p2col:{cmd:fvc_z}}", "{p2col:{cmd:fvc_zscore}}",
     "the help lists results"},
    {"ExampleFigureWrong", &package_files::help, "0.8097", "0.8079", "quotes 0.8079 for fev1fvc_pred"},
    {"ExampleInputChanged", &package_files::help, "40.0 1 175 1 4.0 5.0 0.80", "40.0 2 175 1 4.0 5.0 0.80",
     "the computation gives"},
    // The net-install files.
    {"ModuleInstalledUnderOtherName", &package_files::pkg, "linux64.plugin Tarvik_Stata.plugin",
     "linux64.plugin Tarvik_Stata.so", "installs Tarvik_Stata.so"},
    {"HelpFileNotInstalled", &package_files::pkg, "f tarvik.sthlp", "d tarvik.sthlp", "tarvik.pkg installs"},
    {"TocWithoutPackage", &package_files::toc, "p tarvik ", "p tarvic ", "stata.toc does not list"},
};

INSTANTIATE_TEST_SUITE_P(Each, StataPackageFault, ::testing::ValuesIn(faults),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
