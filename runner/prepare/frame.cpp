#include "prepare/frame.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numbers.h"
#include "prepare/codes.h"

namespace tarvik::runner {

frame::frame(std::size_t capacity, const layout::call_layout& l)
    : frame(capacity, static_cast<std::size_t>(l.input_count()), static_cast<std::size_t>(l.output_count())) {}

frame::frame(std::size_t capacity, std::size_t input_count, std::size_t output_count)
    : inputs(input_count), results(output_count) {
    for (auto& v : inputs) v.resize(capacity);
    for (auto& v : results) v.resize(capacity);
    stored.resize(capacity);
}

void frame::clear_results() {
    for (auto& v : results) std::fill_n(v.begin(), rows, system_missing);
    std::fill_n(stored.begin(), rows, std::uint8_t{0});
}

const std::vector<value_label>* labels_of(const source& src, std::size_t col) {
    const dataset* meta = src.head().metadata;
    if (meta == nullptr || col == binding::absent || meta->columns[col].value_labels.empty()) return nullptr;
    for (const label_set& set : meta->label_sets)
        if (set.name == meta->columns[col].value_labels) return &set.labels;
    return nullptr;
}

decoder::decoder(const options& opts, const binding& b, const source& src)
    : opts_(opts), b_(b), comma_numbers_(src.delimiter() != ',') {
    for (const std::string& m : opts.missing) {
        missing_text_.emplace_back(trimmed(m));
        double v = 0;
        if (parse_cell(m, v, comma_numbers_) == cell_kind::number) missing_numbers_.push_back(v);
    }
    const auto as_number = [&](const std::string& code) -> std::optional<double> {
        double v = 0;
        if (parse_cell(code, v, comma_numbers_) == cell_kind::number) return v;
        return std::nullopt;
    };
    male_number_ = as_number(opts.male);
    female_number_ = as_number(opts.female);
    sex_labels_ = labels_of(src, b.inputs[sex_var].column);
    if (sex_labels_ != nullptr)
        for (const value_label& l : *sex_labels_) {
            const sex_meaning m = sex_word(l.label);
            sex_labels_decide_ = sex_labels_decide_ || m == sex_meaning::male || m == sex_meaning::female;
        }
    if (b.layout.set->ethnic_groups) {
        ethnic_labels_ = labels_of(src, b.inputs[ethnic_var].column);
        if (ethnic_labels_ != nullptr)
            for (const value_label& l : *ethnic_labels_) ethnic_labels_decide_ = ethnic_labels_decide_ || ethnic_word(l.label) != 0;
    }
    // A digit is a number however the file is encoded; with nothing else to
    // weigh, the number is what the general path serves.
    const bool codes = !missing_text_.empty() || !missing_numbers_.empty();
    sex_digits_ = !codes && !opts.has_sex_codes() && sex_labels_ == nullptr;
    ethnic_digits_ = !codes && ethnic_labels_ == nullptr;
}

namespace {

// A missing sex as the file has it; .n and .u, the module's codes for a
// word for neither sex and for an unknown text, become ".".
double served_missing(double v) {
    return v == intake::sex_neither || v == intake::sex_unrecognised ? system_missing : v;
}

}  // namespace

const std::string* decoder::label_of(const std::vector<value_label>* labels, double v) {
    if (labels == nullptr) return nullptr;
    for (const value_label& l : *labels)
        if (l.value == v) return &l.label;
    return nullptr;
}

bool decoder::listed_missing(std::string_view text) const {
    text = trimmed(text);
    for (const std::string& m : missing_text_)
        if (text == m) return true;
    return false;
}

bool decoder::listed_missing(double v) const {
    for (const double m : missing_numbers_)
        if (v == m) return true;
    return false;
}

void chunk_findings::merge(const chunk_findings& later) {
    for (const error& e : later.bad_cells)
        if (bad_cells.size() < reported_bad_cells) bad_cells.push_back(e);
    sex_codes.merge(later.sex_codes);
    sex_not_given.merge(later.sex_not_given);
    ethnic_named.merge(later.ethnic_named);
    if (first_sex_text.empty()) first_sex_text = later.first_sex_text;
    if (first_neither.empty()) first_neither = later.first_neither;
}

void decoder::bad_cell(errc code, const source& src, const chunk& ch, std::size_t row, std::size_t col,
                       std::string_view text, chunk_findings& found) const {
    if (found.bad_cells.size() < reported_bad_cells)
        found.bad_cells.push_back(error{code, src.file(), ch.where(row), static_cast<int>(src.position(col)), src.names()[col],
                                        utf8_text(text, opts_.text_encoding), {}, {}, {}});
}

// The sex of one cell: the codes --male and --female give; else a value
// label that names a sex; else 1 and 2, and the words for male and female.
double decoder::decode_sex(const cell& in, const chunk& ch, std::size_t row,
                           chunk_findings& found) const {
    // A word for neither sex, and a text the runner does not know, are
    // served as the module's codes for them (no results, each its reason).
    const auto neither = [&](std::string text) {
        if (found.first_neither.empty()) found.first_neither = std::move(text);
        return intake::sex_neither;
    };
    const auto refused = [&](const std::string& shown, std::string_view text) {
        found.sex_codes.add(ch.where(row), shown);
        if (found.first_sex_text.empty()) found.first_sex_text = std::string(text);
        return intake::sex_unrecognised;
    };
    // A word in the file's encoding, as UTF-8 (the codes given and the words
    // known are UTF-8).
    std::string decoded;
    cell c = in;
    if (c.is_text && opts_.text_encoding != text_encoding::utf8) {
        decoded = utf8_text(c.text, opts_.text_encoding);
        c.text = decoded;
    }
    double v = 0;
    cell_kind kind = cell_kind::number;
    if (c.is_text) {
        if (extra_missing(c.text)) return system_missing;
        kind = parse_cell(c.text, v, comma_numbers_);
        if (kind == cell_kind::missing) return served_missing(v);
        if (kind == cell_kind::out_of_range) return refused(quoted_value(c.text), c.text);
    } else {
        v = c.number;
        if (is_missing(v)) return served_missing(v);
    }
    if (kind == cell_kind::number && extra_missing(v)) return system_missing;
    const std::string* label = kind == cell_kind::number ? label_of(sex_labels_, v) : nullptr;
    // The value as messages show it, formatted only for a cell that is refused or no sex.
    const auto number_text = [&] { return kind == cell_kind::number ? shown_number(v) : std::string(); };
    if (opts_.has_sex_codes()) {
        const auto is = [&](const std::string& code, const std::optional<double>& number) {
            if (kind == cell_kind::number && number == v) return true;
            if (c.is_text && equal_ignoring_case(trimmed(c.text), trimmed(code))) return true;
            return label != nullptr && equal_ignoring_case(trimmed(*label), trimmed(code));
        };
        if (is(opts_.male, male_number_)) return 1;
        if (is(opts_.female, female_number_)) return 2;
        // A word for neither sex is that; any other value is no code given,
        // which the run must not pass over as a row without results.
        const std::string shown = c.is_text ? quoted_value(c.text)
                                  : label != nullptr ? number_text() + " (" + quoted_value(*label) + ")"
                                                     : number_text();
        if (sex_word(c.is_text ? c.text : label != nullptr ? std::string_view(*label) : std::string_view()) ==
            sex_meaning::neither)
            return neither(c.is_text ? std::string(c.text) : number_text());
        found.sex_not_given.add(ch.where(row), shown);
        if (found.first_neither.empty()) found.first_neither = c.is_text ? std::string(c.text) : number_text();
        return intake::sex_neither;
    }
    if (kind == cell_kind::not_a_number) {
        switch (sex_word(c.text)) {
            case sex_meaning::male: return 1;
            case sex_meaning::female: return 2;
            case sex_meaning::neither: return neither(std::string(c.text));
            case sex_meaning::unknown: return refused(quoted_value(c.text), c.text);
        }
    }
    if (label != nullptr) {
        switch (sex_word(*label)) {
            case sex_meaning::male: return 1;
            case sex_meaning::female: return 2;
            case sex_meaning::neither: return neither(number_text());
            case sex_meaning::unknown: return refused(number_text() + " (" + quoted_value(*label) + ")", number_text());
        }
    }
    // Where the labels decide, an unlabelled 1 or 2 could be either sex;
    // another unlabelled value is no sex, by value.
    if (sex_labels_decide_) return v == 1 || v == 2 ? refused(number_text() + " (no label)", number_text()) : v;
    // 1 and 2 by value (the module refuses a column of only 0 and 1).
    return v;
}

// The ethnic group of one cell (a set with groups): a number as it is, or
// the group its value label or word names. A code 1 to 5 whose label names
// another group ("Asian", "Hispanic") and one without a label where the
// labels name the groups are refused: each is served as it would be
// computed under --no-checks, the code. NaN: a text that is no number nor a
// group's word, or a number out of range, which the caller reports as a bad
// cell.
double decoder::decode_ethnic(const cell& in, const chunk& ch, std::size_t row, chunk_findings& found) const {
    std::string decoded;
    cell c = in;
    if (c.is_text && opts_.text_encoding != text_encoding::utf8) {
        decoded = utf8_text(c.text, opts_.text_encoding);
        c.text = decoded;
    }
    const auto refused = [&](std::string shown, double served) {
        shown.append(" (computed as group ").append(shown_number(served)).append(", ");
        shown.append(ethnic_group_name(static_cast<int>(served))).append(")");
        found.ethnic_named.add(ch.where(row), shown);
        return served;
    };
    double v = 0;
    if (c.is_text) {
        if (extra_missing(c.text)) return system_missing;
        switch (parse_cell(c.text, v, comma_numbers_)) {
            case cell_kind::number: break;
            case cell_kind::missing: return v;
            case cell_kind::out_of_range: return std::numeric_limits<double>::quiet_NaN();
            case cell_kind::not_a_number:
                if (const int g = ethnic_word(c.text)) return g;
                return std::numeric_limits<double>::quiet_NaN();  // a bad cell, as any text that is no number
        }
    } else {
        v = c.number;
        if (is_missing(v)) return v;
    }
    if (extra_missing(v)) return system_missing;
    const bool group_code = v == 1 || v == 2 || v == 3 || v == 4 || v == 5;
    const std::string* label = label_of(ethnic_labels_, v);
    // A label that is the code's own number says nothing more.
    double labelled = 0;
    if (label != nullptr && parse_cell(*label, labelled, false) == cell_kind::number && labelled == v) label = nullptr;
    if (label != nullptr) {
        if (const int g = ethnic_word(*label)) return g;
        if (group_code) return refused(shown_number(v) + " " + quoted_value(*label), v);
        return v;  // another code, refused (or computed as group 1) by the module with its label
    }
    if (ethnic_labels_decide_ && group_code) return refused(shown_number(v) + " (no label)", v);
    return v;
}

// One input cell as the value the module is served, before unit conversion.
double decoder::decode(std::size_t j, const cell& c, const source& src, const chunk& ch, std::size_t row,
                       chunk_findings& found) const {
    if (j == sex_var) return decode_sex(c, ch, row, found);
    const bool groups = j == ethnic_var && b_.layout.set->ethnic_groups;
    if (groups) {
        const double g = decode_ethnic(c, ch, row, found);
        if (!std::isnan(g)) return g;  // NaN: a number out of range, a bad cell below
    }
    if (!c.is_text) {
        if (extra_missing(c.number)) return system_missing;
        return c.number;
    }
    if (extra_missing(c.text)) return system_missing;
    double v = 0;
    errc bad = errc::not_a_number;
    switch (parse_cell(c.text, v, comma_numbers_)) {
        case cell_kind::number:
            if (extra_missing(v)) return system_missing;
            return v;
        case cell_kind::missing: return v;
        case cell_kind::not_a_number: break;
        case cell_kind::out_of_range: bad = errc::number_out_of_range; break;
    }
    // A set without groups does not use the ethnic group: any text there is
    // served as missing rather than stopping the run.
    if (j == ethnic_var && !groups) return system_missing;
    bad_cell(bad, src, ch, row, b_.inputs[j].column, c.text, found);
    return system_missing;
}

// The age from the two dates: ISO 8601 text, or .dta daily dates.
void decoder::decode_dates(const source& src, const chunk& ch, frame& f, chunk_findings& found) const {
    std::string scratch;
    double* const age = f.inputs[age_var].data();
    const auto bad_date = [&](std::size_t col, std::size_t r, std::string_view text, std::string detail) {
        const std::size_t before = found.bad_cells.size();
        bad_cell(errc::not_a_date, src, ch, r, col, text, found);
        if (found.bad_cells.size() > before) found.bad_cells.back().detail = std::move(detail);
        return system_missing;
    };
    const auto date = [&](std::size_t col, std::size_t r) {
        const binding::date_numbers numbers = col == b_.birth_column ? b_.birth_numbers : b_.test_numbers;
        const cell c = ch.at(r, col, scratch);
        if (!c.is_text) {
            if (extra_missing(c.number) || is_missing(c.number)) return extra_missing(c.number) ? system_missing : c.number;
            switch (numbers) {
                case binding::date_numbers::days: return c.number;
                case binding::date_numbers::milliseconds: return std::floor(c.number / 86400000.0);
                case binding::date_numbers::excel:
                    if (const auto d = excel_date(c.number)) return *d;
                    return bad_date(col, r, shown_number(c.number),
                                    "--date-format excel reads Excel's serial day numbers, 1 (1900-01-01) to 2958465 "
                                    "(9999-12-31), but for 60 (1900-02-29, a day that never was)");
            }
        }
        if (extra_missing(c.text)) return system_missing;
        double v = 0;
        if (parse_cell(c.text, v, comma_numbers_) == cell_kind::missing) return v;
        if (const auto d = date_of(c.text, b_.date_text)) return *d;
        bool day_first = false, month_first = false;
        if (b_.date_text == date_form::iso && day_month_year(c.text, day_first, month_first))
            return bad_date(col, r, c.text,
                            day_first ? "a day, a month and a year: give --date-format dmy"
                            : month_first ? "a month, a day and a year: give --date-format mdy"
                                          : "a day and a month in an order the file does not say: give --date-format "
                                            "dmy (day first) or mdy (month first), as the file was written");
        if (b_.date_text == date_form::iso && parse_cell(c.text, v, comma_numbers_) == cell_kind::number)
            return bad_date(col, r, c.text, "a number: if these are Excel's serial days, give --date-format excel");
        static constexpr const char* forms[] = {"", "--date-format dmy reads DD/MM/YYYY, DD.MM.YYYY and DD-MM-YYYY",
                                                "--date-format mdy reads MM/DD/YYYY, MM.DD.YYYY and MM-DD-YYYY",
                                                "--date-format ymd reads YYYY-MM-DD, YYYY/MM/DD and YYYY.MM.DD",
                                                "--date-format excel reads Excel's serial day numbers"};
        return bad_date(col, r, c.text, forms[static_cast<int>(b_.date_text)]);
    };
    // A date cell as a message shows it, read again only for a row refused.
    const auto shown = [&](std::size_t col, std::size_t r) {
        const cell c = ch.at(r, col, scratch);
        return c.is_text ? std::string(c.text) : shown_number(c.number);
    };
    if (f.test_days.size() < f.rows) f.test_days.resize(f.rows);
    for (std::size_t r = 0; r < f.rows; ++r) {
        const double birth = date(b_.birth_column, r);
        const double test = date(b_.test_column, r);
        f.test_days[r] = test;
        age[r] = system_missing;
        if (is_missing(birth) || is_missing(test)) continue;
        if (test < birth) {
            bad_cell(errc::test_before_birth, src, ch, r, b_.test_column,
                     shown(b_.test_column, r) + " before " + shown(b_.birth_column, r), found);
            continue;
        }
        age[r] = (test - birth) / days_per_year;
    }
}

void decoder::fill(const source& src, const chunk& ch, frame& f, chunk_findings& found) const {
    found.bad_cells.clear();
    found.first_sex_text.clear();
    found.first_neither.clear();
    found.sex_codes = {};
    found.sex_not_given = {};
    found.ethnic_named = {};
    std::string scratch;
    f.rows = ch.rows();
    for (std::size_t j = 0; j < b_.input_count(); ++j) {
        double* const out = f.inputs[j].data();
        const std::size_t col = b_.inputs[j].column;
        if (col == binding::absent) {
            if (!(j == age_var && b_.dates())) std::fill_n(out, f.rows, system_missing);
            continue;
        }
        // The column's cells, a batch of rows at a time: a chunk that holds
        // them as text hands them out at once (each to text_cell); any
        // chunk, cell by cell (a text to text_cell, a number to decode).
        const auto each_cell = [&](auto&& text_cell) {
            constexpr std::size_t batch = 256;
            std::string_view views[batch];
            for (std::size_t first = 0; first < f.rows; first += batch) {
                const std::size_t n = std::min(batch, f.rows - first);
                if (ch.texts(col, first, n, views)) {
                    for (std::size_t i = 0; i < n; ++i) text_cell(first + i, views[i]);
                    continue;
                }
                for (std::size_t i = 0; i < n; ++i) {
                    const std::size_t r = first + i;
                    const cell c = ch.at(r, col, scratch);
                    if (c.is_text) text_cell(r, c.text);
                    else out[r] = decode(j, c, src, ch, r, found);
                }
            }
        };
        const auto decoded = [&](std::size_t r, std::string_view text) {
            return decode(j, cell{text, 0, true}, src, ch, r, found);
        };
        // The cells most columns hold, served here: in the sex and ethnic
        // columns a digit, elsewhere a number or a missing value (with no
        // --missing codes to look for). Any other cell is decoded in full.
        const bool groups = j == ethnic_var && b_.layout.set->ethnic_groups;
        if ((j == sex_var && sex_digits_) || (j == ethnic_var && ethnic_digits_)) {
            each_cell([&](std::size_t r, std::string_view text) {
                const unsigned d = text.size() == 1 ? static_cast<unsigned char>(text[0]) - unsigned{'0'} : 10u;
                out[r] = d <= 9 ? static_cast<double>(d) : decoded(r, text);
            });
        } else if (j != sex_var && !groups && missing_text_.empty() && missing_numbers_.empty()) {
            each_cell([&](std::size_t r, std::string_view text) {
                double v = 0;
                const cell_kind kind = parse_cell(text, v, comma_numbers_);
                out[r] = kind == cell_kind::number || kind == cell_kind::missing ? v : decoded(r, text);
            });
        } else {
            each_cell([&](std::size_t r, std::string_view text) { out[r] = decoded(r, text); });
        }
    }
    if (b_.dates()) decode_dates(src, ch, f, found);
    // The age used, in years: from the dates as computed, from months as
    // the module converts them (divided by 12).
    if (!b_.age_name.empty()) {
        f.age_used.resize(f.rows);
        const double* age = f.inputs[age_var].data();
        const bool months = b_.layout.intake.age_months;
        for (std::size_t r = 0; r < f.rows; ++r)
            f.age_used[r] = is_missing(age[r]) ? system_missing : months ? age[r] / 12 : age[r];
    }
}

void code_list::add(std::int64_t where, const std::string& shown) {
    at.add(where);
    if (codes.size() < static_cast<std::size_t>(intake::listed_codes) &&
        std::find(codes.begin(), codes.end(), shown) == codes.end())
        codes.push_back(shown);
}

void code_list::merge(const code_list& later) {
    at.merge(later.at);
    for (const std::string& c : later.codes)
        if (codes.size() < static_cast<std::size_t>(intake::listed_codes) &&
            std::find(codes.begin(), codes.end(), c) == codes.end())
            codes.push_back(c);
}

std::string shown_number(double v) { return std::string(intake::number_text(v).view()); }

}  // namespace tarvik::runner
