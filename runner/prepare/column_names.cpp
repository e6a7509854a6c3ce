#include "prepare/column_names.h"

#include <algorithm>
#include <numeric>

#include "common/numbers.h"

namespace tarvik::runner {
namespace {

// The name's letters and digits in lower case, without the characters that
// separate its parts: "FEV0.75/FVC" and "fev075_fvc" are both "fev075fvc".
std::string key(std::string_view name) {
    std::string out;
    for (const char c : name)
        if (c != ' ' && c != '_' && c != '-' && c != '.' && c != '/' && c != '\t') out += lower_ascii(c);
    return out;
}

// The keys a column of the input may have.
std::vector<std::string> keys_of(const std::string& input, const measure_definition* m) {
    std::vector<std::string> keys{key(input)};
    if (input == "sex") keys.emplace_back("gender");
    if (input == "ethnic") keys.insert(keys.end(), {"ethnicity", "ethnicgroup", "race"});
    // The post-bronchodilator values as exports name them: "fev1_post",
    // "post_bd_fev1", "FEV1 post-BD", "fvc_bd".
    if (input.rfind("post_", 0) == 0) {
        const std::string measured = input.substr(5);
        for (const char* pre : {"post", "postbd", "bd"}) keys.push_back(pre + measured);
        for (const char* post : {"post", "postbd", "bd", "bdpost"}) keys.push_back(measured + post);
    }
    if (m != nullptr) keys.insert(keys.end(), {key(m->name), key(m->label)});
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// The units (as keys, but keeping '/' and '%') a column of the input may
// carry in its name.
std::string unit_key(std::string_view unit) {
    std::string out;
    for (const char c : trimmed(unit))
        if (c != ' ') out += lower_ascii(c);
    return out;
}

// The units a column of the input may carry in its name, as unit_key gives
// them, each with what it is for the input.
struct known_unit {
    std::string key;
    header_unit unit;
};
std::vector<known_unit> known_units_of(const std::string& input, const measure_definition* m, const equation_set* set) {
    using u = header_unit;
    if (input == "age")
        return {{"years", u::own}, {"year", u::own}, {"yrs", u::own}, {"yr", u::own}, {"y", u::own},
                {"months", u::months}, {"month", u::months}, {"mo", u::months}, {"mos", u::months}, {"mths", u::months}};
    if (input == "height")
        return {{"cm", u::own},    {"in", u::inches},     {"inch", u::inches},   {"inches", u::inches},
                {"\"", u::inches}, {"m", u::metres},      {"metres", u::metres}, {"meters", u::metres},
                {"mm", u::foreign}, {"ft", u::foreign}};
    if (input.rfind("post_", 0) == 0 && m == nullptr)
        return {{"l", u::own}, {"litres", u::own}, {"liters", u::own}, {"ml", u::ml}};
    if (m == nullptr) return {};
    const std::vector<known_unit> predicted = {{"%pred", u::foreign}, {"%predicted", u::foreign}, {"pp", u::foreign},
                                               {"%pp", u::foreign},   {"z", u::foreign},          {"zscore", u::foreign}};
    std::vector<known_unit> out;
    switch (m->kind) {
        case unit_kind::volume:
            out = {{"l", u::own}, {"litres", u::own}, {"liters", u::own}, {"litre", u::own}, {"liter", u::own},
                   {"ml", u::ml}, {"millilitres", u::ml}, {"milliliters", u::ml}};
            break;
        case unit_kind::flow: out = {{"l/s", u::own}, {"ls", u::own}, {"l/sec", u::own}, {"ml/s", u::ml}, {"ml/sec", u::ml}}; break;
        case unit_kind::fraction: out = {{"%", u::percent}, {"pct", u::percent}, {"percent", u::percent}}; break;
        case unit_kind::percent: out = {{"%", u::own}, {"pct", u::own}, {"percent", u::own}}; break;
        case unit_kind::transfer:
            out = {{unit_key(m->unit), u::own}};
            // The units of the set's other transfer measures: TLCO's and
            // DLCO's, the KCOs' of both.
            for (int i = 0; set != nullptr && i < set->measure_count; ++i)
                if (set->measures[i].kind == unit_kind::transfer && unit_key(set->measures[i].unit) != unit_key(m->unit))
                    out.push_back({unit_key(set->measures[i].unit), u::other_measure});
            break;
    }
    out.insert(out.end(), predicted.begin(), predicted.end());
    return out;
}

std::vector<std::string> units_of(const std::string& input, const measure_definition* m) {
    std::vector<std::string> out;
    for (const known_unit& k : known_units_of(input, m, nullptr)) out.push_back(k.key);
    return out;
}

// The stems a transfer measure shares with the one of its other unit: a
// "TLCO" column in mL/min/mmHg is DLCO, a "KCO" or "TLCO/VA" in
// mmol/min/kPa/L is KCO (SI).
bool transfer_stem(const measure_definition& m, const std::string& stem_key) {
    const std::string_view name = m.name;
    if (name == "tlco" || name == "dlco") return stem_key == "tlco" || stem_key == "dlco" || stem_key == "tl" || stem_key == "dl";
    if (name == "kcosi" || name == "kcotr")
        return stem_key == "kco" || stem_key == "tlcova" || stem_key == "dlcova" || stem_key == "kcosi" || stem_key == "kcotr";
    return false;
}

// The name cut into its stem and unit: "Height (cm)" is "Height" and "cm",
// "FEV1/FVC%" is "FEV1/FVC" and "%", "age_years" is "age" and "years" when
// "years" is one of the units (else the whole name is the stem).
std::pair<std::string_view, std::string> stem_and_unit(std::string_view name, const std::vector<std::string>& units) {
    name = trimmed(name);
    if (!name.empty() && (name.back() == ')' || name.back() == ']')) {
        const char open = name.back() == ')' ? '(' : '[';
        const std::size_t at = name.rfind(open);
        if (at != std::string_view::npos && at > 0)
            return {trimmed(name.substr(0, at)), unit_key(name.substr(at + 1, name.size() - at - 2))};
    }
    if (name.size() > 1 && name.back() == '%') return {trimmed(name.substr(0, name.size() - 1)), "%"};
    const std::size_t cut = name.find_last_of("_ ");
    if (cut != std::string_view::npos && cut > 0) {
        const std::string unit = unit_key(name.substr(cut + 1));
        if (std::find(units.begin(), units.end(), unit) != units.end()) return {name.substr(0, cut), unit};
    }
    return {name, {}};
}

// Whether a is an abbreviation of b: b's first letter, then some of its
// others in order ("ht" and "hgt" of "height").
bool abbreviates(const std::string& a, const std::string& b) {
    if (a.size() < 2 || a.size() >= b.size() || a[0] != b[0]) return false;
    std::size_t i = 0;
    for (const char c : b)
        if (i < a.size() && c == a[i]) ++i;
    return i == a.size();
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace

stated_unit unit_stated(std::string_view column_name, const std::string& input, const measure_definition* m,
                        const equation_set* set) {
    const std::vector<known_unit> known = known_units_of(input, m, set);
    std::vector<std::string> keys;
    for (const known_unit& k : known) keys.push_back(k.key);
    const auto [stem, unit] = stem_and_unit(column_name, keys);
    stated_unit out;
    if (unit.empty()) return out;
    // The text as written: after the stem, without its brackets or separator.
    std::string_view text = trimmed(trimmed(column_name).substr(stem.size()));
    if (!text.empty() && (text.front() == '(' || text.front() == '[')) text = text.substr(1, text.size() - 2);
    if (!text.empty() && text.front() == '_') text.remove_prefix(1);
    out.text = std::string(trimmed(text));
    // Text in brackets that is no unit we know ("FEV1 (best)") states none.
    for (const known_unit& k : known)
        if (k.key == unit) out.unit = k.unit;
    if (out.unit == header_unit::other_measure && set != nullptr)
        for (int i = 0; i < set->measure_count; ++i)
            if (set->measures[i].kind == unit_kind::transfer && unit_key(set->measures[i].unit) == unit)
                out.measure = set->measures[i].name;
    if (out.unit == header_unit::other_measure && out.measure.empty()) out.unit = header_unit::foreign;
    return out;
}

std::optional<spelling> spelling_of(std::string_view column_name, const std::string& input,
                                    const measure_definition* m, const equation_set* set) {
    const std::vector<std::string> keys = keys_of(input, m);
    const auto known = [&](std::string_view name) { return std::find(keys.begin(), keys.end(), key(name)) != keys.end(); };
    if (known(column_name)) return spelling{};  // a label with brackets of its own, "KCO (SI)"
    const std::vector<std::string> units = units_of(input, m);
    const auto [stem, unit] = stem_and_unit(column_name, units);
    const stated_unit said = unit_stated(column_name, input, m, set);
    // A unit of another quantity or another measure: not this input.
    if (!unit.empty() && (said.unit == header_unit::none || said.unit == header_unit::foreign ||
                          said.unit == header_unit::other_measure))
        return std::nullopt;
    // A transfer measure's own unit tells which it is where its stem is
    // shared: "KCO (mmol/min/kPa/L)" is KCO (SI), "KCO (mL/min/mmHg/L)" KCO
    // (trad.), "TLCO (mL/min/mmHg)" DLCO.
    const bool by_unit = m != nullptr && m->kind == unit_kind::transfer && said.unit == header_unit::own &&
                         (key(stem) == key(stem_and_unit(m->label, {}).first) || transfer_stem(*m, key(stem)));
    if (!known(stem) && !by_unit) return std::nullopt;
    spelling s;
    s.unit = said;
    return s;
}

std::optional<std::size_t> position_of(std::string_view given) {
    if (given.size() < 2 || given.size() > 8 || given[0] != '#') return std::nullopt;
    std::size_t n = 0;
    for (const char c : given.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

std::vector<std::size_t> closest_names(const std::vector<std::string>& names, const std::vector<bool>& taken,
                                       const std::string& wanted, const std::string& input,
                                       const measure_definition* m, std::size_t most) {
    std::vector<std::string> keys = keys_of(input, m);
    keys.push_back(key(wanted));
    std::vector<std::pair<std::size_t, std::size_t>> scored;  // distance, position
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (taken[i]) continue;
        const std::string k = key(stem_and_unit(names[i], {}).first);
        if (k.empty()) continue;
        std::size_t best = static_cast<std::size_t>(-1);
        for (const std::string& w : keys) {
            if (w.empty()) continue;
            // A name holding the wanted one (or held in it), or abbreviating
            // it, is close; others within a third of its letters' edits
            // (at least one).
            const bool holds = w.size() >= 3 && k.size() >= 3 &&
                               (k.find(w) != std::string::npos || w.find(k) != std::string::npos);
            const bool short_form = abbreviates(k, w);
            const std::size_t d = holds ? 1 : short_form ? 2 : edit_distance(k, w);
            if (holds || short_form || d <= std::max<std::size_t>(1, w.size() / 3)) best = std::min(best, d);
        }
        if (best != static_cast<std::size_t>(-1)) scored.emplace_back(best, i);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < scored.size() && out.size() < most; ++i) out.push_back(scored[i].second);
    return out;
}

}  // namespace tarvik::runner
