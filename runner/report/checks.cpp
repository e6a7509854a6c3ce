/*
 * Turns the module's report, and what decoding the cells found, into texts that are each about one
 * input, and moves a chunk's row numbers to their places in the file. relocate works on the report
 * of one chunk and needs that chunk at hand. finding_errors and finding_warnings both take their
 * texts from rendered_findings and differ in the wording they ask for and in what they put around
 * it. No value is judged here: a finding is shown when the report says it holds or its count is
 * above zero.
 */
#include "report/checks.h"

#include <algorithm>
#include <cstdio>

#include "prepare/frame.h"
#include "common/numbers.h"
#include "report/summary.h"

namespace tarvik::runner {


namespace {

// Rewrites the listed rows in place. They count from 1 within the call while where() takes an
// index from 0, so an entry of 3 becomes c.where(2). A second pass over the same list would take
// places in the file for rows of the chunk.
void relocate_rows(intake::rows& r, const chunk& c) {
    for (int i = 0; i < r.n; ++i) {
        auto& w = r.first[static_cast<std::size_t>(i)];
        w = c.where(static_cast<std::size_t>(w - 1));
    }
}

// "column "fev1" (6)", or the age from the dates.
std::string column_text(const source& src, const binding& b, std::size_t j) {
    const auto& names = src.names();
    // An age worked out from dates has no single column, so this case comes before the input's own
    // column is looked up.
    if (j == age_var && b.dates())
        return "the age from \"" + printable(names[b.birth_column]) + "\" and \"" + printable(names[b.test_column]) +
               "\"";
    const std::size_t col = b.inputs[j].column;
    // absent is no index into names, so the input's name is shown, without a position.
    if (col == binding::absent) return "\"" + b.inputs[j].name + "\"";
    return "column \"" + printable(names[col]) + "\" (" + std::to_string(src.position(col)) + ")";
}

// How an ethnic code shows: with its value label, where the file has one.
struct code_labels {
    // Stays null when the set has no ethnic groups; codes then show as bare numbers.
    const std::vector<value_label>* labels = nullptr;
};

// Called back through at.code_text with at.context as its untyped argument, which must point to a
// code_labels still alive while the findings are rendered. The number is added first, so a code
// that no label matches still shows.
void code_with_label(const void* context, double code, intake::text_buffer<256>& out) {
    out.add(intake::number_text(code).view());
    const auto* c = static_cast<const code_labels*>(context);
    if (c->labels == nullptr) return;
    for (const value_label& l : *c->labels)
        if (l.value == code) {
            out.add(" (");
            out.add(quoted_value(l.label));
            out.add(")");
            return;
        }
}

// Each finding: the input it is about and its text after the column.
struct rendered {
    std::size_t input;
    std::string text;
};

// Collects the findings in a fixed order: the module's checks as the plan lists them, then sex
// codes, named ethnic groups, the zero-one sex coding and ethnic codes. The warning flag chooses
// the wording and has no say in which findings are collected.
std::vector<rendered> rendered_findings(const source& src, const binding& b, const intake::plan& p,
                                        const intake::report& r, const chunk_findings& found, bool warning) {
    std::vector<std::string> names(b.input_count()), opts(b.input_count());
    intake::places at;
    at.words = layout::wording::runner;
    at.by_line = src.by_line();
    for (std::size_t j = 0; j < b.input_count(); ++j) {
        names[j] = column_text(src, b, j);
        opts[j] = option_for(b.inputs[j].name);
        at.names[j] = names[j];
        at.options[j] = opts[j];
    }
    code_labels labels;
    if (b.layout.set->ethnic_groups) labels.labels = labels_of(src, b.inputs[ethnic_var].column);
    at.code_text = code_with_label;
    at.context = &labels;
    std::vector<rendered> all;
    // One buffer serves every finding, so each use clears it first and copies the text out before
    // the next one.
    intake::text t;
    for (int i = 0; i < p.check_count; ++i) {
        const intake::finding& f = r.found[static_cast<std::size_t>(i)];
        if (!f.holds()) continue;
        t.clear();
        intake::render_check(t, p, i, f, at, warning);
        all.push_back({static_cast<std::size_t>(p.checks[static_cast<std::size_t>(i)].var), std::string(t.view())});
    }
    // A list of the runner's own codes: its count, rows and codes (joined by sep).
    const auto list_fields = [&](const code_list& l, const char* sep, intake::text_buffer<64>& count,
                                 intake::text_buffer<512>& where, std::string& codes) {
        intake::add_observations(count, l.at.count);
        intake::add_positions(where, l.at, at.by_line);
        // With ", " as sep, three codes read "a, b, c". Once the list has listed_codes entries,
        // the separator and "..." follow.
        for (std::size_t i = 0; i < l.codes.size(); ++i) codes.append(i ? sep : "").append(l.codes[i]);
        if (l.codes.size() >= static_cast<std::size_t>(intake::listed_codes)) codes.append(sep).append("...");
    };
    if (found.sex_codes.at.count > 0) {
        intake::text_buffer<64> count;
        intake::text_buffer<512> where;
        std::string codes;
        list_fields(found.sex_codes, ", ", count, where, codes);
        t.clear();
        intake::render(t, intake::words_of(warning ? words::msg::sex_unknown_warning : words::msg::sex_unknown, at.words),
                       std::array{intake::field{"count", count.view()}, intake::field{"rows", where.view()},
                                  intake::field{"codes", codes},
                                  intake::field{"sex_words", intake::words_of(words::msg::sex_words, at.words)}});
        all.push_back({sex_var, std::string(t.view())});
    }
    if (found.sex_not_given.at.count > 0) {
        intake::text_buffer<64> count;
        intake::text_buffer<512> where;
        std::string codes;
        list_fields(found.sex_not_given, ", ", count, where, codes);
        // The message quotes the two codes the run was given, where the one for unknown words
        // lists the words that are understood.
        const std::string male = quoted_value(b.male_code), female = quoted_value(b.female_code);
        t.clear();
        intake::render(t, intake::words_of(warning ? words::msg::sex_not_given_warning : words::msg::sex_not_given, at.words),
                       std::array{intake::field{"count", count.view()}, intake::field{"rows", where.view()},
                                  intake::field{"codes", codes}, intake::field{"male", male},
                                  intake::field{"female", female}});
        all.push_back({sex_var, std::string(t.view())});
    }
    // Under a set without ethnic groups these cells raise no finding, even when some were counted.
    if (found.ethnic_named.at.count > 0 && b.layout.set->ethnic_groups) {
        intake::text_buffer<64> count;
        intake::text_buffer<512> where;
        std::string table;
        list_fields(found.ethnic_named, "; ", count, where, table);
        t.clear();
        intake::render(t, intake::words_of(warning ? words::msg::ethnic_labels_warning : words::msg::ethnic_labels, at.words),
                       std::array{intake::field{"count", count.view()}, intake::field{"rows", where.view()},
                                  intake::field{"table", table},
                                  intake::field{"set", std::string_view(b.layout.set->name)}});
        all.push_back({ethnic_var, std::string(t.view())});
    }
    if (r.zero_one_sex()) {
        t.clear();
        intake::render_zero_one(t, r, at, warning);
        all.push_back({sex_var, std::string(t.view())});
    }
    if (r.ethnic_codes.at.count > 0) {
        t.clear();
        intake::render_ethnic(t, p, r, at, warning);
        all.push_back({ethnic_var, std::string(t.view())});
    }
    return all;
}

}  // namespace

// Every list of rows in the report has to be covered here, or its numbers would be shown as places
// in the file while still counting within the chunk. It has to run before reports of several
// chunks are merged, since a row can then no longer be traced to its chunk. The plan only tells
// how many entries of r.found are in use.
void relocate(intake::report& r, const intake::plan& p, const chunk& c) {
    relocate_rows(r.without, c);
    for (int i = 0; i < p.check_count; ++i) relocate_rows(r.found[static_cast<std::size_t>(i)].at, c);
    relocate_rows(r.sex_zero_at, c);
    relocate_rows(r.ethnic_codes.at, c);
    for (auto& x : r.reasons) relocate_rows(x.at, c);
    // The entries of owns and notes are lists of rows themselves, while those of reasons keep
    // theirs in at.
    for (auto& m : r.owns)
        for (auto& x : m) relocate_rows(x, c);
    for (auto& x : r.notes) relocate_rows(x, c);
}

// Each finding becomes an error of its own, and all carry the code implausible_units, whichever
// check they come from; an empty result means that nothing was found.
std::vector<error> finding_errors(const source& src, const binding& b, const intake::plan& p,
                                  const intake::report& r, const chunk_findings& found) {
    std::vector<error> all;
    for (const rendered& f : rendered_findings(src, b, p, r, found, false)) {
        error e = file_error(errc::implausible_units, src.file());
        e.detail = column_text(src, b, f.input) + ": " + f.text;
        all.push_back(std::move(e));
    }
    return all;
}

// Builds finished lines, so the file's name is written into the text here, while an error is given
// it separately.
std::vector<std::string> finding_warnings(const source& src, const binding& b, const intake::plan& p,
                                          const intake::report& r, const chunk_findings& found) {
    std::vector<std::string> lines;
    for (const rendered& f : rendered_findings(src, b, p, r, found, true))
        lines.push_back("tarvik: warning: " + src.file() + ": " + column_text(src, b, f.input) + ": " + f.text);
    return lines;
}

}  // namespace tarvik::runner
