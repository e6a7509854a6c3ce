/*
 * Compares each test of a subject with that subject's previous one, which takes two passes because
 * the previous test may stand anywhere in the input. In the first pass the collector hands every
 * chunk to table::add, which keeps per row the id, time, age, sex and z-scores, and FEV1 where a
 * set needs it. table::finish then sorts the tests by id and time, links each to its predecessor
 * and counts the outcomes. Only after that can fill compute the change columns for a frame's rows
 * and summary_lines word the counts. All per-row vectors share one index, the row's place in the
 * input.
 */
#include "run/change.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "report/checks.h"
#include "formats/csv/csv_writer.h"
#include "detail/change.h"
#include "common/numbers.h"
#include "run/sink.h"
#include "report/summary.h"
#include "tarvik_reference.h"

namespace tarvik::runner::change {
namespace {

namespace formulas = tarvik::change;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Missing values, tagged ones included, become one plain NaN, so the stored columns have a single
// form of unknown.
double nan_if_missing(double v) { return is_missing(v) ? nan : v; }

// "age at the previous test 18 or more": why a score is missing, as the
// summary says it.
const char* reason_words(formulas::ccs_reason r) {
    // There is no default case, which lets a compiler point out an enumerator without words; the
    // empty string below is for a value outside the list.
    switch (r) {
        case formulas::ccs_reason::given: return "given";
        case formulas::ccs_reason::age_missing: return "no age at the previous test";
        case formulas::ccs_reason::age_below: return "age at the previous test below 6";
        case formulas::ccs_reason::age_above: return "age at the previous test 18 or more";
        case formulas::ccs_reason::interval_missing: return "no interval";
        case formulas::ccs_reason::interval_below: return "interval below 0.25 years";
        case formulas::ccs_reason::interval_above: return "interval above 5 years";
        case formulas::ccs_reason::correlation_at_1: return "correlation r not below 1";
        case formulas::ccs_reason::z_missing: return "a FEV1 z-score missing (this test's or the previous)";
    }
    return "";
}

// The sink of the first pass: each chunk's tests into the table; nothing is
// written.
class collector final : public sink {
public:
    // Both arguments are kept by reference, so the slot and the plan must outlive the collector.
    // The table itself stays in the slot after the collector is gone, ready for the later use of
    // its results.
    collector(std::optional<table>& slot, const std::vector<set_plan>& plan) : t_(slot), plan_(plan) {}
    std::optional<error> begin(source&, const binding& b, std::vector<std::string>&) override {
        // The table can only be made here, once the binding is known; emplace also discards a
        // table left in the slot.
        t_.emplace(b, plan_);
        return std::nullopt;
    }
    bool reads_every_cell(const source&) const override { return false; }
    std::optional<error> write(const source& src, const chunk& c, const frame& f, output_buffer&) override {
        return t_->add(src, c, f);
    }
    std::optional<error> finish(const source& src) override { return t_->finish(src); }

private:
    std::optional<table>& t_;
    const std::vector<set_plan>& plan_;
};

}  // namespace

// Every row is counted but only the first intake::listed_rows positions are kept. They are the
// earliest in the input only if the caller adds rows in input order, as finish does.
void table::counted::add(std::int64_t at) {
    ++count;
    if (first.size() < static_cast<std::size_t>(intake::listed_rows)) first.push_back(at);
}

// The other members read part.layout and not p, which has been moved from by then. ccs_missing
// gets one counter for each reason, so a reason's value can index it directly.
table::set_of_run::set_of_run(set_part p)
    : part(std::move(p)), plan(intake::plan_of(part.layout)), measures(part.layout.measure_count()),
      fev1(part.layout.position_of("fev1")), per_measure(static_cast<std::size_t>(part.layout.results_per_measure())),
      ccs_missing(formulas::ccs_reason_count) {}

// Gives each set a stretch of its own in a test's z-scores. With sets of 3 and 4 measures, first_z
// is 0 and 3 and z_per_test_ ends at 7.
table::table(const binding& b, const std::vector<set_plan>& plan)
    : dates_(b.dates()), id_column_(b.id_column), columns_(b.extra.size()) {
    for (set_part& p : run_parts(plan)) {
        sets_.emplace_back(std::move(p));
        set_of_run& s = sets_.back();
        s.first_z = z_per_test_;
        z_per_test_ += static_cast<std::size_t>(s.measures);
        // An index is kept and not a pointer, since sets_ may move its elements as it grows.
        if (s.part.adult) adult_ = static_cast<int>(sets_.size() - 1);
    }
}

// Appends one entry per row to each per-row vector, so chunks must arrive in input order: fill
// later finds a row by its position in the whole run.
std::optional<error> table::add(const source& src, const chunk& c, const frame& f) {
    // The source's way of naming rows and the id column's name are noted here because
    // summary_lines is given no source.
    by_line_ = src.by_line();
    if (id_name_.empty()) id_name_ = src.names()[id_column_];
    // Row indexes are stored in 32 bits and none is the mark for no row, so the number of tests
    // has to stay below it. The check comes before anything is appended.
    if (subject_.size() + f.rows >= none)
        return file_error(errc::too_many_rows, src.file(),
                          "--change compares at most " + grouped(none - 1) + " tests in one run");
    std::string scratch;
    const bool comma = src.delimiter() != ',';
    std::array<double, intake::max_inputs> raw{}, served{};
    // The subject's inputs as the first set serves them (every set reads
    // the same columns); FEV1 in litres as the set with FEV1Q serves it.
    const auto serve = [&](const set_of_run& s, std::size_t r) {
        for (int j = 0; j < s.plan.inputs; ++j)
            raw[static_cast<std::size_t>(j)] = f.inputs[s.part.first_input + static_cast<std::size_t>(j)][r];
        intake::serve(s.plan, raw.data(), served.data());
    };
    const std::size_t z0 = z_.size();
    // One block for all rows, z_per_test_ values each. With 7 per test, row 5 begins at 35, and
    // the second measure of a set whose first_z is 3 is at 39.
    z_.resize(z0 + f.rows * z_per_test_);
    for (std::size_t r = 0; r < f.rows; ++r) {
        // The id: text as it is (but the spaces around it), a .dta number
        // as its shortest form; empty or missing is none.
        const cell v = c.at(r, id_column_, scratch);
        std::uint32_t subject = none;
        if (v.is_text) {
            const std::string_view text = trimmed(v.text);
            double x = 0;
            // The size is read before the insertion, so new ids are numbered 0, 1, 2 in order of
            // first appearance, and a known id returns the number it has. An empty or missing cell
            // leaves the row at none.
            if (!text.empty() && parse_cell(text, x, comma) != cell_kind::missing)
                subject = ids_.try_emplace(std::string(text), static_cast<std::uint32_t>(ids_.size())).first->second;
        } else if (!is_missing(v.number) && std::isfinite(v.number)) {
            subject = ids_.try_emplace(shown_number(v.number), static_cast<std::uint32_t>(ids_.size())).first->second;
        }
        // Age and sex must be taken from served before the adult set is served below, which
        // overwrites the same buffer.
        serve(sets_.front(), r);
        const double age = nan_if_missing(served[intake::age_in]);
        const auto sex = tarvik::decode_sex(served[intake::sex_in]);
        subject_.push_back(subject);
        age_.push_back(age);
        // Without test dates the age itself is the time that orders the tests.
        time_.push_back(dates_ ? nan_if_missing(f.test_days[r]) : age);
        // 0 stands for an unknown sex, 1 for male and 2 for female; results_of turns 0 back into
        // NaN.
        sex_.push_back(!sex ? 0 : *sex == tarvik::sex::male ? 1 : 2);
        // fev1_litres_ is filled only when some set is an adult one and is empty otherwise, so it
        // may be read only for such a set.
        if (adult_ >= 0) {
            const set_of_run& a = sets_[static_cast<std::size_t>(adult_)];
            serve(a, r);
            fev1_litres_.push_back(nan_if_missing(served[static_cast<std::size_t>(intake::measured_input(a.fev1))]));
        }
        double* z = z_.data() + z0 + r * z_per_test_;
        for (const set_of_run& s : sets_)
            for (int i = 0; i < s.measures; ++i) {
                // The z-score is the second result of each measure, hence the 1 added to the
                // measure's first column.
                const double value = f.results[s.part.first_result + static_cast<std::size_t>(i) * s.per_measure + 1][r];
                z[s.first_z + static_cast<std::size_t>(i)] = std::isfinite(value) && !is_missing(value) ? value : nan;
            }
        where_.push_back(c.where(r));
    }
    return std::nullopt;
}

// Needs all chunks added. Afterwards previous_ holds, for each row, the index of the same id's
// test just before it in time, or none. Tests at equal times stop the run with an error, before
// anything is counted.
std::optional<error> table::finish(const source& src) {
    const std::size_t n = subject_.size();
    previous_.assign(n, none);
    {
        std::vector<std::uint32_t> order;
        for (std::size_t r = 0; r < n; ++r)
            if (subject_[r] != none && formulas::known(time_[r])) order.push_back(static_cast<std::uint32_t>(r));
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (subject_[a] != subject_[b]) return subject_[a] < subject_[b];
            if (time_[a] != time_[b]) return time_[a] < time_[b];
            // The row index settles ties, so equal tests come in input order whatever the sort
            // does.
            return a < b;
        });
        // Two tests of one id at one time: which came first cannot be
        // told, so neither can be compared. Every such id is refused, the
        // first ten (by their first appearance) named with their rows.
        std::vector<error> same;
        std::size_t same_ids = 0;
        for (std::size_t k = 1; k < order.size(); ++k) {
            const std::uint32_t a = order[k - 1], b = order[k];
            if (subject_[a] != subject_[b]) continue;
            if (time_[a] != time_[b]) {
                // Neighbours in the sorted order with the same id and different times are
                // consecutive tests, whatever their distance in the input.
                previous_[b] = a;
                continue;
            }
            // Finds the end of the run of equal times that starts at k - 1. For one id with times
            // 1, 2, 2, 3, the tie is met at k = 2 and end becomes 3, so end - k + 1 gives 2 tests.
            std::size_t end = k + 1;
            while (end < order.size() && subject_[order[end]] == subject_[b] && time_[order[end]] == time_[b]) ++end;
            ++same_ids;
            if (same.size() < 10) {
                std::string id;
                // The map leads from text to number, so finding the text takes a full scan. It
                // happens only for the ids that are named, at most ten.
                for (const auto& [text, index] : ids_)
                    if (index == subject_[a]) id = text;
                std::vector<std::int64_t> rows;
                for (std::size_t i = k - 1; i < end; ++i) rows.push_back(where_[order[i]]);
                std::sort(rows.begin(), rows.end());
                std::string when;
                if (dates_) {
                    output_buffer day;
                    csv::put_number(day, time_[a], {}, csv::number_form::date);
                    when = "test date " + std::string(day.contents());
                } else {
                    when = "age " + shown_number(time_[a]);
                }
                error e = file_error(errc::implausible_units, src.file());
                e.detail = "column \"" + id_name_ + "\": id " + quoted_value(id) + " has " +
                           std::to_string(end - k + 1) + " tests at the same time, " + when + " (" +
                           positions(rows, static_cast<std::int64_t>(rows.size()), by_line_) +
                           "): the tests of one id are ordered by time; correct the " +
                           (dates_ ? "test dates" : "ages") + ", or give tests of different subjects their own ids";
                same.push_back(std::move(e));
            }
            // With the loop's own increment the next pair is the last tied test and the one after
            // it, so a tie of several tests is reported once.
            k = end - 1;
        }
        if (!same.empty()) {
            if (same_ids > same.size())
                same.push_back(file_error(errc::implausible_units, src.file(),
                                          std::to_string(same_ids - same.size()) + " more ids with tests at the same time"));
            error first = std::move(same.front());
            // One error is returned and carries the others in more, so the user sees all the named
            // ids at once.
            first.more.assign(std::make_move_iterator(same.begin() + 1), std::make_move_iterator(same.end()));
            return first;
        }
    }
    // The counts, in input order so that the rows named are the first.
    for (std::size_t r = 0; r < n; ++r) {
        // Each row ends in exactly one of four groups, tested in this order: no id, no time, first
        // test, compared. A row lacking both id and time counts only as having no id.
        if (subject_[r] == none) {
            no_id_.add(where_[r]);
            continue;
        }
        if (!formulas::known(time_[r])) {
            no_time_.add(where_[r]);
            continue;
        }
        if (previous_[r] == none) {
            first_tests_.add(where_[r]);
            continue;
        }
        compared_.add(where_[r]);
        const std::uint32_t p = previous_[r];
        const double interval = dates_ ? formulas::interval_from_dates(time_[r], time_[p])
                                       : formulas::interval_from_ages(time_[r], time_[p]);
        for (set_of_run& s : sets_) {
            if (s.fev1 < 0) continue;
            const std::size_t i = s.first_z + static_cast<std::size_t>(s.fev1);
            const formulas::ccs_outcome o = formulas::conditional_change_score(
                z_[r * z_per_test_ + i], z_[p * z_per_test_ + i], interval, age_[p]);
            if (o.reason != formulas::ccs_reason::given) {
                s.ccs_missing[static_cast<std::size_t>(o.reason)].add(where_[r]);
                continue;
            }
            // The change code is shifted by one to make an index, so a code of -1 is counted at 0
            // and a code of 0 at 1. Only scores that were given get this far.
            ++s.ccs_changes[static_cast<std::size_t>(static_cast<int>(*formulas::ccs_change_of(o.score)) + 1)];
        }
    }
    return std::nullopt;
}

// Computes one row's columns from the stored values, and needs finish to have set previous_. out
// must have room for columns_ values; all start as NaN, so whatever is skipped below stays
// missing.
void table::results_of(std::size_t row, double* out) const {
    std::fill_n(out, columns_, nan);
    const auto sex_value = [&](std::size_t r) { return sex_[r] == 0 ? nan : static_cast<double>(sex_[r]); };
    const auto fev1q_of = [&](std::size_t r) { return formulas::fev1q(fev1_litres_[r], sex_value(r), age_[r]); };
    const std::uint32_t p = previous_[row];
    const double interval = p == none ? nan
                            : dates_  ? formulas::interval_from_dates(time_[row], time_[p])
                                      : formulas::interval_from_ages(time_[row], time_[p]);
    // Each set's part in turn, in the order of change_columns.h: the
    // interval, the z-score changes, the score and its change, FEV1Q and
    // the changes per year, each where the part has it. A first test has
    // none of them but its FEV1Q.
    for (const set_of_run& s : sets_) {
        // For a part starting at column 0 with an interval, 3 measures, FEV1 and the adult
        // results, the interval is 0, the z-score changes 1 to 3, the score and its change 4 and
        // 5, FEV1Q 6 and the yearly changes 7 and 8.
        std::size_t at = s.part.first_column;
        if (s.part.interval) out[at++] = interval;
        const std::size_t dz = at;
        at += static_cast<std::size_t>(s.measures);
        std::size_t ccs = 0;
        if (s.fev1 >= 0) {
            ccs = at;
            at += 2;
        }
        if (s.part.adult) out[at] = fev1q_of(row);
        // FEV1Q needs only the test itself and is set before this line; everything after it reads
        // row p, which a first test does not have.
        if (p == none) continue;
        for (std::size_t i = 0; i < static_cast<std::size_t>(s.measures); ++i)
            out[dz + i] = formulas::z_change(z_[row * z_per_test_ + s.first_z + i], z_[p * z_per_test_ + s.first_z + i]);
        if (s.fev1 >= 0) {
            const std::size_t i = s.first_z + static_cast<std::size_t>(s.fev1);
            const formulas::ccs_outcome o =
                formulas::conditional_change_score(z_[row * z_per_test_ + i], z_[p * z_per_test_ + i], interval, age_[p]);
            out[ccs] = o.score;
            // A score that was not given has no change class, and that column then stays NaN.
            if (const auto c = formulas::ccs_change_of(o.score)) out[ccs + 1] = static_cast<double>(*c);
        }
        if (s.part.adult) {
            out[at + 1] = formulas::fev1_ml_per_year(fev1_litres_[row], fev1_litres_[p], interval, age_[row], age_[p]);
            out[at + 2] = formulas::fev1q_per_year(fev1q_of(row), fev1q_of(p), interval, age_[row], age_[p]);
        }
    }
}

// first is the position in the whole run of the frame's first row, counted as in the first pass.
// False means the frame reaches past the tests collected, in which case no row is computed.
bool table::fill(std::size_t first, frame& f) const {
    // The columns are allocated when their number differs, each as long as an input column, and
    // are reused for later chunks.
    if (f.extra.size() != columns_) f.extra.assign(columns_, std::vector<double>(f.inputs.empty() ? 0 : f.inputs[0].size()));
    if (first + f.rows > subject_.size()) return false;
    std::vector<double> out(columns_);
    for (std::size_t r = 0; r < f.rows; ++r) {
        results_of(first + r, out.data());
        for (std::size_t k = 0; k < columns_; ++k) f.extra[k][r] = out[k];
    }
    return true;
}

std::vector<std::string> table::summary_lines() const {
    std::vector<std::string> lines;
    const std::string lead = "tarvik:   change, ";
    // Every id with a timed test has exactly one first test, so that count is also the number of
    // ids. Three tests of one id and one of another read as 4 tests of 2 ids, 2 compared and 2
    // first tests.
    lines.push_back("tarvik:   change by \"" + id_name_ + "\": " + grouped(compared_.count + first_tests_.count) +
                    " tests of " + grouped(first_tests_.count) + " ids, " +
                    grouped(compared_.count) + " compared with the id's previous test, " +
                    grouped(first_tests_.count) + " first tests");
    const auto add = [&](const std::string& what, const counted& c) {
        if (c.count == 0) return;
        lines.push_back(lead + what + ": " + observations(c.count) + " (" + positions(c.first, c.count, by_line_) + ")");
    };
    add("no id", no_id_);
    add(dates_ ? "no test date" : "no age", no_time_);
    // Each set's score, under its name (fev1_ccs, fev1_ccs_2022).
    for (const set_of_run& s : sets_) {
        if (s.fev1 < 0) continue;
        const std::string name = "fev1_ccs" + s.part.suffix;
        std::int64_t without = 0;
        for (const counted& c : s.ccs_missing) without += c.count;
        std::string line = lead + name + ":";
        for (std::size_t k = 0; k < s.ccs_changes.size(); ++k)
            line += (k ? ", " : " ") + grouped(s.ccs_changes[k]) + " " + std::string(formulas::ccs_change_words[k]);
        if (without > 0) line += "; " + grouped(without) + " without";
        lines.push_back(line);
        // The reason "given" is never counted by finish, and add drops empty counters, so no line
        // appears for it.
        for (std::size_t k = 0; k < s.ccs_missing.size(); ++k)
            add(name + " missing, " + reason_words(static_cast<formulas::ccs_reason>(k)), s.ccs_missing[k]);
    }
    return lines;
}

std::unique_ptr<sink> make_collector(std::optional<table>& slot, const std::vector<set_plan>& plan) {
    return std::make_unique<collector>(slot, plan);
}

}  // namespace tarvik::runner::change
