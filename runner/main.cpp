// tarvik: the command line. Parses the arguments, runs the pipeline, prints
// the summary or the errors.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
// The Windows library spells these two with an underscore; main() can then use one name on both.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "prepare/binding.h"
#include "prepare/run_plan.h"
#include "formats/dta/dta.h"
#include "common/error.h"
#include "common/numbers.h"
#include "run/pipeline.h"
#include "run/plugin_loader.h"

namespace {

namespace runner = tarvik::runner;

// "measured FEF25-75 in L/s", from the first set that has the measure.
std::string input_description(const std::string& input) {
    // Inputs described in their own words are answered before the sets are searched; a name found
    // in neither is returned as it is.
    if (input == "age") return "age in years";
    if (input == "sex") return "sex: 1 or M male, 2 or F female (or a .dta value label)";
    if (input == "height") return "height in centimetres";
    if (input == "ethnic") return "ethnic group, 1 to 5 (optional under equations without groups)";
    if (input == "post_fev1") return "post-bronchodilator FEV1 in litres (read with --bdr)";
    if (input == "post_fvc") return "post-bronchodilator FVC in litres (read with --bdr)";
    if (input == "hb")
        return "haemoglobin in g/dL (3 to 25), which corrects TLCO, DLCO and KCO before their z-scores (2017)";
    for (const tarvik::equation_set* set : tarvik::equation_sets)
        for (int i = 0; i < set->measure_count; ++i)
            if (input == set->measures[i].input) {
                const tarvik::measure_definition& m = set->measures[i];
                std::string text = std::string("measured ") + m.label + " in " +
                                   (m.kind == tarvik::unit_kind::volume ? "litres" : m.unit);
                // A fraction has its text replaced whole, because it is given without a unit and
                // may be computed from volumes.
                if (m.kind == tarvik::unit_kind::fraction)
                    text = std::string("measured ") + m.label + " as a fraction (computed from its volumes when absent)";
                return text;
            }
    return input;
}

// "2012 (multi-ethnic) or 2022 (race-neutral)".
std::string set_descriptions() {
    std::string text;
    for (std::size_t i = 0; i < std::size(tarvik::equation_sets); ++i) {
        const tarvik::equation_set& set = *tarvik::equation_sets[i];
        // The first set is tested first, so a lone set gets no " or "; three give "a, b or c".
        // std::string(set.name) makes the + join text rather than pointers.
        text += (i == 0 ? "" : i + 1 == std::size(tarvik::equation_sets) ? " or " : ", ") + std::string(set.name) +
                " (" + set.title + ")";
    }
    return text;
}

// "2012: fev1 fvc ... (default fev1,fvc,fev1fvc); 2017: tlco dlco ...".
std::string measure_descriptions() {
    std::string text;
    for (std::size_t i = 0; i < std::size(tarvik::equation_sets); ++i) {
        const tarvik::equation_set& set = *tarvik::equation_sets[i];
        text += (i ? "; " : "") + std::string(set.name) + ":";
        for (int m = 0; m < set.measure_count; ++m) text += std::string(" ") + set.measures[m].name;
        // The default selection holds indices into set.measures, hence the double lookup for a
        // name.
        const tarvik::measure_selection d = tarvik::default_selection(set);
        text += " (default ";
        for (int k = 0; k < d.count; ++k) {
            if (k > 0) text += ',';
            text += set.measures[d.measures[static_cast<std::size_t>(k)]].name;
        }
        text += ")";
    }
    return text;
}

// "FEV1, FVC, FEV0.75, VA, ...": the labels of every set's measures of one
// kind, each once, for the help of the unit options.
std::string labels_of(tarvik::unit_kind kind) {
    // Sets may share labels, so each is looked up before it is added; the order is that of first
    // appearance.
    std::vector<std::string> labels;
    for (const tarvik::equation_set* set : tarvik::equation_sets)
        for (int m = 0; m < set->measure_count; ++m)
            if (set->measures[m].kind == kind &&
                std::find(labels.begin(), labels.end(), set->measures[m].label) == labels.end())
                labels.emplace_back(set->measures[m].label);
    std::string text;
    for (const std::string& l : labels) text += (text.empty() ? "" : ", ") + l;
    return text;
}

// The help text after the options. Its limits, codes and file rules are written out by hand, so a
// change to a check or a result column has to be repeated here; the exit codes come from their
// constants.
std::string footer() {
    std::string text =
        "INPUT and OUTPUT are .csv, .txt or .tsv (delimited text) or .dta files (by extension, any\n"
        "case); '-' is CSV on standard input or output; OUTPUT /dev/null (NUL on Windows) is a check\n"
        "run that writes nothing. CSV may be UTF-8 or UTF-16 (with its byte-order mark), end lines\n"
        "in LF, CRLF or CR, and begin with a spreadsheet's sep= line. Columns are found by name, also\n"
        "with a unit or a common spelling (age_years, Height (cm), gender, FEV1/FVC (%)), or by\n"
        "position (--fev1 '#6'). OUTPUT holds every input column, then the results: per measure,\n"
        "<measure>_pred _z _lln _uln (and _pctpred with --percent-predicted, _grade with\n"
        "--interpret), then spiro_pattern (--interpret), then fev1_bdr fvc_bdr bdr_response (--bdr),\n"
        "then the change columns (--change).\nIn CSV an "
        "empty cell, '.', '.a' to '.z', 'NA', 'NaN', 'N/A', '#N/A' (any case) or Excel's #N/A in\n"
        "other languages ('#NV', ...) is missing; a\n"
        "result without a value is an empty cell (system missing in .dta). Sex is 1 or 2, or\n"
        "M, F, male or female (any case). Without --fev1-fvc and with no fev1_fvc column,\n"
        "FEV1/FVC is computed from FEV1 and FVC (FEV0.75/FVC likewise). After the unit options,\n"
        "every value must be plausible (age at most 120 years; a height above 0 is 40 to 250 cm,\n"
        "and 100 or more from age 18; FEV1, FVC, FEV0.75 0.1 to 25 L; flows 0.01 to 25 L/s;\n"
        "ratios 0.15 to 1.05; FEV1 not above FVC; a given FEV1/FVC within 0.1 of FEV1 / FVC; KCO\n"
        "within 10% of TLCO / VA; RV/TLC within 10 points of RV / TLC), sex\n"
        "and ethnic group known codes, and some observation must have results; otherwise the\n"
        "run stops (exit 3) naming the column, the rows and the way out, unless --no-checks is\n"
        "given. With a unit option, predicted values and limits are in the input's unit.\n"
        "An OUTPUT file is written only if the whole run succeeds. The output is the same for\n"
        "any --threads. Files are processed in chunks, in\n"
        "memory that does not grow with the file; CSV from standard input to a .dta OUTPUT is\n"
        "held in memory until the file is written.\n"
        "\n"
        "Interpretation, as the 2022 technical standard on interpreting lung-function tests frames\n"
        "it, with exact boundaries (ZC = 1.644853627; the lower limit of normal is z = -ZC):\n"
        "  grade     normal z >= -ZC; mild -2.5 <= z < -ZC; moderate -4 <= z < -2.5; severe z < -4;\n"
        "            empty when z is (codes 0 to 3 in .dta)\n"
        "  spiro_pattern \"low\" is z < -ZC: normal (none low); obstruction (FEV1/FVC low, FVC not);\n"
        "            obstruction with low FVC (both low); PRISm (FEV1/FVC not low, FEV1 low); low FVC\n"
        "            (FEV1/FVC and FEV1 not low, FVC low); empty when a z-score is (codes 1 to 5).\n"
        "            Spirometry alone cannot show restriction: the last three need lung volumes.\n"
        "  bdr_response fev1_bdr, fvc_bdr = 100 x (post - pre) / predicted; yes when either is above 10,\n"
        "            no when both are known and neither is, empty otherwise (codes 1, 0)\n"
        "  high      <measure>_high: yes when z > ZC (for TLC, FRC, RV, RV/TLC, TLCO the abnormal side)\n"
        "  volumes   restriction (TLC low), hyperinflation (TLC high), air_trapping (RV/TLC high)\n"
        "  kco_low   for a low TLCO: yes when KCO is low too, no when it is not\n"
        "  lung_pattern  with spirometry and TLC in one run: mixed, obstruction, restriction,\n"
        "            non-specific, normal\n"
        "In CSV these are written as the words above; in .dta as codes with the value labels\n"
        "tarvik_grade, tarvik_pattern, tarvik_bdr, tarvik_yesno and tarvik_lungpattern.\n"
        "--equations takes a list (2022,2021,2017): each set computed as alone, in one pass.\n"
        "tarvik subject KEY=VALUE ... [OPTION ...] prints one subject's results for a person.\n";
    // Asked of the running program rather than written into the text, as .dta support depends on
    // the build.
    if (!runner::dta::available()) text += "This build has no .dta support; use CSV.\n";
    text += "\nExit status: 0 success, " + std::to_string(runner::exit_usage) + " usage error, " +
            std::to_string(runner::exit_input) + " input error, " + std::to_string(runner::exit_plugin) +
            " plugin error, " + std::to_string(runner::exit_output) + " output error, " +
            std::to_string(runner::exit_other) + " other failure, 128 + N ended by signal N.";
    return text;
}

// The progress of a long run on a terminal: after two seconds, the
// observations done and the rate, on one line of standard error rewritten in
// place, and cleared before anything else is said there.
class progress_line {
public:
    using clock = std::chrono::steady_clock;
    // Seconds of a run before progress is shown.
    double after = 2;
    // Returns at once until after seconds have passed since start_, and then for 250 ms after each
    // line, so it may be called often: at most about four lines a second are written.
    void update(std::int64_t rows) {
        const auto now = clock::now();
        if (now - start_ < std::chrono::duration<double>(after) || now - last_ < std::chrono::milliseconds(250))
            return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        // The carriage return goes back to the start of the line and the escape sequence erases
        // what is left of a longer earlier text; with no newline, the next update overwrites this
        // one.
        std::fprintf(stderr, "\rtarvik: %lld observations done, %.0f per second\033[K",
                     static_cast<long long>(rows), static_cast<double>(rows) / seconds);
        std::fflush(stderr);
        shown_ = true;
    }
    void clear() {
        // Without a line on show nothing is written, which keeps the escape codes out of a
        // redirected standard error: update() is called on a terminal only.
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

private:
    // start_ is set when the global object is made, before main(), so the rate counts the start-up
    // too.
    clock::time_point start_ = clock::now(), last_{};
    bool shown_ = false;
};

// Global because say() is handed to the options as a plain function, and --progress-after writes
// into it.
progress_line progress;

// Clears the progress line first, or the message would be written onto its end.
void say(const std::string& line) {
    progress.clear();
    std::fprintf(stderr, "%s\n", line.c_str());
}

int hardware_threads() {
    // hardware_concurrency() may answer 0 when it does not know; the cap of 256 stays inside the
    // range --threads accepts, 1 to 1024.
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, 256u));
}

// tarvik subject KEY=VALUE ... [OPTION ...]: the values as a one-row CSV
// text (the keys its header), the options as for a file.
struct subject_arguments {
    std::string csv;
    std::vector<std::string> rest;  // the options, with "-" "-" for INPUT and OUTPUT
    // Empty when the arguments can be used; otherwise the usage error to print, and the other
    // members are not to be relied on.
    std::string problem;
};

// Quotes the text whether it needs it or not and doubles the quotes inside, so commas and line
// breaks stay in one field: a"b becomes "a""b".
std::string csv_field(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Splits the words after "subject": age=67 sex=male --codes gives the CSV lines "age","sex" and
// "67","male", and --codes in rest. A bad or repeated key stops it at once, with csv still empty.
subject_arguments subject_of(int argc, char** argv) {
    subject_arguments a;
    // The program name and the two dashes stand where an ordinary command line has them, so main()
    // parses rest with the same required INPUT and OUTPUT.
    a.rest = {argv[0], "-", "-"};
    std::string header, row;
    std::vector<std::string> keys;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        // The dash is tested before the equals sign, so --digits=3 stays an option; a word without
        // an equals sign goes along too, as the 3 of --digits 3.
        if (arg.rfind("-", 0) == 0 || eq == std::string::npos) {
            a.rest.push_back(arg);
            continue;
        }
        const std::string key = arg.substr(0, eq);
        if (key.empty()) {
            a.problem = "\"" + arg + "\" names no value: give KEY=VALUE, e.g. age=67";
            return a;
        }
        // Two equal keys would make two header columns of one name.
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            a.problem = key + " is given twice";
            return a;
        }
        keys.push_back(key);
        header += (header.empty() ? "" : ",") + csv_field(key);
        // Only the first equals sign splits, so id=a=b has the value a=b. An empty value still
        // yields two quotes, so row is empty only until the first value is added, and fev1= keeps
        // its column.
        row += (row.empty() ? "" : ",") + csv_field(arg.substr(eq + 1));
    }
    if (keys.empty()) a.problem = "give the subject's values as KEY=VALUE, e.g. age=67 sex=male height=172 fev1=1.9 fvc=3.4";
    a.csv = header + "\n" + row + "\n";
    return a;
}

}  // namespace

// Declares the options, parses, moves the values that need work into opts, then runs either one
// subject or a file. The subject form is first rewritten as an ordinary command line, so both
// share one parser and one set of options. CLI11 writes into the variables it was given by
// reference, so opts and the locals bound below have to stay in place until parse() has returned.
// Errors leave through standard error and an exit code by kind; 0 means success, --help or
// --version.
int main(int argc, char** argv) {
    const bool one_subject = argc > 1 && std::string(argv[1]) == "subject";
    subject_arguments subject;
    std::vector<char*> subject_argv;
    if (one_subject) {
        subject = subject_of(argc, argv);
        if (!subject.problem.empty()) {
            std::fprintf(stderr, "tarvik subject: %s\n", subject.problem.c_str());
            return runner::exit_usage;
        }
        // argv now points into the strings of subject.rest, which is why subject and subject_argv
        // are declared outside this block and rest must not change from here on.
        for (std::string& a : subject.rest) subject_argv.push_back(a.data());
        argc = static_cast<int>(subject_argv.size());
        argv = subject_argv.data();
    }
    runner::options opts;
    opts.tell = say;
    CLI::App app(
        "tarvik: lung-function reference values for each row of a CSV or Stata .dta dataset,\n"
        "computed by the Tarvik_Stata.plugin module.",
        "tarvik");
    // The runner's version and the module's: a module of another release is
    // named with its own.
    opts.installed_module_folder = TARVIK_MODULE_FROM_BINDIR;
    // (--version answers while the line is parsed, before --plugin is stored:
    // the module is looked for in the arguments themselves.)
    app.set_version_flag("--version", [&opts, argc, argv] {
        // Works on a copy, so opts is untouched. Both --plugin=PATH and --plugin PATH are read,
        // the last one given winning; 9 is the length of "--plugin=".
        runner::options chosen = opts;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a.rfind("--plugin=", 0) == 0) chosen.plugin = a.substr(9);
            else if (a == "--plugin" && i + 1 < argc) chosen.plugin = argv[i + 1];
        }
        return "tarvik " TARVIK_VERSION "\n" + runner::module_version_line(chosen);
    });
    app.footer(footer());
    // Positional arguments are filled in the order of declaration, INPUT before OUTPUT.
    app.add_option("INPUT", opts.input, "the dataset to read (.csv, .dta, or '-')")->required();
    app.add_option("OUTPUT", opts.output, "the file to write (.csv, .dta, or '-')")->required();
    app.add_option("--plugin", opts.plugin, "the module to load (default: Tarvik_Stata.plugin beside tarvik, else where it was installed)")
        ->option_text("PATH");
    // One option per input column: the subject's four, then the measured
    // value of every measure of every set.
    const std::vector<std::string> inputs = runner::nameable_inputs();
    // Sized before the loop and not afterwards: each option keeps a reference to its element,
    // which a reallocation would leave dangling.
    std::vector<std::string> given(inputs.size());
    // Kept to ask after parsing which options were given, as an empty string alone would not tell.
    std::vector<CLI::Option*> column_options;
    for (std::size_t j = 0; j < inputs.size(); ++j) {
        column_options.push_back(app.add_option(runner::option_for(inputs[j]), given[j],
                                                "the input column of " + input_description(inputs[j]))
                                     ->option_text("NAME (default: " + inputs[j] + ")"));
    }
    std::string equations(tarvik::default_equation_set.name);
    app.add_option("--equations", equations, "the equation set: " + set_descriptions())
        ->option_text("NAME (default: " + equations + ")");  // checked with the other options, by run()
    // One argument, split here: a list CLI11 splits may take the next
    // option for its items when the list is empty ("--measures ,").
    std::string measures;
    app.add_option("--measures", measures,
                   "the measures, in the order of their result columns: " + measure_descriptions())
        ->option_text("M,M,... (default: the set's usual report)");
    app.add_flag("--percent-predicted", opts.percent_predicted,
                 "also a percent-predicted column per measure (100 x measured / predicted)");
    app.add_flag("--interpret", opts.interpret,
                 "also <measure>_grade per measure, and spiro_pattern under 2012 and 2022 (needing fev1, fvc, fev1fvc)");
    app.add_flag("--bdr", opts.bdr,
                 "also fev1_bdr, fvc_bdr (change in % of predicted) and bdr_response, from post_fev1 and post_fvc");
    // The parser ties none of the dependent options together (--id or --report-rows with --report,
    // --test-date with --birth-date, --male with --female): they are stored as given.
    app.add_option("--report", opts.report_dir,
                   "also write a report for people to read into the new folder DIR: index.html and a page per "
                   "subject with its table and a chart of its z-scores (printable on A4)")
        ->option_text("DIR");
    app.add_option("--id", opts.id_column, "the column of the subjects' ids in the report (default: the row number)")
        ->option_text("NAME");
    app.add_option("--report-rows", opts.report_rows, "the rows the report shows, from 1 (e.g. 1-20,57)")
        ->option_text("LIST");
    app.add_flag("--report-all", opts.report_all, "a report of more than 1,000 pages");
    app.add_option("--change", opts.change_id,
                   "compare each test with the previous test of the same id in this column (by test date, else "
                   "by age): change_interval, <measure>_dz, and with fev1 fev1_ccs, fev1_ccs_change, fev1q, "
                   "fev1_ml_per_year, fev1q_per_year; INPUT is read twice, so it must be a file")
        ->option_text("ID");
    app.add_option("--reclassify", opts.reclassify,
                   "with two spirometry sets (--equations 2012,2022 --interpret): write to this CSV file what "
                   "changes from the first to the second, what,from,to,count (spiro_pattern and each "
                   "<measure>_low), and show the pattern table in the summary")
        ->option_text("FILE");
    app.add_option("--prefix", opts.prefix, "put P before the name of each result column")
        ->option_text("P");
    // Text, not a char, because the word tab is accepted; it becomes one character after parsing.
    std::string delimiter;
    app.add_option("--delimiter", delimiter,
                   "the CSV field delimiter: , ; | or tab (default: found in the header line)")
        ->option_text("C")
        ->check(CLI::IsMember({",", ";", "|", "tab", "\t"}));
    // A count of lines: a negative one would wrap into one beyond any file.
    app.add_option("--skip", opts.skip_lines, "skip the first N lines of a CSV input: a preamble before the header")
        ->option_text("N")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{1000000000}));
    app.add_option("--skip-after-header", opts.skip_after_header,
                   "skip N lines of a CSV input after its header: a row of units, say (copied to a CSV output)")
        ->option_text("N")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{1000000000}));
    std::string encoding = "utf-8";
    // The transform puts the listed spelling in place of the typed one, so CP1252 arrives as
    // cp1252 and the plain comparisons after parsing hold.
    app.add_option("--encoding", encoding,
                   "the text encoding of a CSV input: utf-8, cp1252 (Windows-1252) or latin1 (a UTF-16 "
                   "byte-order mark is always read)")
        ->option_text("NAME (default: utf-8)")
        ->transform(CLI::IsMember({"utf-8", "utf8", "cp1252", "windows-1252", "latin1", "iso-8859-1"},
                                  CLI::ignore_case));
    app.add_flag("--keep-extended-missing", opts.keep_extended_missing,
                 ".dta to CSV: write the extended missing values as .a to .z (default: empty cells)");
    app.add_flag("--codes", opts.codes,
                 ".dta to CSV: write a labelled variable's values as their numbers (default: their labels, as "
                 "Stata's CSV export writes them)");
    app.add_flag("--replace", opts.replace,
                 "replace the result columns an input already has (a rerun on an output) in place, and drop "
                 "those an earlier run wrote under other options (in a .dta input, every variable marked as a "
                 "result, whatever its name)");
    // A vector option would take every word that follows; expected(1) limits it to one, so in
    // --missing 999 in.csv out.csv the files stay positional, and TakeAll gathers the repeats.
    app.add_option("--missing", opts.missing,
                   "also read this cell text as missing in the input columns (repeatable), e.g. -99")
        ->option_text("VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // The labels come from the equation sets, so a measure added to a set is listed in this help
    // by itself.
    app.add_flag("--ratio-percent", opts.ratio_percent,
                 "the ratios (" + labels_of(tarvik::unit_kind::fraction) + ") are given in percent (78 for 0.78)");
    app.add_flag("--height-metres", opts.height_metres, "height is given in metres (1.75 for 175 cm)");
    app.add_flag("--volume-ml", opts.volume_ml,
                 "volumes (" + labels_of(tarvik::unit_kind::volume) + ") are given in millilitres, flows (" +
                     labels_of(tarvik::unit_kind::flow) + ") in mL/s");
    app.add_flag("--age-months", opts.age_months, "age is given in months");
    app.add_option("--birth-date", opts.birth_date,
                   "the age from this column's date of birth and --test-date's (YYYY-MM-DD, or --date-format; in "
                   ".dta, %td dates, or %tc read as their dates), written as age_years")
        ->option_text("NAME");
    app.add_option("--test-date", opts.test_date, "the column of the test's date, with --birth-date")
        ->option_text("NAME");
    app.add_option("--date-format", opts.date_format,
                   "how the dates are written: dmy (01/03/2026, 1.3.2026: day first), mdy (03/01/2026: month "
                   "first), ymd (2026/03/01), or excel (serial day numbers: 46082 for 2026-03-01); default "
                   "YYYY-MM-DD")
        ->option_text("FORM")
        ->check(CLI::IsMember({"dmy", "mdy", "ymd", "excel"}));
    app.add_option("--male", opts.male, "the sex code of males (a number, a word or a value label), with --female; a row whose sex is "
                   "neither code is refused")
        ->option_text("VALUE");
    app.add_option("--female", opts.female, "the sex code of females, with --male")->option_text("VALUE");
    app.add_flag("--ethnic-other-as-1", opts.ethnic_other_as_1,
                 "compute ethnic codes other than 1 to 5 as group 1 instead of refusing them");
    app.add_flag("--no-checks", opts.no_checks,
                 "compute what the checks refuse (implausible values, unknown codes, no results), with a warning");
    // The former name of --no-checks.
    app.add_flag("--no-unit-check", opts.no_checks, "the same as --no-checks")->group("");
    // 17 significant digits are enough to give back any double exactly; more would add nothing.
    app.add_option("--digits", opts.digits,
                   "write the CSV results with N significant digits (default: the shortest exact form)")
        ->option_text("N")
        ->check(CLI::Range(1, 17));
    // Two flags rather than one, so that giving neither can be told apart and leaves
    // opts.decimal_separator at its default. excludes() makes the pair together a usage error.
    bool decimal_comma = false, decimal_point = false;
    auto* comma_flag = app.add_flag("--decimal-comma", decimal_comma,
                                    "write the CSV results with a decimal comma (default: a comma where the "
                                    "delimiter is not a comma, a point otherwise)");
    app.add_flag("--decimal-point", decimal_point, "write the CSV results with a decimal point")->excludes(comma_flag);
    // Set before the option is declared: it is the value kept when --threads is absent, and the
    // help text below quotes it.
    opts.threads = hardware_threads();
    app.add_option("--threads", opts.threads,
                   "work on N chunks of the data at once: decoding, the module, formatting (1: all on one "
                   "thread)")
        ->option_text("N (default: " + std::to_string(opts.threads) + ", the hardware threads)")
        ->check(CLI::Range(1, 1024));
    bool quiet = false;
    app.add_flag("--quiet", quiet, "say nothing on standard error but errors and warnings: no progress, notes "
                                   "or summary");
    // For tests: seconds before progress is shown.
    app.add_option("--progress-after", progress.after)->check(CLI::Range(0.0, 1e6))->group("");
    // For tests: observations per call of the module.
    app.add_option("--chunk-rows", opts.chunk_rows)
        ->check(CLI::Range(std::size_t{1}, std::size_t{INT_MAX}))
        ->group("");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 throws for --help and --version as well; exit() prints what is due and returns 0
        // for those. Its own codes for real errors are replaced by the runner's one usage code.
        const int status = app.exit(e);
        return status == 0 ? 0 : runner::exit_usage;
    }
    // Just the columns named on the command line are entered, an empty name included; an input
    // without an entry was not named by the user.
    for (std::size_t j = 0; j < inputs.size(); ++j)
        if (column_options[j]->count() > 0) opts.columns[inputs[j]] = given[j];
    opts.equations = equations;
    // "fev1, fvc" is the list "fev1,fvc": the spaces a list is often typed
    // with are no part of the names; an empty name is no measure.
    if (!measures.empty() || app.count("--measures") > 0) {
        // For "fev1, fvc": the comma at 4 gives fev1, at becomes 5, and the rest is trimmed to
        // fvc, where no further comma ends the loop. "fev1," leaves an empty item after the comma
        // and is refused, as is an empty --measures, which gets in here by its count.
        for (std::size_t at = 0;;) {
            const std::size_t comma = measures.find(',', at);
            const std::string m(runner::trimmed(std::string_view(measures).substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
            if (m.empty()) {
                std::fprintf(stderr, "tarvik: --measures \"%s\" holds an empty name: give the measures as a list, "
                                     "e.g. --measures fev1,fvc\n", measures.c_str());
                return runner::exit_usage;
            }
            opts.measures.push_back(m);
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
    }
    if (decimal_comma) opts.decimal_separator = runner::options::decimal::comma;
    if (decimal_point) opts.decimal_separator = runner::options::decimal::point;
    // utf-8 and utf8 match neither line and leave the initial value of opts.text_encoding.
    if (encoding == "cp1252" || encoding == "windows-1252") opts.text_encoding = runner::text_encoding::cp1252;
    if (encoding == "latin1" || encoding == "iso-8859-1") opts.text_encoding = runner::text_encoding::latin1;
    // IsMember has let through one-character strings and the word tab, so the first character is
    // the whole delimiter otherwise.
    if (!delimiter.empty()) opts.delimiter = delimiter == "tab" ? '\t' : delimiter[0];

    // A null tell silences the notes of the run; errors and warnings are printed by main() through
    // say() and still appear.
    if (quiet) opts.tell = nullptr;
    // Rows written to the terminal would be mixed with the progress line, which rewrites the same
    // screen; hence no progress there, nor where standard error is a file.
    const bool output_on_terminal = opts.output == "-" && isatty(fileno(stdout));
    if (!quiet && !output_on_terminal && isatty(fileno(stderr)))
        opts.progress = [](std::int64_t rows) { progress.update(rows); };

    opts.installed_module_folder = TARVIK_MODULE_FROM_BINDIR;
    if (one_subject && !opts.reclassify.empty()) {
        say("tarvik subject: --reclassify tabulates the rows of a file: give it with INPUT and OUTPUT, not one subject");
        return runner::exit_usage;
    }
    if (one_subject) {
        // A report for a person: percent predicted always, and the grades
        // wherever the measures asked for allow them.
        opts.percent_predicted = true;
        // A trial: plan_sets() is asked while interpret is true, and the flag stays on only if a
        // plan comes back. With measures that do not allow grades it goes back to false and the
        // page is printed without them. An --interpret given by the user skips the trial, so its
        // error is reported rather than dropped.
        if (!opts.interpret) {
            opts.interpret = true;
            opts.interpret = std::holds_alternative<std::vector<runner::set_plan>>(runner::plan_sets(opts));
        }
        // The page is the whole output of a subject: no notes and no progress around it. Errors go
        // through say() directly.
        opts.tell = nullptr;
        opts.progress = nullptr;
        const auto page = runner::run_subject(subject.csv, opts);
        if (const auto* e = std::get_if<runner::error>(&page)) {
            for (const std::string& line : runner::lines_of(*e)) say("tarvik: " + line);
            return runner::exit_code(e->code);
        }
        std::fputs(runner::text_of(std::get<runner::subject_page>(page)).c_str(), stdout);
        return 0;
    }
    const auto outcome = runner::run(opts);
    // say() clears the line too, but only when it has something to print; this covers a run that
    // ends without a message.
    progress.clear();
    if (const auto* e = std::get_if<runner::error>(&outcome)) {
        // One error may take several lines, each printed under the program's name; the exit code
        // follows from its kind.
        for (const std::string& line : runner::lines_of(*e)) say("tarvik: " + line);
        return runner::exit_code(e->code);
    }
    const auto& s = std::get<runner::summary>(outcome);
    // Warnings are printed even with --quiet, which leaves out the summary alone at this point.
    for (const std::string& w : s.warnings) say(w);
    if (!quiet)
        for (const std::string& line : runner::summary_lines(s)) say(line);
    return 0;
}
