// What one run of tarvik is asked to do: the command line's options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/encoding.h"

namespace tarvik::runner {

struct subject_page;
struct error;

struct options {
    std::string input;   // a file, or "-" for CSV on standard input
    std::string output;  // a file, or "-" for CSV on standard output
    std::string plugin;  // the module; empty for Tarvik_Stata.plugin beside the executable
    // Where an installed tarvik's module lies, from the executable's folder
    // (used when there is none beside it); empty for none.
    std::string installed_module_folder;
    // Input column names given on the command line, by the input's default
    // name ("fev1_fvc" -> "ratio"); every other input is looked for under its
    // default name. A named column must be there, while a default FEV1/FVC
    // column (and, under a set without groups, a default ethnic column) may
    // be absent.
    std::map<std::string, std::string> columns;
    std::size_t chunk_rows = 4096;  // observations per stata_call, at most
    // The budget of one chunk of CSV input in bytes: wide rows make smaller
    // chunks, so that memory does not grow with the width of the file.
    std::size_t chunk_bytes = std::size_t{4} << 20;
    // Threads that work on chunks (decoding, the module, formatting) while
    // one more reads and another writes; 1 runs everything on the calling
    // thread.
    int threads = 1;

    char delimiter = 0;                   // CSV field delimiter; 0 to detect it from the header line
    std::size_t skip_lines = 0;           // CSV lines skipped before the header
    std::size_t skip_after_header = 0;    // CSV lines skipped after the header (a row of units)
    // The text encoding of a CSV input: UTF-8 (a UTF-16 byte-order mark is
    // decoded whatever this says), Windows-1252 or ISO 8859-1.
    runner::text_encoding text_encoding = runner::text_encoding::utf8;
    bool keep_extended_missing = false;   // .dta to CSV: .a to .z written as such, not as empty cells
    bool codes = false;                   // .dta to CSV: a labelled value as its number, not its label
    bool replace = false;                 // result columns already in the input are replaced in place
    std::vector<std::string> missing;     // more cell texts read as missing in the input columns
    bool ratio_percent = false;           // the ratios (FEV1/FVC, FEV0.75/FVC) given in percent
    bool height_metres = false;           // height given in metres
    bool volume_ml = false;               // volumes in millilitres, flows in millilitres per second
    bool age_months = false;              // age given in months
    // Age from two date columns (both or neither): (test - birth) / 365.25.
    std::string birth_date, test_date;
    // How text dates are written (--date-format: dmy, mdy, ymd or excel);
    // empty for ISO 8601.
    std::string date_format;
    // The sex codes, when the column's are not 1 and 2 or the usual words
    // (both or neither): matched as numbers, as text or as a value label.
    std::string male, female;
    bool has_sex_codes() const { return !male.empty(); }
    bool ethnic_other_as_1 = false;  // ethnic codes other than 1 to 5 computed as group 1
    // Compute what the checks refuse (implausible values, unknown codes, no
    // results), each finding a warning.
    bool no_checks = false;
    int digits = 0;                       // significant digits of CSV results; 0 for the shortest exact form
    // The decimal separator of CSV results: by the output's delimiter (a
    // comma where it is not a comma), or as chosen.
    enum class decimal { by_delimiter, comma, point } decimal_separator = decimal::by_delimiter;
    std::string equations = "2012";       // the equation set, by its name
    std::vector<std::string> measures;    // the measures, in order; empty for the set's default ones
    bool percent_predicted = false;       // a percent-predicted result per measure
    bool interpret = false;               // a grade per measure and the spirometric pattern
    bool bdr = false;                     // the bronchodilator response, from post_fev1 and post_fvc
    std::string prefix;                   // before each result column's name
    // Set by set_options for one set of a run of several: after each result
    // column's name ("_2022"), and TLC's z-score as an input (its column the
    // TLC results of the same run) for the pattern of spirometry with TLC.
    std::string result_suffix;
    bool tlc_z_input = false;
    // The report (--report DIR): the folder, the rows it shows ("1-20,57",
    // empty for all), whether more than 1,000 pages are wanted, the column
    // of the subjects' ids (empty: the row numbers).
    std::string report_dir, report_rows, id_column;
    bool report_all = false;
    // Given each row's page as the rows are written, when set (the report,
    // tarvik subject); an error stops the run.
    std::function<std::optional<error>(const subject_page&)> page;
    // The column of the subject's id: each test compared with the same id's
    // previous one (by test date, else by age); empty for none.
    std::string change_id;
    // --reclassify FILE: the cross-tabulation of the interpretation under
    // the run's first spirometry set against its second; empty for none.
    std::string reclassify;

    // Told each message that is not an error as the run goes (the delimiter
    // found, a computed column, renamed variables); none when empty.
    std::function<void(const std::string&)> tell;
    // Told the number of observations done after each chunk written (from
    // the thread that writes); none when empty.
    std::function<void(std::int64_t)> progress;
};

}  // namespace tarvik::runner
