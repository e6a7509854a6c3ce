/*
 * Tests the input values of a run for implausible units, swapped columns and unknown codes, and
 * words what it finds as errors or warnings. The checker's constructor turns the bound columns
 * into limits and a list of checks; examine runs that list over one chunk and records failures in
 * a check_findings, in the slot with the check's own index. The findings of chunks are merged in
 * file order, so that the first rows and values stay the first of the file. refuses then tells
 * whether anything stands against the data, and errors or warnings turn the same findings into
 * messages.
 */
#include "checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "codes.h"
#include "frame.h"
#include "numbers.h"
#include "summary.h"

namespace tarvik::runner {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
using plausible::adult_age, plausible::oldest, plausible::ratio_tolerance, plausible::shortest,
    plausible::shortest_adult, plausible::tallest;

// Ends the messages of errors only; a warning already comes from a run with --no-checks.
const char* const way_around = " (or --no-checks to compute them as they are)";

// The unit a measure's plausible values are in, as a message says it.
std::string unit_words(const measure_definition& m) {
    // Without a default, the kinds that break fall through to the measure's own unit text below.
    switch (m.kind) {
        case unit_kind::volume: return "litres";
        case unit_kind::flow: return "L/s";
        case unit_kind::fraction: return "as a fraction";
        case unit_kind::percent:
        case unit_kind::transfer: break;
    }
    return m.unit;
}

// The unit option of a measure, what it converts from, and its factor
// (file value = served value * factor).
struct unit_option {
    // An empty option with factor 1 means that no option converts the measure; describe tests the
    // factor for that, and takes a factor of 100 as the sign of a ratio.
    const char* option;
    const char* from;
    double factor;
};

unit_option option_of(const measure_definition& m) {
    switch (m.kind) {
        case unit_kind::volume: return {"--volume-ml", "millilitres", 1000};
        case unit_kind::flow: return {"--volume-ml", "mL/s", 1000};
        case unit_kind::fraction: return {"--ratio-percent", "percentages", 100};
        case unit_kind::percent:
        case unit_kind::transfer: break;  // taken in one unit only
    }
    return {"", "", 1};
}

// A later chunk's rows after the earlier ones', up to listed_rows.
void list_rows(std::vector<std::int64_t>& first, const std::vector<std::int64_t>& later) {
    for (const std::int64_t w : later) list_row(first, w);
}

// A code kept if it is new and fewer than listed_codes are kept.
void list_code(std::vector<std::string>& codes, const std::string& shown) {
    // The search stays cheap because the list is never longer than listed_codes.
    if (codes.size() < listed_codes && std::find(codes.begin(), codes.end(), shown) == codes.end())
        codes.push_back(shown);
}

}  // namespace

std::string shown_number(double v) {
    char buf[32];
    // Ten significant digits hide the rounding left by converting a value and back:
    // 110.00000000000001 is shown as 110. The longest result, with sign, point and exponent, fits
    // well within 32 characters.
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// Takes raw as the file has it, not as converted, since the messages quote it and describe tries
// unit factors on low and high. other is the value compared against, kept for the first failure
// only.
void finding::add(std::int64_t where, double raw, double other) {
    if (count == 0) {
        first_value = raw;
        first_other = other;
    }
    // On the first call first_value has just been set to raw, so the flag survives; one different
    // value later clears it for good. describe reads a single repeated value, such as 999, as a
    // likely code for "not measured".
    one_value = one_value && raw == first_value;
    ++count;
    list_row(first, where);
    low = std::min(low, raw);
    high = std::max(high, raw);
}

void finding::merge(const finding& later) {
    // An empty finding has no first value to compare, so it must not touch one_value.
    if (later.count == 0) return;
    // Copying the whole finding also brings first_value, first_other and in_file_unit, which the
    // code below leaves as they are. That is enough there, because a finding with a count has them
    // already.
    if (count == 0) {
        *this = later;
        return;
    }
    // Both sides must be uniform and agree with each other: 999 throughout merged with 999
    // throughout stays one value, but merged with 888 throughout does not.
    one_value = one_value && later.one_value && later.first_value == first_value;
    count += later.count;
    list_rows(first, later.first);
    low = std::min(low, later.low);
    high = std::max(high, later.high);
}

// count goes on rising after the lists of rows and codes are full, so a message can give the true
// total beside a few examples.
void code_list::add(std::int64_t where, const std::string& shown) {
    ++count;
    list_row(first, where);
    list_code(codes, shown);
}

void code_list::merge(const code_list& later) {
    count += later.count;
    list_rows(first, later.first);
    for (const std::string& c : later.codes) list_code(codes, c);
}

// Must be given the number of the checker's checks before examine runs, since examine writes to
// values[i] and checked[i] without testing their size.
void check_findings::clear(std::size_t checks) {
    values.assign(checks, finding{});
    checked.assign(checks, 0);
    sex_codes = {};
    sex_zero = sex_one = sex_more = 0;
    sex_zero_first.clear();
    ethnic_codes = {};
}

void check_findings::merge(const check_findings& later) {
    // Lets findings that were never cleared to a size serve as the total: they grow to the size of
    // the first chunk merged. values and checked must keep the same length, index for index.
    if (values.size() < later.values.size()) {
        values.resize(later.values.size());
        checked.resize(later.values.size());
    }
    for (std::size_t i = 0; i < later.values.size(); ++i) {
        values[i].merge(later.values[i]);
        checked[i] += later.checked[i];
    }
    sex_codes.merge(later.sex_codes);
    sex_zero += later.sex_zero;
    sex_one += later.sex_one;
    sex_more += later.sex_more;
    list_rows(sex_zero_first, later.sex_zero_first);
    ethnic_codes.merge(later.ethnic_codes);
}

namespace {

// A column of only 0 and 1 (at least one 0) read as the codes 1 and 2.
bool zero_one_sex(const check_findings& f) { return f.sex_zero > 0 && f.sex_more == 0; }

}  // namespace

// whole says that the findings cover all the data. Until then a column of 0 and 1 is no ground for
// refusal, because a later chunk may still add to sex_more; every other finding can only grow, so
// it refuses at once.
bool check_findings::refuses(bool whole) const {
    for (const finding& f : values)
        if (f.count > 0) return true;
    return sex_codes.count > 0 || (whole && zero_one_sex(*this)) || ethnic_codes.count > 0;
}

// Limits start as infinite and are narrowed where a plausible range exists, so age has an upper
// limit only, and sex and ethnic group have none. The order in which checks are pushed is the
// order of the messages, and the index of each check ties it to its finding.
checker::checker(const options& opts, const binding& b)
    : opts_(opts), b_(b), low_(b.input_count(), -inf), high_(b.input_count(), inf) {
    // An age computed from two dates is checked like one from a column.
    const bool has_age = b.column[age_var] != binding::absent || b.dates();
    high_[age_var] = oldest;
    low_[height_var] = shortest;
    high_[height_var] = tallest;
    for (std::size_t j = first_measured_var; j < b.input_count(); ++j) {
        low_[j] = b.measure_of(j).plausible_min;
        high_[j] = b.measure_of(j).plausible_max;
    }
    const auto given = [&](std::size_t j) { return b.column[j] != binding::absent; };
    if (has_age) checks_.push_back({kind::above, age_var});
    if (given(height_var)) {
        checks_.push_back({kind::below, height_var});
        checks_.push_back({kind::above, height_var});
        // Needs both columns, as the limit for adults depends on the age in the same row.
        if (has_age) checks_.push_back({kind::short_adult, height_var, age_var});
    }
    for (std::size_t j = first_measured_var; j < b.input_count(); ++j) {
        // An absent input, such as a ratio still to be computed, has no file values to check and
        // no column to name in a message.
        if (!given(j)) continue;
        checks_.push_back({kind::not_positive, j});
        checks_.push_back({kind::below, j});
        checks_.push_back({kind::above, j});
    }
    // A ratio "<a>_<b>" whose volumes are inputs: a may not exceed b, and a
    // given ratio must be their quotient.
    for (std::size_t j = first_measured_var; j < b.input_count(); ++j) {
        if (b.measure_of(j).kind != unit_kind::fraction) continue;
        const std::string& name = b.input_names[j];
        const auto cut = name.find('_');
        // With "fev1_fvc" the cut is at 4, giving "fev1" as numerator and "fvc" as denominator. A
        // name without an underscore names no pair and gets no check.
        if (cut == std::string::npos) continue;
        const auto at = [&](const std::string& n) {
            const auto it = std::find(b.input_names.begin(), b.input_names.end(), n);
            return it == b.input_names.end() ? none : static_cast<std::size_t>(it - b.input_names.begin());
        };
        const std::size_t num = at(name.substr(0, cut)), den = at(name.substr(cut + 1));
        if (num == none || den == none || !given(num) || !given(den)) continue;
        // Added even when the ratio itself is absent, since its quotient would come from the same
        // two volumes.
        checks_.push_back({kind::exceeds, num, den});
        if (given(j)) checks_.push_back({kind::ratio_differs, j, num, den, ratio_tolerance});
    }
    // The post-bronchodilator FEV1 may not exceed the post FVC either:
    // swapped post columns would make a response of the difference.
    if (b.layout.bdr) {
        // Relies on the first two post inputs being FEV1 and then FVC.
        const auto post = static_cast<std::size_t>(b.layout.first_post_input());
        if (given(post) && given(post + 1)) checks_.push_back({kind::exceeds, post, post + 1});
    }
}

// v is in the unit the limits are in, not the file's. A missing value counts as plausible, as does
// a height of 0 or below, while a measured value of 0 or below does not. examine uses this to keep
// bad values out of comparisons, and describe to try out unit factors.
bool checker::plausible(std::size_t j, double v) const {
    if (is_missing(v)) return true;
    if (j == height_var && v <= 0) return true;  // a code for "not measured": no results
    if (j >= first_measured_var && v <= 0) return false;
    return v >= low_[j] && v <= high_[j];
}

// Works check by check, each over all rows of the chunk, and writes only to found. Inputs are
// compared in converted units; to_raw holds, per input, the factor back to the file's unit, so
// that messages show what the user can find in the file. checked counts the rows a check really
// judged, which is the base for describe's majority.
void checker::examine(const frame& f, const chunk& c, const std::vector<double>& to_raw,
                      check_findings& found) const {
    for (std::size_t i = 0; i < checks_.size(); ++i) {
        const check& k = checks_[i];
        finding& out = found.values[i];
        std::int64_t& checked = found.checked[i];
        const double* in = f.inputs[k.var].data();
        const double raw = to_raw[k.var];
        for (std::size_t r = 0; r < f.rows; ++r) {
            const double v = in[r];
            if (is_missing(v)) continue;
            switch (k.what) {
                case kind::above:
                    // Such heights stand for "not measured"; counting them would swell checked and
                    // could hide that most real heights fail.
                    if (k.var == height_var && v <= 0) break;
                    ++checked;
                    if (v > high_[k.var]) out.add(c.where(r), v * raw);
                    break;
                case kind::below:
                    // For a measured value this leaves 0 and below to the not_positive check, so
                    // that one value is not reported twice.
                    if (v <= 0) break;
                    ++checked;
                    if (v < low_[k.var]) out.add(c.where(r), v * raw);
                    break;
                case kind::not_positive:
                    ++checked;
                    if (v <= 0) out.add(c.where(r), v * raw);
                    break;
                case kind::short_adult: {
                    const double age = f.inputs[k.other][r];
                    // The negated comparisons also turn away a NaN, which fails every ordered
                    // comparison.
                    if (is_missing(age) || !(age >= adult_age) || !(v > 0)) break;
                    ++checked;
                    // A height below shortest is already reported by the below check. With the
                    // limits the messages give, 60 at age 30 is caught here, since it is at least
                    // 40 and below 100, while 30 is not.
                    if (v >= shortest && v < shortest_adult) out.add(c.where(r), v * raw, age);
                    break;
                }
                case kind::exceeds: {
                    const double w = f.inputs[k.other][r];
                    // An implausible value is reported by its own range check; comparing it as
                    // well would blame the pair for a wrong unit in one column. Equal values pass.
                    if (is_missing(w) || !plausible(k.var, v) || !plausible(k.other, w)) break;
                    ++checked;
                    if (v > w) out.add(c.where(r), v * raw, w * to_raw[k.other]);
                    break;
                }
                case kind::ratio_differs: {
                    const double a = f.inputs[k.other][r], b = f.inputs[k.third][r];
                    // Requiring b to be plausible also rules out a division by zero, because a
                    // measured value of 0 or below is not plausible.
                    if (is_missing(a) || is_missing(b) || !plausible(k.var, v) || !plausible(k.other, a) ||
                        !plausible(k.third, b))
                        break;
                    ++checked;
                    if (std::fabs(v - a / b) > k.limit) {
                        // The quotient is brought to the ratio's file unit too: for a column in
                        // percent, 0.75 against 0.8 is recorded as 75 against 80.
                        out.add(c.where(r), v * raw, a / b * raw);
                        // Kept so that describe can state the tolerance in the same unit as the
                        // two numbers it shows.
                        out.in_file_unit = raw;
                    }
                    break;
                }
            }
        }
    }
}

namespace {

// "column "fev1" (6)", or the age from the dates.
std::string column_text(const source& src, const binding& b, std::size_t j) {
    const auto& names = src.names();
    // Must come before the column lookup, as an age from dates may have no column of its own.
    if (j == age_var && b.dates())
        return "the age from \"" + printable(names[b.birth_column]) + "\" and \"" + printable(names[b.test_column]) +
               "\"";
    const std::size_t col = b.column[j];
    return "column \"" + printable(names[col]) + "\" (" + std::to_string(src.position(col)) + ")";
}

}  // namespace

// Builds the text in three parts: what was observed and where, why it is refused, and the way to
// put it right. Errors and warnings share it and differ only in the ending.
std::string checker::describe(const source& src, const check& k, const finding& f, std::int64_t checked,
                              bool warning) const {
    const std::size_t j = k.var;
    // A unit (or swapped columns) is suggested where most values fail, so
    // that a few rows in another unit are not all converted by an option;
    // the run after it is checked again.
    const bool most = 2 * f.count > checked;
    const std::string where = positions(f.first, f.count, src.by_line());
    const std::string first = shown_number(f.first_value);
    // Whether every failing value, as in the file, is plausible once
    // multiplied by factor.
    const auto fits = [&](double factor) { return plausible(j, f.low * factor) && plausible(j, f.high * factor); };
    std::string text = observations(f.count) + " ";
    std::string why, way;
    const std::string code_way = "if " + first + " is a code for \"not measured\", give --missing " + first;
    const std::string rows_way = "correct those rows (give --missing VALUE for a code of \"not measured\"; "
                                 "values in another unit are converted in the file)";
    // Null for age and height. The other inputs that reach this function are measures, as the
    // constructor makes no check on sex or ethnic group, so the uses of *m below are reached only
    // with m set.
    const measure_definition* m = j >= first_measured_var ? &b_.measure_of(j) : nullptr;
    const std::string what = j == age_var ? "age" : j == height_var ? "height" : b_.label_of(j);
    switch (k.what) {
        case kind::above:
        case kind::below: {
            const double bound = k.what == kind::above ? high_[j] : low_[j];
            text += (k.what == kind::above ? "above " : "below ") + shown_number(bound) + " (" + where +
                    (f.count > 1 ? "; the first value: " : "; the value: ") + first + ")";
            std::string range = j == age_var    ? "age is at most 120 years"
                                : j == height_var ? "height is 40 to 250 cm"
                                                  : what + " is " + shown_number(low_[j]) + " to " +
                                                        shown_number(high_[j]) + " " + unit_words(*m);
            why = range;
            // A unit option given to data already in the unit, or missing.
            std::string unit_way;
            // Stays empty without a majority, and then the advice is about a code or single rows
            // rather than an option for the whole column.
            if (most) {
                if (j == age_var) {
                    if (opts_.age_months && fits(1))
                        unit_way = "these look like years already: leave out --age-months";
                    else if (!opts_.age_months && fits(1.0 / 12))
                        unit_way = "if these are months, give --age-months";
                } else if (j == height_var) {
                    // The options are tried in an order that matters: first whether a conversion
                    // was applied to data that did not need it (170 read as metres becomes 17000,
                    // but fits as it stands), then metres (1.7), then millimetres (1700, which
                    // fits as 170).
                    if (opts_.height_metres && fits(1))
                        unit_way = "these look like centimetres already: leave out --height-metres";
                    else if (!opts_.height_metres && fits(100))
                        unit_way = "if these are metres, give --height-metres";
                    else if (!opts_.height_metres && fits(0.1))
                        unit_way = "if these are millimetres, divide the column by 10 for centimetres";
                } else {
                    const unit_option u = option_of(*m);
                    // A ratio read as percent because its column's name says so.
                    const bool by_name = u.factor == 100 && !opts_.ratio_percent && b_.in_percent[j];
                    // For a measure without an option this reads volume_ml, which has no effect,
                    // as has_option is false and guards both branches that use it.
                    const bool given = u.factor == 100 ? opts_.ratio_percent || by_name : opts_.volume_ml;
                    const bool has_option = u.factor != 1;  // a measure taken in one unit has none
                    if (by_name && fits(1))
                        unit_way = "these look like fractions, though the column's name says percent: name it with " +
                                   option_for(b_.input_names[j]) + " to read it as a fraction";
                    else if (has_option && given && fits(1))
                        unit_way = std::string("these look like ") +
                                   (m->kind == unit_kind::fraction ? "fractions" : unit_words(*m)) +
                                   " already: leave out " + u.option;
                    else if (has_option && !given && fits(1.0 / u.factor))
                        unit_way = std::string("if these are ") + u.from + ", give " + u.option;
                }
            }
            // One repeated value may be a code or a unit slip, so both ways are offered; different
            // values are unlikely to be a code, and the unit advice then stands alone.
            if (f.one_value && !unit_way.empty())
                way = code_way + "; " + unit_way;
            else if (!unit_way.empty())
                way = unit_way;
            else if (f.one_value)
                way = code_way + "; otherwise correct those rows";
            else
                way = rows_way;
            break;
        }
        case kind::not_positive:
            text += "of 0 or below (" + where + (f.count > 1 ? "; the first value: " : "; the value: ") + first + ")";
            why = "a measured value above 0 is a measurement, 0 or below is none";
            // A uniform value such as -9 can be named in the advice; with several, the user must
            // give each one.
            way = f.one_value ? code_way : "give --missing VALUE for each code of \"not measured\", or correct those rows";
            break;
        case kind::short_adult:
            text += "of age 18 or more below 100 cm (" + where + "; the first: " + first + " cm at age " +
                    shown_number(f.first_other) + ")";
            why = "an adult's height below 100 cm is implausible";
            // 2.54 is the number of centimetres in an inch: a height of 65 becomes 165.1.
            way = most ? "if the heights are in inches, multiply the column by 2.54 for centimetres"
                      : "correct those rows (inches? multiply by 2.54 for centimetres)";
            break;
        case kind::exceeds: {
            const std::string a = b_.label_of(j), c = b_.label_of(k.other);
            text += "with " + a + " above " + c + " (" + where + "; the first: " + first + " against " +
                    shown_number(f.first_other) + ")";
            why = a + " cannot exceed " + c;
            // Swapped columns would make most rows fail, so the question is asked only then; a few
            // failures point to the rows themselves.
            way = most ? "are the columns swapped? name them with " + option_for(b_.input_names[j]) + " and " +
                            option_for(b_.input_names[k.other])
                      : "correct those rows";
            break;
        }
        case kind::ratio_differs: {
            const std::string a = b_.measure_of(k.other).label, c = b_.measure_of(k.third).label;
            // The tolerance is held for fractions and scaled to the file's unit: with a factor of
            // 100, a limit of 0.05 would be shown as 5.
            text += "where " + what + " is more than " + shown_number(k.limit * f.in_file_unit) + " from " + a + " / " + c + " (" +
                    where + "; the first: " + first + " against " + shown_number(f.first_other) + ")";
            why = "a given " + what + " must be " + a + " / " + c;
            way = most ? "if this column is not " + what + ", name the right one with " +
                            option_for(b_.input_names[j]) + ", or rename it so that " + what + " is computed from " +
                            a + " and " + c
                      : "correct those rows";
            break;
        }
    }
    if (warning) return text + ", computed as they are (--no-checks): " + why + "; " + way;
    return text + ": " + why + "; " + way + way_around;
}

// Gives one error per failed check, in the order of the checks, then those for sex and ethnic
// group, so the user sees all problems in one run. found must have been sized for this checker, as
// its indices are used on checks_.
std::vector<error> checker::errors(const source& src, const check_findings& found) const {
    std::vector<error> all;
    const auto add = [&](std::size_t j, std::string detail) {
        error e = file_error(errc::implausible_units, src.file());
        e.detail = column_text(src, b_, j) + ": " + std::move(detail);
        all.push_back(std::move(e));
    };
    for (std::size_t i = 0; i < found.values.size(); ++i)
        if (found.values[i].count > 0)
            add(checks_[i].var, describe(src, checks_[i], found.values[i], found.checked[i], false));
    const auto listed = [](const code_list& l) {
        std::string text;
        for (std::size_t i = 0; i < l.codes.size(); ++i) text += (i ? ", " : "") + l.codes[i];
        // A full list always ends in an ellipsis, because list_code stops at the limit and keeps
        // no record of whether other codes followed.
        return text + (l.codes.size() >= listed_codes ? ", ..." : "");
    };
    if (found.sex_codes.count > 0)
        add(sex_var, observations(found.sex_codes.count) + " whose sex is no code tarvik knows (" +
                         positions(found.sex_codes.first, found.sex_codes.count, src.by_line()) + "): " +
                         listed(found.sex_codes) + ": sex is 1 male, 2 female, or a word such as " + sex_words_shown +
                         "; give the codes with --male VALUE --female VALUE (or --no-checks to compute these rows "
                         "without results)");
    // Judged without asking whether the data is complete, so it belongs after all chunks are
    // merged.
    if (zero_one_sex(found))
        add(sex_var, "only 0 and 1 (" + observations(found.sex_zero) + " with 0: " +
                         positions(found.sex_zero_first, found.sex_zero, src.by_line()) +
                         "): sex is 1 male, 2 female, so a 0 is neither; say which is which with --male VALUE "
                         "--female VALUE (such as --male 1 --female 0)" + way_around);
    if (found.ethnic_codes.count > 0)
        add(ethnic_var, observations(found.ethnic_codes.count) + " with an ethnic group other than 1 to 5 (" +
                            positions(found.ethnic_codes.first, found.ethnic_codes.count, src.by_line()) + "): " +
                            listed(found.ethnic_codes) + ": the " + b_.layout.set->name +
                            " equations know 1 Caucasian, 2 African-American, 3 North-East Asian, 4 South-East "
                            "Asian, 5 other or mixed; recode the column, give --missing VALUE for a code of \"not "
                            "known\", or --ethnic-other-as-1 to compute these as group 1");
    return all;
}

// The counterpart of errors for a run that goes on: the same findings in the same order, but each
// line says how the values were computed instead of how to get past the check.
std::vector<std::string> checker::warnings(const source& src, const check_findings& found) const {
    std::vector<std::string> lines;
    const auto add = [&](std::size_t j, const std::string& text) {
        lines.push_back("tarvik: warning: " + src.file() + ": " + column_text(src, b_, j) + ": " + text);
    };
    for (std::size_t i = 0; i < found.values.size(); ++i)
        if (found.values[i].count > 0)
            add(checks_[i].var, describe(src, checks_[i], found.values[i], found.checked[i], true));
    if (found.sex_codes.count > 0)
        add(sex_var, observations(found.sex_codes.count) + " whose sex is no code tarvik knows (" +
                         positions(found.sex_codes.first, found.sex_codes.count, src.by_line()) +
                         "), computed without results (--no-checks)");
    if (zero_one_sex(found))
        add(sex_var, "only 0 and 1, computed with 1 as male and no results for 0 (--no-checks)");
    if (found.ethnic_codes.count > 0)
        add(ethnic_var, observations(found.ethnic_codes.count) + " with an ethnic group other than 1 to 5 (" +
                            positions(found.ethnic_codes.first, found.ethnic_codes.count, src.by_line()) +
                            "), computed as the module takes them: group 1, or the code rounded down (--no-checks)");
    return lines;
}

}  // namespace tarvik::runner
