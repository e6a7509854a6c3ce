#include "frame.h"

#include <cmath>

#include "numbers.h"

namespace tarvik::runner {

frame::frame(std::size_t capacity) {
    for (auto& v : inputs) v.resize(capacity);
    for (auto& v : results) v.resize(capacity);
    stored.resize(capacity);
    sex_unrecognised.resize(capacity);
}

void frame::clear_results() {
    for (auto& v : results) std::fill_n(v.begin(), rows, system_missing);
    std::fill_n(stored.begin(), rows, std::uint8_t{0});
}

namespace {

constexpr std::size_t listed_lines = 5;  // first lines a finding names

// 1 for "M" or "male", 2 for "F" or "female", in any case; 0 otherwise.
int sex_word(std::string_view text) {
    text = trimmed(text);
    if (equal_ignoring_case(text, "m") || equal_ignoring_case(text, "male")) return 1;
    if (equal_ignoring_case(text, "f") || equal_ignoring_case(text, "female")) return 2;
    return 0;
}

// The findings: index 0 FEV1/FVC, 1 height, 2 FEV1, 3 FVC.
const decoder::unit_kind unit_kinds[] = {
    {ratio_var, "above 1.5", "FEV1/FVC is a fraction", "--ratio-percent", "percentages"},
    {height_var, "above 0 and below 3", "height is in centimetres", "--height-metres", "metres"},
    {fev1_var, "above 25", "FEV1 is in litres", "--volume-ml", "millilitres"},
    {fvc_var, "above 25", "FVC is in litres", "--volume-ml", "millilitres"},
};

}  // namespace

decoder::decoder(const options& opts, const binding& b, const source& src)
    : opts_(opts), b_(b), comma_numbers_(src.delimiter() != ',') {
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

const decoder::unit_kind& decoder::kind_of(const unit_finding& f) { return unit_kinds[f.kind]; }

std::vector<const unit_finding*> chunk_findings::findings() const {
    std::vector<const unit_finding*> all;
    for (const unit_finding& f : units)
        if (f.count > 0) all.push_back(&f);
    return all;
}

void chunk_findings::merge(const chunk_findings& later) {
    for (const error& e : later.bad_cells)
        if (bad_cells.size() < reported_bad_cells) bad_cells.push_back(e);
    for (std::size_t i = 0; i < units.size(); ++i) {
        unit_finding& u = units[i];
        const unit_finding& v = later.units[i];
        u.kind = v.kind;
        u.column = v.column;
        u.count += v.count;
        for (const std::int64_t w : v.first)
            if (u.first.size() < listed_lines) u.first.push_back(w);
    }
    if (first_sex_text.empty()) first_sex_text = later.first_sex_text;
    decimal_comma = decimal_comma || later.decimal_comma;
}

// One input cell as the value the module is served, before unit conversion.
double decoder::decode(std::size_t j, const cell& c, const source& src, const chunk& ch, std::size_t row, frame& f,
                       chunk_findings& found) const {
    if (!c.is_text) {
        for (const double m : missing_numbers_)
            if (c.number == m) return system_missing;
        return c.number;
    }
    if (extra_missing(c.text)) return system_missing;
    double v = 0;
    errc bad = errc::not_a_number;
    switch (parse_cell(c.text, v, comma_numbers_)) {
        case cell_kind::number:
            if (comma_numbers_ && c.text.find(',') != std::string_view::npos) found.decimal_comma = true;
            return v;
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
    // The 2022 equations do not use the ethnic group: any text there is
    // served as missing rather than stopping the run.
    if (j == ethnic_var && opts_.equations == "2022") return system_missing;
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
    found.decimal_comma = false;
    for (std::size_t i = 0; i < found.units.size(); ++i) {
        found.units[i].kind = i;
        found.units[i].column = b_.column[unit_kinds[i].var];
        found.units[i].count = 0;
        found.units[i].first.clear();
    }
    std::string scratch;
    f.rows = ch.rows();
    std::fill_n(f.sex_unrecognised.begin(), f.rows, std::uint8_t{0});
    for (std::size_t j = 0; j < layout::input_count; ++j) {
        double* const out = f.inputs[j].data();
        const std::size_t col = b_.column[j];
        if (col == binding::absent) {
            std::fill_n(out, f.rows, system_missing);
            continue;
        }
        // Percent and millilitres divided (78 / 100 is the double nearest
        // 0.78, as 78 * 0.01 need not be), metres multiplied.
        double divisor = 1, factor = 1;
        if (j == ratio_var && opts_.ratio_percent) divisor = 100;
        if ((j == fev1_var || j == fvc_var) && opts_.volume_ml) divisor = 1000;
        if (j == height_var && opts_.height_metres) factor = 100;
        for (std::size_t r = 0; r < f.rows; ++r) {
            const double v = decode(j, ch.at(r, col, scratch), src, ch, r, f, found);
            out[r] = is_missing(v) ? v : v * factor / divisor;
        }
    }
    if (b_.ratio_computed()) {
        const double* fev1 = f.inputs[fev1_var].data();
        const double* fvc = f.inputs[fvc_var].data();
        double* ratio = f.inputs[ratio_var].data();
        for (std::size_t r = 0; r < f.rows; ++r) {
            const double q = is_missing(fev1[r]) || is_missing(fvc[r]) ? system_missing : fev1[r] / fvc[r];
            ratio[r] = std::isfinite(q) && !is_missing(q) ? q : system_missing;
        }
    }
    // Values that look like another unit, after the conversions asked for.
    const auto check = [&](unit_finding& u, std::size_t j, auto implausible) {
        if (b_.column[j] == binding::absent) return;
        const double* in = f.inputs[j].data();
        for (std::size_t r = 0; r < f.rows; ++r) {
            if (is_missing(in[r]) || !implausible(in[r])) continue;
            ++u.count;
            if (u.first.size() < listed_lines) u.first.push_back(ch.where(r));
        }
    };
    if (!b_.ratio_computed()) check(found.units[0], ratio_var, [](double v) { return v > 1.5; });
    check(found.units[1], height_var, [](double v) { return v > 0 && v < 3; });
    check(found.units[2], fev1_var, [](double v) { return v > 25; });
    check(found.units[3], fvc_var, [](double v) { return v > 25; });
}

}  // namespace tarvik::runner
