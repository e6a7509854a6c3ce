// tarvik on any number of threads: the same bytes out, the same summary and
// the same errors, for --threads 1, 2, 7 and the default. The files have
// many chunks (small --chunk-rows), so that what the chunks find is merged
// across them: bad cells and values in another unit in the first and in a
// late chunk, the tenth bad cell in a later chunk than the first, a decimal
// comma that first appears late, a broken record late, quoted fields with
// line breaks across the reader's 1 MiB blocks, and .dta in and out. Each
// through the built program and the real module.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "formats/dta/dta.h"
#include "run/host.h"
#include "run/pipeline.h"
#include "run/plugin_loader.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;
namespace runner = tarvik::runner;

// One subject's cells: id, age, sex, height, ethnic, fev1, fvc, fev1_fvc, note.
using row = std::vector<std::string>;
using edit = std::function<void(int i, row& cells)>;

// Subjects that vary from row to row, as a CSV file with the delimiter d;
// edit changes the cells of chosen rows. Each is a plausible subject: a
// child's height grows with its age, FVC with the height (about 0.95 x
// height in m cubed, less with age past 25, within +-20%), so that no
// z-score is far from the reference population.
std::string subjects(int rows, const edit& change = {}, char d = ',') {
    std::string out;
    const char* names[] = {"id", "age", "sex", "height", "ethnic", "fev1", "fvc", "fev1_fvc", "note"};
    for (std::size_t k = 0; k < std::size(names); ++k) out.append(k ? std::string(1, d) : "").append(names[k]);
    out += '\n';
    for (int i = 0; i < rows; ++i) {
        const double age = 6 + (i * 37 % 880) / 10.0;
        const double jitter = (i * 13 % 160) / 10.0 - 8;  // -8 to +8 cm
        const double height = (age < 18 ? 80 + 5.5 * age : 172) + jitter;
        const double metres = height / 100;
        const double fvc =
            std::round(0.95 * metres * metres * metres * (1 - 0.007 * std::max(0.0, age - 25)) *
                       (0.8 + (i * 7 % 400) / 1000.0) * 100) / 100;
        const double ratio = 0.7 + (i * 11 % 200) / 1000.0;
        char buf[64];
        row cells;
        cells.push_back("S" + std::to_string(i));
        std::snprintf(buf, sizeof buf, "%.1f", age);
        cells.emplace_back(buf);
        cells.push_back(std::to_string(1 + i % 2));
        std::snprintf(buf, sizeof buf, "%.1f", height);
        cells.emplace_back(buf);
        cells.push_back(std::to_string(1 + i % 5));
        std::snprintf(buf, sizeof buf, "%.3f", fvc * ratio);
        cells.emplace_back(buf);
        std::snprintf(buf, sizeof buf, "%.2f", fvc);
        cells.emplace_back(buf);
        std::snprintf(buf, sizeof buf, "%.3f", ratio);
        cells.emplace_back(buf);
        cells.push_back(i % 3 ? "seen" : "");
        if (change) change(i, cells);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            if (k) out += d;
            const std::string& c = cells[k];
            if (c.find_first_of(std::string{d, '"', '\n', '\r'}) == std::string::npos) {
                out += c;
                continue;
            }
            out += '"';
            for (const char ch : c) out.append(ch == '"' ? 2 : 1, ch);
            out += '"';
        }
        out += '\n';
    }
    return out;
}

// A .dta file's content as text, to compare outputs whatever the time
// stamp written in them.
std::string dta_text(const std::string& path) {
    const std::string bytes = read_file(path);
    auto read = runner::dta::read_buffer(bytes, path);
    if (const auto* e = std::get_if<runner::error>(&read)) return "unreadable: " + runner::message(*e);
    const runner::dataset& d = std::get<runner::dataset>(read);
    std::string text = std::to_string(d.rows) + " rows\n";
    for (const runner::column& c : d.columns) {
        text.append(c.name).append(" ").append(c.label).append(" ").append(std::to_string(static_cast<int>(c.type)));
        for (const double v : c.numbers) {
            char buf[40];
            std::snprintf(buf, sizeof buf, " %a", v);
            text += buf;
        }
        for (const std::string& v : c.strings) text.append(" [").append(v).append("]");
        text += '\n';
    }
    return text;
}

struct thread_case {
    std::string name;
    std::function<std::string()> input;  // the input CSV; none for a .dta input made from `made_from`
    std::string in, out;                 // file names
    std::vector<std::string> args;
    int status;                  // the exit status expected
    std::string said;            // a text standard error holds
    std::string made_from = "";  // for a .dta input: the CSV it is made from (by tarvik, one thread)
};

const std::vector<std::string> small_chunks = {"--chunk-rows", "64"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string note_with_lines(int i) { return "first line " + std::to_string(i) + "\nsecond, \"quoted\"\r\nthird"; }

const thread_case thread_cases[] = {
    {"chunk boundaries inside the data", [] { return subjects(3000); }, "in.csv", "out.csv", {"--chunk-rows", "7"}, 0,
     "3000 observations read"},
    {"quoted line breaks across the reader's blocks",
     [] { return subjects(16000, [](int i, row& c) { c[8] = note_with_lines(i); }); }, "in.csv", "out.csv",
     {"--chunk-rows", "333"}, 0, "16000 observations read"},
    {"bad cells in the first chunk", [] { return subjects(1000, [](int i, row& c) { if (i == 1 || i == 40) c[1] = "abc"; }); },
     "in.csv", "out.csv", small_chunks, 3, "line 3, column \"age\" (2): not a number: \"abc\""},
    {"bad cells in a late chunk",
     [] { return subjects(2000, [](int i, row& c) { if (i == 1900 || i == 1990) c[3] = "x1"; }); }, "in.csv", "out.csv",
     small_chunks, 3, "line 1902, column \"height\""},
    {"the tenth bad cell in a later chunk",
     [] { return subjects(3000, [](int i, row& c) { if (i >= 100 && i % 29 == 0) c[6] = "n.a"; }); }, "in.csv", "out.csv",
     small_chunks, 3, "stopped at the 10th cell that is not a number"},
    {"other units in the first chunk", [] { return subjects(1000, [](int i, row& c) { if (i < 3) c[3] = "1.75"; }); },
     "in.csv", "out.csv", small_chunks, 3, "3 observations below 40 (lines 2, 3, 4; the first value: 1.75)"},
    {"other units in a late chunk",
     [] { return subjects(3000, [](int i, row& c) { if (i >= 2000 && i % 100 == 7) c[5] = "2500"; }); }, "in.csv",
     "out.csv", small_chunks, 3, "10 observations above 25 (lines 2009, 2109, 2209, 2309, 2409, ...; the first value: 2500)"},
    {"other units computed with a warning",
     [] { return subjects(3000, [](int i, row& c) { if (i % 700 == 5) c[3] = "1.6"; }); }, "in.csv", "out.csv",
     with(small_chunks, {"--no-checks"}), 0, "warning: in.csv: column \"height\" (4): 5 observations below 40"},
    {"bad cells and other units together",
     [] { return subjects(3000, [](int i, row& c) { if (i == 2500) c[1] = "old"; if (i == 100) c[7] = "78"; }); },
     "in.csv", "out.csv", small_chunks, 3, "line 2502, column \"age\""},
    {"a decimal comma first in a late chunk",
     [] {
         return subjects(2000, [](int i, row& c) {
             if (i >= 1500) for (std::size_t k = 1; k < 8; ++k) std::replace(c[k].begin(), c[k].end(), '.', ',');
         }, ';');
     },
     "in.csv", "out.csv", small_chunks, 0, "fields separated by semicolons"},
    {"sex as text in several chunks",
     [] { return subjects(2000, [](int i, row& c) { if (i == 10) { c[2] = "unknown"; c[1] = ""; } if (i == 1300) c[2] = "other"; }); },
     "in.csv", "out.csv", small_chunks, 0, "sex neither male nor female: 1 observation (line 1302; the first value: \"unknown\")"},
    {"a broken record after bad cells",
     [] { return subjects(2000, [](int i, row& c) { if (i == 1700) c[4] = "five"; if (i == 1800) c.pop_back(); }); },
     "in.csv", "out.csv", small_chunks, 3, "line 1802: wrong number of fields"},
    {"a bad cell and a broken record in one chunk",
     [] { return subjects(500, [](int i, row& c) { if (i == 10) c[1] = "ten"; if (i == 20) c.pop_back(); }); }, "in.csv",
     "out.csv", small_chunks, 3,
     "in.csv: line 12, column \"age\" (2): not a number: \"ten\"\ntarvik: in.csv: line 22: wrong number of fields"},
    {"a broken record in the first chunk", [] { return subjects(500, [](int i, row& c) { if (i == 3) c.push_back("x"); }); },
     "in.csv", "out.csv", small_chunks, 3, "line 5: wrong number of fields"},
    {"standard output before a late error", [] { return subjects(2000, [](int i, row& c) { if (i == 1900) c[1] = "?"; }); },
     "in.csv", "-", small_chunks, 3, "line 1902"},
    {"standard output", [] { return subjects(2500); }, "in.csv", "-", {"--chunk-rows", "100"}, 0, "2500 observations"},
    {"the interpretation's words and counts", [] { return subjects(3000); }, "in.csv", "out.csv",
     with(small_chunks, {"--interpret"}), 0, "tarvik:   pattern: "},
    {"the interpretation's codes in .dta", [] { return subjects(3000); }, "in.csv", "out.dta",
     with(small_chunks, {"--interpret"}), 0, "tarvik:   pattern: "},
    {"CSV to .dta", [] { return subjects(3000, [](int i, row& c) { if (i % 50 == 0) c[8] = note_with_lines(i); }); },
     "in.csv", "out.dta", small_chunks, 0, "3000 observations read"},
    {"CSV to .dta with text that is not UTF-8",
     [] { return subjects(2000, [](int i, row& c) { if (i == 1500) c[8] = "caf\xe9"; }); }, "in.csv", "out.dta",
     small_chunks, 3, "line 1502, column \"note\" (9): text that is not UTF-8"},
    {".dta to .dta", {}, "in.dta", "out.dta", with(small_chunks, {"--prefix", "again_"}), 0, "2000 observations read",
     "made.csv"},
    {".dta to CSV", {}, "in.dta", "out.csv", with(small_chunks, {"--prefix", "again_"}), 0, "2000 observations read",
     "made.csv"},
    {".dta with a bad value late", {}, "in.dta", "out.csv", with(small_chunks, {"--prefix", "again_"}), 3,
     "observation 1991", "made_late_units.csv"},
    // Each chunk is worked on by itself, on any thread, so a failure found
    // in a later chunk may be found first: the run's error is still the
    // earlier chunk's. The stand-in module fails in a call over age 77.5.
    {"a bad cell before the module fails",
     [] { return subjects(2000, [](int i, row& c) { if (i == 100) c[3] = "tall"; if (i == 1500) c[1] = "77.5"; }); },
     "in.csv", "out.csv", with(small_chunks, {"--plugin", TARVIK_FAKE_FAILS_AT_AGE}), 3,
     "in.csv: line 102, column \"height\" (4): not a number: \"tall\"\n"},
    {"the module fails before a bad cell",
     [] { return subjects(2000, [](int i, row& c) { if (i == 100) c[1] = "77.5"; if (i == 1500) c[3] = "tall"; }); },
     "in.csv", "out.csv", with(small_chunks, {"--plugin", TARVIK_FAKE_FAILS_AT_AGE}), 4,
     "stata_call returned status 459\n"},
    {"the module fails before a broken record",
     [] { return subjects(2000, [](int i, row& c) { if (i == 100) c[1] = "77.5"; if (i == 1500) c.pop_back(); }); },
     "in.csv", "out.csv", with(small_chunks, {"--plugin", TARVIK_FAKE_FAILS_AT_AGE}), 4,
     "stata_call returned status 459\n"},
    {"a broken record before the module fails",
     [] { return subjects(2000, [](int i, row& c) { if (i == 100) c.pop_back(); if (i == 1500) c[1] = "77.5"; }); },
     "in.csv", "-", with(small_chunks, {"--plugin", TARVIK_FAKE_FAILS_AT_AGE}), 3, "line 102: wrong number of fields"},
};

class Threads : public ::testing::TestWithParam<thread_case> {};

TEST_P(Threads, EveryThreadCountGivesTheSameOutcome) {
    const thread_case& c = GetParam();
    if (c.in.find(".dta") != std::string::npos || c.out.find(".dta") != std::string::npos)
        if (!runner::dta::available()) GTEST_SKIP() << "no .dta support";
    scratch s;
    if (c.input) {
        write_file(s.file(c.in), c.input());
    } else {
        const std::string csv = c.made_from == "made.csv"
                                    ? subjects(2000)
                                    : subjects(2000, [](int i, row& r) { if (i == 1990) r[3] = "1.7"; });
        write_file(s.file("made.csv"), csv);
        const tool_result made = run_tarvik(s, {"made.csv", c.in, "--threads", "1", "--quiet", "--no-unit-check"});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    const bool to_stdout = c.out == "-";
    const auto output_of = [&](const tool_result& r) {
        if (to_stdout) return r.out;
        if (!fs::exists(s.file(c.out))) return std::string("(no file)");
        return c.out.find(".dta") != std::string::npos ? dta_text(s.file(c.out).string()) : read_file(s.file(c.out));
    };

    std::vector<std::string> args = {c.in, c.out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tool_result one = run_tarvik(s, with(args, {"--threads", "1"}));
    EXPECT_EQ(one.status, c.status) << one.err;
    EXPECT_NE(one.err.find(c.said), std::string::npos) << one.err;
    const std::string want = output_of(one);
    const auto files = s.listing();
    if (c.status != 0 && !to_stdout) {
        EXPECT_EQ(want, "(no file)");
    }
    if (c.status == 0 && c.out.find(".csv") != std::string::npos && want.rfind("id,age", 0) == 0 &&
        one.err.find("sex neither") == std::string::npos) {
        check_csv_results(parse_csv(want, true));
    }
    if (!to_stdout) fs::remove(s.file(c.out));

    for (const std::vector<std::string>& threads :
         std::vector<std::vector<std::string>>{{"--threads", "2"}, {"--threads", "7"}, {}}) {
        const std::string shown = threads.empty() ? "default" : threads[1];
        const tool_result r = run_tarvik(s, with(args, threads));
        EXPECT_EQ(r.status, one.status) << "threads " << shown;
        EXPECT_EQ(r.err, one.err) << "threads " << shown;
        EXPECT_TRUE(output_of(r) == want) << "threads " << shown << ": the output differs";
        EXPECT_EQ(s.listing(), files) << "threads " << shown;
        if (!to_stdout) fs::remove(s.file(c.out));
    }
}

INSTANTIATE_TEST_SUITE_P(Runner, Threads, ::testing::ValuesIn(thread_cases), case_name());

// --threads takes a count of at least one.
TEST(ThreadsOption, ZeroOrNegativeIsAUsageError) {
    scratch s;
    write_file(s.file("in.csv"), subjects(10));
    for (const char* n : {"0", "-3", "many"}) {
        const tool_result r = run_tarvik(s, {"in.csv", "out.csv", "--threads", n});
        EXPECT_EQ(r.status, runner::exit_usage) << n;
        EXPECT_NE(r.err.find("--threads"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(s.file("out.csv")));
    }
}

// Progress on standard error: shown (here from the start, --progress-after 0)
// only when standard error is a terminal, a pseudo-terminal made by
// script(1), and cleared before the summary; never with --quiet, when
// standard error is a file, or when the CSV goes to standard output on the
// terminal.
struct progress_case {
    std::string name;
    bool terminal;
    std::vector<std::string> args;
    bool shown;
    bool summary;
};

const progress_case progress_cases[] = {
    {"on a terminal", true, {"in.csv", "out.csv"}, true, true},
    {"on a terminal with --quiet", true, {"in.csv", "out.csv", "--quiet"}, false, false},
    {"on a terminal with the output there too", true, {"in.csv", "-"}, false, true},
    {"to a file", false, {"in.csv", "out.csv"}, false, true},
    {"to a file with --quiet", false, {"in.csv", "out.csv", "--quiet"}, false, false},
};

class Progress : public ::testing::TestWithParam<progress_case> {};

TEST_P(Progress, OnlyOnATerminalAndClearedBeforeTheSummary) {
    const progress_case& c = GetParam();
    const std::string script = "/usr/bin/script";
    if (c.terminal && !fs::exists(script)) GTEST_SKIP() << "no script(1) for a pseudo-terminal";
    scratch s;
    write_file(s.file("in.csv"), subjects(3000));
    std::vector<std::string> args = with(c.args, {"--progress-after", "0", "--chunk-rows", "64"});
    std::string err;
    if (c.terminal) {
        std::string command = shell_quote(TARVIK_EXE);
        for (const std::string& a : args) command.append(" ").append(shell_quote(a));
        // script copies everything the terminal shows to its standard output.
        const tool_result r = s.run(script, {"-qec", command, "/dev/null"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        err = r.out;
    } else {
        const tool_result r = run_tarvik(s, args);
        ASSERT_EQ(r.status, 0) << r.err;
        err = r.err;
    }
    const std::size_t progress = err.find("\rtarvik: 64 observations done, ");
    const std::size_t cleared = err.find("\r\033[K");
    const std::size_t summary = err.find("tarvik: 3000 observations read");
    EXPECT_EQ(progress != std::string::npos, c.shown) << err;
    EXPECT_EQ(summary != std::string::npos, c.summary) << err;
    if (c.shown) {
        EXPECT_LT(progress, cleared) << err;
        EXPECT_LT(cleared, summary) << err;
    } else {
        EXPECT_EQ(err.find('\r' + std::string("tarvik")), std::string::npos) << err;
    }
    if (!c.summary) {
        EXPECT_EQ(err.find("fields separated"), std::string::npos) << err;
        EXPECT_EQ(err.find("tarvik: "), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Runner, Progress, ::testing::ValuesIn(progress_cases), case_name());

// The input one line per read, failing with an exception (as an allocation
// failure would) at the line `failing_line`.
class line_by_line final : public runner::byte_source {
public:
    line_by_line(std::string text, int failing_line) : text_(std::move(text)), failing_line_(failing_line) {}
    std::ptrdiff_t read(char* buf, std::size_t n) override {
        if (++line_ == failing_line_) throw std::runtime_error("read past the stop");
        const std::size_t end = std::min(text_.find('\n', pos_) + 1, text_.size());
        const std::size_t count = std::min(n, end - pos_);
        text_.copy(buf, count, pos_);
        pos_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }

private:
    std::string text_;
    std::size_t pos_ = 0;
    int failing_line_, line_ = 0;
};

// A failure in a chunk that one thread never reaches, because an earlier
// chunk stopped the run (here its tenth bad cell), is no part of the outcome
// on more threads either, though they read ahead to it.
TEST(Threads, AFailureAfterTheStopIsNotTheRunsError) {
    auto loaded = runner::load_plugin(TARVIK_PLUGIN_FILE, TARVIK_PLUGIN_FILE);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<runner::plugin>>(loaded));
    runner::host h(*std::get<std::unique_ptr<runner::plugin>>(loaded), TARVIK_PLUGIN_FILE);
    ASSERT_FALSE(h.start());
    const std::string text = subjects(40, [](int i, row& cells) {
        if (i < 10) cells[1] = "x";
    });
    std::string first;
    for (const int threads : {1, 2, 7}) {
        SCOPED_TRACE(threads);
        runner::options opts;
        opts.chunk_rows = 1;
        opts.threads = threads;
        line_by_line in(text, 12);
        runner::output_buffer out;
        std::variant<runner::summary, runner::error> done;
        ASSERT_NO_THROW(done = runner::run_csv(in, "in.csv", out, "out.csv", h, opts));
        ASSERT_TRUE(std::holds_alternative<runner::error>(done));
        const std::string said = runner::message(std::get<runner::error>(done));
        if (threads == 1) first = said;
        EXPECT_EQ(said, first);
        EXPECT_NE(said.find("line 2, column \"age\""), std::string::npos) << said;
    }
}

// ---- the results' decimal separator ------------------------------------------

// Decided once, before the first row: a decimal comma where the output's
// delimiter is not a comma, a point otherwise, or as --decimal-comma or
// --decimal-point say; the input's cells are copied as they are, whatever
// separator they use (here points early in the file and commas late).
struct decimal_case {
    std::string name;
    char delimiter;
    std::vector<std::string> args;
    char separator;  // in every result; 0: the run is refused (usage)
};

const decimal_case decimal_cases[] = {
    {"semicolons write decimal commas", ';', {}, ','},
    {"semicolons with --decimal-point", ';', {"--decimal-point"}, '.'},
    {"tabs write decimal commas", '\t', {}, ','},
    {"commas write points", ',', {}, '.'},
    {"commas with --decimal-point", ',', {"--decimal-point"}, '.'},
    {"commas with --decimal-comma are refused", ',', {"--decimal-comma"}, 0},
    {"a .dta output with --decimal-comma is refused", ';', {"--decimal-comma", "OUT.dta"}, 0},
};

class DecimalSeparator : public ::testing::TestWithParam<decimal_case> {};

TEST_P(DecimalSeparator, ChosenBeforeTheFirstRowAndInputCellsKept) {
    const decimal_case& c = GetParam();
    scratch s;
    const bool comma_numbers = c.delimiter != ',';
    const std::string input = subjects(300, [&](int i, row& cells) {
        if (i >= 200 && comma_numbers)
            for (std::size_t k = 1; k < 8; ++k) std::replace(cells[k].begin(), cells[k].end(), '.', ',');
    }, c.delimiter);
    write_file(s.file("in.csv"), input);
    std::vector<std::string> args = {"in.csv", "out.csv", "--chunk-rows", "64"};
    for (const std::string& a : c.args) {
        if (a == "OUT.dta")
            args[1] = "out.dta";
        else
            args.push_back(a);
    }
    if (args[1] == "out.dta" && !runner::dta::available()) GTEST_SKIP() << "no .dta support";
    const tool_result r = run_tarvik(s, args);
    if (c.separator == 0) {
        EXPECT_EQ(r.status, runner::exit_usage) << r.err;
        EXPECT_NE(r.err.find("--decimal-"), std::string::npos) << r.err;
        EXPECT_EQ(s.listing(), (std::set<std::string>{"in.csv"}));
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = read_file(s.file("out.csv"));
    const char other = c.separator == ',' ? '.' : ',';
    std::size_t in_at = input.find('\n') + 1, out_at = out.find('\n') + 1;
    int results = 0;
    for (int line = 2; in_at < input.size(); ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        const std::size_t in_end = input.find('\n', in_at), out_end = out.find('\n', out_at);
        ASSERT_NE(out_end, std::string::npos);
        const std::string record = input.substr(in_at, in_end - in_at);
        const std::string written = out.substr(out_at, out_end - out_at);
        ASSERT_EQ(written.substr(0, record.size()), record);  // the input's cells as they were
        std::string rest = written.substr(record.size());
        ASSERT_EQ(std::count(rest.begin(), rest.end(), c.delimiter), 12) << rest;
        if (other != c.delimiter) {
            EXPECT_EQ(rest.find(other), std::string::npos) << rest;
        }
        results += static_cast<int>(std::count(rest.begin(), rest.end(), c.separator));
        in_at = in_end + 1;
        out_at = out_end + 1;
    }
    EXPECT_GT(results, 300 * 10) << "most results have a fraction";
}

INSTANTIATE_TEST_SUITE_P(Runner, DecimalSeparator, ::testing::ValuesIn(decimal_cases), case_name());

// ---- the module on several threads at once ---------------------------------

// The module built with the runner, called on eight threads at once, each
// over a frame of its own with other subjects: each call sees its own frame
// only (the host's current frame is the calling thread's), and every result
// is what the reference computation gives for that subject, computed here
// on one thread. Under ThreadSanitizer (tests/tsan/run.sh) this is also the
// check that nothing is shared unguarded between the calls.
TEST(ModuleOnThreads, EachCallSeesOnlyItsOwnFrame) {
    auto loaded = runner::load_plugin(TARVIK_PLUGIN_FILE, TARVIK_PLUGIN_FILE);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<runner::plugin>>(loaded));
    runner::host h(*std::get<std::unique_ptr<runner::plugin>>(loaded), TARVIK_PLUGIN_FILE, true);
    ASSERT_FALSE(h.start());
    constexpr int threads = 8, rows = 300, calls = 20;
    // The call without arguments: the default layout, seven inputs and twelve
    // results.
    static constexpr tarvik::layout::call_layout l = tarvik::layout::default_layout();
    struct own_frame {
        std::array<std::vector<double>, l.input_count()> inputs;
        std::array<std::vector<double>, l.output_count()> results;
        std::vector<std::uint8_t> stored;
        std::vector<std::optional<std::array<double, 12>>> expected;
        int wrong = 0, failed = 0;
    };
    std::vector<own_frame> frames(threads);
    for (int t = 0; t < threads; ++t) {
        own_frame& f = frames[static_cast<std::size_t>(t)];
        for (auto& v : f.inputs) v.resize(rows);
        for (auto& v : f.results) v.resize(rows);
        f.stored.resize(rows);
        for (int i = 0; i < rows; ++i) {
            const auto r = static_cast<std::size_t>(i);
            // Subjects differ from thread to thread (age, height, sex).
            const std::array<double, 7> in = {4 + (t * 11 + i * 7) % 90 + 0.3, static_cast<double>(1 + (t + i) % 2),
                                               100.0 + (t * 13 + i * 3) % 95, static_cast<double>(1 + i % 5),
                                               1.5 + (i % 20) / 10.0, 2 + (t % 4) / 2.0 + (i % 10) / 10.0, 0.8};
            for (std::size_t j = 0; j < in.size(); ++j) f.inputs[j][r] = in[j];
            f.expected.push_back(expected_results(in));
        }
    }
    std::atomic<int> ready{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            own_frame& f = frames[static_cast<std::size_t>(t)];
            runner::host_frame hf;
            for (std::size_t j = 0; j < f.inputs.size(); ++j) hf.inputs[j] = f.inputs[j].data();
            for (std::size_t k = 0; k < f.results.size(); ++k) hf.outputs[k] = f.results[k].data();
            hf.input_count = l.input_count();
            hf.output_count = l.output_count();
            hf.stored = f.stored.data();
            hf.nobs = rows;
            ++ready;
            while (ready < threads) std::this_thread::yield();  // all calls at once
            for (int c = 0; c < calls; ++c) {
                for (auto& v : f.results) std::fill(v.begin(), v.end(), runner::system_missing);
                std::fill(f.stored.begin(), f.stored.end(), std::uint8_t{0});
                if (h.call(hf)) ++f.failed;
                for (std::size_t r = 0; r < rows; ++r) {
                    const auto& want = f.expected[r];
                    bool same = (f.stored[r] != 0) == want.has_value();
                    for (std::size_t k = 0; same && want && k < want->size(); ++k)
                        same = f.results[k][r] == (*want)[k];
                    if (!same) ++f.wrong;
                }
            }
        });
    for (std::thread& t : running) t.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(frames[static_cast<std::size_t>(t)].failed, 0) << "thread " << t;
        EXPECT_EQ(frames[static_cast<std::size_t>(t)].wrong, 0) << "thread " << t;
    }
}

// ---- a pipe as the input ---------------------------------------------------

// tarvik reading CSV from a pipe that stays open, writing CSV to another.
class piped_run {
public:
    explicit piped_run(const std::vector<std::string>& extra) {
        int in[2], out[2], err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
            std::vector<std::string> args = {TARVIK_EXE, "-", "-", "--quiet"};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(TARVIK_EXE, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        to_ = in[1];
        from_ = out[0];
        errors_ = err[0];
    }
    ~piped_run() {
        close_input();
        for (const int fd : {from_, errors_})
            if (fd >= 0) ::close(fd);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }
    void send(const std::string& text) const {
        ASSERT_EQ(::write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void close_input() {
        if (to_ >= 0) ::close(to_);
        to_ = -1;
    }
    // Reads from fd until `lines` line ends have come or it ends; gives up
    // (the test then fails, instead of hanging) after a wait far longer
    // than the run needs.
    static std::string read_lines(int fd, int lines) {
        std::string got;
        while (std::count(got.begin(), got.end(), '\n') < lines) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) break;
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    std::string output_lines(int lines) const { return read_lines(from_, lines); }
    std::string error_lines(int lines) const { return read_lines(errors_, lines); }
    // The exit status, once the program has ended by itself.
    int status() {
        int st = 0;
        const pid_t pid = pid_;
        pid_ = -1;
        if (::waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
        return WEXITSTATUS(st);
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1, errors_ = -1;
};

// Rows that come through a pipe are computed and written as they come, not
// when a chunk's worth has arrived; an error in a record is said as soon as
// the record is read, while the input is still open. On one thread and on
// several.
TEST(Pipe, ResultsAndErrorsAsTheRowsArrive) {
    const std::string rows = subjects(3);
    const std::size_t second = rows.find('\n', rows.find('\n') + 1) + 1;
    for (const std::vector<std::string>& threads : std::vector<std::vector<std::string>>{{"--threads", "1"}, {}}) {
        SCOPED_TRACE(threads.empty() ? "default threads" : "one thread");
        piped_run run(threads);
        ASSERT_TRUE(run.started());
        run.send(rows.substr(0, second));  // the header and one row
        const std::string first = run.output_lines(2);
        ASSERT_EQ(std::count(first.begin(), first.end(), '\n'), 2) << first;
        EXPECT_EQ(first.substr(0, first.find('\n') + 1).rfind("id,age,sex,height", 0), 0u) << first;
        EXPECT_NE(first.find("\nS0,"), std::string::npos) << first;
        run.send(rows.substr(second));  // two more rows
        const std::string more = run.output_lines(2);
        EXPECT_EQ(more.rfind("S1,", 0), 0u) << more;
        EXPECT_NE(more.find("\nS2,"), std::string::npos) << more;
        run.send("S3,40,1\n");  // a record with three fields of nine
        const std::string said = run.error_lines(1);
        EXPECT_NE(said.find("standard input: line 5: wrong number of fields"), std::string::npos) << said;
        EXPECT_EQ(run.status(), 3);
    }
}

}  // namespace

namespace {

// Whether the calls may run on several threads at once is the module's to
// say, in its answer to the version request: this project's module says so;
// a module that does not (the stand-in) is called one chunk at a time.
TEST(ModuleOnThreads, OnlyAModuleThatSaysSoIsCalledOnSeveralThreadsAtOnce) {
    for (const auto& [file, says] : {std::pair{TARVIK_PLUGIN_FILE, true}, {TARVIK_FAKE_ECHO_ARGUMENTS, false}}) {
        auto loaded = runner::load_plugin(file, file);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<runner::plugin>>(loaded)) << file;
        runner::host h(*std::get<std::unique_ptr<runner::plugin>>(loaded), file, true);
        ASSERT_FALSE(h.start()) << file;
        EXPECT_EQ(h.concurrent(), says) << file;
    }
}

}  // namespace

namespace {

// ---- the services' contract ------------------------------------------------

// A module of the test's own, in process: it answers the version request,
// and in a call probes the services with the indices given below.
tarvik_host_services* probed = nullptr;
struct probe {
    int var, obs;
    bool store;  // vstore (of 100 + var) rather than vdata
    int status;  // what the service answers
    double value;  // what vdata reads (NaN: nothing read)
};
std::vector<probe> probes;

ST_retcode probe_init(tarvik_host_services* services) {
    probed = services;
    return TARVIK_PLUGIN_INTERFACE_VERSION;
}

ST_retcode probe_call(int argc, char** argv) {
    if (argc == 1 && std::string(argv[0]) == "version") {
        char name[] = "_tarvik_version", text[] = TARVIK_VERSION;
        return probed->macro_save(name, text);
    }
    for (probe& p : probes) {
        double v = std::nan("");
        p.status = p.store ? probed->vstore(p.var, p.obs, 100.0 + p.var) : probed->vdata(p.var, p.obs, &v);
        p.value = v;
    }
    return 0;
}

// The services serve variables 1 to inputs + outputs of observations 1 to
// nobs, and nothing else: an index outside (0, negative, one past, the
// ends of the int range) answers the host's range status and reads or
// writes nothing; the inputs are read-only. A store sets the row's flag.
// Outside a call the services see no observations. Expected values: the
// frame below, by hand.
TEST(HostServices, ServeTheFrameOfTheCallAndNothingElse) {
    runner::plugin module(dlopen(nullptr, RTLD_NOW), probe_init, probe_call);
    runner::host h(module, "probe");
    ASSERT_FALSE(h.start());
    // Two inputs and three results of two observations: input j of row r is
    // 10 j + r, result k of row r is -(10 k + r) (j, k, r from 1).
    std::vector<double> in1 = {11, 12}, in2 = {21, 22};
    std::vector<double> out1 = {-11, -12}, out2 = {-21, -22}, out3 = {-31, -32};
    std::vector<std::uint8_t> stored = {0, 0};
    runner::host_frame f;
    f.inputs[0] = in1.data();
    f.inputs[1] = in2.data();
    f.outputs[0] = out1.data();
    f.outputs[1] = out2.data();
    f.outputs[2] = out3.data();
    f.input_count = 2;
    f.output_count = 3;
    f.stored = stored.data();
    f.nobs = 2;
    const double none = std::nan("");
    const int bad = runner::host_range_status;
    const std::vector<probe> cases = {
        // reads: every variable of both rows, then the indices outside
        {1, 1, false, 0, 11}, {2, 2, false, 0, 22}, {3, 1, false, 0, -11}, {5, 2, false, 0, -32},
        {0, 1, false, bad, none}, {6, 1, false, bad, none}, {-1, 1, false, bad, none},
        {INT_MIN, 1, false, bad, none}, {INT_MAX, 1, false, bad, none},
        {1, 0, false, bad, none}, {1, 3, false, bad, none}, {1, -1, false, bad, none},
        {1, INT_MIN, false, bad, none}, {1, INT_MAX, false, bad, none},
        // stores: a result of row 2 only, then the inputs and the indices outside
        {4, 2, true, 0, none}, {1, 1, true, bad, none}, {2, 1, true, bad, none}, {0, 1, true, bad, none},
        {6, 1, true, bad, none}, {INT_MIN, 1, true, bad, none}, {INT_MAX, 1, true, bad, none},
        {3, 0, true, bad, none}, {3, 3, true, bad, none}, {3, INT_MIN, true, bad, none},
    };
    probes = cases;
    ASSERT_FALSE(h.call(f));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("var " + std::to_string(cases[i].var) + ", obs " + std::to_string(cases[i].obs) +
                     (cases[i].store ? ", store" : ", read"));
        EXPECT_EQ(probes[i].status, cases[i].status);
        if (std::isnan(cases[i].value)) {
            EXPECT_TRUE(std::isnan(probes[i].value));
        } else {
            EXPECT_EQ(probes[i].value, cases[i].value);
        }
    }
    // Only the one store in range was made.
    EXPECT_EQ(in1, (std::vector<double>{11, 12}));
    EXPECT_EQ(in2, (std::vector<double>{21, 22}));
    EXPECT_EQ(out1, (std::vector<double>{-11, -12}));
    EXPECT_EQ(out2, (std::vector<double>{-21, 104}));
    EXPECT_EQ(out3, (std::vector<double>{-31, -32}));
    EXPECT_EQ(stored, (std::vector<std::uint8_t>{0, 1}));
    // After the call: nothing to read or write.
    double v = 7;
    EXPECT_EQ(probed->nobs(), 0);
    EXPECT_EQ(probed->vdata(1, 1, &v), bad);
    EXPECT_EQ(probed->vstore(3, 1, 1.0), bad);
    EXPECT_EQ(probed->ifobs(1), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(out1, (std::vector<double>{-11, -12}));
}

}  // namespace
