/*
 * Turns one subject's row of results into a page of display text, renders that page as plain text,
 * as an SVG chart or as a self-contained HTML document, and collects HTML pages in a report
 * folder. subject_page_of gathers the numbers and words; text_of, chart_of and html_of read only
 * the finished page, and html_of embeds the chart. A folder is used in the order open, add for
 * each page, finish. Until finish renames it, everything lies in a temporary folder beside the
 * target, and the destructor removes that folder if finish did not succeed.
 */
#include "report_pages.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "intake.h"
#include "tarvik_reference.h"

namespace tarvik::report {
namespace {

// n in decimal digits (std::to_string lies outside the module's runtime on
// macOS).
template <class Integer>
std::string decimal(Integer n) {
    // 24 bytes hold the longest 64-bit value, 19 digits with a sign, and the terminator.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
    return buf;
}

// Marks a column that the plan does not have; the cell lookup in subject_page_of answers it with
// an empty string.
constexpr std::size_t absent = static_cast<std::size_t>(-1);
// The normal range is -zc to +zc, both ends included. The strip, the chart's band, the marker
// colours and the abnormal rows all take it from here, but html_of also states it in words as
// 1.645, so the two change together.
constexpr double zc = 1.644853627;

// 3 significant digits, without an exponent: 2.91, 33.6, 0.776, 120.
std::string rounded(double v) {
    // The empty string means "no value" to the callers: subject_page_of drops a line whose
    // predicted value is empty and writes "not known" for an empty finding.
    if (!std::isfinite(v)) return {};
    char buf[48];
    // The size of v picks the format: 120.4 gives 120 and 1234 keeps all its digits, while the #
    // in the next format keeps trailing zeros, so that 2.9 gives 2.90.
    if (std::fabs(v) >= 100)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else if (std::fabs(v) >= 0.001 || v == 0)
        std::snprintf(buf, sizeof buf, "%#.3g", v);
    else
        std::snprintf(buf, sizeof buf, "%.2g", v);
    return buf;
}
std::string two_decimals(double v) {
    if (!std::isfinite(v)) return {};
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    // A small negative such as -0.004 rounds to "-0.00"; the sign is dropped.
    return std::string(buf) == "-0.00" ? "0.00" : buf;
}
double number_of(const std::string& text) {
    // strtod would return 0 for empty text and the end test below would accept it, so an empty
    // cell must become NaN here.
    if (text.empty()) return std::nan("");
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text has to be a number: "172" is 172, but "172 cm" stops at the space and gives
    // NaN.
    return end == text.c_str() + text.size() ? v : std::nan("");
}
// The hosts' missing values are the doubles from 2^1023 up.
double finite_or_nan(double v) { return std::isfinite(v) && v < 0x1p1023 ? v : std::nan(""); }

// Both kinds of quote are replaced, so the result fits inside attribute values as well as between
// tags. Apply it once only: a second pass would turn &lt; into &amp;lt;.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    return out;
}

}  // namespace

// Gets the z-scores after bronchodilator by evaluating the subject a second time with the post
// values in place of the measured ones. The result is in the order of layout::bdr_measures, with
// NaN wherever there is no score, so callers test each entry with isfinite.
std::array<double, layout::post_count> post_z_scores(const layout::call_layout& l, const double* raw) {
    std::array<double, layout::post_count> z;
    z.fill(std::nan(""));
    if (!l.bdr || raw == nullptr) return z;
    const intake::plan p = intake::plan_of(l);
    double served[layout::max_inputs];
    intake::serve(p, raw, served);
    const auto value = [&](int j) { return finite_or_nan(served[j]); };
    // The served inputs are in a fixed order: four for the subject, the measures from
    // subject_count on, and the post values from first_post_input on.
    subject_inputs s{value(0), served[1], value(2), served[3], {}};
    for (int i = 0; i < l.measure_count(); ++i) s.measured[static_cast<std::size_t>(i)] = value(layout::subject_count + i);
    for (std::size_t k = 0; k < layout::post_count; ++k) {
        const int at = l.position_of(layout::bdr_measures[k]);
        // A missing post value overwrites the baseline with NaN too; otherwise the baseline would
        // be evaluated and its z shown as the one after bronchodilator.
        if (at >= 0) s.measured[static_cast<std::size_t>(at)] = value(l.first_post_input() + static_cast<int>(k));
    }
    const evaluation e = evaluate_subject(s, plan_of(*l.set, l.selection));
    for (std::size_t k = 0; k < layout::post_count; ++k) {
        const int at = l.position_of(layout::bdr_measures[k]);
        if (at >= 0 && e.status[static_cast<std::size_t>(at)] == evaluation_status::ok)
            z[k] = finite_or_nan(e.results[static_cast<std::size_t>(at)].z_score);
    }
    return z;
}

// results is one flat row for all sets. Each set's part starts at its first_result and holds the
// measures' results, the same number for each measure, followed by the results about the subject
// as a whole, which become findings.
subject_page subject_page_of(const page_plan& plan, const std::vector<std::string>& cells, const std::vector<double>& results,
                             std::int64_t row, std::int64_t where, const std::vector<const double*>& set_inputs) {
    subject_page p;
    p.row = row;
    p.where = where;
    // A row with fewer cells than the plan expects reads as empty cells, not past the end.
    const auto cell = [&](std::size_t c) { return c == absent || c >= cells.size() ? std::string() : cells[c]; };
    // Without an id column the row number names the subject.
    p.id = plan.id_column == absent ? decimal(row) : cell(plan.id_column);
    p.age = cell(plan.age_column);
    p.height = cell(plan.height_column);
    const double sex = number_of(cell(plan.sex_column));
    // Codes 1 and 2 become words; other text, an empty cell included, is shown as it came.
    p.sex = sex == 1 ? "male" : sex == 2 ? "female" : cell(plan.sex_column);
    for (std::size_t set_at = 0; set_at < plan.sets.size(); ++set_at) {
        const page_set& s = plan.sets[set_at];
        const layout::call_layout& l = s.layout;
        // set_inputs may be shorter than the plan's sets or hold null; the set then has no post
        // z-scores and the rest of the page is unaffected.
        const std::array<double, layout::post_count> post =
            post_z_scores(l, set_at < set_inputs.size() ? set_inputs[set_at] : nullptr);
        p.sets.push_back(std::string(l.set->name) + " (" + l.set->title + ")");
        const int per = l.results_per_measure();
        const auto value = [&](int k) { return finite_or_nan(results[s.first_result + static_cast<std::size_t>(k)]); };
        for (int i = 0; i < l.measure_count(); ++i) {
            const measure_definition& m = l.measure(i);
            measure_line line;
            line.set = l.set->name;
            line.name = m.name;
            line.label = m.label;
            line.unit = s.units[static_cast<std::size_t>(i)];
            const std::size_t at = static_cast<std::size_t>(i);
            // The cell is parsed and formatted again, so that it has the same digits as the
            // computed columns; text that is not a number leaves the field empty.
            line.measured = rounded(number_of(cell(s.measured_column[at])));
            // A measure without a column of its own can be a ratio of two others: 3.0 over 4.0
            // with scale 1 gives 0.750. A missing part or a zero denominator gives NaN or
            // infinity, which rounded turns into an empty field.
            if (s.measured_column[at] == absent && at < s.computed.size() && s.computed[at].numerator != absent)
                line.measured = rounded(number_of(cell(s.computed[at].numerator)) /
                                        number_of(cell(s.computed[at].denominator)) * s.computed[at].scale);
            line.z_value = std::nan("");
            for (int j = 0; j < per; ++j) {
                // With 6 results per measure, for example, measure 2 takes results 12 to 17 of its
                // set.
                const int k = i * per + j;
                const layout::result_ref r = l.result(k);
                const double v = value(k);
                if (r.more) {  // the high flag: said after the grade
                    if (v == 1) line.high = true;
                    continue;
                }
                switch (r.kind) {
                    case 0: line.predicted = rounded(v); break;
                    case 1: line.z = two_decimals(v); line.z_value = v; break;
                    case 2: line.lln = rounded(v); break;
                    case 3: line.uln = rounded(v); break;
                    case layout::pctpred_kind: line.percent_predicted = rounded(v); break;
                    // A kind not listed above is read as a grade code, so a new kind of result
                    // needs a case of its own.
                    default: line.grade = std::string(layout::word_of(layout::coding::grade, v)); break;
                }
            }
            // The predicted value decides for the whole line: if it is empty, the line is dropped,
            // the measured value with it.
            if (line.predicted.empty()) continue;  // no results for this measure
            // The post z-score is kept only beside a finite baseline z, since the chart draws it
            // next to the baseline's marker.
            for (std::size_t k = 0; k < layout::post_count; ++k)
                if (m.name == layout::bdr_measures[k] && std::isfinite(line.z_value) && std::isfinite(post[k])) {
                    line.post_z_value = post[k];
                    line.post_z = two_decimals(post[k]);
                }
            // Added after the loop, so that the order of the results does not matter: a grade
            // "mild" becomes "mild, high", and an empty grade becomes "high".
            if (line.high) line.grade += line.grade.empty() ? "high" : ", high";
            p.lines.push_back(std::move(line));
        }
        // The results after the last measure's belong to the subject as a whole.
        for (int k = l.measure_count() * per; k < l.output_count(); ++k) {
            const layout::coding c = l.coding_of(k);
            const double v = value(k);
            std::string label = layout::result_label(l, k);
            // If the label has no ", ", rfind gives npos and substr keeps it whole. The set's name
            // is put back in parentheses below, so that findings of several sets stay apart.
            label = label.substr(0, label.rfind(", "));  // without ", <set> equations"
            const std::string shown = c == layout::coding::none ? rounded(v) : std::string(layout::word_of(c, v));
            p.findings.push_back({label + " (" + l.set->name + ")", shown.empty() ? "not known" : shown});
        }
    }
    return p;
}

// Lays the page out in fixed-width columns for a monospaced display; nothing is escaped, as the
// output is not markup.
std::string text_of(const subject_page& page) {
    std::string out;
    char buf[512];
    std::snprintf(buf, sizeof buf, "Subject %s: %s, age %s years, height %s cm\n", page.id.c_str(), page.sex.c_str(),
                  page.age.c_str(), page.height.c_str());
    out += buf;
    std::snprintf(buf, sizeof buf, "%-10s %9s %9s %9s %9s %7s %7s  %-9s %s\n", "measure", "measured", "predicted",
                  "LLN", "ULN", "z", "%pred", "grade", "z: -5 ....... 0 ... +3");
    out += buf;
    // The strip: 33 places from -5 to +3 (a quarter each); the normal band
    // as '-', the z as '*' ('<' or '>' beyond the ends).
    for (const measure_line& m : page.lines) {
        std::string strip(33, ' ');
        for (int i = 0; i < 33; ++i) {
            const double z = -5 + i * 0.25;
            strip[static_cast<std::size_t>(i)] = z >= -zc && z <= zc ? '-' : z == 0 ? '|' : '.';
        }
        // Zero is place 20, (0 + 5) / 0.25, and lies within the normal band, so its bar is set
        // after the loop has drawn the band. A z-score that rounds to this place still replaces
        // it.
        strip[20] = '|';
        if (std::isfinite(m.z_value)) {
            // The nearest place: z = -2.1 gives 11.6 and so place 12, while 3.2 gives 33, beyond
            // the last place 32. The ends are tested on the double, before the cast, so that an
            // extreme z cannot become an index out of range.
            const double at = std::round((m.z_value + 5) / 0.25);
            if (at < 0) strip[0] = '<';
            else if (at > 32) strip[32] = '>';
            else strip[static_cast<std::size_t>(at)] = '*';
        }
        // The widths repeat those of the heading line above; change both together or the columns
        // no longer line up.
        std::snprintf(buf, sizeof buf, "%-10s %9s %9s %9s %9s %7s %7s  %-9s [%s]  %s\n", m.label.c_str(),
                      m.measured.c_str(), m.predicted.c_str(), m.lln.c_str(), m.uln.c_str(), m.z.c_str(),
                      m.percent_predicted.c_str(), m.grade.c_str(), strip.c_str(), m.unit.c_str());
        out += buf;
    }
    for (const finding_line& f : page.findings) out += f.label + ": " + f.value + "\n";
    for (const std::string& s : page.sets) out += "Equations: " + s + "\n";
    out += "Age used: " + page.age + " years\n";
    return out;
}

// Draws one row per measure line against a shared z axis and returns a complete svg element, which
// html_of inserts as it is. The texts from the page are therefore escaped here.
std::string chart_of(const subject_page& page) {
    // The z axis from -5 to +3, widened to the plotted z-scores up to +-8.
    double lo = -5, hi = 3;
    for (const measure_line& m : page.lines)
        for (const double z : {m.z_value, m.post_z_value})
            if (std::isfinite(z)) {
                // Widened to whole numbers: -5.4 moves the lower end to -6, and -11.2 moves it to
                // -8 only, so that one extreme value does not squeeze the others together.
                lo = std::min(lo, std::max(-8.0, std::floor(z)));
                hi = std::max(hi, std::min(8.0, std::ceil(z)));
            }
    // 150 units for the labels and 460 for the axis leave 30 at the right of the 640 wide drawing.
    // Three lines make it 30 + 90 + 30 = 150 high.
    const double left = 150, width = 460, row = 30, top = 30;
    const double height = top + row * static_cast<double>(page.lines.size()) + 30;
    // On the unwidened axis -5 is at 150, 0 at 437.5 and +3 at 610. hi is at least 3 and lo at
    // most -5, so the divisor is never zero.
    const auto x = [&](double z) { return left + (z - lo) / (hi - lo) * width; };
    char buf[512];
    std::string svg;
    std::snprintf(buf, sizeof buf,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"640\" height=\"%.0f\" "
                  "viewBox=\"0 0 640 %.0f\" role=\"img\" aria-label=\"z-scores of %s\">\n",
                  height, height, escaped(page.id).c_str());
    svg += buf;
    const double bottom = height - 30;
    std::snprintf(buf, sizeof buf,
                  "<rect class=\"normal-band\" x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" height=\"%.0f\" fill=\"#dcefdc\"/>\n",
                  x(-zc), top - 10, x(zc) - x(-zc), bottom - top + 10);
    svg += buf;
    // Both marks always lie on the axis, which reaches at least to -5. The caption in html_of
    // names the same two values.
    for (const double mark : {-4.0, -2.5}) {
        std::snprintf(buf, sizeof buf,
                      "<line class=\"mark\" x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" stroke=\"#c77\" "
                      "stroke-dasharray=\"4 3\"/>\n",
                      x(mark), top - 10, x(mark), bottom);
        svg += buf;
    }
    // lo and hi are whole numbers, so the steps are exact and the test for z == 0 holds. Zero gets
    // a line through the full height, the others a short tick.
    for (double z = std::ceil(lo); z <= hi; z += 1) {
        std::snprintf(buf, sizeof buf,
                      "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" stroke=\"%s\"/>"
                      "<text x=\"%.2f\" y=\"%.0f\" font-size=\"11\" text-anchor=\"middle\">%s%.0f</text>\n",
                      x(z), bottom, x(z), z == 0 ? top - 10 : bottom + 4, z == 0 ? "#888" : "#444", x(z), bottom + 16,
                      z > 0 ? "+" : "", z);
        svg += buf;
    }
    std::snprintf(buf, sizeof buf, "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" stroke=\"#444\"/>\n", left,
                  bottom, left + width, bottom);
    svg += buf;
    for (std::size_t i = 0; i < page.lines.size(); ++i) {
        const measure_line& m = page.lines[i];
        // The middle of the row's markers: 40 for the first line, 70 for the second.
        const double y = top + row * static_cast<double>(i) + row / 2 - 5;
        std::snprintf(buf, sizeof buf, "<text x=\"%.0f\" y=\"%.1f\" font-size=\"12\" text-anchor=\"end\">%s</text>\n",
                      left - 10, y + 4, escaped(m.label).c_str());
        svg += buf;
        // A line without a z-score keeps its label and its row, only without a marker.
        if (!std::isfinite(m.z_value)) continue;
        // A marker: the measured value's a filled circle; the
        // post-bronchodilator value's, beside it on the same row, a hollow
        // diamond with data-phase="post".
        const auto marker = [&](double z, const std::string& shown, bool post) {
            char z6[48];
            // The attribute carries the z-score to six decimals, while the title shows the page's
            // two-decimal text.
            std::snprintf(z6, sizeof z6, "%.6f", z);
            std::string attributes = "class=\"marker\" data-measure=\"" + escaped(m.name) + "\" data-z=\"" + z6 + "\"";
            if (post) attributes += " data-phase=\"post\"";
            const std::string title = escaped(m.label) + (post ? " after bronchodilator" : "") + " z = " + shown;
            const char* colour = z < -zc || z > zc ? "#b22" : "#246";
            // Only a z-score beyond -8 or +8 comes here, as the axis was widened to take in the
            // others.
            if (z < lo || z > hi) {
                // Beyond the axis: an arrow at its edge, pointing out.
                const double e = z < lo ? x(lo) : x(hi), d = z < lo ? -1 : 1;
                std::snprintf(buf, sizeof buf,
                              "<path %s d=\"M %.2f %.1f L %.2f %.1f L %.2f %.1f Z\" %s><title>%s "
                              "(beyond the axis)</title></path>\n",
                              attributes.c_str(), e + 8 * d, y, e - 4 * d, y - 7, e - 4 * d, y + 7,
                              post ? "fill=\"white\" stroke=\"#b22\" stroke-width=\"2\"" : "fill=\"#b22\"", title.c_str());
            } else if (post) {
                const double cx = x(z);
                std::snprintf(buf, sizeof buf,
                              "<path %s d=\"M %.2f %.1f L %.2f %.1f L %.2f %.1f L %.2f %.1f Z\" fill=\"white\" "
                              "stroke=\"%s\" stroke-width=\"2\"><title>%s</title></path>\n",
                              attributes.c_str(), cx, y - 7, cx + 7, y, cx, y + 7, cx - 7, y, colour, title.c_str());
            } else {
                std::snprintf(buf, sizeof buf,
                              "<circle %s cx=\"%.2f\" cy=\"%.1f\" r=\"6\" fill=\"%s\"><title>%s</title></circle>\n",
                              attributes.c_str(), x(z), y, colour, title.c_str());
            }
            svg += buf;
        };
        marker(m.z_value, m.z, false);
        // Drawn second, so the diamond lies over the circle where the two overlap.
        if (std::isfinite(m.post_z_value)) marker(m.post_z_value, m.post_z, true);
    }
    svg += "</svg>\n";
    return svg;
}

// Builds a page that needs no other file: the style is inline and the chart is part of the markup.
// Each text from the page passes through escaped, and chart_of's result goes in unescaped because
// it is markup already.
std::string html_of(const subject_page& page) {
    std::string h =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Lung function: " +
        escaped(page.id) +
        "</title>\n<style>\n"
        "@page { size: A4; margin: 15mm; }\n"
        "body { font-family: sans-serif; font-size: 12px; color: #111; margin: 0; }\n"
        ".page { page-break-after: always; break-after: page; }\n"
        "table { border-collapse: collapse; margin: 8px 0; }\n"
        "th, td { border-bottom: 1px solid #ccc; padding: 3px 8px; text-align: right; }\n"
        "th:first-child, td:first-child, td.word { text-align: left; }\n"
        ".abnormal { color: #b22; font-weight: bold; }\n"
        "@media screen { body { margin: 16px; } }\n"
        "@media print { a { color: inherit; text-decoration: none; } }\n"
        "</style>\n</head>\n<body>\n<div class=\"page\">\n";
    h += "<h1>Lung function: " + escaped(page.id) + "</h1>\n<p>" + escaped(page.sex) + ", age " + escaped(page.age) +
         " years, height " + escaped(page.height) + " cm</p>\n";
    h += "<table>\n<tr><th>Measure</th><th>Measured</th><th>Predicted</th><th>LLN</th><th>ULN</th><th>z</th>"
         "<th>% predicted</th><th>Grade</th><th>Unit</th></tr>\n";
    for (const measure_line& m : page.lines) {
        // Either side of the normal range counts, so a high value is marked as well as a low one.
        const bool abnormal = std::isfinite(m.z_value) && (m.z_value < -zc || m.z_value > zc);
        h += std::string("<tr") + (abnormal ? " class=\"abnormal\"" : "") + "><td>" + escaped(m.label) + "</td><td>" +
             escaped(m.measured) + "</td><td>" + escaped(m.predicted) + "</td><td>" + escaped(m.lln) + "</td><td>" +
             escaped(m.uln) + "</td><td>" + escaped(m.z) + "</td><td>" + escaped(m.percent_predicted) +
             "</td><td class=\"word\">" + escaped(m.grade) + "</td><td class=\"word\">" + escaped(m.unit) + "</td></tr>\n";
    }
    h += "</table>\n" + chart_of(page);
    // These numbers are written out by hand and must follow zc and the dashed marks in chart_of.
    h += "<p>The shaded band is the normal range, z from -1.645 to +1.645; dashed lines at z = -2.5 and -4 bound the "
         "moderate and severe grades.</p>\n";
    if (!page.findings.empty()) {
        h += "<table>\n";
        for (const finding_line& f : page.findings)
            h += "<tr><td>" + escaped(f.label) + "</td><td class=\"word\">" + escaped(f.value) + "</td></tr>\n";
        h += "</table>\n";
    }
    for (const std::string& s : page.sets) h += "<p>Equations: " + escaped(s) + "</p>\n";
    h += "<p>Age used: " + escaped(page.age) + " years</p>\n</div>\n</body>\n</html>\n";
    return h;
}

// 0 for a set with fev1, even if it also has the tlc measure; 1 for one with the tlc measure alone
// of these two; 2 for the rest.
int page_rank(const equation_set& set) {
    return find_measure(set, "fev1") >= 0 ? 0 : find_measure(set, layout::tlc_measure) >= 0 ? 1 : 2;
}

namespace {

// The file system through the C library alone, so that the module needs
// nothing of it that an old system's C++ library lacks.
// (access, not stat: the C library of 2.33 and later gave stat a symbol
// of its own, which an older one lacks.)
bool path_exists(const std::string& path) {
#ifdef _WIN32
    return ::_access(path.c_str(), 0) == 0;
#else
    // False also covers a path that could not be looked up, for instance under a folder that may
    // not be searched; making or renaming the folder then fails and reports the reason.
    return ::access(path.c_str(), F_OK) == 0;
#endif
}
bool make_folder(const std::string& path) {
#ifdef _WIN32
    return ::_mkdir(path.c_str()) == 0;
#else
    // The process's umask takes its bits away from 0777, as for other new folders.
    return ::mkdir(path.c_str(), 0777) == 0;
#endif
}
void remove_folder(const std::string& path) {
#ifdef _WIN32
    ::_rmdir(path.c_str());
#else
    ::rmdir(path.c_str());
#endif
}
// Windows accepts the forward slash too, so one separator serves all platforms.
std::string joined(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// The folder a path lies in ("." for a bare name) and its last part, with
// any trailing separators removed.
std::pair<std::string, std::string> split_path(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return {".", path};
    // "out/june/" gives "out" and "june"; for "/june" the root itself has to stay as the folder,
    // since an empty name would not mean the root.
    return {cut == 0 ? path.substr(0, 1) : path.substr(0, cut), path.substr(cut + 1)};
}

bool write_whole(const std::string& file, const std::string& text, const char* mode = "wb") {
    std::FILE* f = std::fopen(file.c_str(), mode);
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may reach the disk, and fail to, only then.
    return std::fclose(f) == 0 && ok;
}

// "1-20,57" as ranges; nothing for text that is not one.
std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> ranges_of(const std::string& text) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    std::size_t at = 0;
    // With "1-20,57" the parts are 0 to 4 and 5 to 7, and at = 8 ends the loop. The <= gives a
    // trailing comma one more, empty part, which is refused, as is an empty text.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, comma - at);
        const std::size_t dash = part.find('-');
        const auto whole = [](const std::string& s, std::int64_t& v) {
            // Digits alone, so signs and spaces are refused, and so is "1-2-3", whose second half
            // still holds a dash. At most 15 digits keeps strtoll within 64 bits.
            if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 15) return false;
            v = std::strtoll(s.c_str(), nullptr, 10);
            return v >= 1;
        };
        std::int64_t a = 0, b = 0;
        if (dash == std::string::npos ? !whole(part, a) : !whole(part.substr(0, dash), a) || !whole(part.substr(dash + 1), b))
            return std::nullopt;
        if (dash == std::string::npos) b = a;
        if (b < a) return std::nullopt;
        out.emplace_back(a, b);
        at = comma + 1;
    }
    return out;
}

// The flag in front tells the two apart: true for a request that cannot be met as given, false for
// a failure while writing.
folder_error usage_error(const std::string& path, std::string message) { return {true, path, std::move(message)}; }
folder_error write_error(const std::string& path, std::string message) { return {false, path, std::move(message)}; }

}  // namespace

// Checks the request before touching the disk, then makes the temporary folder and an empty
// index.part, to which add appends.
std::variant<std::unique_ptr<folder>, folder_error> folder::open(const std::string& dir, const std::string& rows, bool all,
                                                                 folder_words words) {
    // Each error return below destroys r, and its destructor removes what has been made by then.
    std::unique_ptr<folder> r(new folder());
    r->dir_ = dir;
    r->all_ = all;
    r->words_ = std::move(words);
    if (!rows.empty()) {
        auto ranges = ranges_of(rows);
        if (!ranges)
            return usage_error({}, r->words_.rows + " is a list of rows and ranges from 1, as 1-20,57; not \"" + rows + "\"");
        r->ranges_ = std::move(*ranges);
    }
    if (dir.empty()) return usage_error(dir, "the report folder has no name: name a new folder");
    if (path_exists(dir))
        return usage_error(dir,
                           "the report folder exists already; name a new one, or remove it first (a report is never "
                           "written over another)");
    // A fresh folder beside it, renamed at the end; made by mkdir, which
    // fails where the name is taken, so that two runs never share one.
    const auto [parent, name] = split_path(dir);
    // Time and address only make a clash of names unlikely; what settles it is that make_folder
    // fails for a taken name.
    unsigned seed = static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(r.get()) >> 4);
    int last_errno = 0;
    // Every failure leads to another try, not just a taken name, so a parent that cannot be
    // written to also uses up the 100 attempts; the last errno then gives the reason.
    for (int attempt = 0; attempt < 100 && r->temp_.empty(); ++attempt) {
        seed = seed * 1103515245u + 12345u;
        // "out/june" is built in a folder such as "out/.june.partial-48213". Having the same
        // parent keeps it on the same file system, which the plain rename in finish relies on.
        const std::string t = joined(parent, "." + name + ".partial-" + decimal(seed % 1000000u));
        if (make_folder(t)) r->temp_ = t;
        else last_errno = errno;
    }
    if (r->temp_.empty())
        return write_error(dir, std::string("cannot make a folder beside it for the report: ") + std::strerror(last_errno));
    // Names are recorded before the file is written, here and below, so that a half-written file
    // is removed as well.
    r->written_.push_back("index.part");
    if (!write_whole(joined(r->temp_, "index.part"), "")) return write_error(dir, "cannot write into the report's folder");
    return r;
}

folder::~folder() {
    // After a successful finish the files belong to the report under its final name, and nothing
    // may be deleted.
    if (finished_ || temp_.empty()) return;
    // A folder must be empty before it can be removed, so the files go first. A recorded file that
    // was never made does no harm, as the result of remove is not looked at.
    for (const std::string& f : written_) std::remove(joined(temp_, f).c_str());
    remove_folder(temp_);
}

// Writes the subject's HTML file and appends its line to index.part, so the index lists subjects
// in the order of the calls and need not be held in memory.
std::optional<folder_error> folder::add(const subject_page& page) {
    if (!ranges_.empty()) {
        bool in = false;
        for (const auto& [a, b] : ranges_) in = in || (page.row >= a && page.row <= b);
        // A row that was not asked for is no error; it is passed over and does not count towards
        // the limit.
        if (!in) return std::nullopt;
    }
    // Exactly max_pages pages are still accepted; the next one is refused unless all was given.
    if (++pages_ > max_pages && !all_)
        return usage_error(dir_, "the report would have more than " + decimal(max_pages) + " pages: give " +
                                     words_.all + " for one page per subject, or " + words_.rows + " for some");
    // The row number alone makes the name unique, so each row may be added only once; a second
    // page for it would overwrite the first.
    const std::string name = "subject-" + decimal(page.row) + ".html";
    written_.push_back(name);
    if (!write_whole(joined(temp_, name), html_of(page))) return write_error(dir_, "cannot write " + name);
    // The index's line, appended to its part written so far.
    std::string findings;
    for (const finding_line& f : page.findings)
        if (f.label.find("attern") != std::string::npos) findings += (findings.empty() ? "" : "; ") + f.value;
    const std::string line = "<tr><td><a href=\"" + name + "\">" + escaped(page.id) + "</a></td><td>" +
                             escaped(page.sex) + "</td><td>" + escaped(page.age) + "</td><td>" + escaped(findings) +
                             "</td></tr>\n";
    if (!write_whole(joined(temp_, "index.part"), line, "ab")) return write_error(dir_, "cannot write the index");
    return std::nullopt;
}

// Puts index.html together from the heading, the lines add has collected and the closing tags,
// then gives the folder its final name. After an error finished_ stays false and the destructor
// clears the temporary folder. Call it once, after the last add.
std::optional<folder_error> folder::finish() {
    const std::string part = joined(temp_, "index.part"), index = joined(temp_, "index.html");
    written_.push_back("index.html");
    std::FILE* out = std::fopen(index.c_str(), "wb");
    std::FILE* in = std::fopen(part.c_str(), "rb");
    // Both files are opened before either is tested; whichever did open is closed below.
    bool ok = out != nullptr && in != nullptr;
    const std::string head =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Lung function report</title>\n"
        "<style>\n@page { size: A4; margin: 15mm; }\nbody { font-family: sans-serif; font-size: 12px; }\n"
        "table { border-collapse: collapse; }\nth, td { border-bottom: 1px solid #ccc; padding: 3px 8px; text-align: "
        "left; }\n</style>\n</head>\n<body>\n<h1>Lung function report</h1>\n<table>\n"
        "<tr><th>Subject</th><th>Sex</th><th>Age</th><th>Pattern</th></tr>\n";
    const std::string tail = "</table>\n</body>\n</html>\n";
    if (ok) ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    char buf[1 << 14];
    for (std::size_t n; ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0;) ok = std::fwrite(buf, 1, n, out) == n;
    if (ok) ok = std::fwrite(tail.data(), 1, tail.size(), out) == tail.size();
    // Both files are closed before the remove and the rename, which Windows refuses while a file
    // is open.
    if (in != nullptr) std::fclose(in);
    if (out != nullptr && std::fclose(out) != 0) ok = false;
    if (!ok) return write_error(dir_, "cannot write the report's index");
    // The part has to go before the rename, or it would end up in the finished report.
    std::remove(part.c_str());
    // erase needs an element to be found: open has recorded index.part, and nothing else takes it
    // out before this point.
    written_.erase(std::find(written_.begin(), written_.end(), std::string("index.part")));
    // Looked at again because time has passed since open, and a POSIX rename silently replaces an
    // empty folder of that name.
    if (path_exists(dir_))
        return write_error(dir_, "the report folder was made by another while this one was written");
    if (std::rename(temp_.c_str(), dir_.c_str()) != 0)
        return write_error(dir_, std::string("cannot rename the report's folder: ") + std::strerror(errno));
    // Set only once the rename has succeeded; any earlier, and a failed rename would leave the
    // temporary folder behind.
    finished_ = true;
    return std::nullopt;
}

}  // namespace tarvik::report
