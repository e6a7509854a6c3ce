/*
 * Turns a chunk of source cells into the columns of doubles the module reads, and notes what
 * looked wrong on the way. The decoder's constructor settles the conversions, missing codes and
 * unit checks once, from the options and the binding. fill() then goes input by input, decoding
 * and converting, computes the ratios, and last looks for values in another unit. It is const and
 * writes to the frame and findings passed in, so threads may share a decoder if each brings its
 * own pair. Findings are merged in chunk order, or the first lines listed would not be the first.
 */
#include "frame.h"

#include <cmath>
#include <limits>

#include "numbers.h"

namespace tarvik::runner {

// The vectors are sized here once and fill() does not grow them, so a chunk given to it must have
// at most capacity rows; rows says how many are in use.
frame::frame(std::size_t capacity, const layout::call_layout& l)
    : inputs(static_cast<std::size_t>(l.input_count())), results(static_cast<std::size_t>(l.output_count())) {
    for (auto& v : inputs) v.resize(capacity);
    for (auto& v : results) v.resize(capacity);
    stored.resize(capacity);
    sex_unrecognised.resize(capacity);
}

// Resets the first rows entries, so fill() must have set rows for this chunk before; what lies
// beyond may be left from a longer chunk.
void frame::clear_results() {
    for (auto& v : results) std::fill_n(v.begin(), rows, system_missing);
    std::fill_n(stored.begin(), rows, std::uint8_t{0});
}

namespace {

constexpr std::size_t listed_lines = 5;  // first lines a finding names
constexpr double inf = std::numeric_limits<double>::infinity();

// 1 for "M" or "male", 2 for "F" or "female", in any case; 0 otherwise.
int sex_word(std::string_view text) {
    text = trimmed(text);
    if (equal_ignoring_case(text, "m") || equal_ignoring_case(text, "male")) return 1;
    if (equal_ignoring_case(text, "f") || equal_ignoring_case(text, "female")) return 2;
    return 0;
}

// The unit checks of the layout: the ratios first, then height, then the
// volumes and flows, each in the layout's order.
std::vector<decoder::unit_check> unit_checks(const binding& b) {
    // A check's place in the returned vector becomes unit_finding::kind, by which kind_of() finds
    // it again.
    std::vector<decoder::unit_check> ratios, others;
    for (std::size_t j = first_measured_var; j < b.input_count(); ++j) {
        const measure_definition& m = b.measure_of(j);
        const std::string label = m.label;
        switch (m.kind) {
            case unit_kind::fraction:
                ratios.push_back({j, 1.5, inf, "above 1.5", label + " is a fraction", "--ratio-percent", "percentages"});
                break;
            case unit_kind::volume:
                others.push_back({j, 25, inf, "above 25", label + " is in litres", "--volume-ml", "millilitres"});
                break;
            case unit_kind::flow:
                others.push_back({j, 25, inf, "above 25", label + " is in L/s", "--volume-ml", "mL/s"});
                break;
        }
    }
    ratios.push_back({height_var, 0, 3, "above 0 and below 3", "height is in centimetres", "--height-metres", "metres"});
    ratios.insert(ratios.end(), others.begin(), others.end());
    return ratios;
}

}  // namespace

decoder::decoder(const options& opts, const binding& b, const source& src)
    : b_(b), comma_numbers_(src.delimiter() != ','), checks_(unit_checks(b)),
      divisor_(b.input_count(), 1.0), factor_(b.input_count(), 1.0) {
    // Percent and millilitres divided (78 / 100 is the double nearest
    // 0.78, as 78 * 0.01 need not be), metres multiplied.
    if (opts.height_metres) factor_[height_var] = 100;
    // The option and the binding's own mark may both say percent; the divisor is set, not
    // multiplied, so 78 becomes 0.78 either way.
    for (std::size_t j = first_measured_var; j < b.input_count(); ++j) {
        const unit_kind k = b.measure_of(j).kind;
        if (k == unit_kind::fraction && (opts.ratio_percent || b.in_percent[j])) divisor_[j] = 100;
        if ((k == unit_kind::volume || k == unit_kind::flow) && opts.volume_ml) divisor_[j] = 1000;
    }
    // Kept in two forms: text cells are compared with the trimmed text, .dta numbers with the
    // parsed value, so -99 serves both kinds of source.
    for (const std::string& m : opts.missing) {
        missing_text_.emplace_back(trimmed(m));
        double v = 0;
        if (parse_cell(m, v, comma_numbers_) == cell_kind::number) missing_numbers_.push_back(v);
    }
}

bool decoder::extra_missing(std::string_view text) const {
    text = trimmed(text);
    for (const std::string& m : missing_text_)
        if (text == m) return true;
    return false;
}

std::vector<const unit_finding*> chunk_findings::findings() const {
    std::vector<const unit_finding*> all;
    for (const unit_finding& f : units)
        if (f.count > 0) all.push_back(&f);
    return all;
}

void chunk_findings::merge(const chunk_findings& later) {
    for (const error& e : later.bad_cells)
        if (bad_cells.size() < reported_bad_cells) bad_cells.push_back(e);
    // A newly made chunk_findings has no units, so the first merge makes the entries, whose kind
    // and column are then copied from the later chunk.
    if (units.size() < later.units.size()) units.resize(later.units.size());
    for (std::size_t i = 0; i < later.units.size(); ++i) {
        unit_finding& u = units[i];
        const unit_finding& v = later.units[i];
        u.kind = v.kind;
        u.column = v.column;
        u.count += v.count;
        for (const std::int64_t w : v.first)
            if (u.first.size() < listed_lines) u.first.push_back(w);
    }
    if (first_sex_text.empty()) first_sex_text = later.first_sex_text;
}

// One input cell as the value the module is served, before unit conversion.
double decoder::decode(std::size_t j, const cell& c, const source& src, const chunk& ch, std::size_t row, frame& f,
                       chunk_findings& found) const {
    if (!c.is_text) {
        // Compared before unit conversion: with --volume-ml a stored -99 is still met as -99, not
        // as -0.099.
        for (const double m : missing_numbers_)
            if (c.number == m) return system_missing;
        return c.number;
    }
    // Before parse_cell, which would read a code such as -99 as an ordinary number.
    if (extra_missing(c.text)) return system_missing;
    double v = 0;
    errc bad = errc::not_a_number;
    switch (parse_cell(c.text, v, comma_numbers_)) {
        case cell_kind::number: return v;
        case cell_kind::missing: return v;
        case cell_kind::not_a_number: break;
        case cell_kind::out_of_range: bad = errc::number_out_of_range; break;
    }
    if (j == sex_var) {
        if (const int s = sex_word(c.text)) return s;
        // Another text: the row gets no results, counted as such.
        f.sex_unrecognised[row] = 1;
        if (found.first_sex_text.empty()) found.first_sex_text = std::string(c.text);
        return system_missing;
    }
    // A set without groups does not use the ethnic group: any text there is
    // served as missing rather than stopping the run.
    if (j == ethnic_var && !b_.layout.set->ethnic_groups) return system_missing;
    // Past the limit the cell is still served as missing, and just its report is dropped.
    if (found.bad_cells.size() < reported_bad_cells) {
        const std::size_t col = b_.column[j];
        found.bad_cells.push_back(error{bad, src.file(), ch.where(row), static_cast<int>(col) + 1,
                             src.names()[col], std::string(c.text), {}, {}});
    }
    return system_missing;
}

void decoder::fill(const source& src, const chunk& ch, frame& f, chunk_findings& found) const {
    found.bad_cells.clear();
    found.first_sex_text.clear();
    found.units.resize(checks_.size());
    for (std::size_t i = 0; i < found.units.size(); ++i) {
        found.units[i].kind = i;
        found.units[i].column = b_.column[checks_[i].var];
        found.units[i].count = 0;
        found.units[i].first.clear();
    }
    std::string scratch;
    f.rows = ch.rows();
    std::fill_n(f.sex_unrecognised.begin(), f.rows, std::uint8_t{0});
    for (std::size_t j = 0; j < b_.input_count(); ++j) {
        double* const out = f.inputs[j].data();
        const std::size_t col = b_.column[j];
        if (col == binding::absent) {
            std::fill_n(out, f.rows, system_missing);
            continue;
        }
        const double divisor = divisor_[j], factor = factor_[j];
        for (std::size_t r = 0; r < f.rows; ++r) {
            const double v = decode(j, ch.at(r, col, scratch), src, ch, r, f, found);
            // Missing values are doubles too, and very large ones: divided by 1000 one would pass
            // for a measurement, so they skip the conversion.
            out[r] = is_missing(v) ? v : v * factor / divisor;
        }
    }
    // Runs after the input loop, since numerator and denominator must both be decoded first; the
    // ratio's column is overwritten here. FEV1 1.9 and FVC 3.4 give 0.559.
    for (const binding::quotient& q : b_.computed) {
        const double* num = f.inputs[q.numerator].data();
        const double* den = f.inputs[q.denominator].data();
        double* ratio = f.inputs[q.ratio].data();
        for (std::size_t r = 0; r < f.rows; ++r) {
            const double v = is_missing(num[r]) || is_missing(den[r]) ? system_missing : num[r] / den[r];
            // A denominator of 0 gives infinity or NaN, which is served as missing.
            ratio[r] = std::isfinite(v) && !is_missing(v) ? v : system_missing;
        }
    }
    // Values that look like another unit, after the conversions asked for;
    // a computed ratio is not checked.
    for (std::size_t i = 0; i < checks_.size(); ++i) {
        const unit_check& k = checks_[i];
        if (b_.column[k.var] == binding::absent) continue;
        unit_finding& u = found.units[i];
        const double* in = f.inputs[k.var].data();
        for (std::size_t r = 0; r < f.rows; ++r) {
            // With height in metres, 1.75 lies between 0 and 3 and is counted; under
            // --height-metres it is 175 by now and passes.
            if (is_missing(in[r]) || !(in[r] > k.low && in[r] < k.high)) continue;
            ++u.count;
            if (u.first.size() < listed_lines) u.first.push_back(ch.where(r));
        }
    }
}

}  // namespace tarvik::runner
