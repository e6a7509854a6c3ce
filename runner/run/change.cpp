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

double nan_if_missing(double v) { return is_missing(v) ? nan : v; }

// The places of the columns after the z-score changes.
struct fev1_columns {
    std::size_t ccs, ccs_change, fev1q, ml_per_year, fev1q_per_year;
};
fev1_columns fev1_columns_after(int measures) {
    const std::size_t at = 1 + static_cast<std::size_t>(measures);
    return {at, at + 1, at + 2, at + 3, at + 4};
}

// "age at the previous test 18 or more": why a score is missing, as the
// summary says it.
const char* reason_words(formulas::ccs_reason r) {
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
    explicit collector(std::optional<table>& slot) : t_(slot) {}
    std::optional<error> begin(source&, const binding& b, std::vector<std::string>&) override {
        t_.emplace(b);
        return std::nullopt;
    }
    bool reads_every_cell(const source&) const override { return false; }
    std::optional<error> write(const source& src, const chunk& c, const frame& f, output_buffer&) override {
        return t_->add(src, c, f);
    }
    std::optional<error> finish(const source& src) override { return t_->finish(src); }

private:
    std::optional<table>& t_;
};

}  // namespace

void table::counted::add(std::int64_t at) {
    ++count;
    if (first.size() < static_cast<std::size_t>(intake::listed_rows)) first.push_back(at);
}

table::table(const binding& b)
    : plan_(intake::plan_of(b.layout)), measures_(b.layout.measure_count()), fev1_(b.layout.position_of("fev1")),
      dates_(b.dates()), id_column_(b.id_column), per_measure_(static_cast<std::size_t>(b.layout.results_per_measure())),
      columns_(b.extra.size()), ccs_missing_(formulas::ccs_reason_count) {}

std::optional<error> table::add(const source& src, const chunk& c, const frame& f) {
    by_line_ = src.by_line();
    if (id_name_.empty()) id_name_ = src.names()[id_column_];
    if (subject_.size() + f.rows >= none)
        return file_error(errc::too_many_rows, src.file(),
                          "--change compares at most " + grouped(none - 1) + " tests in one run");
    std::string scratch;
    const bool comma = src.delimiter() != ',';
    std::array<double, intake::max_inputs> raw{}, served{};
    const std::size_t z0 = z_.size();
    z_.resize(z0 + f.rows * static_cast<std::size_t>(measures_));
    for (std::size_t r = 0; r < f.rows; ++r) {
        // The id: text as it is (but the spaces around it), a .dta number
        // as its shortest form; empty or missing is none.
        const cell v = c.at(r, id_column_, scratch);
        std::uint32_t subject = none;
        if (v.is_text) {
            const std::string_view text = trimmed(v.text);
            double x = 0;
            if (!text.empty() && parse_cell(text, x, comma) != cell_kind::missing)
                subject = ids_.try_emplace(std::string(text), static_cast<std::uint32_t>(ids_.size())).first->second;
        } else if (!is_missing(v.number) && std::isfinite(v.number)) {
            subject = ids_.try_emplace(shown_number(v.number), static_cast<std::uint32_t>(ids_.size())).first->second;
        }
        for (int j = 0; j < plan_.inputs; ++j) raw[static_cast<std::size_t>(j)] = f.inputs[static_cast<std::size_t>(j)][r];
        intake::serve(plan_, raw.data(), served.data());
        const double age = nan_if_missing(served[intake::age_in]);
        const auto sex = tarvik::decode_sex(served[intake::sex_in]);
        subject_.push_back(subject);
        age_.push_back(age);
        time_.push_back(dates_ ? nan_if_missing(f.test_days[r]) : age);
        sex_.push_back(!sex ? 0 : *sex == tarvik::sex::male ? 1 : 2);
        if (fev1_ >= 0)
            fev1_litres_.push_back(nan_if_missing(served[static_cast<std::size_t>(intake::measured_input(fev1_))]));
        for (int i = 0; i < measures_; ++i) {
            const double z = f.results[static_cast<std::size_t>(i) * per_measure_ + 1][r];
            z_[z0 + r * static_cast<std::size_t>(measures_) + static_cast<std::size_t>(i)] =
                std::isfinite(z) && !is_missing(z) ? z : nan;
        }
        where_.push_back(c.where(r));
    }
    return std::nullopt;
}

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
                previous_[b] = a;
                continue;
            }
            std::size_t end = k + 1;
            while (end < order.size() && subject_[order[end]] == subject_[b] && time_[order[end]] == time_[b]) ++end;
            ++same_ids;
            if (same.size() < 10) {
                std::string id;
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
            k = end - 1;
        }
        if (!same.empty()) {
            if (same_ids > same.size())
                same.push_back(file_error(errc::implausible_units, src.file(),
                                          std::to_string(same_ids - same.size()) + " more ids with tests at the same time"));
            error first = std::move(same.front());
            first.more.assign(std::make_move_iterator(same.begin() + 1), std::make_move_iterator(same.end()));
            return first;
        }
    }
    // The counts, in input order so that the rows named are the first.
    for (std::size_t r = 0; r < n; ++r) {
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
        if (fev1_ < 0) continue;
        const std::uint32_t p = previous_[r];
        const double interval = dates_ ? formulas::interval_from_dates(time_[r], time_[p])
                                       : formulas::interval_from_ages(time_[r], time_[p]);
        const std::size_t m = static_cast<std::size_t>(measures_), i = static_cast<std::size_t>(fev1_);
        const formulas::ccs_outcome o =
            formulas::conditional_change_score(z_[r * m + i], z_[p * m + i], interval, age_[p]);
        if (o.reason != formulas::ccs_reason::given) {
            ccs_missing_[static_cast<std::size_t>(o.reason)].add(where_[r]);
            continue;
        }
        ++ccs_changes_[static_cast<std::size_t>(static_cast<int>(*formulas::ccs_change_of(o.score)) + 1)];
    }
    return std::nullopt;
}

void table::results_of(std::size_t row, double* out) const {
    std::fill_n(out, columns_, nan);
    const std::size_t m = static_cast<std::size_t>(measures_);
    const fev1_columns at = fev1_columns_after(measures_);
    const auto sex_value = [&](std::size_t r) { return sex_[r] == 0 ? nan : static_cast<double>(sex_[r]); };
    const auto fev1q_of = [&](std::size_t r) {
        return formulas::fev1q(fev1_litres_[r], sex_value(r), age_[r]);
    };
    if (fev1_ >= 0) out[at.fev1q] = fev1q_of(row);
    const std::uint32_t p = previous_[row];
    if (p == none) return;
    const double interval = dates_ ? formulas::interval_from_dates(time_[row], time_[p])
                                   : formulas::interval_from_ages(time_[row], time_[p]);
    out[0] = interval;
    for (std::size_t i = 0; i < m; ++i) out[1 + i] = formulas::z_change(z_[row * m + i], z_[p * m + i]);
    if (fev1_ < 0) return;
    const std::size_t i = static_cast<std::size_t>(fev1_);
    const formulas::ccs_outcome o = formulas::conditional_change_score(z_[row * m + i], z_[p * m + i], interval, age_[p]);
    out[at.ccs] = o.score;
    if (const auto c = formulas::ccs_change_of(o.score)) out[at.ccs_change] = static_cast<double>(*c);
    out[at.ml_per_year] = formulas::fev1_ml_per_year(fev1_litres_[row], fev1_litres_[p], interval, age_[row], age_[p]);
    out[at.fev1q_per_year] = formulas::fev1q_per_year(fev1q_of(row), fev1q_of(p), interval, age_[row], age_[p]);
}

bool table::fill(std::size_t first, frame& f) const {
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
    if (fev1_ < 0) return lines;
    std::int64_t without = 0;
    for (const counted& c : ccs_missing_) without += c.count;
    std::string line = lead + "fev1_ccs:";
    for (std::size_t k = 0; k < ccs_changes_.size(); ++k)
        line += (k ? ", " : " ") + grouped(ccs_changes_[k]) + " " + std::string(formulas::ccs_change_words[k]);
    if (without > 0) line += "; " + grouped(without) + " without";
    lines.push_back(line);
    for (std::size_t k = 0; k < ccs_missing_.size(); ++k)
        add(std::string("fev1_ccs missing, ") + reason_words(static_cast<formulas::ccs_reason>(k)), ccs_missing_[k]);
    return lines;
}

std::unique_ptr<sink> make_collector(std::optional<table>& slot) { return std::make_unique<collector>(slot); }

}  // namespace tarvik::runner::change
