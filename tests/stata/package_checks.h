// Checks of the Stata package files: what Stata itself would find wrong on
// reading them (the ado's macros, quotes and programs, the help as SMCL),
// and their agreement with each other and with the module they drive (the
// variable layout, the result names and labels, the handshake, the files
// tarvik.pkg installs). The rules that keep wrong results out are the
// module's and are tested with it; the command holds none of them. Each
// check takes file contents and returns a list of problems (empty when
// consistent), so that the tests can run them on the real files and on
// copies with one fault put in.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generated/messages.h"
#include "tarvik_reference.h"
#include "variable_layout.h"

namespace tarvik::stata_checks {

using problems = std::vector<std::string>;

namespace layout = tarvik::layout;

// The layout of a set's default measures, with or without percent predicted.
inline layout::call_layout defaults_of(const equation_set& set, bool pctpred = false) {
    return {&set, default_selection(set), pctpred};
}

// The layout of every measure of a set, with percent predicted, the
// interpretation and the bronchodilator response.
inline layout::call_layout everything_of(const equation_set& set) {
    layout::call_layout l{&set, {set.measure_count, {}}, true, true, true};
    for (int i = 0; i < set.measure_count; ++i) l.selection.measures[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return l;
}

// The layouts whose results the command makes: per set, every measure as
// above, and the same with flags and, where the set has a measure it
// corrects, hb.
inline std::vector<layout::call_layout> layouts_made() {
    std::vector<layout::call_layout> out;
    for (const equation_set* set : equation_sets) {
        layout::call_layout l = everything_of(*set);
        out.push_back(l);
        l.flags = true;
        for (int i = 0; i < l.measure_count(); ++i) l.hb = l.hb || layout::is_hb_measure(l.measure(i).name);
        out.push_back(l);
        // A spirometry set computed with a set that has TLC: its lung pattern.
        if (l.has_pattern()) {
            l.tlcz = true;
            out.push_back(l);
        }
    }
    return out;
}

// The key by which the ado names what result k of a layout is (its codes_,
// format_, what_): a measure's suffix without its "_", or a tail result's name.
inline std::string result_key(const layout::call_layout& l, int k) {
    const layout::result_ref r = l.result(k);
    if (r.measure >= 0)
        return std::string((r.more ? layout::more_kinds[r.kind].suffix : layout::result_kinds[r.kind].suffix).substr(1));
    return std::string(r.more ? layout::more_tail_results[r.kind].name : layout::tail_results[r.kind].name);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

inline std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

inline bool is_identifier(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// `name' -> name; anything else -> empty.
inline std::string macro_name(const std::string& w) {
    if (w.size() < 3 || w.front() != '`' || w.back() != '\'') return {};
    const std::string name = w.substr(1, w.size() - 2);
    return is_identifier(name) ? name : std::string();
}

// For each `open` in text, what follows it up to the next `close`.
inline std::vector<std::string> after_each(const std::string& text, const std::string& open, const std::string& close) {
    std::vector<std::string> out;
    for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const auto b = at + open.size();
        const auto e = text.find(close, b);
        if (e != std::string::npos) out.push_back(text.substr(b, e - b));
    }
    return out;
}

// What follows the first `open` in text up to the next `close`, or empty.
inline std::string first_after(const std::string& text, const std::string& open, const std::string& close) {
    const auto found = after_each(text, open, close);
    return found.empty() ? std::string() : found.front();
}

inline std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& w : v) out += (out.empty() ? "" : " ") + w;
    return out;
}


// The ado file as Stata reads it: "///" continues a command on the next line
// (the rest of the line is a comment), lines starting with "*" are comments.
inline std::vector<std::string> ado_commands(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string pending;
    for (std::string line; std::getline(in, line);) {
        const auto cont = line.find("///");
        if (cont != std::string::npos) {
            pending += line.substr(0, cont) + " ";
            continue;
        }
        const std::string command = trim(pending + line);
        pending.clear();
        if (!command.empty() && command[0] != '*') out.push_back(command);
    }
    return out;
}

// The commands inside the block that commands[open] opens with "{", up to
// its matching "}".
inline std::vector<std::string> block_body(const std::vector<std::string>& commands, std::size_t open) {
    std::vector<std::string> out;
    int depth = 1;
    for (std::size_t i = open + 1; i < commands.size(); ++i) {
        const std::string& c = commands[i];
        if (c.rfind("}", 0) == 0) --depth;
        if (depth == 0) break;
        if (c.back() == '{') ++depth;
        out.push_back(c);
    }
    return out;
}

// Words of an options list, a parenthesis keeping its contents in one word:
// "PREfix(name) EQuations(integer 2012)" -> two words.
inline std::vector<std::string> option_words(const std::string& s) {
    std::vector<std::string> out;
    std::string word;
    int depth = 0;
    for (const char ch : s) {
        if (ch == '(') ++depth;
        if (ch == ')') --depth;
        if (depth == 0 && std::isspace(static_cast<unsigned char>(ch))) {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += ch;
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

inline std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
}

// One option of a syntax line, e.g. PREfix(name): full name "prefix", the
// capitals "PRE" as its shortest abbreviation, argument "name", set in local
// prefix. An option written noUNITcheck is typed as nounit at the least and
// sets local unitcheck (Stata's rule for options that turn something off);
// one without capitals is typed in full.
struct ado_option {
    std::string name;
    std::size_t min_abbrev;
    std::string argument;  // what the parentheses hold, e.g. "integer 2012"; empty without
    bool takes_argument;
    std::string macro;

    static ado_option parse(const std::string& word) {
        const auto paren = word.find('(');
        const std::string spelled = word.substr(0, paren);
        ado_option o{lower(spelled), 0, "", paren != std::string::npos, lower(spelled)};
        if (o.takes_argument) o.argument = word.substr(paren + 1, word.rfind(')') - paren - 1);
        std::size_t at = 0;
        if (spelled.rfind("no", 0) == 0 && spelled.size() > 2 && std::isupper(static_cast<unsigned char>(spelled[2]))) {
            at = 2;
            o.macro = o.name.substr(2);
        }
        std::size_t capitals = at;
        while (capitals < spelled.size() && std::isupper(static_cast<unsigned char>(spelled[capitals]))) ++capitals;
        o.min_abbrev = capitals == at ? spelled.size() : capitals;
        return o;
    }

    // The option as a help file shows it, less the argument's name:
    // {opt pre:fix(name)} -> "pre:fix()", {opt replace} -> "replace".
    std::string form() const {
        const std::string shown =
            min_abbrev < name.size() ? name.substr(0, min_abbrev) + ":" + name.substr(min_abbrev) : name;
        return shown + (takes_argument ? "()" : "");
    }
};

// A help file's {opt ...} text in the same form: the argument's name dropped.
inline std::string help_form(const std::string& opt) {
    const auto paren = opt.find('(');
    return paren == std::string::npos ? opt : opt.substr(0, paren) + "()";
}

// The return local KEY "VALUE" (or `"VALUE"') lines of a generated program
// such as _tarvik_registry: KEY -> VALUE, the quotes removed.
inline std::map<std::string, std::string> returned_locals(const std::string& text) {
    std::map<std::string, std::string> out;
    for (const std::string& c : ado_commands(text)) {
        const auto w = words(c);
        if (w.size() < 3 || w[0] != "return" || w[1] != "local") continue;
        std::string value = trim(c.substr(c.find(w[2]) + w[2].size()));
        if (value.rfind("`\"", 0) == 0 && value.size() >= 4) value = value.substr(2, value.size() - 4);
        else if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        out[w[2]] = value;
    }
    return out;
}

// The programs a file defines (program define NAME[, ...]).
inline std::set<std::string> programs_defined(const std::string& text) {
    std::set<std::string> out;
    for (const std::string& c : ado_commands(text)) {
        auto w = words(c);
        if (w.size() < 2 || w[0] != "program") continue;
        std::string name = w[1] == "define" && w.size() > 2 ? w[2] : w[1];
        if (!name.empty() && name.back() == ',') name.pop_back();
        out.insert(name);
    }
    return out;
}

struct ado_facts {
    std::string version_line;                   // *! version X
    std::string stata_version;                  // version N, first in the command
    std::string package_version;                // local pkgversion X
    std::string syntax_varlist;                 // what varlist(...) holds
    std::vector<ado_option> options;            // of the syntax line, then those of the registry's r(options)
    std::set<std::string> registry_options;     // the latter, by name
    std::vector<std::string> syntax_macros;     // macros the syntax line's options expand, e.g. extraopt
    std::map<std::string, std::string> from_registry;  // local NAME `r(KEY)' after _tarvik_registry: NAME -> KEY
    std::map<int, std::string> positional;      // local NAME `k'
    std::vector<std::string> numeric_inputs;    // local numeric_inputs ... (macro names)
    std::vector<std::string> suffixes;          // local suffixes ..., then what pctpred adds
    std::string pctpred_suffix;                 // if "`pctpred'" != "" local suffixes `suffixes' X
    std::string interpret_suffix;               // if "`interpret'" != "" local suffixes `suffixes' X
    std::vector<std::string> optional_suffixes;  // the two above, in the order the ado adds them
    std::vector<std::string> tail_names;        // if "`X'" != "" local outnames `outnames' ..., X not a suffix's
    std::vector<std::string> findings;          // ... local findings [`findings'] NAME ...: flags' findings, in order
    std::set<std::string> corrected;            // if `corrected' & inlist("`x'", ...): suffixes labelled Hb-corrected
    std::string hbcorr_label;                   // local lab_`m'_hbcorr "..."

    std::map<std::string, std::string> tail_labels;  // local lab_NAME "..." of a tail result
    std::vector<std::string> post;              // local post ...: the post-bronchodilator inputs
    bool reads_post = false;                    // foreach m of local post { local invars `invars' `in_`m'' ...
    bool reads_hb = false;                      // if "`hb'" != "" { local invars `invars' `hb' ..., after the post values
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> label_defines;  // label define NAME code "word" ...
    std::map<std::string, std::string> codes;    // local codes_KEY NAME: the value label of results of that key
    std::map<std::string, std::string> formats;  // local format_KEY %fmt: the display format of the others
    std::vector<std::string> pattern_keys;       // local pattern_keys ...: r(N_pattern_KEY) by code
    std::map<std::string, std::string> what;    // local what_SUFFIX "..."
    std::set<std::string> with_unit;            // if inlist("`x'", ...) local lab_`v' "`lab_`v'', `unit'"
    std::string measure_label;                  // local lab_`v' "..."
    std::string result_label;                   // label variable `t_`v'' "..."
    std::map<std::string, std::string> chars;   // char `t_`v''[NAME] VALUE
    std::set<std::string> returned;             // return scalar|local NAME
    std::string call_handle;                    // plugin call HANDLE ... of the computation
    std::vector<std::string> call_args;         // the macros it is called with
    std::string call_arguments;                 // what follows its comma
    std::string change_handle;                  // plugin call HANDLE ..., change ...: the change call
    std::string change_arguments;               // what follows its comma
    std::string report_handle;                  // plugin call HANDLE ..., report ...: the report's call
    std::string report_arguments;               // what follows its comma
    std::vector<std::string> option_words;      // foreach o in ... { if "``o''" != "" local arguments ...
    std::string arguments_text;                 // every command that builds local arguments
    std::vector<std::string> invars;            // local invars ...
    std::vector<std::string> plugin_names;      // program NAME, plugin using(FILE), each load
    std::vector<std::string> plugin_files;
    std::set<std::string> words_read;           // r(KEY) read right after _tarvik_words
    // The handshake: the index among the main program's commands of
    // "capture plugin call HANDLE, version", of the first command that
    // touches the data, and the if blocks right after it: each condition
    // with the commands of its body.
    std::string version_handle;
    std::size_t version_call = std::string::npos, first_data = std::string::npos;
    std::vector<std::pair<std::string, std::string>> version_refusals;
    std::vector<std::string> main_commands;
};

// The commands that touch the dataset: they must come after the handshake.
inline bool touches_data(const std::vector<std::string>& w) {
    static const std::set<std::string> touching{"marksample", "generate", "gen", "replace", "tempvar", "egen",
                                                "drop", "rename", "encode", "recode", "count"};
    std::size_t j = 0;
    while (j < w.size() && (w[j] == "quietly" || w[j] == "capture" || w[j] == "noisily")) ++j;
    return j < w.size() && touching.count(w[j]) > 0;
}

inline ado_facts read_ado(const std::string& text, const std::string& registry_text) {
    ado_facts f;
    f.version_line = trim(first_after(text, "*! version ", "  "));
    const std::vector<std::string> commands = ado_commands(text);
    bool main_program_done = false;  // the command's own commands, not its helpers'
    bool after_words = false;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string& c = commands[i];
        const auto w = words(c);
        if (!main_program_done) f.main_commands.push_back(c);
        if (after_words) {
            for (const auto& key : after_each(c, "`r(", ")'")) f.words_read.insert(key);
            if (c.find("`r(") == std::string::npos) after_words = false;
        }
        if (c == "_tarvik_words") after_words = true;
        if (!main_program_done && f.first_data == std::string::npos && touches_data(w)) f.first_data = f.main_commands.size() - 1;
        if (c.rfind("syntax varlist(", 0) == 0 && !main_program_done) {
            f.syntax_varlist = first_after(c, "varlist(", ")");
            for (const std::string& o : option_words(first_after(c, "[,", "]"))) {
                if (!macro_name(o).empty())
                    f.syntax_macros.push_back(macro_name(o));
                else
                    f.options.push_back(ado_option::parse(o));
            }
        } else if (w.size() == 3 && w[0] == "local" && w[2].rfind("`r(", 0) == 0 && w[2].size() > 5) {
            f.from_registry[w[1]] = w[2].substr(3, w[2].size() - 5);
        } else if (w.size() == 2 && w[0] == "version" && f.stata_version.empty()) {
            f.stata_version = w[1];
        } else if (w.size() == 3 && w[0] == "local" && w[1] == "pkgversion") {
            f.package_version = w[2];
        } else if (w.size() == 3 && w[0] == "local" && w[2].size() == 3 &&
                   std::isdigit(static_cast<unsigned char>(w[2][1])) && !macro_name(w[2]).empty()) {
            f.positional[w[2][1] - '0'] = w[1];
        } else if (w.size() > 1 && w[0] == "local" && w[1] == "numeric_inputs" && f.numeric_inputs.empty()) {
            for (std::size_t j = 2; j < w.size(); ++j) f.numeric_inputs.push_back(macro_name(w[j]));
        } else if (w.size() > 1 && w[0] == "local" && w[1] == "suffixes") {
            f.suffixes.assign(w.begin() + 2, w.end());
        } else if (c.rfind("if \"`pctpred'\" != \"\" local suffixes `suffixes' ", 0) == 0) {
            f.pctpred_suffix = w.back();
            f.optional_suffixes.push_back(w.back());
        } else if (c.rfind("if \"`interpret'\" != \"\" local suffixes `suffixes' ", 0) == 0) {
            f.interpret_suffix = w.back();
            f.optional_suffixes.push_back(w.back());
        } else if (c.rfind("if \"`", 0) == 0 && c.find("'\" != \"\" local outnames `outnames' ") != std::string::npos) {
            const auto at = std::find(w.begin(), w.end(), "`outnames'");
            f.tail_names.insert(f.tail_names.end(), at + 1, w.end());
        } else if (c.find(" local findings ") != std::string::npos && c.rfind("if ", 0) == 0) {
            for (const auto& name : words(c.substr(c.find(" local findings ") + 16)))
                if (name != "`findings'") f.findings.push_back(name);
        } else if (c.rfind("if `corrected' & inlist(\"`x'\", ", 0) == 0) {
            for (const auto& q : after_each(first_after(c, "inlist(\"`x'\", ", ")"), "\"", "\""))
                if (!trim(q).empty() && trim(q) != ",") f.corrected.insert(q);
        } else if (c.rfind("local lab_`m'_hbcorr \"", 0) == 0 && c.back() == '"') {
            const auto open = c.find('"');
            f.hbcorr_label = c.substr(open + 1, c.size() - open - 2);
        } else if (w.size() > 2 && w[0] == "local" && w[1].rfind("lab_", 0) == 0 && w[1].find('`') == std::string::npos &&
                   c.back() == '"') {
            f.tail_labels[w[1].substr(4)] = first_after(c, "\"", "\"");
        } else if (w.size() > 2 && w[0] == "local" && w[1] == "post") {
            f.post.assign(w.begin() + 2, w.end());
        } else if (c == "foreach m of local post {" && i + 1 < commands.size() &&
                   commands[i + 1] == "local invars `invars' `in_`m''") {
            f.reads_post = true;
        } else if (c == "if \"`hb'\" != \"\" {" && i + 1 < commands.size() && commands[i + 1] == "local invars `invars' `hb'") {
            f.reads_hb = f.reads_post;
        } else if (w.size() > 3 && w[0] == "label" && w[1] == "define") {
            auto& pairs = f.label_defines[w[2]];
            const std::string body = c.substr(c.find(w[2]) + w[2].size());
            std::istringstream in(body.substr(0, body.rfind(',')));
            std::string code, word;
            while (in >> code && in >> std::quoted(word)) pairs.emplace_back(code, word);
        } else if (w.size() == 3 && w[0] == "local" && w[1].rfind("codes_", 0) == 0) {
            f.codes[w[1].substr(6)] = w[2];
        } else if (w.size() == 3 && w[0] == "local" && w[1].rfind("format_", 0) == 0) {
            f.formats[w[1].substr(7)] = w[2];
        } else if (w.size() > 2 && w[0] == "local" && w[1].rfind("what_", 0) == 0 && c.back() == '"') {
            f.what[w[1].substr(5)] = first_after(c, "\"", "\"");
        } else if (c.rfind("if inlist(\"`x'\", ", 0) == 0 && c.find("local lab_`v'") != std::string::npos) {
            for (const auto& q : after_each(first_after(c, "inlist(\"`x'\", ", ")"), "\"", "\""))
                if (!trim(q).empty() && trim(q) != ",") f.with_unit.insert(q);
        } else if (c.rfind("local lab_`v' \"", 0) == 0 && c.back() == '"') {
            const auto open = c.find('"');
            f.measure_label = c.substr(open + 1, c.size() - open - 2);
        } else if (c.rfind("label variable `t_`v'' \"", 0) == 0 && c.back() == '"') {
            const auto open = c.find('"');
            f.result_label = c.substr(open + 1, c.size() - open - 2);
        } else if (c.rfind("char `t_`v''[", 0) == 0 && w.size() == 3) {
            f.chars[first_after(c, "[", "]")] = w[2];
        } else if (w.size() > 1 && w[0] == "local" && w[1] == "invars" && f.invars.empty()) {
            for (std::size_t j = 2; j < w.size(); ++j) f.invars.push_back(macro_name(w[j]));
        } else if (w.size() > 3 && w[0] == "foreach" && w[1] == "o" && w[2] == "in" && w.back() == "{" &&
                   i + 1 < commands.size() && commands[i + 1].find("local arguments `arguments' `o'") != std::string::npos) {
            f.option_words.assign(w.begin() + 3, w.end() - 1);
        } else if (w.size() == 1 && w[0] == "end") {
            main_program_done = true;
        } else if (w.size() > 1 && w[0] == "local" && w[1] == "pattern_keys") {
            f.pattern_keys.assign(w.begin() + 2, w.end());
        } else if (!main_program_done && w.size() > 2 && w[0] == "return" &&
                   (w[1] == "scalar" || w[1] == "local" || w[1] == "matrix")) {
            // r(N_pattern_KEY) for each key, named in a loop over the codes.
            const std::string by_code = "N_pattern_`: word `p' of `pattern_keys''";
            const std::string name = c.substr(c.find(w[1]) + w[1].size() + 1, c.find(" = ") - c.find(w[1]) - w[1].size() - 1);
            if (trim(name) == by_code)
                for (const auto& key : f.pattern_keys) f.returned.insert("N_pattern_" + key);
            else
                f.returned.insert(w[2]);
        } else if (!main_program_done && w.size() > 3 && w[0] == "if" &&
                   std::find(w.begin(), w.end() - 2, "return") != w.end() - 2) {
            // if COND return matrix|scalar|local NAME ...
            const auto at = std::find(w.begin(), w.end() - 2, "return");
            if (at[1] == "matrix" || at[1] == "scalar" || at[1] == "local") f.returned.insert(at[2]);
        } else if (w.size() > 3 && (w[0] == "plugin" || (w[0] == "capture" && w[1] == "plugin")) &&
                   w[w[0] == "capture" ? 2 : 1] == "call") {
            std::size_t j = w[0] == "capture" ? 3 : 2;
            std::string handle = w[j++];
            const auto comma = c.find(", ");
            const std::string arguments = comma == std::string::npos ? std::string() : trim(c.substr(comma + 2));
            if (!handle.empty() && handle.back() == ',') handle.pop_back();
            if (arguments == layout::version_word) {
                f.version_handle = handle;
                if (!main_program_done && f.version_call == std::string::npos) {
                    f.version_call = f.main_commands.size() - 1;
                    for (std::size_t k = i + 1;
                         k < commands.size() && commands[k].rfind("if ", 0) == 0 && commands[k].back() == '{';) {
                        const auto body = block_body(commands, k);
                        std::string block;
                        for (const auto& b : body) block += b + "\n";
                        f.version_refusals.emplace_back(commands[k], block);
                        k += body.size() + 2;
                    }
                }
            } else if (arguments.rfind(std::string(layout::change_word) + " ", 0) == 0) {
                f.change_handle = handle;
                f.change_arguments = arguments;
            } else if (arguments.rfind(std::string(layout::report_word) + " ", 0) == 0) {
                f.report_handle = handle;
                f.report_arguments = arguments;
            } else if (!main_program_done) {
                f.call_handle = handle;
                for (; j < w.size() && !macro_name(w[j]).empty(); ++j) f.call_args.push_back(macro_name(w[j]));
                f.call_arguments = arguments;
            }
        } else if (c.find(", plugin using(\"") != std::string::npos) {
            const auto at = std::find(w.begin(), w.end(), "program");
            std::string name;
            if (at + 1 < w.end()) name = *(at + 1) == "define" && at + 2 < w.end() ? *(at + 2) : *(at + 1);
            if (!name.empty() && name.back() == ',') name.pop_back();
            f.plugin_names.push_back(name);
            f.plugin_files.push_back(first_after(c, "using(\"", "\")"));
        }
        if (!main_program_done && (c.rfind("local arguments ", 0) == 0 || c.find(" local arguments ") != std::string::npos))
            f.arguments_text += c + "\n";
    }
    // The measures' options, as the registry gives them to the syntax line.
    const auto registry = returned_locals(registry_text);
    const auto options = registry.find("options");
    for (const auto& [local, key] : f.from_registry)
        if (key == "options" && options != registry.end() &&
            std::find(f.syntax_macros.begin(), f.syntax_macros.end(), local) != f.syntax_macros.end())
            for (const std::string& o : option_words(options->second)) {
                f.options.push_back(ado_option::parse(o));
                f.registry_options.insert(f.options.back().name);
            }
    return f;
}

// The name by which r() holds the count of a pattern: its word in lower
// case, " with " as "_", no spaces: "obstruction with low FVC" is
// obstruction_lowfvc, "PRISm" prism.
inline std::string pattern_key(std::string_view word) {
    std::string key;
    for (const std::string& w : words(lower(std::string(word)))) key += w == "with" ? "_" : w;
    return key;
}

// The input names a set takes, in the order the command takes them: age sex
// height, the ethnic group where the set has one, then the measured values
// of its default measures.
inline std::vector<std::string> inputs_taken(const equation_set& set) {
    const layout::call_layout l = defaults_of(set);
    std::vector<std::string> out;
    for (int j = 0; j < l.input_count(); ++j)
        if (set.ethnic_groups || j != 3) out.push_back(layout::input_name(l, j));
    return out;
}

inline const ado_option* find_option(const ado_facts& f, const std::string& name) {
    for (const auto& o : f.options)
        if (o.name == name) return &o;
    return nullptr;
}

// Whether the set's index i is among its defaults.
inline bool is_default(const equation_set& set, int i) {
    for (int k = 0; k < set.defaults.count; ++k)
        if (set.defaults.measures[static_cast<std::size_t>(k)] == i) return true;
    return false;
}

// The extra measures: those of every set that are not among its defaults,
// each once, in the order of the sets.
inline std::vector<std::string> extra_measures() {
    std::vector<std::string> out;
    for (const equation_set* set : equation_sets)
        for (int i = 0; i < set->measure_count; ++i)
            if (!is_default(*set, i) && std::find(out.begin(), out.end(), set->measures[i].name) == out.end())
                out.emplace_back(set->measures[i].name);
    return out;
}

// "1 2 3 4 5": the ethnic groups a measure covers.
inline std::string covered_text(const measure_definition& m) {
    std::string out;
    for (int g = 1; g <= 5; ++g)
        if ((static_cast<unsigned>(m.groups) >> static_cast<unsigned>(g - 1)) & 1u) {
            if (!out.empty()) out += ' ';
            out += std::to_string(g);
        }
    return out;
}

inline const char* kind_text(unit_kind k) {
    switch (k) {
        case unit_kind::volume: return "volume";
        case unit_kind::flow: return "flow";
        case unit_kind::fraction: return "fraction";
        case unit_kind::percent: return "percent";
        case unit_kind::transfer: return "transfer";
    }
    return "";
}

// _tarvik_registry.ado against the module's registry: every key it returns,
// with the value the module's definition of the sets gives. The measures of
// traditional_SET are the set's own, one for each default, or none.
inline problems check_registry(const std::string& registry_text) {
    problems p;
    const auto registry = returned_locals(registry_text);
    if (programs_defined(registry_text) != std::set<std::string>{"_tarvik_registry"})
        p.push_back("_tarvik_registry.ado does not define the program _tarvik_registry alone");
    std::map<std::string, std::string> want;
    std::string sets, extra, options;
    for (const equation_set* set : equation_sets) {
        if (!sets.empty()) sets += ' ';
        sets += set->name;
    }
    for (const auto& m : extra_measures()) {
        if (!extra.empty()) extra += ' ';
        extra += m;
        if (!options.empty()) options += ' ';
        options += m + "(varname numeric)";
    }
    want["sets"] = sets;
    want["default"] = default_equation_set.name;
    want["extra"] = extra;
    want["options"] = options;
    for (const equation_set* set : equation_sets) {
        const std::string n = set->name;
        std::string measures, defaults;
        for (int i = 0; i < set->measure_count; ++i) {
            const measure_definition& m = set->measures[i];
            if (i > 0) measures += ' ';
            measures += m.name;
            const std::string k = n + "_" + m.name;
            want["label_" + k] = m.label;
            want["unit_" + k] = m.unit;
            want["kind_" + k] = kind_text(m.kind);
        }
        for (int k = 0; k < set->defaults.count; ++k) {
            if (k > 0) defaults += ' ';
            defaults += set->measures[set->defaults.measures[static_cast<std::size_t>(k)]].name;
        }
        want["title_" + n] = set->title;
        want["groups_" + n] = set->ethnic_groups ? "yes" : "no";
        want["measures_" + n] = measures;
        want["defaults_" + n] = defaults;
        const auto traditional = registry.find("traditional_" + n);
        if (traditional == registry.end()) {
            p.push_back("_tarvik_registry has no r(traditional_" + n + ")");
        } else {
            const auto listed = words(traditional->second);
            bool own = true;
            for (const auto& m : listed) own = own && find_measure(*set, m) >= 0;
            if (!own || (!listed.empty() && static_cast<int>(listed.size()) != set->defaults.count))
                p.push_back("_tarvik_registry's r(traditional_" + n + ") \"" + traditional->second +
                            "\" is not one measure of the set per default measure");
        }
    }
    for (const auto& [key, value] : want) {
        const auto it = registry.find(key);
        if (it == registry.end())
            p.push_back("_tarvik_registry has no r(" + key + "); the module's registry says \"" + value + "\"");
        else if (it->second != value)
            p.push_back("_tarvik_registry says r(" + key + ") \"" + it->second + "\", the module's registry \"" + value + "\"");
    }
    for (const auto& [key, value] : registry)
        if (!want.count(key) && key.rfind("traditional_", 0) != 0)
            p.push_back("_tarvik_registry has r(" + key + "), which the module's registry lacks");
    return p;
}

// Replaces every `from` in text with `to`.
inline std::string substitute(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The macros an expression reads where an empty expansion leaves it without
// an operand: `name' outside "..." and `"..."' (an empty string is still a
// string). Nested references (`t_`v''), extended functions (`: ...'),
// r()/c() results and positional macros (`1') are left out.
inline std::vector<std::string> unquoted_macros(const std::string& expr) {
    std::vector<std::string> out;
    int compound = 0;
    bool plain = false;
    for (std::size_t i = 0; i < expr.size(); ++i) {
        const char ch = expr[i];
        const char next = i + 1 < expr.size() ? expr[i + 1] : '\0';
        if (ch == '`' && next == '"') {
            ++compound;
            ++i;
        } else if (ch == '"' && next == '\'' && compound > 0) {
            --compound;
            ++i;
        } else if (ch == '"' && compound == 0) {
            plain = !plain;
        } else if (ch == '`' && !plain && compound == 0) {
            const auto close = expr.find('\'', i + 1);
            if (close == std::string::npos) break;
            const std::string name = expr.substr(i + 1, close - i - 1);
            if (is_identifier(name) && !std::isdigit(static_cast<unsigned char>(name[0]))) out.push_back(name);
            i = close;
        }
    }
    return out;
}

// The locals the module sets in the program that calls it.
inline constexpr std::array<const char*, 9> module_locals = {
    "tarvik_version",      "tarvik_error",     "tarvik_read",     "tarvik_refused",
    "tarvik_with_results", "tarvik_nmessages", "tarvik_compared", "tarvik_pages", "tarvik_nreclassify"};

// Every macro an expression of the ado reads (the condition of an if, the
// right side of local NAME = or return scalar NAME =) is set before it, in
// the same block or one around it: syntax, args, tempvar, marksample, local,
// gettoken, the module's call (module_locals), or the loop that the block
// belongs to. A macro set only inside a block that
// has ended (say, only under one equation set) expands to nothing after it,
// and Stata stops with invalid syntax.
inline problems check_macros_set_before_read(const std::string& ado_text) {
    problems p;
    std::vector<std::set<std::string>> scopes{{}};
    const auto is_set = [&](const std::string& name) {
        return std::any_of(scopes.begin(), scopes.end(), [&](const auto& s) { return s.count(name) > 0; });
    };
    const auto check = [&](const std::string& expr, const std::string& command) {
        for (const auto& name : unquoted_macros(expr))
            if (!is_set(name))
                p.push_back("macro " + name + " is read in an expression where it may not be set: " + command);
    };
    const std::set<std::string> command_words{"local", "display", "exit", "error", "return", "quietly", "noisily",
                                              "capture"};
    for (std::string c : ado_commands(ado_text)) {
        const std::string command = c;
        auto w = words(c);
        if (w.size() > 1 && w[0] == "program") {
            scopes.assign(1, {});
            continue;
        }
        if (c.rfind("}", 0) == 0) {
            if (scopes.size() > 1) scopes.pop_back();
            c = trim(c.substr(1));
            w = words(c);
        }
        if (c.rfind("else", 0) == 0 && (c.size() == 4 || c[4] == ' ')) {
            c = trim(c.substr(4));
            w = words(c);
        }
        const bool opens = !c.empty() && c.back() == '{';
        std::set<std::string> block;  // what the block about to open sets
        if (w.size() > 1 && w[0] == "if") {
            std::string cond = opens ? c.substr(3, c.size() - 4) : c.substr(3);
            if (!opens)  // if COND COMMAND: the condition ends where the command starts
                for (std::size_t j = 2; j < w.size(); ++j)
                    if (command_words.count(w[j])) {
                        cond = cond.substr(0, cond.find(" " + w[j] + " "));
                        break;
                    }
            check(cond, command);
            if (!opens) continue;  // what it sets is set only when COND holds
        } else if (w.size() > 1 && (w[0] == "foreach" || w[0] == "forvalues")) {
            block.insert(w[1]);
        } else if (w.size() > 1 && (w[0] == "tempvar" || w[0] == "tempname" || w[0] == "tempfile" || w[0] == "args")) {
            scopes.back().insert(w.begin() + 1, w.end());
        } else if (c.find("plugin call ") != std::string::npos) {
            // The module sets the locals of its findings in the caller.
            scopes.back().insert(module_locals.begin(), module_locals.end());
        } else if (w.size() > 3 && w[0] == "gettoken") {
            // gettoken NAME [NAME] : MACRO
            for (std::size_t j = 1; j < w.size() && w[j] != ":"; ++j) scopes.back().insert(w[j]);
        } else if (w.size() > 1 && w[0] == "marksample") {
            std::string name = w[1];
            if (!name.empty() && name.back() == ',') name.pop_back();
            scopes.back().insert(name);
        } else if (w.size() > 1 && w[0] == "syntax") {
            for (const auto& word : w) {
                if (word.rfind("varlist", 0) == 0 || word.rfind("varname", 0) == 0) scopes.back().insert("varlist");
                if (word == "if" || word == "if," || word == "[if]") scopes.back().insert("if");
                if (word == "in" || word == "in," || word == "[in]") scopes.back().insert("in");
            }
            // The options, required ones (after a plain comma) and optional
            // ones (in brackets) alike.
            std::string options = c.substr(std::min(c.size(), c.find(',') + 1));
            std::erase_if(options, [](char ch) { return ch == '[' || ch == ']'; });
            for (const std::string& o : option_words(options)) scopes.back().insert(ado_option::parse(o).macro);
        } else if (w.size() > 1 && w[0] == "local") {
            if (w.size() > 2 && w[2] == "=") check(c.substr(c.find('=') + 1), command);
            scopes.back().insert(w[1]);
        } else if (w.size() > 3 && w[0] == "return" && w[1] == "scalar" && w[3] == "=") {
            check(c.substr(c.find('=') + 1), command);
        }
        if (opens) scopes.push_back(block);
    }
    return p;
}

// Every macro reference of the ado is closed, and closed once: a command
// with more opening quotes than closing ones leaves a reference open
// ("`ok_`ratio'"), and Stata reads what follows as part of a name; a closing
// quote that closes nothing outside a string ("`: list x in names''") stays
// in the command as a character, and Stata stops with invalid syntax. In a
// string, "..." or `"..."', a lone closing quote is an apostrophe.
inline problems check_macro_quotes_closed(const std::string& ado_text) {
    problems p;
    for (const std::string& c : ado_commands(ado_text)) {
        const auto opening = std::count(c.begin(), c.end(), '`');
        const auto closing = std::count(c.begin(), c.end(), '\'');
        if (opening > closing) {
            p.push_back("a macro reference is left open (" + std::to_string(opening) + " opening quotes, " +
                        std::to_string(closing) + " closing): " + c);
            continue;
        }
        std::vector<char> open;  // 'M' a macro reference, 'C' a compound string
        bool plain = false;      // within "..." outside any compound string
        for (std::size_t i = 0; i < c.size(); ++i) {
            const char ch = c[i], next = i + 1 < c.size() ? c[i + 1] : '\0';
            const bool in_compound = std::find(open.begin(), open.end(), 'C') != open.end();
            if (ch == '`' && next == '"') {
                open.push_back('C');
                ++i;
            } else if (ch == '"' && next == '\'' && !open.empty() && open.back() == 'C') {
                open.pop_back();
                ++i;
            } else if (ch == '`') {
                open.push_back('M');
            } else if (ch == '\'') {
                if (!open.empty() && open.back() == 'M') {
                    open.pop_back();
                } else if (!plain && !in_compound) {
                    p.push_back("a closing quote closes no macro reference: " + c);
                    break;
                }
            } else if (ch == '"' && !in_compound) {
                plain = !plain;
            }
        }
    }
    return p;
}

// What the command reads of a measure's registry entry, `KEY_`equations'_`m''
// (or of any measure variable, `KEY_`equations'_`of''), it has copied from
// r(KEY_SET_MEASURE) in its loop "foreach key in ..." over the measures of
// each set: a key left out of that loop expands to nothing, and a limit read
// from it gives invalid syntax.
inline problems check_registry_keys_copied(const std::string& ado_text) {
    problems p;
    std::set<std::string> copied, read;
    const std::vector<std::string> commands = ado_commands(ado_text);
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
        const auto w = words(commands[i]);
        if (w.size() > 3 && w[0] == "foreach" && w[1] == "key" && w[2] == "in" && w.back() == "{" &&
            commands[i + 1].find("`key'_`s'_`m'") != std::string::npos)
            copied.insert(w.begin() + 3, w.end() - 1);
    }
    for (std::string_view rest = ado_text;;) {
        const auto at = rest.find("_`equations'_`");
        if (at == std::string_view::npos) break;
        auto b = at;
        while (b > 0 && (std::isalnum(static_cast<unsigned char>(rest[b - 1])) || rest[b - 1] == '_')) --b;
        if (b > 0 && rest[b - 1] == '`' && b < at) read.insert(std::string(rest.substr(b, at - b)));
        rest = rest.substr(at + 1);
    }
    if (copied.empty()) p.push_back("the ado copies no measure's keys from the registry (foreach key in ... `key'_`s'_`m')");
    for (const auto& key : read)
        if (!copied.count(key))
            p.push_back("the ado reads `" + key + "_`equations'_...' but never copies r(" + key +
                        "_SET_MEASURE) from the registry");
    return p;
}

// The command's new names (its results', and with change() the change
// results') are checked on every run, before the module computes anything:
// the loop that refuses an existing variable without replace, and an input
// with it, stands in no if block of the command. Inside one (say, under
// change() only), a run without that option would skip the check, and the
// renames at the end would drop a variable the user has, an input included.
inline problems check_new_names_checked(const std::string& ado_text) {
    problems p;
    std::vector<std::string> open;  // the commands that opened the blocks around
    std::size_t checked = std::string::npos, computed = std::string::npos;
    const std::vector<std::string> commands = ado_commands(ado_text);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string& c = commands[i];
        if (c == "end") break;  // the command's own program ends here
        if (c.rfind("}", 0) == 0 && !open.empty()) open.pop_back();
        if (c.rfind("foreach v in `outnames'", 0) == 0 && checked == std::string::npos) {
            checked = i;
            if (!open.empty())
                p.push_back("the new names are checked only inside the block of \"" + open.back() +
                            "\": a run outside it replaces variables without replace");
        }
        if (computed == std::string::npos && c.rfind("capture plugin call ", 0) == 0 &&
            c.find("`invars' `tresults'") != std::string::npos)
            computed = i;
        if (c.back() == '{') open.push_back(c);
    }
    // The report is written after change(), which may refuse the data: a
    // run that fails writes no report.
    std::size_t change_call = std::string::npos;
    for (std::size_t i = 0; i < commands.size() && commands[i] != "end"; ++i) {
        const std::string& c = commands[i];
        const auto comma = c.find(", ");
        if (c.rfind("capture plugin call ", 0) == 0 && comma != std::string::npos &&
            trim(c.substr(comma + 2)).rfind(std::string(layout::change_word) + " ", 0) == 0)
            change_call = i;
        if (computed != std::string::npos && i > computed && c.rfind("_tarvik_pages ", 0) == 0 &&
            (change_call == std::string::npos || i < change_call))
            p.push_back("the report is written before change() has compared the tests, which may refuse them: " + c);
    }
    if (checked == std::string::npos)
        p.push_back("the ado never checks its new names (foreach v in `outnames' ...: exists, replace, an input)");
    else if (computed != std::string::npos && computed < checked)
        p.push_back("the ado checks its new names only after the module has computed");
    return p;
}

// A program of the ado that sorts the data (change() sorts by id and time
// for the module) is declared sortpreserve, so that Stata gives the data
// their order back however it ends: an error, a Break, or the module's
// refusal between the sort and the sort back.
inline problems check_sorts_preserved(const std::string& ado_text) {
    problems p;
    std::string program;  // the program define line of the program being read
    for (const std::string& c : ado_commands(ado_text)) {
        const auto w = words(c);
        if (w.size() > 2 && w[0] == "program" && w[1] == "define") program = c;
        if (w.empty() || w[0] != "sort" || program.empty()) continue;
        const auto comma = program.find(',');
        const std::vector<std::string> options =
            comma == std::string::npos ? std::vector<std::string>() : words(program.substr(comma + 1));
        if (std::find(options.begin(), options.end(), "sortpreserve") == options.end())
            p.push_back("\"" + program + "\" sorts the data (" + c + ") without sortpreserve");
    }
    return p;
}

// A Mata function the ado defines is dropped before its mata: block
// (capture mata: mata drop NAME()): Mata keeps it when the ado's programs
// are dropped (program drop, an update), and a second definition of a
// function that exists is an error, so the ado could not be loaded again in
// the same session. A function's definition is a line of the block that
// starts in its first column and holds "NAME(".
inline problems check_mata_functions_dropped(const std::string& ado_text) {
    problems p;
    std::istringstream in(ado_text);
    std::string line;
    std::string before;  // the ado's text before the block being read
    bool in_mata = false;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (!in_mata) {
            if (t == "mata:" || t == "mata {") in_mata = true;
            else before += line + "\n";
            continue;
        }
        if (t == "end") {
            in_mata = false;
            continue;
        }
        if (line.empty() || std::isspace(static_cast<unsigned char>(line[0])) || line[0] == '{' || line[0] == '}')
            continue;
        const auto paren = line.find('(');
        if (paren == std::string::npos) continue;
        const auto name_words = words(line.substr(0, paren));
        if (name_words.empty()) continue;
        const std::string& name = name_words.back();
        if (before.find("capture mata: mata drop " + name + "()") == std::string::npos)
            p.push_back("the Mata function " + name + "() is defined without capture mata: mata drop " + name +
                        "() before its block: a second load of the ado fails");
    }
    return p;
}

// The items of a Stata list as _tarvik_words returns it: words separated by
// blanks, a phrase of several words in double quotes.
inline std::vector<std::string> stata_list_items(const std::string& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size();) {
        if (list[i] == ' ') {
            ++i;
        } else if (list[i] == '"') {
            const auto close = list.find('"', i + 1);
            out.push_back(list.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1));
            i = close == std::string::npos ? list.size() : close + 1;
        } else {
            const auto end = std::min(list.find(' ', i), list.size());
            out.push_back(list.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

// The ethnic groups' words the command compares a label with, r(ethnic_1)
// to r(ethnic_5) of _tarvik_words, are those the runner compares a cell or
// label with (words::ethnic_words, generated from the same table), each
// made as both compare them: a hyphen, slash, comma, underscore or tab a
// blank, one blank between words. A word the command lacks, or holds in
// another form ("afro-amerikaans" where a label is compared as "afro
// amerikaans"), would decode a label the runner decodes, or refuse it.
inline problems check_ethnic_words(const std::string& words_text) {
    problems p;
    const auto compared = [](std::string_view w) {
        std::string out;
        for (const char c : w) {
            const bool blank = c == ' ' || c == '-' || c == '/' || c == ',' || c == '_' || c == '\t';
            if (!blank) out += c;
            else if (!out.empty() && out.back() != ' ') out += ' ';
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    };
    const auto lists = returned_locals(words_text);
    for (int g = 1; g <= 5; ++g) {
        const std::string key = "ethnic_" + std::to_string(g);
        std::set<std::string> want, got;
        for (const auto& e : tarvik::words::ethnic_words)
            if (e.group == g) want.insert(compared(e.word));
        if (lists.count(key))
            for (const auto& item : stata_list_items(lists.at(key))) got.insert(item);
        for (const auto& w : want)
            if (!got.count(w)) p.push_back("r(" + key + ") of _tarvik_words lacks \"" + w + "\", a word of group " +
                                           std::to_string(g) + " for the runner");
        for (const auto& w : got)
            if (!want.count(w)) p.push_back("r(" + key + ") of _tarvik_words holds \"" + w + "\", which the runner " +
                                            "does not read as group " + std::to_string(g));
    }
    return p;
}

// The ado file against the layout and the module's interface: the inputs
// bound in order (the ethnic group's place taken by a placeholder under a
// set without one), each measured value; the results of each measure and
// their labels as the layout makes them, their storage (codes as bytes with
// their value labels, the others with a display format); the handshake
// before anything touches the data; the call with the layout's variables
// and arguments; the module file it loads; what it records in each result;
// the programs it calls, each defined; and what Stata itself would stop on:
// a macro read before it is set, a reference left open.
inline problems check_ado(const std::string& ado_text, const std::string& registry_text,
                          const std::string& words_text, const std::string& module_file_name) {
    problems p;
    const ado_facts f = read_ado(ado_text, registry_text);
    int fewest = 1000, most = 0;
    for (const equation_set* set : equation_sets) {
        const int n = static_cast<int>(inputs_taken(*set).size());
        fewest = std::min(fewest, n);
        most = std::max(most, n);
    }
    // Several sets in one run: the subject's variables, the ethnic group
    // where a set has one, each set's varlist measures, a shared measure
    // once.
    {
        std::set<std::string> listed;
        bool groups = false;
        for (const equation_set* set : equation_sets) {
            groups = groups || set->ethnic_groups;
            const measure_selection d = default_selection(*set);
            for (int i = 0; i < d.count; ++i) listed.insert(set->measures[d.measures[static_cast<std::size_t>(i)]].name);
        }
        most = std::max(most, 3 + (groups ? 1 : 0) + static_cast<int>(listed.size()));
    }
    // With birthdate() the age comes from dates, and the varlist starts with sex.
    if (find_option(f, "birthdate") != nullptr) --fewest;
    // One more than the most, so that an ethnic group given by habit to the
    // set with the most variables (and no ethnic group) reaches the
    // command's own message rather than Stata's "too many variables".
    ++most;
    std::set<std::string> varlist_limits;
    for (const auto& w : words(f.syntax_varlist)) varlist_limits.insert(w);
    if (varlist_limits != std::set<std::string>{"min=" + std::to_string(fewest), "max=" + std::to_string(most)})
        p.push_back("syntax varlist(" + f.syntax_varlist + ") is not " + std::to_string(fewest) + " to " +
                    std::to_string(most) + " variables");

    const std::vector<std::string> subject(layout::subject_names.begin(), layout::subject_names.end());
    for (int k = 1; k <= layout::subject_count; ++k) {
        const std::string want = subject[static_cast<std::size_t>(k - 1)];
        const auto it = f.positional.find(k);
        if (it == f.positional.end() || it->second != want)
            p.push_back("input " + std::to_string(k) + " should be bound to local " + want + ", got " +
                        (it == f.positional.end() ? std::string("nothing") : it->second));
    }
    for (const auto& name : {"age", "height"})
        if (std::find(f.numeric_inputs.begin(), f.numeric_inputs.end(), name) == f.numeric_inputs.end())
            p.push_back(std::string("input ") + name + " is not confirmed numeric (local numeric_inputs)");

    // Under a set without groups a variable of missing values takes the
    // ethnic group's place, which the module reads and does not use.
    const auto commands = ado_commands(ado_text);
    const bool placeholder =
        std::find(commands.begin(), commands.end(), "quietly generate byte `noethnic' = .") != commands.end() &&
        std::find(commands.begin(), commands.end(), "local ethnic `noethnic'") != commands.end();
    if (!placeholder)
        p.push_back("without groups the ethnic group's place is not taken by a variable of missing values "
                    "(quietly generate byte `noethnic' = ., local ethnic `noethnic')");

    // The measures' options: one per extra measure, through the registry.
    for (const auto& m : extra_measures()) {
        const ado_option* o = find_option(f, m);
        if (o == nullptr || o->argument != "varname numeric")
            p.push_back("the syntax line has no option " + m + "(varname numeric) for the measure " + m);
    }
    if (f.from_registry.empty()) p.push_back("the ado never reads the registry (local NAME `r(KEY)')");

    // The results of each measure: the layout's suffixes, pctpred and the
    // grade last and only when asked for; each label "<label> <what>[,
    // <unit>], <set> equations".
    std::vector<std::string> suffixes;
    for (const auto& k : layout::result_kinds) suffixes.emplace_back(k.suffix.substr(1));
    std::vector<std::string> got = f.suffixes;
    got.insert(got.end(), f.optional_suffixes.begin(), f.optional_suffixes.end());
    if (got != suffixes || f.suffixes.size() + 2 != suffixes.size())
        p.push_back("the ado's results are [" + join(f.suffixes) + "], with pctpred [" + f.pctpred_suffix +
                    "] and with interpret [" + f.interpret_suffix + "], the layout's [" + join(suffixes) + "]");
    for (const auto& k : layout::result_kinds) {
        const std::string x(k.suffix.substr(1));
        const auto it = f.what.find(x);
        if (it == f.what.end() || it->second != k.what)
            p.push_back("local what_" + x + " should be \"" + std::string(k.what) + "\", got " +
                        (it == f.what.end() ? std::string("none") : "\"" + it->second + "\""));
        if (f.with_unit.count(x) != (k.has_unit ? 1u : 0u))
            p.push_back("the ado " + std::string(k.has_unit ? "leaves out" : "adds") + " the unit in the label of " +
                        "<measure>_" + x);
    }
    constexpr std::size_t label_limit = 80;  // Stata keeps 80 characters of a variable label
    // With hb() a corrected measure's z-score, percent predicted, grade and
    // flag say so, and its Hb-corrected value has a label of its own.
    bool reported = false;
    for (const layout::call_layout& l : layouts_made()) {
        const equation_set* set = l.set;
        for (int k = 0; k < l.output_count() && !reported; ++k) {
            const layout::result_ref r = l.result(k);
            const std::string x = result_key(l, k);
            std::string lab;
            if (r.measure < 0) {
                lab = f.tail_labels.count(x) ? f.tail_labels.at(x) : "";
            } else if (r.more && r.kind == layout::hbcorr_kind) {
                const measure_definition& m = l.measure(r.measure);
                lab = substitute(substitute(substitute(f.hbcorr_label, "`label_`equations'_`m''", m.label), "`what_hbcorr'",
                                            f.what.count(x) ? f.what.at(x) : ""),
                                 "`unit'", m.unit);
            } else {
                const measure_definition& m = l.measure(r.measure);
                lab = substitute(substitute(f.measure_label, "`label_`equations'_`m''", m.label), "`what_`x''",
                                 f.what.count(x) ? f.what.at(x) : "");
                if (l.hb && layout::is_hb_measure(m.name) && f.corrected.count(x)) lab += " (Hb-corrected)";
                if (f.with_unit.count(x)) lab += ", " + std::string(m.unit);
            }
            const std::string made =
                substitute(substitute(f.result_label, "`lab_`v''", lab), "`equations'", set->name);
            const std::string want = layout::result_label(l, k);
            if (made != want) {
                p.push_back("the ado labels " + layout::result_name(l, k) + " \"" + made + "\" under equations(" +
                            set->name + "), the layout says \"" + want + "\"");
                reported = true;
            }
            if (made.size() > label_limit) {
                p.push_back("the ado labels " + layout::result_name(l, k) + " \"" + made + "\" under equations(" +
                            set->name + "): " + std::to_string(made.size()) + " characters, of which Stata keeps 80");
                reported = true;
            }
        }
    }

    // The call: the inputs (age, sex, height, ethnic group, then one per
    // measure), the results, and the arguments: the set, the measures, the
    // options by their own names, the rules on (checks) or reporting only
    // (warn), and the command's wording (stata).
    const std::vector<std::string> want_invars(layout::subject_names.begin(), layout::subject_names.end());
    if (f.invars != want_invars)
        p.push_back("local invars is [" + join(f.invars) + "], the module reads [" + join(want_invars) +
                    "] and then each measured value");
    if (f.call_args != std::vector<std::string>{"invars", "tresults"})
        p.push_back("plugin call passes [" + join(f.call_args) + "], the layout wants [invars tresults]");
    if (f.call_arguments != "`arguments'")
        p.push_back("plugin call passes the arguments [" + f.call_arguments + "], not `arguments'");
    // The report's call: the folder, all, the id's kind, the host, the sets.
    {
        const auto w = words(f.report_arguments);
        const std::vector<std::string> want{std::string(layout::report_word), "`path'", "`all'", "`id'", "`idtext'",
                                            std::string(layout::stata_word), "`sets'"};
        if (w != want || f.report_handle != f.call_handle)
            p.push_back("the report's plugin call passes [" + f.report_arguments + "] to " + f.report_handle +
                        ", the module takes [" + join(want) + "] from " + f.call_handle);
    }
    // The change call: the id's kind, dates, the host, the set's arguments.
    {
        const auto w = words(f.change_arguments);
        const std::vector<std::string> want{std::string(layout::change_word), "`idkind'", "`datesword'",
                                            std::string(layout::stata_word), std::string(layout::report_set_word),
                                            "`arguments'"};
        if (w != want || f.change_handle != f.call_handle)
            p.push_back("the change plugin call passes [" + f.change_arguments + "] to " + f.change_handle +
                        ", the module takes [" + join(want) + "] from " + f.call_handle);
    }
    if (f.arguments_text.rfind("local arguments `equations' `measures'\n", 0) != 0)
        p.push_back("the module's arguments do not start with the set and the measures: " + f.arguments_text);
    for (const std::string_view option : {layout::percent_predicted_word, layout::interpret_word, layout::flags_word,
                                          layout::bdr_word, layout::tlcz_word, layout::hb_word, layout::volume_ml_word, layout::ratio_percent_word, layout::age_months_word,
                                          layout::height_metres_word, layout::ethnic_other_word})
        if (std::find(f.option_words.begin(), f.option_words.end(), std::string(option)) == f.option_words.end())
            p.push_back("the options the ado passes by their names [" + join(f.option_words) + "] lack " +
                        std::string(option) + ", an option whose rule or conversion is the module's");
    for (const std::string& word : {"\"" + std::string(layout::checks_word) + "\"", "\"" + std::string(layout::warn_word) + "\"",
                                    " " + std::string(layout::dates_age_word), " " + std::string(layout::stata_word)})
        if (f.arguments_text.find(word) == std::string::npos)
            p.push_back("the module's arguments never hold " + word);
    // Every word the ado may pass is the module's: under each set with all
    // its measures, all of them that the set's measures take (bdr needs FEV1
    // and FVC, hb a transfer factor or KCO), under checks and under warn,
    // are a list the module takes; and each word is taken under some set.
    const auto takes = [](std::vector<std::string> storage) {
        std::vector<const char*> argv;
        for (const auto& a : storage) argv.push_back(a.c_str());
        return layout::parse_arguments(static_cast<int>(argv.size()), argv.data()).has_value();
    };
    std::set<std::string> taken;
    for (const equation_set* set : equation_sets) {
        std::vector<std::string> base{set->name};
        for (int i = 0; i < set->measure_count; ++i) base.emplace_back(set->measures[i].name);
        std::vector<std::string> words_here;
        for (const auto& o : f.option_words) {
            std::vector<std::string> alone = base;
            if (o != layout::interpret_word) alone.emplace_back(layout::interpret_word);
            alone.push_back(o);
            if (takes(alone)) {
                words_here.push_back(o);
                taken.insert(o);
            }
        }
        for (const std::string_view rules : {layout::checks_word, layout::warn_word}) {
            std::vector<std::string> storage = base;
            storage.insert(storage.end(), words_here.begin(), words_here.end());
            for (const std::string_view w : {rules, layout::dates_age_word, layout::stata_word}) storage.emplace_back(w);
            if (!takes(storage)) p.push_back("the module refuses the arguments the ado may pass: " + join(storage));
        }
    }
    for (const auto& o : f.option_words)
        if (!taken.count(o)) p.push_back("the ado passes " + o + ", which the module takes under no set");
    // The results after the measures', in the layout's order: the pattern
    // with interpret, the findings of flags (those of the measures given, in
    // the layout's order), the bronchodilator results with bdr(), the
    // Hb-corrected values with hb().
    std::vector<std::string> want_tail{std::string(layout::tail_results[0].name),
                                       std::string(layout::more_tail_results[layout::lung_pattern_tail].name), "`findings'"};
    for (std::size_t t = layout::first_bdr_tail; t < layout::tail_count; ++t)
        want_tail.emplace_back(layout::tail_results[t].name);
    want_tail.emplace_back("`hbcorr'");
    if (f.tail_names != want_tail)
        p.push_back("the ado adds the results [" + join(f.tail_names) + "] after the measures', the layout [" +
                    join(want_tail) + "]");
    std::vector<std::string> want_findings;
    for (std::size_t t = 0; t < layout::more_tail_count; ++t)
        if (t != layout::lung_pattern_tail) want_findings.emplace_back(layout::more_tail_results[t].name);
    if (f.findings != want_findings)
        p.push_back("the ado's findings of flags are [" + join(f.findings) + "], the layout's [" + join(want_findings) + "]");
    // The post-bronchodilator values, read after the measured ones.
    const std::vector<std::string> want_post(layout::post_names.begin(), layout::post_names.end());
    if (f.post != want_post || !f.reads_post)
        p.push_back("the ado reads the post-bronchodilator values [" + join(f.post) + "]" +
                    (f.reads_post ? "" : " not after the measured values (foreach m of local post: local invars)") +
                    ", the layout [" + join(want_post) + "]");
    // The haemoglobin, the last input, after the post-bronchodilator values.
    if (!f.reads_hb)
        p.push_back("the ado does not read hb() after the post-bronchodilator values (if \"`hb'\" != \"\": local invars "
                    "`invars' `hb')");
    for (const auto& [name, argument] : {std::pair<std::string, std::string>{"interpret", ""}, {"flags", ""},
                                         {"hb", "varname numeric"},
                                         {"bdr", "varlist min=2 max=2 numeric"}}) {
        const ado_option* o = find_option(f, name);
        if (o == nullptr || o->argument != argument)
            p.push_back("the syntax line has no option " + name + (argument.empty() ? "" : "(" + argument + ")"));
    }
    // Storage: each coded result a byte with its coding's value label, whose
    // words are the module's, code by code; every other result a double with
    // a display format.
    std::set<std::string> coded_keys, other_keys;
    for (const layout::call_layout& all : layouts_made())
    for (int k = 0; k < all.output_count(); ++k) {
        const std::string key = result_key(all, k);
        const layout::coding c = all.coding_of(k);
        if (coded_keys.count(key) || other_keys.count(key)) continue;
        if (c == layout::coding::none) {
            other_keys.insert(key);
            continue;
        }
        coded_keys.insert(key);
        const std::string set_name(layout::label_set_names[static_cast<std::size_t>(c)]);
        const auto at = f.codes.find(key);
        if (at == f.codes.end() || at->second != set_name)
            p.push_back("the ado does not store " + key + " with the value label " + set_name + " (local codes_" + key +
                        " " + set_name + ")");
        std::vector<std::pair<std::string, std::string>> want_words;
        const layout::code_words w = layout::words_of(c);
        for (int i = 0; i < w.count; ++i) want_words.emplace_back(std::to_string(w.first + i), std::string(w.words[i]));
        const auto defined = f.label_defines.find(set_name);
        if (defined == f.label_defines.end() || defined->second != want_words) {
            std::string text;
            if (defined != f.label_defines.end())
                for (const auto& [code, word] : defined->second) text += (text.empty() ? "" : " ") + code + " \"" + word + "\"";
            std::string want_text;
            for (const auto& [code, word] : want_words) want_text += (want_text.empty() ? "" : " ") + code + " \"" + word + "\"";
            p.push_back("label define " + set_name + " is [" + text + "], the module's codes are [" + want_text + "]");
        }
    }
    for (const auto& [key, name] : f.codes)
        if (!coded_keys.count(key)) p.push_back("the ado stores " + key + " as a code (local codes_" + key + "), which it is not");
    for (const auto& key : other_keys) {
        const auto it = f.formats.find(key);
        const bool valid = it != f.formats.end() && it->second.size() > 3 && it->second[0] == '%' &&
                           it->second.back() == 'f' && it->second.find('.') != std::string::npos;
        if (!valid)
            p.push_back("the ado gives " + key + " no display format %w.df (local format_" + key + ")");
    }
    const bool byte_with_label =
        std::find(commands.begin(), commands.end(), "quietly generate byte `t_`v'' = .") != commands.end() &&
        std::find(commands.begin(), commands.end(), "label values `t_`v'' `codes_`x''") != commands.end() &&
        std::find(commands.begin(), commands.end(), "format `t_`v'' `format_`x''") != commands.end();
    if (!byte_with_label)
        p.push_back("the results are not made as bytes with their value labels (codes_) and doubles with their "
                    "formats (format_)");
    // The count of each pattern, by its code, returned as r(N_pattern_KEY).
    std::vector<std::string> want_keys;
    for (const auto& word : pattern_words) want_keys.push_back(pattern_key(word));
    if (f.pattern_keys != want_keys)
        p.push_back("the ado returns the counts of the pattern codes 1, 2, ... as r(N_pattern_KEY) with the keys [" +
                    join(f.pattern_keys) + "], the module's patterns are [" + join(want_keys) + "]");
    if (find_option(f, std::string(layout::percent_predicted_word)) == nullptr)
        p.push_back("the syntax line has no option " + std::string(layout::percent_predicted_word));

    // The handshake: the module asked for its version before anything
    // touches the data, a module that does not answer and one of another
    // version refused, with the way out.
    if (f.version_call == std::string::npos) {
        p.push_back("the ado never asks the module for its version (capture plugin call HANDLE, version)");
    } else {
        if (f.first_data != std::string::npos && f.first_data < f.version_call)
            p.push_back("the ado touches the data before it asks the module for its version: " +
                        f.main_commands[f.first_data]);
        if (f.version_handle != f.call_handle)
            p.push_back("the version is asked of " + f.version_handle + ", the computation of " + f.call_handle);
        // A module that does not answer (an earlier release), then one of
        // another version: each refused with error 498 and the way out, in
        // the words of the generated _tarvik_words (read into a local, its
        // placeholders filled in).
        const auto messages = returned_locals(words_text);
        const struct {
            const char* condition;
            const char* what;
            const char* local;  // the local the ado reads the message into
            const char* key;    // its key in _tarvik_words
            std::vector<const char*> filled;
            std::vector<const char*> said;
        } refusals[] = {
            {"if _rc != 0 | \"`tarvik_version'\" == \"\" {", "a module that does not answer", "msg_old",
             "msg_module_old", {"{version}"}, {"before 0.3.0"}},
            {"if \"`tarvik_version'\" != \"`pkgversion'\" {", "a module of another version", "msg_other",
             "msg_module_other", {"{version}", "{module_version}"}, {"{module_version}"}},
        };
        for (std::size_t k = 0; k < std::size(refusals); ++k) {
            const auto& r = refusals[k];
            if (k >= f.version_refusals.size() || f.version_refusals[k].first != r.condition) {
                p.push_back(std::string("after asking the module for its version the ado does not refuse ") + r.what +
                            " (" + r.condition + ")");
                continue;
            }
            const std::string& body = f.version_refusals[k].second;
            if (body.find(std::string("`") + r.local + "'") == std::string::npos &&
                body.find(std::string("local ") + r.local) == std::string::npos)
                p.push_back(std::string("the refusal of ") + r.what + " does not show the message " + r.local);
            for (const char* filled_in : r.filled)
                if (body.find(std::string("\"") + filled_in + "\"") == std::string::npos)
                    p.push_back(std::string("the refusal of ") + r.what + " does not fill in " + filled_in);
            const auto text = messages.find(r.key);
            std::vector<const char*> said = r.said;
            for (const char* always : {"exit Stata", "net install tarvik, replace"}) said.push_back(always);
            for (const char* t : said)
                if (text == messages.end() || text->second.find(t) == std::string::npos)
                    p.push_back(std::string("the refusal of ") + r.what + " (r(" + r.key + ")) does not say \"" + t + "\"");
            if (body.size() < 9 || body.compare(body.size() - 9, 9, "exit 498\n") != 0)
                p.push_back(std::string("the refusal of ") + r.what + " does not end with exit 498");
        }
    }

    // Each option is read through the local that syntax sets for it (for
    // noUNITcheck that is unitcheck, not nounitcheck); the measures' options
    // through the loop over the registry's extra measures.
    for (const auto& o : f.options)
        if (!f.registry_options.count(o.name) && ado_text.find("`" + o.macro + "'") == std::string::npos &&
            std::find(f.option_words.begin(), f.option_words.end(), o.macro) == f.option_words.end())
            p.push_back("option " + o.name + " sets local " + o.macro + ", which the ado never reads");
    if (!f.registry_options.empty() &&
        (ado_text.find("foreach m of local extra {") == std::string::npos || ado_text.find("\"``m''\"") == std::string::npos))
        p.push_back("the ado never reads the measures' options (foreach m of local extra, ``m'')");

    // Every load (the first, and the one that shows why it failed) defines
    // the program called, from the module file.
    if (f.plugin_names.empty()) p.push_back("the ado never loads the module");
    for (const auto& name : f.plugin_names)
        if (name != f.call_handle)
            p.push_back("plugin call uses " + f.call_handle + ", the ado defines the plugin program as " + name);
    for (const auto& file : f.plugin_files)
        if (file != module_file_name)
            p.push_back("the ado loads \"" + file + "\", the module is built as " + module_file_name);

    // equations() a list of sets, the registry's default where none is given.
    const ado_option* eq = find_option(f, "equations");
    if (eq == nullptr || eq->argument != "numlist integer")
        p.push_back("option equations() should be EQuations(numlist integer), a list of sets, got " +
                    (eq == nullptr ? std::string("no such option") : "(" + eq->argument + ")"));
    if (std::find(commands.begin(), commands.end(), "if \"`equations'\" == \"\" local equations `default'") == commands.end())
        p.push_back("without equations() the ado does not take the registry's default set "
                    "(if \"`equations'\" == \"\" local equations `default')");

    // Each result records its set and the package version.
    const std::map<std::string, std::string> want_chars{{"tarvik_equations", "`equations'"},
                                                        {"tarvik_version", "`pkgversion'"}};
    if (f.chars != want_chars) {
        std::string chars;
        for (const auto& [name, value] : f.chars) chars += (chars.empty() ? "" : " ") + name + "=" + value;
        p.push_back("the ado records characteristics [" + chars +
                    "], not tarvik_equations=`equations' tarvik_version=`pkgversion'");
    }
    if (f.package_version.empty() || f.package_version != f.version_line)
        p.push_back("local pkgversion is " + f.package_version + ", the ado's version line says " + f.version_line);

    // The words for sex and for the ethnic groups are read from the
    // generated _tarvik_words, by the keys it returns: the command holds no
    // list of its own.
    const auto word_lists = returned_locals(words_text);
    if (programs_defined(words_text) != std::set<std::string>{"_tarvik_words"})
        p.push_back("_tarvik_words.ado does not define the program _tarvik_words alone");
    const std::set<std::string> want_words{"male",
                                           "female",
                                           "neither",
                                           "msg_module_old",
                                           "msg_module_other",
                                           "msg_sex_unknown",
                                           "msg_sex_unknown_warning",
                                           "msg_sex_not_given",
                                           "msg_sex_not_given_warning",
                                           "msg_sex_words",
                                           "ethnic_1",
                                           "ethnic_2",
                                           "ethnic_3",
                                           "ethnic_4",
                                           "ethnic_5"};
    if (f.words_read != want_words)
        p.push_back("after _tarvik_words the ado reads [" + join({f.words_read.begin(), f.words_read.end()}) +
                    "], not the words and messages _tarvik_words returns");
    for (const auto& key : want_words)
        if (!word_lists.count(key) || word_lists.at(key).empty())
            p.push_back("_tarvik_words returns no words r(" + key + ")");

    // Every program the ado runs whose name starts with _tarvik is defined:
    // in tarvik.ado, or in a generated file of its own.
    std::set<std::string> defined = programs_defined(ado_text);
    for (const auto& name : programs_defined(registry_text)) defined.insert(name);
    for (const auto& name : programs_defined(words_text)) defined.insert(name);
    for (const std::string& c : commands) {
        const auto w = words(c);
        for (std::size_t j = 0; j < w.size() && j < 4; ++j) {
            if (w[j] == "quietly" || w[j] == "capture" || w[j] == "noisily") continue;
            if (w[j].rfind("_tarvik_", 0) == 0 && !defined.count(w[j]))
                p.push_back("the ado runs " + w[j] + ", which no package file defines");
            break;
        }
    }
    for (const auto& problem : check_macros_set_before_read(ado_text)) p.push_back(problem);
    for (const auto& problem : check_macro_quotes_closed(ado_text)) p.push_back(problem);
    for (const auto& problem : check_registry_keys_copied(ado_text)) p.push_back(problem);
    for (const auto& problem : check_new_names_checked(ado_text)) p.push_back(problem);
    for (const auto& problem : check_sorts_preserved(ado_text)) p.push_back(problem);
    for (const auto& problem : check_mata_functions_dropped(ado_text)) p.push_back(problem);
    for (const auto& problem : check_ethnic_words(words_text)) p.push_back(problem);
    return p;
}
// The text of a help file's section, from its {title:NAME} to the next title.
inline std::string help_section(const std::string& help, const std::string& title) {
    const std::string start = "{title:" + title + "}";
    const auto b = help.find(start);
    if (b == std::string::npos) return {};
    const auto e = help.find("{title:", b + start.size());
    return help.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// A figure quoted to four decimals, such as -0.1546 (trailing punctuation
// stripped), or empty.
inline std::string four_decimals(std::string w) {
    while (!w.empty() && (w.back() == ',' || w.back() == '.' || w.back() == ';')) w.pop_back();
    const std::size_t sign = !w.empty() && w[0] == '-' ? 1 : 0;
    const auto dot = w.find('.');
    if (dot == std::string::npos || dot == sign || w.size() - dot - 1 != 4) return {};
    for (std::size_t i = sign; i < w.size(); ++i)
        if (i != dot && !std::isdigit(static_cast<unsigned char>(w[i]))) return {};
    return w;
}

// The year named by an "equations(YEAR)" in text (or "eq:uations(YEAR)",
// as {opt} shows it), or `otherwise`.
inline std::string year_named(const std::string& text, const std::string& otherwise) {
    const std::string y = first_after(substitute(text, ":", ""), "equations(", ")");
    return y.empty() ? otherwise : y;
}

// The results of one subject under the set of that year, from a worked
// example's input row (as the set takes it): the default measures' four
// results each; empty when the set takes no such row or gives no results.
inline std::optional<std::vector<double>> computed_results(const std::string& year, const std::vector<double>& row) {
    const equation_set* set = find_equation_set(year);
    if (set == nullptr || row.size() != inputs_taken(*set).size()) return std::nullopt;
    std::vector<double> in = row;
    if (!set->ethnic_groups) in.insert(in.begin() + 3, std::numeric_limits<double>::quiet_NaN());
    subject_inputs s{in[0], in[1], in[2], in[3], {}};
    for (std::size_t i = 4; i < in.size(); ++i) s.measured[i - 4] = in[i];
    const evaluation e = evaluate_subject(s, *set);
    if (!e.any_ok()) return std::nullopt;
    std::vector<double> v;
    for (int m = 0; m < e.count; ++m) {
        const auto& r = e.results[static_cast<std::size_t>(m)];
        v.insert(v.end(), {r.predicted, r.z_score, r.lln, r.uln});
    }
    return v;
}

// How the help's Measures section describes a measure of a set: "FEF25-75,
// L/s; ages 3 to 90; every ethnic group".
inline std::string measure_description(const equation_set& set, const measure_definition& m) {
    const auto shown = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return std::string(buf);
    };
    std::string text = std::string(m.label) + ", " + m.unit + "; ages " + shown(m.age_min) +
                       (std::isinf(m.age_max) ? std::string(" and above") : " to " + shown(m.age_max));
    if (set.ethnic_groups) {
        const std::string covered = covered_text(m);
        text += covered == "1 2 3 4 5" ? "; every ethnic group"
                : covered.size() == 1  ? "; ethnic group " + covered + " only"
                                       : "; ethnic groups " + substitute(covered, " ", ", ") + " only";
    }
    return text;
}

// The examples run in sequence, as a user types them: every variable a
// tarvik command names (its varlist and the variables of its options) is
// one that the dataset holds at that point, as the examples build it
// (clear, input, generate); and r() is read only right after tarvik, before
// another command replaces it.
inline problems check_examples_in_sequence(const std::string& examples) {
    problems p;
    std::set<std::string> vars;
    std::string previous;  // the command before, its first word
    for (const auto& line : after_each(examples, "{cmd:. ", "}{p_end}")) {
        const auto w = words(line);
        if (w.empty()) continue;
        if (w[0] == "clear") {
            vars.clear();
        } else if (w[0] == "input") {
            vars.insert(w.begin() + 1, w.end());
        } else if (w[0] == "generate" && w.size() > 2) {
            vars.insert(w[2] == "=" ? w[1] : w[2]);
        } else if (w[0] == "tarvik") {
            // The varlist: the words up to if, in or the comma.
            std::vector<std::string> named;
            for (std::size_t j = 1; j < w.size() && w[j] != "if" && w[j] != "in"; ++j) {
                const auto comma = w[j].find(',');
                if (comma != 0) named.push_back(w[j].substr(0, comma));
                if (comma != std::string::npos) break;
            }
            const std::string options = line.substr(std::min(line.size(), line.find(',')));
            for (const char* o : {"bdr(", "fef2575(", "fef75(", "fev075(", "fev075fvc(", "dlco(", "kcotr(", "erv(", "ic(",
                                  "vc(", "birthdate(", "testdate(", "hb(", "tlcz(", "id(", "change("})
                for (const auto& inside : after_each(" " + options, std::string(" ") + o, ")"))
                    for (const auto& v : words(inside)) named.push_back(v);
            for (const auto& v : named)
                if (!vars.count(v))
                    p.push_back("the help's example \"" + line + "\" names " + v +
                                ", which the examples before it have not made");
        } else if (w[0] == "display" && line.find("r(") != std::string::npos && previous != "tarvik") {
            p.push_back("the help's example \"" + line + "\" reads r() after " + previous + ", not after tarvik");
        }
        previous = w[0];
    }
    return p;
}

// The help file against the ado and the registry: each option of the syntax
// line (the measures' options included), with its abbreviation, in the
// syntax table and in the Options section, and no option there that the ado
// lacks; the variables each equation set takes; each set's measures with
// their labels, units and coverage; the results of a measure in order, and a
// label the layout makes; the characteristics and stored results the ado
// sets; the Stata version it requires; and each worked example's figures as
// the computation gives them.
inline problems check_help(const std::string& ado_text, const std::string& registry_text, const std::string& help) {
    problems p;
    const ado_facts f = read_ado(ado_text, registry_text);
    if (f.options.empty()) p.push_back("the ado's syntax line has no options");
    std::set<std::string> ado_forms;
    for (const auto& o : f.options) ado_forms.insert(o.form());

    std::vector<std::string> table;
    for (const auto& opt : after_each(help_section(help, "Syntax"), "{synopt:{opt ", "}"))
        table.push_back(help_form(opt));
    std::vector<std::string> described;  // {phang} paragraphs that open with {opt ...}
    for (const auto& para : after_each(help_section(help, "Options") + "{phang}", "{phang}", "{phang}")) {
        const std::string t = trim(para);
        if (t.rfind("{opt ", 0) == 0) described.push_back(help_form(t.substr(5, t.find('}') - 5)));
    }
    for (const auto& form : ado_forms) {
        if (std::find(table.begin(), table.end(), form) == table.end())
            p.push_back("option {opt " + form + "} is missing from the help's syntax table");
        if (std::find(described.begin(), described.end(), form) == described.end())
            p.push_back("option {opt " + form + "} is not described in the help's Options section");
    }
    for (const auto& form : table)
        if (!ado_forms.count(form)) p.push_back("the help's syntax table has {opt " + form + "}, the ado has no such option");

    // The syntax diagrams: one per set, with the variables it takes.
    const std::string default_year = default_equation_set.name;
    std::map<std::string, std::vector<std::string>> diagrams;
    for (const auto& d : after_each(help_section(help, "Syntax") + "\n\n", "{p 8 17 2}\n{cmd:tarvik}", "\n\n")) {
        std::vector<std::string> vars;
        for (const auto& v : after_each(d.substr(0, d.find("{ifin}")), "{it:", "}")) vars.push_back(v);
        diagrams[year_named(d, default_year)] = vars;
    }
    for (const equation_set* set : equation_sets) {
        const std::string year = set->name;
        const auto d = diagrams.find(year);
        const auto want = inputs_taken(*set);
        if (d == diagrams.end() || d->second != want)
            p.push_back("the help's syntax for equations(" + year + ") shows [" +
                        (d == diagrams.end() ? std::string() : join(d->second)) + "], the set takes [" + join(want) +
                        "]");
    }

    // Each set's measures, in order, with their label, unit and coverage.
    const std::string measures_text = help_section(help, "Measures");
    for (const equation_set* set : equation_sets) {
        const std::string year = set->name;
        const std::string under = "Under {opt equations(" + year + ")}:";
        const auto at = measures_text.find(under);
        const std::string part =
            at == std::string::npos ? std::string() : measures_text.substr(at, measures_text.find("{p2colreset}", at) - at);
        std::vector<std::string> names, texts;
        for (const auto& row : after_each(part, "{p2col:{cmd:", "{p_end}")) {
            const auto close = row.find("}}");
            names.push_back(row.substr(0, close));
            texts.push_back(close == std::string::npos ? std::string() : join(words(row.substr(close + 2))));
        }
        std::vector<std::string> want_names;
        for (int i = 0; i < set->measure_count; ++i) want_names.emplace_back(set->measures[i].name);
        if (names != want_names) {
            p.push_back("the help's Measures under equations(" + year + ") are [" + join(names) + "], the set's [" +
                        join(want_names) + "]");
            continue;
        }
        for (int i = 0; i < set->measure_count; ++i) {
            const std::string want = measure_description(*set, set->measures[i]);
            if (texts[static_cast<std::size_t>(i)] != want)
                p.push_back("the help describes " + names[static_cast<std::size_t>(i)] + " under equations(" + year +
                            ") as \"" + texts[static_cast<std::size_t>(i)] + "\", the registry as \"" + want + "\"");
        }
    }

    // The results of a measure, in the layout's order.
    const std::string results_text = help_section(help, "Results");
    std::vector<std::string> results;
    for (const auto& row : after_each(results_text, "{p2col:{it:m}{cmd:", "}}")) results.push_back(row);
    std::vector<std::string> want_results;
    for (const auto& k : layout::result_kinds) want_results.emplace_back(k.suffix);
    for (const auto& k : layout::more_kinds) want_results.emplace_back(k.suffix);
    if (results != want_results)
        p.push_back("the help lists results [" + join(results) + "], the layout makes [" + join(want_results) + "]");
    // The examples of labels are ones the layout makes.
    for (const auto& example_label : after_each(join(words(results_text)), "\"", "\"")) {
        if (example_label.find(" equations") == std::string::npos || example_label.find('{') != std::string::npos)
            continue;
        bool made = false;
        for (const layout::call_layout& l : layouts_made())
            for (int k = 0; k < l.output_count(); ++k) made = made || layout::result_label(l, k) == example_label;
        if (!made) p.push_back("the help's example label \"" + example_label + "\" is not one the layout makes");
    }

    std::set<std::string> chars;
    for (const auto& name : after_each(results_text, "{it:var}{cmd:[", "]}")) chars.insert(name);
    std::set<std::string> ado_chars;
    for (const auto& c : f.chars) ado_chars.insert(c.first);
    if (chars != ado_chars)
        p.push_back("the help lists characteristics [" + join({chars.begin(), chars.end()}) + "], the ado sets [" +
                    join({ado_chars.begin(), ado_chars.end()}) + "]");

    // Stored results; one per measure shows as r(N_{it:m}), one per set as r(N_{it:s}).
    std::set<std::string> stored;
    for (const auto& name : after_each(help_section(help, "Stored results"), "{synopt:{cmd:r(", ")}}"))
        stored.insert(substitute(substitute(name, "}{it:m}{cmd:", "`m'"), "}{it:s}{cmd:", "`s'"));
    if (stored != f.returned)
        p.push_back("the help lists stored results [" + join({stored.begin(), stored.end()}) + "], the ado returns [" +
                    join({f.returned.begin(), f.returned.end()}) + "]");

    const std::string requires_version = first_after(help, "requires Stata ", " or newer");
    if (requires_version.empty() || requires_version != f.stata_version)
        p.push_back("the help says it requires Stata " + requires_version + ", the ado sets version " + f.stata_version);

    // Each worked example: its first input row, the set its tarvik command
    // names, and the figures quoted for that row.
    const std::string examples = help_section(help, "Examples");
    std::set<std::string> worked;
    for (const auto& block : after_each(examples, "{cmd:. input ", "to four decimals:")) {
        std::vector<double> row;
        for (const auto& w : words(first_after(block, "{phang2}{cmd:", "}"))) row.push_back(std::strtod(w.c_str(), nullptr));
        const std::string year = year_named(first_after(block, "{cmd:. tarvik ", "}"), default_year);
        const auto start = examples.find(block) + block.size();
        std::vector<std::string> quoted;
        for (const auto& w : words(examples.substr(start, examples.find("{pstd}", start) - start)))
            if (!four_decimals(w).empty()) quoted.push_back(four_decimals(w));
        const auto values = computed_results(year, row);
        worked.insert(year);
        if (!values) {
            p.push_back("the help's worked example for equations(" + year + ") has an input row the set does not take or gives no results for");
            continue;
        }
        const equation_set& set = *find_equation_set(year);
        const layout::call_layout l = defaults_of(set);
        if (quoted.size() != values->size()) {
            p.push_back("the help's worked example for equations(" + year + ") quotes " +
                        std::to_string(quoted.size()) + " figures, not " + std::to_string(values->size()));
            continue;
        }
        for (std::size_t j = 0; j < values->size(); ++j) {
            char computed[32];
            std::snprintf(computed, sizeof computed, "%.4f", (*values)[j]);
            if (quoted[j] != computed)
                p.push_back("the help's example for equations(" + year + ") quotes " + quoted[j] + " for " +
                            layout::result_name(l, static_cast<int>(j)) + ", the computation gives " + computed);
        }
    }
    for (const equation_set* set : equation_sets)
        if (!worked.count(set->name)) p.push_back("the help has no worked example for equations(" + std::string(set->name) + ")");
    for (const auto& problem : check_examples_in_sequence(examples)) p.push_back(problem);
    return p;
}

// The help file as SMCL: it starts with {smcl}, its braces balance, every
// link within it (tarvik##NAME) has its {marker NAME}, and its version line
// is the ado's.
inline problems check_smcl(const std::string& ado_text, const std::string& help) {
    problems p;
    if (help.rfind("{smcl}", 0) != 0) p.push_back("the help file does not start with {smcl}");
    int depth = 0;
    std::size_t line = 1;
    for (const char ch : help) {
        if (ch == '\n') ++line;
        if (ch == '{') ++depth;
        if (ch == '}' && --depth < 0) {
            p.push_back("the help file closes a brace it never opened, line " + std::to_string(line));
            depth = 0;
        }
    }
    if (depth != 0) p.push_back("the help file leaves " + std::to_string(depth) + " brace(s) open");
    std::set<std::string> markers;
    for (const auto& m : after_each(help, "{marker ", "}")) markers.insert(m);
    std::vector<std::string> links = after_each(help, "{help tarvik##", ":");
    for (const auto& jump : after_each(help, "{viewerjumpto ", "}")) links.push_back(first_after(jump, "tarvik##", "\""));
    for (const auto& link : links)
        if (!markers.count(link)) p.push_back("the help links to tarvik##" + link + ", which has no marker");
    // The jump list names every section that has a marker, in order; the
    // last sections are those of every package's help: the citation, the
    // authors, and the see-alsos.
    std::vector<std::string> jumps, sections, titles;
    for (const auto& jump : after_each(help, "{viewerjumpto \"", "}")) jumps.push_back(first_after(jump, "tarvik##", "\""));
    for (const auto& marked : after_each(help, "{marker ", "{title:")) {
        const std::string name = marked.substr(0, marked.find('}'));
        if (marked.find("{...}") != std::string::npos && trim(marked.substr(marked.find("{...}") + 5)).empty())
            sections.push_back(name);
    }
    if (jumps != sections)
        p.push_back("the help's jump list is [" + join(jumps) + "], its sections with markers [" + join(sections) + "]");
    for (const auto& title : after_each(help, "{title:", "}")) titles.push_back(title);
    const std::vector<std::string> last{"Citation", "Authors", "Also see"};
    if (titles.size() < last.size() || !std::equal(last.begin(), last.end(), titles.end() - 3))
        p.push_back("the help does not end with the sections Citation, Authors, Also see");
    const std::string version = trim(first_after(help, "{* *! version ", "}"));
    const std::string ado_version = trim(first_after(ado_text, "*! version ", "  "));
    if (version != ado_version)
        p.push_back("the help's version line says " + version + ", the ado's " + ado_version);
    // Every paragraph (lines between blank ones) opens with a directive
    // ({pstd}, {phang}, {p2col:...}, ...): text without one is shown as typed,
    // unwrapped, and a {p_end} after it closes nothing.
    std::istringstream lines(help);
    bool at_start = true;
    int number = 0;
    for (std::string text_line; std::getline(lines, text_line);) {
        ++number;
        const std::string t = trim(text_line);
        if (t.empty()) {
            at_start = true;
            continue;
        }
        if (at_start && t[0] != '{')
            p.push_back("the help's paragraph at line " + std::to_string(number) + " opens with no directive: " + t);
        at_start = false;
    }
    return p;
}

// tarvik.pkg and stata.toc: every file of the package folder that Stata
// reads (ado files, the help, the certification script) installed, no
// other, and the module for every platform under the name the ado loads.
struct pkg_facts {
    std::vector<std::string> files;                               // f FILE
    std::map<std::string, std::pair<std::string, std::string>> by_platform;  // g PLATFORM SOURCE AS
};

inline pkg_facts read_pkg(const std::string& text) {
    pkg_facts f;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto w = words(line);
        if (w.size() == 2 && w[0] == "f") f.files.push_back(w[1]);
        if (w.size() >= 3 && w[0] == "g") f.by_platform[w[1]] = {w[2], w.size() > 3 ? w[3] : w[2]};
    }
    return f;
}

// The files of the package folder that a user's Stata reads.
inline bool is_package_file(const std::string& name) {
    for (const char* ext : {".ado", ".sthlp", ".do"}) {
        const std::string e = ext;
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

inline problems check_pkg(const std::string& pkg_text, const std::string& toc_text, const std::string& module_file_name,
                          const std::vector<std::string>& folder_files) {
    problems p;
    const pkg_facts f = read_pkg(pkg_text);
    std::set<std::string> want_files;
    for (const auto& name : folder_files)
        if (is_package_file(name)) want_files.insert(name);
    const std::set<std::string> installed(f.files.begin(), f.files.end());
    for (const auto& name : want_files)
        if (!installed.count(name)) p.push_back("tarvik.pkg does not install " + name + " (no line \"f " + name + "\")");
    for (const auto& name : installed)
        if (!want_files.count(name)) p.push_back("tarvik.pkg installs " + name + ", which the stata folder does not hold");
    if (installed.size() != f.files.size()) p.push_back("tarvik.pkg names a file twice");
    // Which platforms get which module: platform_checks.h.
    for (const auto& [platform, file] : f.by_platform) {
        if (file.second != module_file_name)
            p.push_back("on " + platform + " tarvik.pkg installs " + file.second + ", the ado loads " +
                        module_file_name);
    }
    if (toc_text.rfind("p tarvik ", 0) != 0 && toc_text.find("\np tarvik ") == std::string::npos)
        p.push_back("stata.toc does not list the package tarvik");
    return p;
}

// The certification script: its input rows and the figures it asserts, row
// by row, against the computation (2012 equations; the default measures'
// predicted value, z-score and limits), to four decimals; every assertion
// within reldif() 1e-4, and the script run on the results of tarvik.
inline problems check_cert(const std::string& cert) {
    problems p;
    const std::string inputs = first_after(cert, "\ninput ", "\nend\n");
    std::vector<std::vector<double>> rows;
    std::istringstream in(inputs);
    std::string line;
    std::getline(in, line);  // the variables
    while (std::getline(in, line)) {
        std::vector<double> row;
        for (const auto& w : words(line)) row.push_back(std::strtod(w.c_str(), nullptr));
        if (!row.empty()) rows.push_back(row);
    }
    if (rows.empty()) p.push_back("the certification script has no input rows");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string name = "expect" + std::to_string(r + 1);
        const auto quoted = words(first_after(cert, "\nlocal " + name + " ", "\n"));
        const auto values = computed_results(default_equation_set.name, rows[r]);
        if (!values) {
            p.push_back("the certification script's row " + std::to_string(r + 1) + " is not one the default set takes");
            continue;
        }
        if (quoted.size() != values->size()) {
            p.push_back("the certification script's local " + name + " holds " + std::to_string(quoted.size()) +
                        " figures, not " + std::to_string(values->size()));
            continue;
        }
        const layout::call_layout l = defaults_of(default_equation_set);
        for (std::size_t j = 0; j < values->size(); ++j) {
            char computed[32];
            std::snprintf(computed, sizeof computed, "%.4f", (*values)[j]);
            if (quoted[j] != computed)
                p.push_back("the certification script expects " + quoted[j] + " for " +
                            layout::result_name(l, static_cast<int>(j)) + " of row " + std::to_string(r + 1) +
                            ", the computation gives " + computed);
        }
    }
    const auto asserts = after_each(cert, "assert reldif(", "\n");
    if (asserts.empty()) p.push_back("the certification script asserts nothing with reldif()");
    for (const auto& a : asserts)
        if (a.find(") < 1e-4") == std::string::npos) p.push_back("the certification script asserts reldif(" + a + ", not < 1e-4");
    if (cert.find("\ntarvik age sex height ethnic fev1 fvc ratio\n") == std::string::npos)
        p.push_back("the certification script does not run tarvik on its rows as they are");
    return p;
}

}  // namespace tarvik::stata_checks
