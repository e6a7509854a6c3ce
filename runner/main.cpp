// tarvik: the command line. Parses the arguments, runs the pipeline, prints
// the summary or the error.
#include <CLI/CLI.hpp>

#include <climits>
#include <cstdio>
#include <string>

#include "dta/dta.h"
#include "error.h"
#include "pipeline.h"

namespace {

namespace runner = tarvik::runner;

std::string footer() {
    std::string text =
        "INPUT and OUTPUT are .csv or .dta files (by extension, any case); '-' is CSV on standard\n"
        "input or output. OUTPUT holds every input column, then the twelve results. In CSV an\n"
        "empty cell, '.', 'NA' or '.a' to '.z' is missing; a result without a value is an empty\n"
        "cell (system missing in .dta). An OUTPUT file is written only if the whole run succeeds.\n";
    if (!runner::dta::available()) text += "This build has no .dta support; use CSV.\n";
    text += "\nExit status: 0 success, " + std::to_string(runner::exit_usage) + " usage error, " +
            std::to_string(runner::exit_input) + " input error, " + std::to_string(runner::exit_plugin) +
            " plugin error, " + std::to_string(runner::exit_output) + " output error, " +
            std::to_string(runner::exit_other) + " other failure.";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    runner::options opts;
    CLI::App app(
        "tarvik: spirometry reference values for each row of a CSV or Stata .dta dataset,\n"
        "computed by the Tarvik_Stata.plugin module.",
        "tarvik");
    app.set_version_flag("--version", "tarvik " TARVIK_VERSION);
    app.footer(footer());
    app.add_option("INPUT", opts.input, "the dataset to read (.csv, .dta, or '-')")->required();
    app.add_option("OUTPUT", opts.output, "the file to write (.csv, .dta, or '-')")->required();
    app.add_option("--plugin", opts.plugin, "the module to load (default: Tarvik_Stata.plugin beside tarvik)")
        ->option_text("PATH");
    const char* const flags[] = {"--age", "--sex", "--height", "--ethnic", "--fev1", "--fvc", "--fev1-fvc"};
    const char* const what[] = {
        "age in years",
        "sex, 1 male 2 female",
        "height in centimetres",
        "ethnic group, 1 to 5",
        "measured FEV1 in litres",
        "measured FVC in litres",
        "measured FEV1/FVC as a fraction",
    };
    for (std::size_t j = 0; j < opts.columns.size(); ++j)
        app.add_option(flags[j], opts.columns[j], std::string("the input column of ") + what[j])
            ->option_text("NAME (default: " + opts.columns[j] + ")");
    // For tests: observations per call of the module.
    app.add_option("--chunk-rows", opts.chunk_rows)
        ->check(CLI::Range(std::size_t{1}, std::size_t{INT_MAX}))
        ->group("");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : runner::exit_usage;
    }

    const auto outcome = runner::run(opts);
    if (const auto* e = std::get_if<runner::error>(&outcome)) {
        std::fprintf(stderr, "tarvik: %s\n", runner::message(*e).c_str());
        return runner::exit_code(e->code);
    }
    const auto& s = std::get<runner::summary>(outcome);
    for (const std::string& w : s.warnings) std::fprintf(stderr, "%s\n", w.c_str());
    std::fprintf(stderr, "%s\n", runner::summary_line(s).c_str());
    return 0;
}
