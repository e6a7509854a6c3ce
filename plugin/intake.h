// The intake: every rule about the values a call is served, in one place,
// for both front ends. From the layout of a call (variable_layout.h) it
// makes a plan: how each input is converted into the equations' units
// (millilitres, percent, months, metres), which values a real subject can
// have, which relations between measures must hold (FEV1 cannot exceed FVC,
// a given ratio is the quotient of its volumes). Per observation it checks
// the inputs and counts the outcome: the findings, the reasons an
// observation has no results, the notes on how some were computed. What it
// counts is a report: plain numbers, merged in observation order (a host
// that calls the module on parts of its data merges the parts' reports), and
// rendered into the messages both front ends show, from the one table of
// words (generated/messages.h).
//
// Plain functions over plain records: no heap, no exceptions, nothing kept
// between calls. Text is written into fixed buffers (text), cut short where
// it would not fit.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "generated/messages.h"
#include "tarvik_reference.h"
#include "variable_layout.h"

namespace tarvik::intake {

using layout::call_layout;
using layout::checking;
using layout::measure_unit;
using layout::wording;

// The host's missing values: "." is 2^1023, the extended .a to .z the
// doubles 2^1023 x (1 + k/4096), k = 1 to 26; every double from 2^1023 up is
// missing. A host that decodes sex from words serves .n for a word meaning
// neither male nor female and .u for a text it does not know (computed only
// when the checks do not refuse it): both give no results, each counted as
// its own reason.
inline constexpr double missing_value = 0x1p1023;
constexpr bool is_missing(double v) noexcept { return v >= missing_value; }
constexpr double tagged_missing(char tag) noexcept { return missing_value * (1.0 + (tag - 'a' + 1) / 4096.0); }
inline constexpr double sex_neither = tagged_missing('n');
inline constexpr double sex_unrecognised = tagged_missing('u');

// The values a real subject can have, besides each measure's own range.
namespace plausible {
inline constexpr double oldest = 120;          // years
inline constexpr double shortest = 40;         // cm, a height above 0
inline constexpr double tallest = 250;         // cm
inline constexpr double adult_age = 18;        // years, from which
inline constexpr double shortest_adult = 100;  // cm is the least height
}  // namespace plausible

inline constexpr int age_in = 0, sex_in = 1, height_in = 2, ethnic_in = 3, first_measured_in = 4;
// g/dL of haemoglobin in one mmol/L (of its monomer, 16.1 g/mol x 100).
inline constexpr double hb_g_per_dl_per_mmol = 1.611;

// ---------------------------------------------------------------- the plan

enum class check_kind : std::uint8_t {
    above,          // v > high
    below,          // 0 < v < low
    not_positive,   // v <= 0, a measured value
    short_adult,    // a height of 40 to 100 cm from age 18
    exceeds,        // var above other (FEV1 above FVC)
    ratio_differs,  // a given ratio away from other / third x scale by more than the tolerance
    multiple_differs,  // var away from other x scale by more than the tolerance (DLCO and TLCO)
    height_for_age,    // a child's height outside the heights of its age (other: the age)
    short_column,      // from the adult age, most heights below the adults' least (other: the age)
    z_implausible,     // a measure's z-score beyond the limit
    z_far,             // most of a measure's z-scores beyond the limit
    not_whole,         // a code (sex, the ethnic group) that is not a whole number
};

struct check {
    check_kind what;
    int var;
    int other = -1;  // exceeds: the input it must not exceed; short_adult: the age; ratio_differs: the numerator
    int third = -1;  // ratio_differs: the denominator
    double limit = 0;     // ratio_differs: the tolerance
    double scale = 1;     // ratio_differs: the quotient's factor (100 for a percent); multiple_differs: the factor
    bool relative = false;  // ratio_differs, multiple_differs: the tolerance a fraction of the quotient
    // A rule on the whole column: its hits refuse no observation of their
    // own; the run is refused when most of the observations it looked at
    // (at least least of them) are hits.
    bool column = false;
    std::int64_t least = 1;
};

inline constexpr int max_inputs = layout::max_inputs;
inline constexpr int max_checks = 8 + 3 * max_inputs + 5 * max_measures + 1;

// Indices into a plan's inputs or checks, resolved once per call so that
// the pass over the observations does not search for them per row.
template <std::size_t N>
struct index_list {
    std::array<std::uint8_t, N> at{};
    int count = 0;
    constexpr void add(int i) noexcept { at[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(i); }
    constexpr const std::uint8_t* begin() const noexcept { return at.data(); }
    constexpr const std::uint8_t* end() const noexcept { return at.data() + count; }
};
static_assert(max_checks <= 255 && max_inputs <= 255);

struct plan {
    call_layout layout;
    int inputs = 0;
    // served = value x factor / divisor; the file's value = served x divisor / factor
    std::array<double, max_inputs> factor{}, divisor{};
    std::array<double, max_inputs> low{}, high{};  // the plausible values, served
    std::array<bool, max_inputs> given{};          // checked: not computed, used by the set
    std::array<int, max_inputs> num{}, den{};      // a computed ratio's inputs, else -1
    std::array<double, max_inputs> scale{};        // and its factor
    std::array<check, max_checks> checks{};
    int check_count = 0;
    double youngest = 0;  // the least age any measure has results for
    // The inputs serve converts (a factor or divisor other than 1), and
    // those it computes as the quotient of two others.
    index_list<max_inputs> converted, quotients;
    // The age above which a measure without an upper age is computed with
    // its table's last row held (0 where none has such a table), and which
    // measures have no upper age.
    double held_above = 0;
    std::array<bool, max_measures> unbounded{};
    bool any_unbounded = false;
    // The checks by how examine makes them: the range of one input's own
    // value (per input, its above, below and not_positive checks, -1 where
    // it has none; ranged: the inputs with any), not_whole on the value as
    // the host has it, the others one by one, and those on the z-scores
    // (after the evaluation, examine_results).
    struct range_checks {
        int above = -1, below = -1, not_positive = -1;
    };
    std::array<range_checks, max_inputs> range{};
    index_list<max_inputs> ranged;
    index_list<max_checks> not_whole, others, scores;
};

// The input of measure position i, and the measure of input j (a post value:
// the measure it is the post value of).
constexpr int measured_input(int i) noexcept { return first_measured_in + i; }
// The inputs after the measured and post values: TLC's z-score, haemoglobin.
constexpr bool is_extra(const call_layout& l, int j) noexcept { return j >= l.tlc_z_input(); }
constexpr bool is_hb(const call_layout& l, int j) noexcept { return l.hb && j == l.hb_input(); }
constexpr int measure_position(const call_layout& l, int j) noexcept {
    if (j >= l.first_post_input()) return l.position_of(layout::bdr_measures[static_cast<std::size_t>(j - l.first_post_input())]);
    return j - first_measured_in;
}
constexpr bool is_post(const call_layout& l, int j) noexcept { return j >= l.first_post_input() && !is_extra(l, j); }

// The relation that defines measure position i as a quotient, or null.
constexpr const words::relation* relation_of(const call_layout& l, int i) noexcept {
    for (const words::relation& r : words::relations)
        if (r.set == std::string_view(l.set->name) && r.measure == std::string_view(l.measure(i).name)) return &r;
    return nullptr;
}

constexpr plan plan_of(const call_layout& l) noexcept {
    plan p{};
    p.layout = l;
    p.inputs = l.input_count();
    p.youngest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < l.measure_count(); ++i) p.youngest = std::min(p.youngest, l.measure(i).age_min);
    const layout::intake_options& o = l.intake;
    const double inf = std::numeric_limits<double>::infinity();
    for (int j = 0; j < p.inputs; ++j) {
        p.factor[static_cast<std::size_t>(j)] = p.divisor[static_cast<std::size_t>(j)] = 1;
        p.low[static_cast<std::size_t>(j)] = -inf;
        p.high[static_cast<std::size_t>(j)] = inf;
        p.given[static_cast<std::size_t>(j)] = true;
        p.num[static_cast<std::size_t>(j)] = p.den[static_cast<std::size_t>(j)] = -1;
        p.scale[static_cast<std::size_t>(j)] = 1;
    }
    const auto at = [](int j) { return static_cast<std::size_t>(j); };
    // Months and millilitres divided (78 / 100 is the double nearest 0.78,
    // as 78 x 0.01 need not be), metres multiplied.
    if (o.age_months) p.divisor[at(age_in)] = 12;
    if (o.height_metres) p.factor[at(height_in)] = 100;
    if (o.height_inches) p.factor[at(height_in)] = 2.54;
    p.given[at(ethnic_in)] = l.set->ethnic_groups;
    p.high[at(age_in)] = plausible::oldest;
    p.low[at(height_in)] = plausible::shortest;
    p.high[at(height_in)] = plausible::tallest;
    // TLC's z-score is served as it is, unchecked; haemoglobin is checked
    // against its own range.
    if (l.tlcz) p.given[at(l.tlc_z_input())] = false;
    if (l.hb) {
        p.low[at(l.hb_input())] = hb_lowest;
        p.high[at(l.hb_input())] = hb_highest;
    }
    for (int j = first_measured_in; j < l.tlc_z_input(); ++j) {
        const int i = measure_position(l, j);
        const measure_definition& m = l.measure(i);
        const measure_unit u = is_post(l, j) ? measure_unit::as_is : o.units[at(i)];
        const bool volume = m.kind == unit_kind::volume || m.kind == unit_kind::flow;
        if (volume && (o.volume_ml || u == measure_unit::ml)) p.divisor[at(j)] = 1000;
        if (m.kind == unit_kind::fraction && (o.ratio_percent || u == measure_unit::percent)) p.divisor[at(j)] = 100;
        p.low[at(j)] = m.plausible_min;
        p.high[at(j)] = m.plausible_max;
        if (u == measure_unit::computed) {
            p.given[at(j)] = false;
            if (const words::relation* r = relation_of(l, i)) {
                for (int k = 0; k < l.selection.count; ++k) {
                    if (r->numerator == std::string_view(l.measure(k).name)) p.num[at(j)] = measured_input(k);
                    if (r->denominator == std::string_view(l.measure(k).name)) p.den[at(j)] = measured_input(k);
                }
                p.scale[at(j)] = r->scale;
            }
        }
    }
    for (int j = 0; j < p.inputs; ++j) {
        const auto a = static_cast<std::size_t>(j);
        if (p.factor[a] != 1 || p.divisor[a] != 1) p.converted.add(j);
        if (j >= first_measured_in && p.num[a] >= 0 && p.den[a] >= 0) p.quotients.add(j);
    }
    for (int m = 0; m < l.measure_count(); ++m) {
        const measure_definition& d = l.measure(m);
        p.unbounded[static_cast<std::size_t>(m)] = d.age_max == inf;
        p.any_unbounded = p.any_unbounded || d.age_max == inf;
        if (d.age_max == inf && d.grid.rows > 0) p.held_above = std::max(p.held_above, d.grid.top());
    }
    const auto add = [&](check c) {
        const int i = p.check_count++;
        p.checks[static_cast<std::size_t>(i)] = c;
        switch (c.what) {
            case check_kind::above: p.range[static_cast<std::size_t>(c.var)].above = i; break;
            case check_kind::below: p.range[static_cast<std::size_t>(c.var)].below = i; break;
            case check_kind::not_positive: p.range[static_cast<std::size_t>(c.var)].not_positive = i; break;
            case check_kind::not_whole: p.not_whole.add(i); break;
            case check_kind::z_implausible:
            case check_kind::z_far: p.scores.add(i); break;
            case check_kind::short_adult:
            case check_kind::exceeds:
            case check_kind::ratio_differs:
            case check_kind::multiple_differs:
            case check_kind::height_for_age:
            case check_kind::short_column: p.others.add(i); break;
        }
    };
    if (o.checks == checking::off) return p;
    add({check_kind::above, age_in});
    // A sex of 1.9 would be read as male; an ethnic group of 2.5 (where
    // codes other than 1 to 5 are computed as group 1) as group 1.
    add({check_kind::not_whole, sex_in});
    if (l.set->ethnic_groups && o.ethnic_other) add({check_kind::not_whole, ethnic_in});
    add({check_kind::below, height_in});
    add({check_kind::above, height_in});
    add({check_kind::short_adult, height_in, age_in});
    add({check_kind::height_for_age, height_in, age_in});
    {
        check c{check_kind::short_column, height_in, age_in};
        c.column = true;
        add(c);
    }
    for (int j = first_measured_in; j < p.inputs; ++j) {
        if (!p.given[at(j)]) continue;
        add({check_kind::not_positive, j});
        add({check_kind::below, j});
        add({check_kind::above, j});
    }
    // The z-scores of each measured value given: one far beyond any
    // subject's, and a column most of whose values are far from the
    // reference population.
    for (int i = 0; i < l.selection.count; ++i) {
        const int j = measured_input(i);
        if (!p.given[at(j)]) continue;
        check one{check_kind::z_implausible, j};
        one.limit = words::limits::z_implausible;
        add(one);
        check most{check_kind::z_far, j};
        most.limit = words::limits::z_far;
        most.column = true;
        most.least = static_cast<std::int64_t>(words::limits::z_far_least_rows);
        add(most);
    }
    // A quotient whose inputs are among the measures: the numerator may not
    // exceed the denominator (of two volumes), and a given quotient must be
    // theirs.
    for (int i = 0; i < l.selection.count; ++i) {
        const words::relation* r = relation_of(l, i);
        if (r == nullptr) continue;
        // A multiple of one other measure (DLCO of TLCO).
        if (r->denominator.empty()) {
            for (int k = 0; k < l.selection.count; ++k)
                if (r->numerator == std::string_view(l.measure(k).name) && p.given[at(measured_input(i))]) {
                    check c{check_kind::multiple_differs, measured_input(i), measured_input(k)};
                    c.limit = r->tolerance;
                    c.scale = r->scale;
                    c.relative = r->relative;
                    add(c);
                }
            continue;
        }
        int num = -1, den = -1;
        for (int k = 0; k < l.selection.count; ++k) {
            if (r->numerator == std::string_view(l.measure(k).name)) num = measured_input(k);
            if (r->denominator == std::string_view(l.measure(k).name)) den = measured_input(k);
        }
        if (num < 0 || den < 0) continue;
        if (r->exceeds) add({check_kind::exceeds, num, den});
        if (p.given[at(measured_input(i))])
            add({check_kind::ratio_differs, measured_input(i), num, den, r->tolerance, r->scale, r->relative});
    }
    // The post-bronchodilator FEV1 may not exceed the post FVC either:
    // swapped post columns would make a response of the difference.
    if (l.bdr) add({check_kind::exceeds, l.first_post_input(), l.first_post_input() + 1});
    for (int j = 0; j < p.inputs; ++j) {
        const plan::range_checks& c = p.range[static_cast<std::size_t>(j)];
        if (c.above >= 0 || c.below >= 0 || c.not_positive >= 0) p.ranged.add(j);
    }
    return p;
}

// ---------------------------------------------------------------- the report

// How many rows a statement keeps, and how many it names.
inline constexpr int kept_rows = 10;
inline constexpr int listed_rows = 5;
inline constexpr int listed_codes = 5;

// The rows a statement is about: how many, and the first of them (the
// host's observation numbers, or whatever the host makes of them).
struct rows {
    std::int64_t count = 0;
    int n = 0;
    std::array<std::int64_t, kept_rows> first{};
    constexpr void add(std::int64_t where) noexcept {
        ++count;
        if (n < kept_rows) first[static_cast<std::size_t>(n++)] = where;
    }
    constexpr void merge(const rows& later) noexcept {
        count += later.count;
        for (int i = 0; i < later.n && n < kept_rows; ++i) first[static_cast<std::size_t>(n++)] = later.first[static_cast<std::size_t>(i)];
    }
};

// The rows one check found, with what they hold, in the file's units.
struct finding {
    rows at;
    std::int64_t checked = 0;  // the rows the check looked at
    double first_value = 0, first_other = 0;
    bool one_value = true;  // every row holds first_value
    double low = std::numeric_limits<double>::infinity(), high = -std::numeric_limits<double>::infinity();
    // The rows another reading would make plausible, by the check's two
    // candidates (the ages in months, the heights in inches; a measure's
    // other unit).
    std::array<std::int64_t, 2> fixes{};
    // A rule on the whole column (check::column): its fewest rows looked at.
    bool column = false;
    std::int64_t least = 1;

    constexpr void add(std::int64_t where, double raw, double other = 0, bool fix0 = false, bool fix1 = false) noexcept {
        if (at.count == 0) {
            first_value = raw;
            first_other = other;
        }
        one_value = one_value && raw == first_value;
        at.add(where);
        low = std::min(low, raw);
        high = std::max(high, raw);
        fixes[0] += fix0;
        fixes[1] += fix1;
    }
    // Whether the finding is one: any row for a check of rows; most of the
    // rows looked at (and enough of them) for a rule on the whole column.
    constexpr bool holds() const noexcept {
        if (at.count == 0) return false;
        return !column || (2 * at.count > checked && checked >= least);
    }
    constexpr void merge(const finding& later) noexcept {
        checked += later.checked;
        column = column || later.column;
        least = std::max(least, later.least);
        if (later.at.count == 0) return;
        if (at.count == 0) {
            const std::int64_t c = checked;
            const bool whole = column;
            const std::int64_t fewest = least;
            *this = later;
            checked = c;
            column = whole;
            least = fewest;
            return;
        }
        fixes[0] += later.fixes[0];
        fixes[1] += later.fixes[1];
        one_value = one_value && later.one_value && later.first_value == first_value;
        at.merge(later.at);
        low = std::min(low, later.low);
        high = std::max(high, later.high);
    }
};

// Codes refused, in the order they first appear, distinct.
struct code_list {
    rows at;
    int n = 0;
    std::array<double, listed_codes> codes{};
    constexpr void add_code(double c) noexcept {
        for (int i = 0; i < n; ++i)
            if (codes[static_cast<std::size_t>(i)] == c) return;
        if (n < listed_codes) codes[static_cast<std::size_t>(n++)] = c;
    }
    constexpr void add(std::int64_t where, double code) noexcept {
        at.add(where);
        add_code(code);
    }
    constexpr void merge(const code_list& later) noexcept {
        at.merge(later.at);
        for (int i = 0; i < later.n; ++i) add_code(later.codes[static_cast<std::size_t>(i)]);
    }
};

// The reasons an observation has no results, in the order a summary lists
// them; a measure's own reason (its ages, its groups) where every measure of
// the observation shares it.
enum reason : std::uint8_t {
    refused,  // a finding of its own, under checks
    age_missing,
    age_nan,
    height_missing,
    sex_code,
    sex_unrecognised_reason,
    sex_neither_reason,
    shared_below,
    shared_above,
    height_not_positive,
    shared_group,
    other_reason,
    reason_count
};
// A measure's own reasons.
enum own : std::uint8_t { own_below, own_above, own_group, own_count, no_own = own_count };
enum note : std::uint8_t { ethnic_group_1, held_above_table, note_count };

struct reason_rows {
    rows at;
    double value = 0;  // the first value, where the reason names one (the sex code)
    constexpr void add(std::int64_t where, double v) noexcept {
        if (at.count == 0) value = v;
        at.add(where);
    }
    constexpr void merge(const reason_rows& later) noexcept {
        if (at.count == 0) value = later.value;
        at.merge(later.at);
    }
};

struct report {
    std::int64_t read = 0, with_results = 0;
    rows without;
    std::array<finding, max_checks> found{};
    // Sex values served as numbers, to refuse a column of only 0 and 1.
    std::int64_t sex_zero = 0, sex_one = 0, sex_more = 0;
    rows sex_zero_at;
    code_list ethnic_codes;
    std::array<reason_rows, reason_count> reasons{};
    std::array<std::array<rows, own_count>, max_measures> owns{};
    std::array<rows, note_count> notes{};

    constexpr void merge(const report& later) noexcept {
        read += later.read;
        with_results += later.with_results;
        without.merge(later.without);
        for (std::size_t i = 0; i < found.size(); ++i) found[i].merge(later.found[i]);
        sex_zero += later.sex_zero;
        sex_one += later.sex_one;
        sex_more += later.sex_more;
        sex_zero_at.merge(later.sex_zero_at);
        ethnic_codes.merge(later.ethnic_codes);
        for (std::size_t i = 0; i < reasons.size(); ++i) reasons[i].merge(later.reasons[i]);
        for (std::size_t m = 0; m < owns.size(); ++m)
            for (std::size_t k = 0; k < own_count; ++k) owns[m][k].merge(later.owns[m][k]);
        for (std::size_t i = 0; i < notes.size(); ++i) notes[i].merge(later.notes[i]);
    }
    // A column of only 0 and 1 (at least one 0), which only the whole
    // column can tell.
    constexpr bool zero_one_sex() const noexcept { return sex_zero > 0 && sex_more == 0; }
    // Whether the findings refuse the run; before the whole input is seen
    // (whole false), leaving out what only the whole column can tell.
    constexpr bool refuses(bool whole) const noexcept {
        for (const finding& f : found)
            if (f.column ? whole && f.holds() : f.at.count > 0) return true;
        return ethnic_codes.at.count > 0 || (whole && zero_one_sex());
    }
    // The number of findings (each a message).
    constexpr int finding_count(const plan& p) const noexcept {
        int n = 0;
        for (int i = 0; i < p.check_count; ++i) n += found[static_cast<std::size_t>(i)].holds();
        return n + (zero_one_sex() ? 1 : 0) + (ethnic_codes.at.count > 0 ? 1 : 0);
    }
};

// ---------------------------------------------------------------- one observation

// Whether serve gives every input as the host holds it: no unit to
// convert, no ratio to compute, no ethnic code to serve as missing.
constexpr bool serves_as_held(const plan& p) noexcept {
    return p.converted.count == 0 && p.quotients.count == 0 &&
           !(p.layout.set->ethnic_groups && p.layout.intake.ethnic_other);
}

// The inputs of one observation as the host holds them (raw) and as the
// equations take them (served: converted, computed ratios filled in); the
// host's missing values stay missing.
constexpr void serve(const plan& p, const double* raw, double* served) noexcept {
    for (int j = 0; j < p.inputs; ++j) served[j] = raw[j];
    for (const int j : p.converted) {
        const auto a = static_cast<std::size_t>(j);
        const double v = raw[a];
        if (!is_missing(v)) served[a] = v * p.factor[a] / p.divisor[a];
    }
    for (const int j : p.quotients) {
        const auto a = static_cast<std::size_t>(j);
        const double n = served[static_cast<std::size_t>(p.num[a])], d = served[static_cast<std::size_t>(p.den[a])];
        const double q = is_missing(n) || is_missing(d) ? missing_value : n / d * p.scale[a];
        served[a] = std::isfinite(q) && !is_missing(q) ? q : missing_value;
    }
    // Ethnic codes other than 1 to 5, with ethnicother: group 1.
    if (p.layout.set->ethnic_groups && p.layout.intake.ethnic_other) {
        const double g = served[ethnic_in];
        if (!is_missing(g) && !(g == 1 || g == 2 || g == 3 || g == 4 || g == 5)) served[ethnic_in] = missing_value;
    }
}

constexpr bool is_group_code(double v) noexcept { return v == 1 || v == 2 || v == 3 || v == 4 || v == 5; }

// A child's plausible heights at an age in years: wide bounds around
// children's growth (data/plausible.csv).
constexpr double child_height_low(double age) noexcept {
    return words::limits::child_low_base + words::limits::child_low_per_year * age;
}
constexpr double child_height_high(double age) noexcept {
    return words::limits::child_high_base + words::limits::child_high_per_year * age;
}
constexpr bool child_height_fits(double height, double age) noexcept {
    return age >= 0 && age < words::limits::child_age && height >= child_height_low(age) && height <= child_height_high(age);
}

// The factor that would turn a measure's values, read in the wrong unit,
// into its own (0 where none is known): a transfer factor in the other
// unit (TLCO given in mL/min/mmHg: DLCO), a percent given as a fraction.
constexpr double other_unit_factor(const measure_definition& m) noexcept {
    if (m.kind == unit_kind::transfer)
        return std::string_view(m.unit).substr(0, 4) == "mmol" ? 1 / words::limits::tlco_per_dlco : words::limits::tlco_per_dlco;
    if (m.kind == unit_kind::percent) return 100;
    return 0;
}

// The measure a transfer factor in the other unit is: dlco of tlco,
// kcotr of kcosi, and back.
constexpr std::string_view other_unit_measure(const measure_definition& m) noexcept {
    constexpr std::array<std::array<std::string_view, 2>, 2> pairs = {{{"tlco", "dlco"}, {"kcosi", "kcotr"}}};
    for (const auto& pair : pairs) {
        if (std::string_view(m.name) == pair[0]) return pair[1];
        if (std::string_view(m.name) == pair[1]) return pair[0];
    }
    return {};
}

// Whether served value v of input j is one a real subject can have (a
// missing value, and a height of 0 or below, a code for "not measured", are).
constexpr bool plausible_value(const plan& p, int j, double v) noexcept {
    if (is_missing(v)) return true;
    if (j == height_in && v <= 0) return true;
    if (j >= first_measured_in && v <= 0) return false;
    return v >= p.low[static_cast<std::size_t>(j)] && v <= p.high[static_cast<std::size_t>(j)];
}

// Checks n observations at once: observation b's inputs are raw[b x
// stride ...] as the host holds them and served[b x stride ...] as the
// equations take them, where[b] its position as the report keeps it; own[b]
// is set to whether it has a finding of its own (under checks it then gets
// no results). Each check runs over all n before the next, so that the
// common ones (a value above or below its range) are a tight loop; what
// the report holds is what checking the observations one by one, in order,
// gives.
constexpr void examine_rows(const plan& p, const double* raw, const double* served, std::size_t stride, int n,
                            const std::int64_t* where, report& r, bool* own) noexcept {
    for (int b = 0; b < n; ++b) own[b] = false;
    const layout::intake_options& o = p.layout.intake;
    if (o.checks == checking::off) return;
    const auto row = [&](const double* values, int b) { return values + static_cast<std::size_t>(b) * stride; };
    const auto at = [](int j) { return static_cast<std::size_t>(j); };
    // The range of each input's own value (no such check is a rule on the
    // whole column); a hit is the observation's own. First over the block
    // at once: where every value present is above 0 and inside the plausible
    // range, none is a hit, each check counts every value present, and every
    // value is plausible (plausible_value); otherwise each check row by row.
    bool plausible_block[max_inputs] = {};
    for (const int j : p.ranged) {
        const plan::range_checks& c = p.range[at(j)];
        const double low = p.low[at(j)], high = p.high[at(j)];
        // Above 0 and from low: from the least positive double, or from low
        // where that is above 0.
        const double lowest = std::max(low, std::numeric_limits<double>::denorm_min());
        const double* column = served + j;
        std::int64_t present = 0;
        bool odd = false;
        for (int b = 0; b < n; ++b) {
            const double v = column[static_cast<std::size_t>(b) * stride];
            const bool missing = is_missing(v);
            present += !missing;
            odd |= !(((v >= lowest) & (v <= high)) | missing);
        }
        if (!odd) {
            for (const int i : {c.above, c.below, c.not_positive})
                if (i >= 0) r.found[at(i)].checked += present;
            plausible_block[j] = true;
            continue;
        }
        const auto each_value = [&](int i, auto&& counted, auto&& hit) {
            if (i < 0) return;
            finding& out = r.found[at(i)];
            std::int64_t checked = 0;
            for (int b = 0; b < n; ++b) {
                const double v = column[static_cast<std::size_t>(b) * stride];
                if (is_missing(v) || !counted(v)) continue;
                ++checked;
                if (!hit(v)) continue;
                out.add(where[b], row(raw, b)[j]);
                own[b] = true;
            }
            out.checked += checked;
        };
        // A height of 0 or below is a code for "not measured": not above the range.
        each_value(
            c.above, [&](double v) { return !(j == height_in && v <= 0); }, [&](double v) { return v > high; });
        each_value(
            c.below, [](double v) { return !(v <= 0); }, [&](double v) { return v < low; });
        each_value(
            c.not_positive, [](double) { return true; }, [](double v) { return v <= 0; });
    }
    const auto plausible = [&](int j, double v) { return plausible_block[j] || plausible_value(p, j, v); };
    // A code is judged as the host has it: ethnicother serves another group
    // as missing. 1 and 2, the usual codes, are whole without a floor.
    for (const int i : p.not_whole) {
        const int j = p.checks[at(i)].var;
        finding& out = r.found[at(i)];
        std::int64_t checked = 0;
        for (int b = 0; b < n; ++b) {
            const double v = row(raw, b)[j];
            if (is_missing(v)) continue;
            ++checked;
            if (v == 1 || v == 2 || (std::isfinite(v) && v == std::floor(v))) continue;
            out.add(where[b], v);
            own[b] = true;
        }
        out.checked += checked;
    }

    const auto file_value = [&](int j, double v) {
        const auto a = at(j);
        return p.factor[a] == 1 && p.divisor[a] == 1 ? v : v * p.divisor[a] / p.factor[a];
    };
    const bool months_possible = !o.age_months && !o.dates_age;
    // The age read as months: an age the equations have, and a child's
    // height for it.
    const auto months_fit = [&](double height, double age) {
        return age / 12 >= p.youngest && child_height_fits(height, age / 12);
    };
    const bool inches_possible = !o.height_inches && !o.height_metres;
    for (const int i : p.others) {
        const check& k = p.checks[at(i)];
        finding& out = r.found[at(i)];
        const int var = k.var, other = k.other, third = k.third;
        const bool column = k.column;
        // body(s, w, v, hit) for each observation whose value v is not
        // missing, s its served inputs, w its inputs as the host has them.
        const auto each = [&](auto&& body) {
            std::int64_t checked = 0;
            bool seen = false;
            for (int b = 0; b < n; ++b) {
                const double* s = row(served, b);
                const double v = s[var];
                if (is_missing(v)) continue;
                seen = true;
                const auto hit = [&](double first_other = 0, bool fix0 = false, bool fix1 = false) {
                    out.add(where[b], row(raw, b)[var], first_other, fix0, fix1);
                    own[b] = own[b] || !column;
                };
                checked += body(s, row(raw, b), v, hit);
            }
            out.checked += checked;
            if (seen && column) {
                out.column = true;
                out.least = k.least;
            }
        };
        switch (k.what) {
            case check_kind::short_adult:
                each([&](const double* s, const double*, double v, auto&& hit) {
                    const double age = s[other];
                    if (is_missing(age) || !(age >= plausible::adult_age) || !(v > 0)) return 0;
                    if (v >= plausible::shortest && v < plausible::shortest_adult) hit(age);
                    return 1;
                });
                break;
            case check_kind::exceeds:
                each([&](const double* s, const double* w, double v, auto&& hit) {
                    const double x = s[other];
                    if (is_missing(x) || !plausible(var, v) || !plausible(other, x)) return 0;
                    if (v > x) hit(w[other]);
                    return 1;
                });
                break;
            case check_kind::height_for_age:
                // Between the plausible heights of any age, a child's of its
                // own; a row too young for every measure gets no results and
                // is not judged.
                each([&](const double* s, const double* w, double v, auto&& hit) {
                    const double age = s[other];
                    if (is_missing(age) || !(age >= p.youngest && age < words::limits::child_age) ||
                        !plausible(var, v) || !(v > 0))
                        return 0;
                    if (!child_height_fits(v, age))
                        hit(w[other], months_possible && months_fit(v, age),
                            inches_possible && child_height_fits(v * 2.54, age));
                    return 1;
                });
                break;
            case check_kind::short_column:
                // Adults' heights from the least an adult row may have (a
                // shorter one is the row's own finding), the column's rule.
                each([&](const double* s, const double* w, double v, auto&& hit) {
                    const double age = s[other];
                    if (is_missing(age) || !(age >= words::limits::child_age) || !(v >= plausible::shortest_adult) ||
                        !plausible(var, v))
                        return 0;
                    if (v < words::limits::adult_short_column)
                        hit(w[other], months_possible && months_fit(v, age),
                            inches_possible && v * 2.54 >= words::limits::adult_short_column &&
                                v * 2.54 <= plausible::tallest);
                    return 1;
                });
                break;
            case check_kind::multiple_differs:
                each([&](const double* s, const double*, double v, auto&& hit) {
                    const double a = s[other];
                    if (is_missing(a) || !plausible(var, v) || !plausible(other, a)) return 0;
                    const double q = a * k.scale;
                    const double limit = k.relative ? k.limit * q : k.limit;
                    if (std::fabs(v - q) > limit) hit(file_value(var, q));
                    return 1;
                });
                break;
            case check_kind::ratio_differs:
                each([&](const double* s, const double*, double v, auto&& hit) {
                    const double a = s[other], c = s[third];
                    if (is_missing(a) || is_missing(c) || !plausible(var, v) || !plausible(other, a) ||
                        !plausible(third, c))
                        return 0;
                    const double q = a / c * k.scale;
                    const double limit = k.relative ? k.limit * q : k.limit;
                    if (std::fabs(v - q) > limit) hit(file_value(var, q));
                    return 1;
                });
                break;
            case check_kind::above:
            case check_kind::below:
            case check_kind::not_positive:
            case check_kind::not_whole:  // above, on their own
            case check_kind::z_implausible:
            case check_kind::z_far: break;  // after the evaluation: examine_results
        }
    }
    // A rule on the z-scores of a whole column is one from the first
    // observation whose measured value is not missing, as the rules above.
    for (const int i : p.scores) {
        const check& k = p.checks[at(i)];
        if (!k.column) continue;
        for (int b = 0; b < n; ++b)
            if (!is_missing(row(served, b)[k.var])) {
                r.found[at(i)].column = true;
                r.found[at(i)].least = k.least;
                break;
            }
    }
    // Sex served as numbers: a column of only 0 and 1 is refused once seen whole.
    std::int64_t ones = 0, more = 0;
    for (int b = 0; b < n; ++b) {
        const double sex = row(raw, b)[sex_in];
        ones += sex == 1;
        more += !is_missing(sex) & (sex != 0) & (sex != 1);
        if (sex == 0) {
            ++r.sex_zero;
            r.sex_zero_at.add(where[b]);
        }
    }
    r.sex_one += ones;
    r.sex_more += more;
    // The group codes 1 to 5 are the whole numbers from 1 to 5.
    if (p.layout.set->ethnic_groups && !o.ethnic_other)
        for (int b = 0; b < n; ++b) {
            const double g = row(raw, b)[ethnic_in];
            const bool group = g >= 1 && g <= 5 && static_cast<double>(static_cast<int>(g)) == g;
            if (!is_missing(g) && !group) {
                r.ethnic_codes.add(where[b], g);
                own[b] = true;
            }
        }
}

// Checks one observation; where is its position as the report keeps it.
// True when it has a finding of its own (under checks it then gets no
// results).
constexpr bool examine(const plan& p, const double* raw, const double* served, std::int64_t where,
                       report& r) noexcept {
    bool own = false;
    examine_rows(p, raw, served, 0, 1, &where, r, &own);
    return own;
}

// Checks the z-scores of n observations, evaluated (e[b]), their inputs as
// the host holds them at raw[b x stride ...]: one beyond any subject's, and
// (counted for the whole column) one far from the reference population,
// with whether the measure's other unit would bring it near (rescore(b, i,
// factor): the z-score of measure position i of observation b with its
// measured value multiplied by factor). own[b]: examine found the
// observation's own finding, so its z-scores are not judged. far[b] is set
// to whether a z-score is the observation's own finding.
template <class Rescore>
constexpr void examine_results_rows(const plan& p, const double* raw, std::size_t stride, const evaluation* e, int n,
                                    const bool* own, const std::int64_t* where, report& r, bool* far,
                                    Rescore rescore) noexcept {
    for (int b = 0; b < n; ++b) far[b] = false;
    if (p.layout.intake.checks == checking::off) return;
    // First each measure's z-scores over the block at once: where each is
    // finite and none beyond the least limit of the measure's checks, none
    // is a hit, and each check counts every z-score of an observation
    // without a finding of its own; otherwise each check row by row.
    double least[max_measures] = {};
    bool judged[max_measures] = {}, slow[max_measures] = {};
    std::int64_t finite[max_measures] = {};
    for (const int i : p.scores) {
        const check& k = p.checks[static_cast<std::size_t>(i)];
        const auto a = static_cast<std::size_t>(measure_position(p.layout, k.var));
        least[a] = judged[a] ? std::min(least[a], k.limit) : k.limit;
        judged[a] = true;
    }
    for (int m = 0; m < p.layout.measure_count(); ++m) {
        const auto a = static_cast<std::size_t>(m);
        if (!judged[a]) continue;
        std::int64_t counted = 0;
        bool unusual = false;
        for (int b = 0; b < n; ++b) {
            if (own[b] || e[b].status[a] != evaluation_status::ok) continue;
            ++counted;
            unusual |= !(std::fabs(e[b].results[a].z_score) <= least[a]);  // not a number, infinite or beyond
        }
        finite[a] = counted;
        slow[a] = unusual;
    }
    for (const int i : p.scores) {
        const check& k = p.checks[static_cast<std::size_t>(i)];
        const int m = measure_position(p.layout, k.var);
        const auto a = static_cast<std::size_t>(m);
        finding& out = r.found[static_cast<std::size_t>(i)];
        if (!slow[a]) {
            if (finite[a] > 0 && k.column) {
                out.column = true;
                out.least = k.least;
            }
            out.checked += finite[a];
            continue;
        }
        std::int64_t checked = 0;
        for (int b = 0; b < n; ++b) {
            if (own[b] || e[b].status[a] != evaluation_status::ok) continue;
            const double z = e[b].results[a].z_score;
            if (!std::isfinite(z)) continue;
            ++checked;
            if (!(std::fabs(z) > k.limit)) continue;
            const double factor = other_unit_factor(p.layout.measure(m));
            bool fixed = false;
            if (factor != 0) {
                const double z2 = rescore(b, m, factor);
                fixed = std::isfinite(z2) && std::fabs(z2) <= words::limits::z_far;
            }
            out.add(where[b], raw[static_cast<std::size_t>(b) * stride + static_cast<std::size_t>(k.var)], z, fixed);
            far[b] = far[b] || !k.column;
        }
        if (checked > 0 && k.column) {
            out.column = true;
            out.least = k.least;
        }
        out.checked += checked;
    }
}

// The same for one observation; rescore(i, factor). True when a z-score is
// the observation's own finding.
template <class Rescore>
constexpr bool examine_results(const plan& p, const double* raw, const evaluation& e, bool own, std::int64_t where,
                               report& r, Rescore rescore) noexcept {
    bool far = false;
    examine_results_rows(p, raw, 0, &e, 1, &own, &where, r, &far,
                         [&](int, int m, double factor) { return rescore(m, factor); });
    return far;
}

// Counts the outcome of one observation: whether it has results, and if
// not, the first rule it breaks in the order the module applies them; a
// measure's own reasons for having none (fef2575: age above 90); the notes
// on how it was computed. stored: the observation's results were stored
// (not refused by the checks).
//
// Ethnic codes 1 to 5 are the values from 1 up to (not including) 6.
constexpr void count_ethnic_note(const plan& p, double ethnic, std::int64_t where, report& r) noexcept {
    const bool known = !is_missing(ethnic) && ethnic >= 1 && ethnic < 6;
    if (p.layout.set->ethnic_groups && !known) r.notes[ethnic_group_1].add(where);
}
// An observation of which some measure has no results, or none is stored.
constexpr void count_outcome_without(const plan& p, const double* raw, const double* served, const evaluation& e,
                                     bool stored, std::int64_t where, report& r) noexcept;
constexpr void count_outcome(const plan& p, const double* raw, const double* served, const evaluation& e,
                             bool stored, std::int64_t where, report& r) noexcept {
    // The usual observation: stored, every measure with its results.
    const int measures = p.layout.measure_count();
    bool all = stored && measures > 0;
    for (int m = 0; m < measures; ++m) all = all && e.status[static_cast<std::size_t>(m)] == evaluation_status::ok;
    if (!all) return count_outcome_without(p, raw, served, e, stored, where, r);
    ++r.read;
    ++r.with_results;
    count_ethnic_note(p, served[ethnic_in], where, r);
    const double age = served[age_in];
    if (p.any_unbounded && !is_missing(age) && age > p.held_above) r.notes[held_above_table].add(where);
}
constexpr void count_outcome_without(const plan& p, const double* raw, const double* served, const evaluation& e,
                                     bool stored, std::int64_t where, report& r) noexcept {
    const call_layout& l = p.layout;
    const int measures = l.measure_count();
    const double age = is_missing(served[age_in]) ? std::numeric_limits<double>::quiet_NaN() : served[age_in];
    const double ethnic = served[ethnic_in];
    ++r.read;
    const auto ethnic_notes = [&] { count_ethnic_note(p, ethnic, where, r); };
    bool any = false, held = false;
    std::array<own, max_measures> why_not{};
    for (int m = 0; m < measures; ++m) {
        const auto a = static_cast<std::size_t>(m);
        const measure_definition& d = l.measure(m);
        const bool has = stored && e.status[a] == evaluation_status::ok;
        any = any || has;
        held = held || (has && p.unbounded[a] && age > p.held_above);
        own w = no_own;
        if (!has) {
            if (age < d.age_min)
                w = own_below;
            else if (age > d.age_max)
                w = own_above;
            else if (l.set->ethnic_groups && !covers(d, decode_group(is_missing(ethnic) ? std::numeric_limits<double>::quiet_NaN() : ethnic)))
                w = own_group;
        }
        why_not[a] = w;
    }
    if (any) {
        ++r.with_results;
        ethnic_notes();
        if (held) r.notes[held_above_table].add(where);
        for (int m = 0; m < measures; ++m)
            if (why_not[static_cast<std::size_t>(m)] != no_own)
                r.owns[static_cast<std::size_t>(m)][why_not[static_cast<std::size_t>(m)]].add(where);
        return;
    }
    r.without.add(where);
    bool shared = measures > 0;
    for (int m = 1; m < measures; ++m) shared = shared && why_not[static_cast<std::size_t>(m)] == why_not[0];
    const own common = shared ? why_not[0] : no_own;
    const double raw_age = raw[age_in], sex = served[sex_in], height = served[height_in];
    reason why = other_reason;
    if (!stored)
        why = refused;
    else if (is_missing(raw_age))
        why = age_missing;
    else if (raw_age != raw_age)
        why = age_nan;
    else if (is_missing(height))
        why = height_missing;
    else if (sex == sex_unrecognised)
        why = sex_unrecognised_reason;
    else if (sex == sex_neither)
        why = sex_neither_reason;
    else if (is_missing(sex) || !(has_code(sex, 1) || has_code(sex, 2)))
        why = sex_code;
    else if (common == own_below)
        why = shared_below;
    else if (common == own_above)
        why = shared_above;
    else if (!(height > 0))
        why = height_not_positive;
    else if (common == own_group)
        why = shared_group;
    else if (!shared) {
        // Each measure without results for a reason of its own.
        for (int m = 0; m < measures; ++m)
            if (why_not[static_cast<std::size_t>(m)] != no_own)
                r.owns[static_cast<std::size_t>(m)][why_not[static_cast<std::size_t>(m)]].add(where);
        return;
    }
    r.reasons[why].add(where, sex);
}

// ---------------------------------------------------------------- text

// A fixed buffer of text; what does not fit is cut off.
template <std::size_t N>
struct text_buffer {
    std::array<char, N> data{};
    std::size_t size = 0;
    constexpr void add(std::string_view s) noexcept {
        const std::size_t room = N - 1 - size;
        const std::size_t n = s.size() < room ? s.size() : room;
        for (std::size_t i = 0; i < n; ++i) data[size + i] = s[i];
        size += n;
        data[size] = '\0';
    }
    constexpr void add(char c) noexcept { add(std::string_view(&c, 1)); }
    constexpr std::string_view view() const noexcept { return {data.data(), size}; }
    constexpr void clear() noexcept {
        size = 0;
        data[0] = '\0';
    }
};
using text = text_buffer<2048>;

// A number as messages show it: "999", "-99", "0.78" (ten significant
// digits, as a person reads them).
struct number_text {
    char buf[32];
    explicit number_text(double v) noexcept { std::snprintf(buf, sizeof buf, "%.10g", v); }
    std::string_view view() const noexcept { return buf; }
};

// A value as a summary shows it: the shortest text that reads back as the
// same double; "." or ".a" for a missing value.
struct value_text {
    char buf[32];
    explicit value_text(double v) noexcept {
        if (is_missing(v)) {
            const double k = (v / missing_value - 1.0) * 4096.0;
            const int tag = static_cast<int>(k + 0.5);
            if (tag >= 1 && tag <= 26)
                std::snprintf(buf, sizeof buf, ".%c", static_cast<char>('a' + tag - 1));
            else
                std::snprintf(buf, sizeof buf, ".");
            return;
        }
        // The fewest significant digits that read back as v, written without
        // an exponent where a person would (90, not 9e+01).
        int digits = 1;
        for (; digits < 17; ++digits) {
            std::snprintf(buf, sizeof buf, "%.*g", digits, v);
            if (std::strtod(buf, nullptr) == v) break;
        }
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        const double size = std::fabs(v);
        if (std::strchr(buf, 'e') != nullptr && size >= 1e-5 && size < 1e16) {
            const int exponent = static_cast<int>(std::floor(std::log10(size)));
            const int decimals = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
            std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        }
    }
    std::string_view view() const noexcept { return buf; }
};

// A placeholder and what takes its place.
struct field {
    std::string_view name, value;
};

// The message of that key in the host's words.
constexpr std::string_view words_of(words::msg key, wording w) noexcept {
    const words::message_text& m = words::messages[static_cast<std::size_t>(key)];
    return w == wording::stata && !m.stata.empty() ? m.stata : m.runner;
}

// Appends the message with each {name} replaced by its field's value;
// a name without a field stays as it is ("{1}" for a host to fill in).
template <std::size_t N, std::size_t F>
constexpr void render(text_buffer<N>& out, std::string_view templ, const std::array<field, F>& fields) noexcept {
    for (std::size_t i = 0; i < templ.size();) {
        if (templ[i] == '{') {
            const std::size_t close = templ.find('}', i);
            if (close != std::string_view::npos) {
                const std::string_view name = templ.substr(i + 1, close - i - 1);
                bool done = false;
                for (const field& f : fields)
                    if (f.name == name) {
                        out.add(f.value);
                        done = true;
                        break;
                    }
                if (done) {
                    i = close + 1;
                    continue;
                }
            }
        }
        out.add(templ[i++]);
    }
}
template <std::size_t N>
constexpr void render(text_buffer<N>& out, std::string_view templ) noexcept {
    render(out, templ, std::array<field, 0>{});
}

// How a host names the places of its data and its inputs.
struct places {
    wording words = wording::stata;
    bool by_line = false;  // CSV lines, else observations
    // How each input is named in messages (Stata: "{1}" for the command to
    // fill in), and the runner's option that names its column.
    std::array<std::string_view, max_inputs> names{};
    std::array<std::string_view, max_inputs> options{};
    // How an ethnic code shows, with its value label where the host has one.
    void (*code_text)(const void* context, double code, text_buffer<256>& out) = nullptr;
    const void* context = nullptr;
};

// "1 observation", "2 observations".
template <std::size_t N>
void add_observations(text_buffer<N>& out, std::int64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
    out.add(buf);
    out.add(n == 1 ? " observation" : " observations");
}

// "12" (or "1,204") as a count in a sentence.
template <std::size_t N>
void add_count_text(text_buffer<N>& out, std::int64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
    out.add(buf);
}

// "line 4", "lines 4, 9, ...": the first listed of count lines or observations.
template <std::size_t N>
void add_positions(text_buffer<N>& out, const rows& r, bool by_line, int listed = listed_rows) {
    out.add(by_line ? "line" : "observation");
    if (r.count > 1) out.add('s');
    const int n = std::min(r.n, listed);
    for (int i = 0; i < n; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(r.first[static_cast<std::size_t>(i)]));
        out.add(i ? ", " : " ");
        out.add(buf);
    }
    if (r.count > n) out.add(", ...");
}

// The unit a measure's plausible values are in, as a message says it.
constexpr std::string_view unit_words(const measure_definition& m) noexcept {
    switch (m.kind) {
        case unit_kind::volume: return "litres";
        case unit_kind::flow: return "L/s";
        case unit_kind::fraction: return "as a fraction";
        case unit_kind::percent:
        case unit_kind::transfer: break;
    }
    return m.unit;
}

// What input j holds in messages: "FEV1", "post-bronchodilator FEV1".
template <std::size_t N>
void add_label(text_buffer<N>& out, const plan& p, int j) {
    if (j == age_in) return out.add("age");
    if (j == height_in) return out.add("height");
    if (j == sex_in) return out.add("sex");
    if (j == ethnic_in) return out.add("ethnic group");
    if (is_hb(p.layout, j)) return out.add("haemoglobin");
    if (is_extra(p.layout, j)) return out.add("TLC z-score");
    if (is_post(p.layout, j)) out.add("post-bronchodilator ");
    out.add(p.layout.measure(measure_position(p.layout, j)).label);
}

// The way out for a transfer factor in the other unit: "if these are in
// mL/min/mmHg, they are dlco: compute them as dlco (...)".
template <std::size_t N>
void add_other_unit_way(text_buffer<N>& out, const plan& p, const measure_definition& m, wording w) {
    const std::string_view other = other_unit_measure(m);
    const int k = find_measure(*p.layout.set, other);
    if (k < 0) return;
    render(out, words_of(words::msg::transfer_other, w),
           std::array{field{"unit", std::string_view(p.layout.set->measures[k].unit)}, field{"other", other},
                      field{"measure", std::string_view(m.name)}});
}

// A finding of check i as the text after the input's name: what, how many,
// where, and the way out; with warning, as the warning of a run that
// computes anyway.
template <std::size_t N>
void render_check(text_buffer<N>& out, const plan& p, int i, const finding& f, const places& at, bool warning) {
    const check& k = p.checks[static_cast<std::size_t>(i)];
    const wording w = at.words;
    const int j = k.var;
    const auto W = [&](words::msg m) { return words_of(m, w); };
    const layout::intake_options& o = p.layout.intake;
    // A unit (or swapped columns) is suggested where most values fail, so
    // that a few rows in another unit are not all converted by an option;
    // the run after it is checked again.
    const bool most = 2 * f.at.count > f.checked;
    text_buffer<512> where;
    add_positions(where, f.at, at.by_line);
    const number_text first(f.first_value), other(f.first_other);
    text_buffer<64> what;
    add_label(what, p, j);
    const std::string_view column = at.names[static_cast<std::size_t>(j)];
    const auto a = static_cast<std::size_t>(j);
    const auto at_age = static_cast<std::size_t>(age_in);
    // Whether every failing value, as in the file, is plausible once
    // multiplied by factor (into the served unit).
    const double to_served = p.factor[a] / p.divisor[a];
    const auto fits = [&](double factor) {
        return plausible_value(p, j, f.low * factor * to_served) && plausible_value(p, j, f.high * factor * to_served);
    };
    add_observations(out, f.at.count);
    out.add(' ');
    text_buffer<1024> why, way;
    text_buffer<512> code_way;
    render(code_way, W(words::msg::code_way), std::array{field{"value", first.view()}, field{"column", column}});
    const std::string_view first_word = W(f.at.count > 1 ? words::msg::the_first_value : words::msg::the_value);
    switch (k.what) {
        case check_kind::above:
        case check_kind::below: {
            const double bound = k.what == check_kind::above ? p.high[a] : p.low[a];
            const number_text b(bound);
            render(out, W(k.what == check_kind::above ? words::msg::above : words::msg::below),
                   std::array{field{"bound", b.view()}, field{"rows", where.view()}, field{"first", first_word},
                              field{"value", first.view()}});
            const number_text lo(p.low[a]), hi(p.high[a]);
            if (j == age_in)
                render(why, W(words::msg::age_range), std::array{field{"high", hi.view()}});
            else if (j == height_in)
                render(why, W(words::msg::height_range), std::array{field{"low", lo.view()}, field{"high", hi.view()}});
            else if (is_hb(p.layout, j))
                render(why, W(words::msg::measure_range),
                       std::array{field{"what", what.view()}, field{"low", lo.view()}, field{"high", hi.view()},
                                  field{"unit", std::string_view("g/dL")}});
            else
                render(why, W(words::msg::measure_range),
                       std::array{field{"what", what.view()}, field{"low", lo.view()}, field{"high", hi.view()},
                                  field{"unit", unit_words(p.layout.measure(measure_position(p.layout, j)))}});
            // A unit option given to data already in the unit, or missing.
            text_buffer<512> unit_way;
            if (most) {
                if (j == age_in && o.age_stated) {
                    if (fits(o.age_months ? 12 : 1.0 / 12))
                        render(unit_way, W(words::msg::unit_stated),
                               std::array{field{"from", o.age_months ? "years" : "months"},
                                          field{"said", o.age_months ? "months" : "years"}});
                } else if (j == height_in && o.height_stated) {
                    const std::string_view said = o.height_metres ? "m" : o.height_inches ? "in" : "cm";
                    // Into cm from what the file holds: the factor that fits, if any.
                    const double back = 1 / p.factor[a];
                    const std::string_view from = fits(back * 100) ? "metres" : fits(back * 2.54) ? "inches" : fits(back) ? "centimetres" : fits(back * 0.1) ? "millimetres" : "";
                    if (!from.empty() && from.substr(0, 1) != said.substr(0, 1))
                        render(unit_way, W(words::msg::unit_stated), std::array{field{"from", from}, field{"said", said}});
                } else if (j == age_in) {
                    if (o.age_months && fits(12))
                        render(unit_way, W(words::msg::age_years_already));
                    else if (!o.age_months && !o.dates_age && fits(1.0 / 12))
                        render(unit_way, W(words::msg::age_if_months));
                } else if (j == height_in) {
                    if (o.height_metres && fits(1.0 / 100))
                        render(unit_way, W(words::msg::height_cm_already));
                    else if (!o.height_metres && fits(100))
                        render(unit_way, W(words::msg::height_if_metres));
                    else if (!o.height_metres && fits(0.1))
                        render(unit_way, W(words::msg::height_if_mm));
                } else if (is_hb(p.layout, j)) {
                    // Haemoglobin in g/L (10 x g/dL) or mmol/L (g/dL / 1.611).
                    if (fits(0.1))
                        render(unit_way, W(words::msg::hb_if_g_per_l));
                    else if (fits(hb_g_per_dl_per_mmol))
                        render(unit_way, W(words::msg::hb_if_mmol));
                } else {
                    const measure_definition& m = p.layout.measure(measure_position(p.layout, j));
                    const bool fraction = m.kind == unit_kind::fraction;
                    const bool volume = m.kind == unit_kind::volume || m.kind == unit_kind::flow;
                    const measure_unit u = is_post(p.layout, j) ? measure_unit::as_is
                                                                : o.units[static_cast<std::size_t>(measure_position(p.layout, j))];
                    const bool by_name = fraction && !o.ratio_percent && u == measure_unit::percent;
                    const bool given = fraction ? o.ratio_percent || by_name : o.volume_ml || u == measure_unit::ml;
                    const double factor = fraction ? 100 : 1000;
                    const std::string_view option = W(fraction ? words::msg::ratio_option : words::msg::volume_option);
                    const bool stated = !is_post(p.layout, j) && o.stated[static_cast<std::size_t>(measure_position(p.layout, j))];
                    const double other_factor = other_unit_factor(m);
                    if (stated && (fraction || volume) && fits(given ? factor : 1.0 / factor))
                        render(unit_way, W(words::msg::unit_stated),
                               std::array{field{"from", fraction ? (given ? "fractions" : "percentages")
                                                        : given ? unit_words(m)
                                                        : m.kind == unit_kind::flow ? std::string_view("mL/s")
                                                                                    : std::string_view("millilitres")},
                                          field{"said", fraction ? (given ? "percent" : "fraction")
                                                        : given ? (m.kind == unit_kind::flow ? "mL/s" : "mL") : m.unit}});
                    else if (m.kind == unit_kind::percent && fits(other_factor))
                        unit_way.add(W(words::msg::percent_if_fraction));
                    else if (m.kind == unit_kind::transfer && fits(other_factor))
                        add_other_unit_way(unit_way, p, m, w);
                    else if (by_name && fits(factor))
                        render(unit_way, W(words::msg::fraction_by_name), std::array{field{"option", at.options[a]}});
                    else if ((fraction || volume) && given && fits(factor))
                        render(unit_way, W(words::msg::unit_already),
                               std::array{field{"unit", fraction ? std::string_view("fractions") : unit_words(m)},
                                          field{"unit_option", option}});
                    else if ((fraction || volume) && !given && fits(1.0 / factor))
                        render(unit_way, W(words::msg::if_unit),
                               std::array{field{"from", fraction ? std::string_view("percentages")
                                                        : m.kind == unit_kind::flow ? std::string_view("mL/s")
                                                                                    : std::string_view("millilitres")},
                                          field{"unit_option", option}});
                }
            }
            if (f.one_value && unit_way.size > 0) {
                way.add(code_way.view());
                way.add("; ");
                way.add(unit_way.view());
            } else if (unit_way.size > 0) {
                way.add(unit_way.view());
            } else if (f.one_value) {
                way.add(code_way.view());
                way.add("; ");
                way.add(W(words::msg::otherwise_correct));
            } else {
                way.add(W(words::msg::rows_way));
            }
            break;
        }
        case check_kind::not_positive:
            render(out, W(words::msg::not_positive),
                   std::array{field{"rows", where.view()}, field{"first", first_word}, field{"value", first.view()}});
            why.add(W(words::msg::not_positive_why));
            if (f.one_value)
                way.add(code_way.view());
            else
                way.add(W(words::msg::missing_each));
            break;
        case check_kind::short_adult: {
            const number_text adult(plausible::adult_age), shortest(plausible::shortest_adult);
            render(out, W(words::msg::short_adult),
                   std::array{field{"adult", adult.view()}, field{"shortest_adult", shortest.view()},
                              field{"rows", where.view()}, field{"value", first.view()}, field{"other", other.view()}});
            render(why, W(words::msg::short_adult_why), std::array{field{"shortest_adult", shortest.view()}});
            way.add(W(most ? words::msg::short_adult_inches : words::msg::short_adult_rows));
            break;
        }
        case check_kind::exceeds: {
            text_buffer<64> b;
            add_label(b, p, k.other);
            const std::array fields{field{"a", what.view()}, field{"b", b.view()}, field{"rows", where.view()},
                                    field{"value", first.view()}, field{"other", other.view()},
                                    field{"option", at.options[a]}, field{"option2", at.options[static_cast<std::size_t>(k.other)]}};
            render(out, W(words::msg::exceeds), fields);
            render(why, W(words::msg::exceeds_why), fields);
            if (most)
                render(way, W(words::msg::exceeds_swapped), fields);
            else
                way.add(W(words::msg::correct_rows));
            break;
        }
        case check_kind::height_for_age:
        case check_kind::short_column: {
            // The bounds at the first row's age, in years as served.
            const double age = f.first_other * p.factor[at_age] / p.divisor[at_age];
            const number_text low(child_height_low(age)), high(child_height_high(age)), child(words::limits::child_age),
                short_adult(words::limits::adult_short_column);
            text_buffer<64> count, checked;
            add_count_text(count, f.at.count);
            add_count_text(checked, f.checked);
            const std::array fields{field{"child_age", child.view()}, field{"adult", child.view()},
                                    field{"short", short_adult.view()}, field{"rows", where.view()},
                                    field{"value", first.view()}, field{"other", other.view()},
                                    field{"low", low.view()}, field{"high", high.view()},
                                    field{"count_short", count.view()}, field{"checked", checked.view()}};
            if (k.what == check_kind::height_for_age) {
                render(out, W(words::msg::child_height), fields);
                const number_text lb(words::limits::child_low_base), lp(words::limits::child_low_per_year),
                    hb(words::limits::child_high_base), hp(words::limits::child_high_per_year);
                render(why, W(words::msg::child_height_why),
                       std::array{field{"low_base", lb.view()}, field{"low_per_year", lp.view()},
                                  field{"high_base", hb.view()}, field{"high_per_year", hp.view()}});
            } else {
                render(out, W(words::msg::short_column), fields);
                render(why, W(words::msg::short_column_why), fields);
            }
            const bool whole = k.what == check_kind::short_column || most;
            const bool months = whole && 2 * f.fixes[0] > f.at.count, inches = whole && 2 * f.fixes[1] > f.at.count;
            if (months) way.add(W(words::msg::child_if_months));
            if (months && inches) way.add("; ");
            if (inches) way.add(W(words::msg::heights_if_inches));
            if (!months && !inches)
                way.add(W(k.what == check_kind::short_column ? words::msg::check_age_height : words::msg::correct_rows));
            break;
        }
        case check_kind::not_whole:
            render(out, W(words::msg::not_whole),
                   std::array{field{"rows", where.view()}, field{"first", first_word}, field{"value", first.view()}});
            why.add(W(words::msg::not_whole_why));
            way.add(W(words::msg::correct_rows));
            break;
        case check_kind::multiple_differs: {
            text_buffer<64> na;
            add_label(na, p, k.other);
            char limit[48];
            if (k.relative)
                std::snprintf(limit, sizeof limit, "%.10g%%", k.limit * 100);
            else
                std::snprintf(limit, sizeof limit, "%.10g", k.limit * p.divisor[a] / p.factor[a]);
            const number_text scale(k.scale);
            const std::array fields{field{"what", what.view()}, field{"limit", std::string_view(limit)},
                                    field{"a", na.view()}, field{"scale", scale.view()}, field{"rows", where.view()},
                                    field{"value", first.view()}, field{"other", other.view()},
                                    field{"option", at.options[a]}};
            render(out, W(words::msg::multiple_differs), fields);
            render(why, W(words::msg::multiple_differs_why), fields);
            if (most)
                render(way, W(words::msg::multiple_differs_column), fields);
            else
                way.add(W(words::msg::correct_rows));
            break;
        }
        case check_kind::z_implausible:
        case check_kind::z_far: {
            char z[32];
            std::snprintf(z, sizeof z, "%+.2f", f.first_other);
            const number_text limit(k.limit);
            text_buffer<64> count, checked;
            add_count_text(count, f.at.count);
            add_count_text(checked, f.checked);
            const measure_definition& m = p.layout.measure(measure_position(p.layout, j));
            const std::array fields{field{"limit", limit.view()}, field{"rows", where.view()},
                                    field{"value", first.view()}, field{"other", std::string_view(z)},
                                    field{"count_far", count.view()}, field{"checked", checked.view()},
                                    field{"what", what.view()}, field{"unit", std::string_view(m.unit)}};
            const bool far = k.what == check_kind::z_far;
            render(out, W(far ? words::msg::z_far : words::msg::z_implausible), fields);
            why.add(W(far ? words::msg::z_far_why : words::msg::z_implausible_why));
            // The measure's other unit, where it brings most of them near.
            if (2 * f.fixes[0] > f.at.count && m.kind == unit_kind::percent)
                way.add(W(words::msg::percent_if_fraction));
            else if (2 * f.fixes[0] > f.at.count && m.kind == unit_kind::transfer)
                add_other_unit_way(way, p, m, w);
            else if (far)
                render(way, W(words::msg::z_check_column), fields);
            else
                way.add(W(words::msg::correct_rows));
            break;
        }
        case check_kind::ratio_differs: {
            text_buffer<64> na, nb;
            add_label(na, p, k.other);
            add_label(nb, p, k.third);
            // The tolerance in the file's unit (a relative one as a percentage).
            char limit[48];
            if (k.relative)
                std::snprintf(limit, sizeof limit, "%.10g%%", k.limit * 100);
            else
                std::snprintf(limit, sizeof limit, "%.10g", k.limit * p.divisor[a] / p.factor[a]);
            const std::array fields{field{"what", what.view()}, field{"limit", std::string_view(limit)},
                                    field{"a", na.view()}, field{"b", nb.view()}, field{"rows", where.view()},
                                    field{"value", first.view()}, field{"other", other.view()},
                                    field{"option", at.options[a]}};
            render(out, W(words::msg::ratio_differs), fields);
            render(why, W(words::msg::ratio_differs_why), fields);
            if (most)
                render(way, W(words::msg::ratio_differs_column), fields);
            else
                way.add(W(words::msg::correct_rows));
            break;
        }
    }
    if (warning) {
        out.add(W(words::msg::computed_anyway));
        out.add(why.view());
        out.add("; ");
        out.add(way.view());
        return;
    }
    out.add(": ");
    out.add(why.view());
    out.add("; ");
    out.add(way.view());
    out.add(W(words::msg::way_around));
}

// The finding on a sex column of only 0 and 1.
template <std::size_t N>
void render_zero_one(text_buffer<N>& out, const report& r, const places& at, bool warning) {
    if (warning) return out.add(words_of(words::msg::sex_zero_one_warning, at.words));
    text_buffer<64> count;
    add_observations(count, r.sex_zero);
    text_buffer<512> where;
    add_positions(where, r.sex_zero_at, at.by_line);
    render(out, words_of(words::msg::sex_zero_one, at.words),
           std::array{field{"count", count.view()}, field{"rows", where.view()}});
    out.add(words_of(words::msg::way_around, at.words));
}

// The finding on ethnic codes other than 1 to 5.
template <std::size_t N>
void render_ethnic(text_buffer<N>& out, const plan& p, const report& r, const places& at, bool warning) {
    text_buffer<64> count;
    add_observations(count, r.ethnic_codes.at.count);
    text_buffer<512> where;
    add_positions(where, r.ethnic_codes.at, at.by_line);
    text_buffer<1024> codes;
    for (int i = 0; i < r.ethnic_codes.n; ++i) {
        if (i) codes.add(", ");
        const double c = r.ethnic_codes.codes[static_cast<std::size_t>(i)];
        if (at.code_text != nullptr) {
            text_buffer<256> shown;
            at.code_text(at.context, c, shown);
            codes.add(shown.view());
        } else {
            codes.add(number_text(c).view());
        }
    }
    if (r.ethnic_codes.n >= listed_codes) codes.add(", ...");
    render(out, words_of(warning ? words::msg::ethnic_codes_warning : words::msg::ethnic_codes, at.words),
           std::array{field{"count", count.view()}, field{"rows", where.view()}, field{"codes", codes.view()},
                      field{"set", std::string_view(p.layout.set->name)}});
}

// "not 1" for the groups {1}, "not 1, 2 or 3" for {1, 2, 3}.
template <std::size_t N>
void add_groups(text_buffer<N>& out, std::uint8_t groups) {
    int codes[5], n = 0;
    for (int g = 1; g <= 5; ++g)
        if ((static_cast<unsigned>(groups) >> static_cast<unsigned>(g - 1)) & 1u) codes[n++] = g;
    out.add("not");
    for (int i = 0; i < n; ++i) {
        out.add(i == 0 ? " " : i + 1 == n ? " or " : ", ");
        out.add(static_cast<char>('0' + codes[i]));
    }
}

// What a reason, own reason or note is called: "age below 3", "fef2575: age
// above 90", "age above 95, computed with the 95-year table".
template <std::size_t N>
void render_reason(text_buffer<N>& out, const plan& p, reason why) {
    const call_layout& l = p.layout;
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    std::uint8_t groups = 0;
    for (int m = 0; m < l.measure_count(); ++m) {
        lowest = std::min(lowest, l.measure(m).age_min);
        highest = std::max(highest, l.measure(m).age_max);
        groups = static_cast<std::uint8_t>(groups | l.measure(m).groups);
    }
    const auto W = [&](words::msg m) { return words_of(m, wording::runner); };
    switch (why) {
        case refused: return out.add(W(words::msg::reason_refused));
        case age_missing: return out.add(W(words::msg::reason_age_missing));
        case age_nan: return out.add(W(words::msg::reason_age_nan));
        case height_missing: return out.add(W(words::msg::reason_height_missing));
        case sex_unrecognised_reason: return out.add(W(words::msg::reason_sex_unrecognised));
        case sex_neither_reason: return out.add(W(words::msg::reason_sex_neither));
        case sex_code: return out.add(W(words::msg::reason_sex_code));
        case shared_below: return render(out, W(words::msg::reason_age_below), std::array{field{"age", value_text(lowest).view()}});
        case shared_above: return render(out, W(words::msg::reason_age_above), std::array{field{"age", value_text(highest).view()}});
        case height_not_positive: return out.add(W(words::msg::reason_height_not_positive));
        case shared_group: {
            text_buffer<64> g;
            add_groups(g, groups);
            return render(out, W(words::msg::reason_group), std::array{field{"groups", g.view()}});
        }
        case other_reason:
        case reason_count: break;
    }
    out.add(W(words::msg::reason_other));
}

template <std::size_t N>
void render_own(text_buffer<N>& out, const plan& p, int m, own k) {
    const measure_definition& d = p.layout.measure(m);
    out.add(d.name);
    out.add(": ");
    const auto W = [&](words::msg x) { return words_of(x, wording::runner); };
    if (k == own_below) return render(out, W(words::msg::reason_age_below), std::array{field{"age", value_text(d.age_min).view()}});
    if (k == own_above) return render(out, W(words::msg::reason_age_above), std::array{field{"age", value_text(d.age_max).view()}});
    text_buffer<64> g;
    add_groups(g, d.groups);
    render(out, W(words::msg::reason_group), std::array{field{"groups", g.view()}});
}

template <std::size_t N>
void render_note(text_buffer<N>& out, const plan& p, note k) {
    if (k == ethnic_group_1) return out.add(words_of(words::msg::note_ethnic_group_1, wording::runner));
    double held = 0;
    for (int m = 0; m < p.layout.measure_count(); ++m) {
        const measure_definition& d = p.layout.measure(m);
        if (d.age_max == std::numeric_limits<double>::infinity() && d.grid.rows > 0) held = std::max(held, d.grid.top());
    }
    render(out, words_of(words::msg::note_held_above, wording::runner), std::array{field{"age", value_text(held).view()}});
}

// The units of the results where a unit option converted the input: "FEV1,
// FVC in mL; FEV1/FVC in percent"; empty where none did.
template <std::size_t N>
void render_result_units(text_buffer<N>& out, const plan& p) {
    const call_layout& l = p.layout;
    const auto unit_of = [&](int m) -> std::string_view {
        const double d = p.divisor[static_cast<std::size_t>(measured_input(m))];
        if (d == 1) return l.measure(m).unit;
        return l.measure(m).kind == unit_kind::fraction ? "percent" : l.measure(m).kind == unit_kind::flow ? "mL/s" : "mL";
    };
    bool done[max_measures] = {};
    for (int m = 0; m < l.measure_count(); ++m) {
        const std::string_view unit = unit_of(m);
        if (done[m] || unit == std::string_view(l.measure(m).unit)) continue;
        if (out.size) out.add("; ");
        for (int k = m, first = 1; k < l.measure_count(); ++k) {
            if (done[k] || unit_of(k) != unit) continue;
            done[k] = true;
            if (!first) out.add(", ");
            first = 0;
            out.add(l.measure(k).label);
        }
        out.add(" in ");
        out.add(unit);
    }
}

// ---------------------------------------------------------------- the report as text

// The report as numbers, a line per entry that holds anything, so that a
// host calling the module on parts of its data can merge them (read_report):
//   s READ WITH N W...            the observations read, with results, without
//   f CHECK CHECKED FIRST OTHER LOW HIGH ONE FIX0 FIX1 COLUMN LEAST COUNT N W...
//   z ZERO ONE MORE COUNT N W...  sex values 0, 1, others; the rows with 0
//   e COUNT NCODES C... N W...    ethnic codes other than 1 to 5
//   r REASON COUNT VALUE N W...   observations without results, by reason
//   o MEASURE OWN COUNT N W...    a measure's own reason
//   n NOTE COUNT N W...
template <std::size_t N>
void add_number(text_buffer<N>& out, double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, " %.17g", v);
    out.add(buf);
}
template <std::size_t N>
void add_count(text_buffer<N>& out, std::int64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %lld", static_cast<long long>(v));
    out.add(buf);
}
template <std::size_t N>
void add_rows(text_buffer<N>& out, const rows& r) {
    add_count(out, r.count);
    add_count(out, r.n);
    for (int i = 0; i < r.n; ++i) add_count(out, r.first[static_cast<std::size_t>(i)]);
}

using report_text = text_buffer<32768>;

inline void write_report(report_text& out, const plan& p, const report& r) {
    out.add("s");
    add_count(out, r.read);
    add_count(out, r.with_results);
    add_rows(out, r.without);
    out.add('\n');
    for (int i = 0; i < p.check_count; ++i) {
        const finding& f = r.found[static_cast<std::size_t>(i)];
        if (f.checked == 0 && f.at.count == 0) continue;
        out.add("f");
        add_count(out, i);
        add_count(out, f.checked);
        add_number(out, f.first_value);
        add_number(out, f.first_other);
        add_number(out, f.low);
        add_number(out, f.high);
        add_count(out, f.one_value ? 1 : 0);
        add_count(out, f.fixes[0]);
        add_count(out, f.fixes[1]);
        add_count(out, f.column ? 1 : 0);
        add_count(out, f.least);
        add_rows(out, f.at);
        out.add('\n');
    }
    if (r.sex_zero + r.sex_one + r.sex_more > 0) {
        out.add("z");
        add_count(out, r.sex_zero);
        add_count(out, r.sex_one);
        add_count(out, r.sex_more);
        add_rows(out, r.sex_zero_at);
        out.add('\n');
    }
    if (r.ethnic_codes.at.count > 0) {
        out.add("e");
        add_count(out, r.ethnic_codes.n);
        for (int i = 0; i < r.ethnic_codes.n; ++i) add_number(out, r.ethnic_codes.codes[static_cast<std::size_t>(i)]);
        add_rows(out, r.ethnic_codes.at);
        out.add('\n');
    }
    for (int k = 0; k < reason_count; ++k) {
        const reason_rows& x = r.reasons[static_cast<std::size_t>(k)];
        if (x.at.count == 0) continue;
        out.add("r");
        add_count(out, k);
        add_number(out, x.value);
        add_rows(out, x.at);
        out.add('\n');
    }
    for (int m = 0; m < p.layout.measure_count(); ++m)
        for (int k = 0; k < own_count; ++k) {
            const rows& x = r.owns[static_cast<std::size_t>(m)][static_cast<std::size_t>(k)];
            if (x.count == 0) continue;
            out.add("o");
            add_count(out, m);
            add_count(out, k);
            add_rows(out, x);
            out.add('\n');
        }
    for (int k = 0; k < note_count; ++k) {
        const rows& x = r.notes[static_cast<std::size_t>(k)];
        if (x.count == 0) continue;
        out.add("n");
        add_count(out, k);
        add_rows(out, x);
        out.add('\n');
    }
}

// Reads what write_report wrote; false for text it did not write (the
// report then holds what was read before the fault).
inline bool read_report(std::string_view numbers, const plan& p, report& r) {
    std::size_t at = 0;
    const auto skip_blanks = [&] {
        while (at < numbers.size() && numbers[at] == ' ') ++at;
    };
    bool ok = true;
    const auto number = [&]() -> double {
        skip_blanks();
        char buf[48];
        std::size_t n = 0;
        while (at < numbers.size() && numbers[at] != ' ' && numbers[at] != '\n' && n + 1 < sizeof buf) buf[n++] = numbers[at++];
        buf[n] = '\0';
        char* end = nullptr;
        const double v = std::strtod(buf, &end);
        if (n == 0 || end != buf + n) ok = false;
        return v;
    };
    const auto integer = [&](std::int64_t lo, std::int64_t hi) -> std::int64_t {
        const double v = number();
        if (!(v >= static_cast<double>(lo) && v <= static_cast<double>(hi)) || v != std::floor(v)) {
            ok = false;
            return lo;
        }
        return static_cast<std::int64_t>(v);
    };
    const std::int64_t big = std::int64_t{1} << 62;
    const auto read_rows = [&](rows& x) {
        x.count = integer(0, big);
        x.n = static_cast<int>(integer(0, kept_rows));
        for (int i = 0; i < x.n && ok; ++i) x.first[static_cast<std::size_t>(i)] = integer(-big, big);
    };
    while (ok && at < numbers.size()) {
        const char kind = numbers[at++];
        switch (kind) {
            case 's':
                r.read = integer(0, big);
                r.with_results = integer(0, big);
                read_rows(r.without);
                break;
            case 'f': {
                const auto i = static_cast<std::size_t>(integer(0, p.check_count - 1));
                finding& f = r.found[i];
                f.checked = integer(0, big);
                f.first_value = number();
                f.first_other = number();
                f.low = number();
                f.high = number();
                f.one_value = integer(0, 1) == 1;
                f.fixes[0] = integer(0, big);
                f.fixes[1] = integer(0, big);
                f.column = integer(0, 1) == 1;
                f.least = integer(0, big);
                read_rows(f.at);
                break;
            }
            case 'z':
                r.sex_zero = integer(0, big);
                r.sex_one = integer(0, big);
                r.sex_more = integer(0, big);
                read_rows(r.sex_zero_at);
                break;
            case 'e':
                r.ethnic_codes.n = static_cast<int>(integer(0, listed_codes));
                for (int i = 0; i < r.ethnic_codes.n; ++i) r.ethnic_codes.codes[static_cast<std::size_t>(i)] = number();
                read_rows(r.ethnic_codes.at);
                break;
            case 'r': {
                const auto k = static_cast<std::size_t>(integer(0, reason_count - 1));
                r.reasons[k].value = number();
                read_rows(r.reasons[k].at);
                break;
            }
            case 'o': {
                const auto m = static_cast<std::size_t>(integer(0, p.layout.measure_count() - 1));
                const auto k = static_cast<std::size_t>(integer(0, own_count - 1));
                read_rows(r.owns[m][k]);
                break;
            }
            case 'n': {
                const auto k = static_cast<std::size_t>(integer(0, note_count - 1));
                read_rows(r.notes[k]);
                break;
            }
            default: return false;
        }
        if (!ok) return false;
        if (at < numbers.size() && numbers[at] != '\n') return false;
        ++at;
    }
    return ok;
}

}  // namespace tarvik::intake
