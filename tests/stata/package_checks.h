// Consistency checks of the Stata package files against the module's variable
// layout and against each other. Each check takes file contents and returns a
// list of problems (empty when consistent), so that the tests can run them on
// the real files and on copies with one fault put in.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarvik_reference.h"
#include "variable_layout.h"

namespace tarvik::stata_checks {

using problems = std::vector<std::string>;

// The module's default layout, as the command lays out its call.
namespace layout {
using namespace tarvik::layout;
inline const call_layout defaults = default_layout();
inline const int input_count = defaults.input_count();
inline const int output_count = defaults.output_count();
inline const std::vector<std::string> input_names = [] {
    std::vector<std::string> v;
    for (int j = 0; j < input_count; ++j) v.push_back(input_name(defaults, j));
    return v;
}();
inline const std::vector<std::string> output_names = [] {
    std::vector<std::string> v;
    for (int k = 0; k < output_count; ++k) v.push_back(result_name(defaults, k));
    return v;
}();
// A result's label without ", <set> equations".
inline const std::vector<std::string> output_labels = [] {
    std::vector<std::string> v;
    for (int k = 0; k < output_count; ++k) {
        const std::string full = tarvik::layout::result_label(defaults, k);
        v.push_back(full.substr(0, full.rfind(", ")));
    }
    return v;
}();
inline const std::vector<std::string> equation_set_years = [] {
    std::vector<std::string> v;
    for (const equation_set* s : equation_sets) v.emplace_back(s->name);
    return v;
}();
inline std::string result_label(int k, const std::string& year) {
    const equation_set& s = *find_equation_set(year);
    return tarvik::layout::result_label({&s, default_selection(s), false}, k);
}
}  // namespace layout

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

inline std::vector<std::string> to_strings(const std::vector<std::string>& names) { return names; }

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

// The words of text that are numbers, such as 1.5 or 25 (trailing
// punctuation stripped).
inline std::vector<std::string> numbers_in(const std::string& text) {
    std::vector<std::string> out;
    for (std::string w : words(text)) {
        while (!w.empty() && std::ispunct(static_cast<unsigned char>(w.back()))) w.pop_back();
        const bool number = !w.empty() && std::all_of(w.begin(), w.end(), [](unsigned char ch) {
            return std::isdigit(ch) || ch == '.';
        }) && std::isdigit(static_cast<unsigned char>(w.front()));
        if (number) out.push_back(w);
    }
    return out;
}

struct ado_facts {
    std::string version_line;                   // *! version X
    std::string stata_version;                  // version N, first in the command
    std::string package_version;                // local pkgversion X
    std::string syntax_varlist;                 // what varlist(...) holds
    std::vector<ado_option> options;
    std::map<int, std::string> positional;      // local NAME `k'
    std::vector<std::string> numeric_inputs;    // local numeric_inputs ... (macro names)
    std::vector<std::string> years_accepted;    // if !inlist(`equations', Y, ...)
    std::map<std::string, std::set<int>> refused_counts;          // if `equations' == Y & `nvars' == C { exit }
    std::map<std::string, std::vector<std::string>> tokenize_by;  // if `equations' == Y { tokenize ... }
    std::map<std::string, std::string> call_options_by;           // if `equations' == Y local M ", ARG", M below
    std::string call_options_macro;             // plugin call ... if `touse' `M'
    std::vector<std::string> outnames;          // local outnames ...
    std::map<std::string, std::string> labels;  // local lab_NAME "..."
    std::string result_label;                   // label variable `t_`v'' "..."
    std::map<std::string, std::string> chars;   // char `t_`v''[NAME] VALUE
    std::set<std::string> returned;             // return scalar|local NAME
    std::string call_handle;                    // plugin call HANDLE ...
    std::vector<std::string> call_args;         // the macros it is called with
    std::map<std::string, std::set<std::string>> unit_limits;  // the numbers of each unit check, by its option
    std::vector<std::string> plugin_names;      // program NAME, plugin using(FILE), each load
    std::vector<std::string> plugin_files;
};

inline ado_facts read_ado(const std::string& text) {
    ado_facts f;
    f.version_line = trim(first_after(text, "*! version ", "  "));
    const std::vector<std::string> commands = ado_commands(text);
    const std::string year_test = "if `equations' == ";
    struct assignment {
        std::string year, macro, argument;
    };
    std::vector<assignment> assignments;  // if `equations' == YEAR local MACRO ", ARGUMENT"
    bool main_program_done = false;        // the command's own returns, not its helpers'
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string& c = commands[i];
        const auto w = words(c);
        if (c.rfind("syntax varlist(", 0) == 0) {
            f.syntax_varlist = first_after(c, "varlist(", ")");
            for (const std::string& o : option_words(first_after(c, "[,", "]")))
                f.options.push_back(ado_option::parse(o));
        } else if (w.size() == 2 && w[0] == "version" && f.stata_version.empty()) {
            f.stata_version = w[1];
        } else if (w.size() == 3 && w[0] == "local" && w[1] == "pkgversion") {
            f.package_version = w[2];
        } else if (w.size() == 3 && w[0] == "local" && w[2].size() == 3 &&
                   std::isdigit(static_cast<unsigned char>(w[2][1])) && !macro_name(w[2]).empty()) {
            f.positional[w[2][1] - '0'] = w[1];
        } else if (w.size() > 1 && w[0] == "local" && w[1] == "numeric_inputs" && f.numeric_inputs.empty()) {
            for (std::size_t j = 2; j < w.size(); ++j) f.numeric_inputs.push_back(macro_name(w[j]));
        } else if (c.rfind("if !inlist(`equations', ", 0) == 0) {
            for (const auto& y : words(first_after(c, "inlist(`equations', ", ")"))) {
                std::string year = y;
                if (!year.empty() && year.back() == ',') year.pop_back();
                f.years_accepted.push_back(year);
            }
        } else if (c.rfind(year_test, 0) == 0 && c.back() == '{') {
            const auto cond = words(c.substr(year_test.size(), c.size() - 1 - year_test.size()));
            const auto body = block_body(commands, i);
            if (cond.size() == 5 && cond[1] == "&" && cond[2] == "`nvars'" && cond[3] == "==") {
                const bool exits = std::any_of(body.begin(), body.end(),
                                               [](const std::string& b) { return b.rfind("exit", 0) == 0; });
                if (exits) f.refused_counts[cond[0]].insert(std::atoi(cond[4].c_str()));
            } else if (cond.size() == 1) {
                for (const auto& b : body)
                    if (b.rfind("tokenize ", 0) == 0) {
                        const auto t = words(b);
                        f.tokenize_by[cond[0]].assign(t.begin() + 1, t.end());
                    }
            }
        } else if (c.rfind(year_test, 0) == 0 && w.size() > 5 && w[4] == "local") {
            assignments.push_back({w[3], w[5], trim(first_after(c, "\", ", "\""))});
        } else if (w.size() > 1 && w[0] == "_tarvik_first_obs") {
            // The check's condition, and the option named where it fails.
            for (std::size_t j = i + 1; j < commands.size() && j < i + 4; ++j) {
                const auto fault = words(commands[j]);
                if (fault.size() > 4 && fault[0] == "_tarvik_unit_fault") {
                    for (const auto& number : numbers_in(c)) f.unit_limits[fault[4]].insert(number);
                    break;
                }
            }
        } else if (w.size() > 1 && w[0] == "local" && w[1] == "outnames") {
            f.outnames.assign(w.begin() + 2, w.end());
        } else if (w.size() > 2 && w[0] == "local" && w[1].rfind("lab_", 0) == 0 && c.back() == '"') {
            const auto open = c.find('"');
            f.labels[w[1].substr(4)] = c.substr(open + 1, c.size() - open - 2);
        } else if (c.rfind("label variable `t_`v'' \"", 0) == 0 && c.back() == '"') {
            const auto open = c.find('"');
            f.result_label = c.substr(open + 1, c.size() - open - 2);
        } else if (c.rfind("char `t_`v''[", 0) == 0 && w.size() == 3) {
            f.chars[first_after(c, "[", "]")] = w[2];
        } else if (w.size() == 1 && w[0] == "end") {
            main_program_done = true;
        } else if (!main_program_done && w.size() > 2 && w[0] == "return" && (w[1] == "scalar" || w[1] == "local")) {
            f.returned.insert(w[2]);
        } else if (w.size() > 2 && w[0] == "plugin" && w[1] == "call") {
            f.call_handle = w[2];
            std::size_t j = 3;
            for (; j < w.size() && !macro_name(w[j]).empty(); ++j) f.call_args.push_back(macro_name(w[j]));
            if (j + 2 < w.size() && w[j] == "if") f.call_options_macro = macro_name(w[j + 2]);
        } else if (c.find(", plugin using(\"") != std::string::npos) {
            const auto at = std::find(w.begin(), w.end(), "program");
            std::string name;
            if (at + 1 < w.end()) name = *(at + 1) == "define" && at + 2 < w.end() ? *(at + 2) : *(at + 1);
            if (!name.empty() && name.back() == ',') name.pop_back();
            f.plugin_names.push_back(name);
            f.plugin_files.push_back(first_after(c, "using(\"", "\")"));
        }
    }
    for (const auto& a : assignments)
        if (a.macro == f.call_options_macro) f.call_options_by[a.year] = a.argument;
    return f;
}

// Each equation set by its year, and whether it takes an ethnic group: the
// 2012 multi-ethnic equations do, the 2022 race-neutral equations do not.
struct equation_set_inputs {
    std::string_view year;
    bool has_ethnic;
    const equation_set* equations;
};
inline constexpr std::array<equation_set_inputs, 2> equation_set_inputs_by_year = {{
    {"2012", true, &equations_2012},
    {"2022", false, &equations_2022},
}};

// The input names a set takes, in the order the command takes them.
inline std::vector<std::string> inputs_taken(const equation_set_inputs& set) {
    std::vector<std::string> out;
    for (const auto& name : layout::input_names)
        if (set.has_ethnic || name != "ethnic") out.emplace_back(name);
    return out;
}

inline const ado_option* find_option(const ado_facts& f, const std::string& name) {
    for (const auto& o : f.options)
        if (o.name == name) return &o;
    return nullptr;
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

// Every macro an expression of the ado reads (the condition of an if, the
// right side of local NAME = or return scalar NAME =) is set before it, in
// the same block or one around it: syntax, args, tempvar, marksample, local,
// or the loop that the block belongs to. A macro set only inside a block that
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
        } else if (w.size() > 1 && w[0] == "marksample") {
            std::string name = w[1];
            if (!name.empty() && name.back() == ',') name.pop_back();
            scopes.back().insert(name);
        } else if (w.size() > 1 && w[0] == "syntax") {
            for (const auto& word : w) {
                if (word.rfind("varlist", 0) == 0) scopes.back().insert("varlist");
                if (word == "if" || word == "[if]") scopes.back().insert("if");
                if (word == "in" || word == "[in]") scopes.back().insert("in");
            }
            for (const std::string& o : option_words(first_after(c, "[,", "]")))
                scopes.back().insert(ado_option::parse(o).macro);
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

// The ado file against the layout: the inputs bound in order (the ethnic
// group's place taken by a placeholder under a set without one), the twelve
// result names and labels, the nineteen variables of the call, the module
// file it loads; the equation sets accepted, the number of variables each
// takes, and the argument the module gets for each; what it records in each
// result variable.
inline problems check_ado(const std::string& ado_text, const std::string& module_file_name) {
    problems p;
    const ado_facts f = read_ado(ado_text);
    const int n = layout::input_count;
    std::set<std::string> varlist_limits;
    for (const auto& w : words(f.syntax_varlist)) varlist_limits.insert(w);
    if (varlist_limits != std::set<std::string>{"min=" + std::to_string(n - 1), "max=" + std::to_string(n)})
        p.push_back("syntax varlist(" + f.syntax_varlist + ") is not " + std::to_string(n - 1) + " or " +
                    std::to_string(n) + " variables");

    const auto inputs = to_strings(layout::input_names);
    for (int k = 1; k <= n; ++k) {
        const std::string want = inputs[static_cast<std::size_t>(k - 1)];
        const auto it = f.positional.find(k);
        if (it == f.positional.end() || it->second != want)
            p.push_back("input " + std::to_string(k) + " should be bound to local " + want + ", got " +
                        (it == f.positional.end() ? std::string("nothing") : it->second));
    }
    // Every input but sex (which may be a string) is confirmed numeric; the
    // ethnic group only under the sets that read it.
    for (const auto& name : inputs)
        if (name != "sex" && name != "ethnic" &&
            std::find(f.numeric_inputs.begin(), f.numeric_inputs.end(), name) == f.numeric_inputs.end())
            p.push_back("input " + name + " is not confirmed numeric (local numeric_inputs)");

    const auto outputs = to_strings(layout::output_names);
    if (f.outnames != outputs)
        p.push_back("local outnames is [" + join(f.outnames) + "], the layout has [" + join(outputs) + "]");

    const auto labels = to_strings(layout::output_labels);
    for (std::size_t j = 0; j < outputs.size(); ++j) {
        const auto it = f.labels.find(outputs[j]);
        if (it == f.labels.end() || it->second != labels[j])
            p.push_back("label of " + outputs[j] + " should be \"" + labels[j] + "\", got " +
                        (it == f.labels.end() ? std::string("none") : "\"" + it->second + "\""));
    }
    if (f.labels.size() != outputs.size())
        p.push_back("the ado sets " + std::to_string(f.labels.size()) + " labels for " +
                    std::to_string(outputs.size()) + " results");

    std::vector<std::string> want_call = inputs;
    for (const auto& o : outputs) want_call.push_back("t_" + o);
    if (f.call_args != want_call)
        p.push_back("plugin call passes [" + join(f.call_args) + "], the layout wants [" + join(want_call) + "]");

    // Each option is read through the local that syntax sets for it (for
    // noUNITcheck that is unitcheck, not nounitcheck).
    for (const auto& o : f.options)
        if (ado_text.find("`" + o.macro + "'") == std::string::npos)
            p.push_back("option " + o.name + " sets local " + o.macro + ", which the ado never reads");

    // Every load (the first, and the one that shows why it failed) defines
    // the program called, from the module file.
    if (f.plugin_names.empty()) p.push_back("the ado never loads the module");
    for (const auto& name : f.plugin_names)
        if (name != f.call_handle)
            p.push_back("plugin call uses " + f.call_handle + ", the ado defines the plugin program as " + name);
    for (const auto& file : f.plugin_files)
        if (file != module_file_name)
            p.push_back("the ado loads \"" + file + "\", the module is built as " + module_file_name);

    // The equation sets.
    const auto years = to_strings(layout::equation_set_years);
    std::vector<std::string> described_years;
    for (const auto& set : equation_set_inputs_by_year) described_years.emplace_back(set.year);
    if (described_years != years)
        p.push_back("the checks know the inputs of the sets [" + join(described_years) + "], the layout has [" +
                    join(years) + "]");
    const ado_option* eq = find_option(f, "equations");
    if (eq == nullptr || eq->argument != "integer " + years.front())
        p.push_back("option equations() should be EQuations(integer " + years.front() + "), the default set, got " +
                    (eq == nullptr ? std::string("no such option") : "(" + eq->argument + ")"));
    if (f.years_accepted != years)
        p.push_back("the ado accepts equations() [" + join(f.years_accepted) + "], the layout has [" + join(years) +
                    "]");
    if (f.call_options_macro.empty())
        p.push_back("plugin call passes no options macro after if `touse'");
    for (const auto& set : equation_set_inputs_by_year) {
        const std::string year(set.year);
        const int takes = static_cast<int>(inputs_taken(set).size());
        const int other = set.has_ethnic ? n - 1 : n;
        const auto refused = f.refused_counts.find(year);
        if (refused == f.refused_counts.end() || refused->second != std::set<int>{other})
            p.push_back("under equations(" + year + ") the ado should refuse " + std::to_string(other) +
                        " variables, it takes " + std::to_string(takes));

        // The module's argument: the year for every set but the default, none
        // for the default.
        const auto passed = f.call_options_by.find(year);
        const std::string want = year == years.front() ? "" : year;
        const std::string got = passed == f.call_options_by.end() ? "" : passed->second;
        if (got != want)
            p.push_back("under equations(" + year + ") the module should get " +
                        (want.empty() ? std::string("no argument") : "the argument " + year) + ", the ado sets [" +
                        got + "]");

        if (!set.has_ethnic) {
            // The six variables laid out as the module's seven, a placeholder
            // in the ethnic group's place.
            std::vector<std::string> want_tokens;
            int next = 1;
            for (const auto& name : layout::input_names)
                want_tokens.push_back(name == "ethnic" ? "placeholder" : "`" + std::to_string(next++) + "'");
            std::vector<std::string> got_tokens;
            const auto t = f.tokenize_by.find(year);
            if (t != f.tokenize_by.end())
                for (const auto& tok : t->second)
                    got_tokens.push_back(tok.size() == 3 && std::isdigit(static_cast<unsigned char>(tok[1]))
                                             ? tok
                                             : (macro_name(tok).empty() ? tok : "placeholder"));
            if (got_tokens != want_tokens)
                p.push_back("under equations(" + year + ") the inputs are laid out as [" + join(got_tokens) +
                            "], the module wants [" + join(want_tokens) + "]");
        }
    }

    // Each result's label is the layout's, followed by the set.
    for (const auto& year : years)
        for (int k = 0; k < layout::output_count; ++k) {
            const std::string label = labels[static_cast<std::size_t>(k)];
            const std::string made =
                substitute(substitute(f.result_label, "`lab_`v''", label), "`equations'", year);
            const std::string want = layout::result_label(k, year);
            if (made != want) {
                p.push_back("the ado labels " + outputs[static_cast<std::size_t>(k)] + " \"" + made +
                            "\" under equations(" + year + "), the layout says \"" + want + "\"");
                break;
            }
        }
    // Stata keeps 80 characters of a variable label and drops the rest.
    constexpr std::size_t label_limit = 80;
    for (const auto& year : years)
        for (const auto& [name, label] : f.labels) {
            const std::string made = substitute(substitute(f.result_label, "`lab_`v''", label), "`equations'", year);
            if (made.size() > label_limit)
                p.push_back("the ado labels " + name + " \"" + made + "\" under equations(" + year + "): " +
                            std::to_string(made.size()) + " characters, of which Stata keeps 80");
        }

    // Each result records its set and the package version.
    const std::map<std::string, std::string> want_chars{{"tarvik_equations", "`equations'"},
                                                        {"tarvik_version", "`pkgversion'"}};
    if (f.chars != want_chars) {
        std::string got;
        for (const auto& [name, value] : f.chars) got += (got.empty() ? "" : " ") + name + "=" + value;
        p.push_back("the ado records characteristics [" + got +
                    "], not tarvik_equations=`equations' tarvik_version=`pkgversion'");
    }
    if (f.package_version.empty() || f.package_version != f.version_line)
        p.push_back("local pkgversion is " + f.package_version + ", the ado's version line says " + f.version_line);
    for (const auto& problem : check_macros_set_before_read(ado_text)) p.push_back(problem);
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
// example's input row (six or seven values, as the set takes them); empty
// when the set takes no such row or gives no results for it.
inline std::optional<std::array<double, 12>> computed_results(const std::string& year,
                                                                                const std::vector<double>& row) {
    for (const auto& set : equation_set_inputs_by_year) {
        if (set.year != year || row.size() != inputs_taken(set).size()) continue;
        std::vector<double> in = row;
        if (!set.has_ethnic) in.insert(in.begin() + 3, std::numeric_limits<double>::quiet_NaN());
        const evaluation e = evaluate_subject({in[0], in[1], in[2], in[3], {in[4], in[5], in[6]}}, *set.equations);
        if (!e.any_ok()) continue;
        std::array<double, 12> v{};
        for (std::size_t m = 0; m < 3; ++m) {
            v[4 * m] = e.results[m].predicted;
            v[4 * m + 1] = e.results[m].z_score;
            v[4 * m + 2] = e.results[m].lln;
            v[4 * m + 3] = e.results[m].uln;
        }
        return v;
    }
    return std::nullopt;
}

// The help file against the ado: each option of the syntax line, with its
// abbreviation, in the syntax table and in the Options section, and no option
// there that the ado lacks; the variables each equation set takes and the
// module's argument for it; the twelve results in order with the ado's
// labels; the characteristics and stored results the ado sets; the Stata
// version it requires; and each worked example's figures as the computation
// gives them.
inline problems check_help(const std::string& ado_text, const std::string& help) {
    problems p;
    const ado_facts f = read_ado(ado_text);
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
    const auto years = to_strings(layout::equation_set_years);
    std::map<std::string, std::vector<std::string>> diagrams;
    for (const auto& d : after_each(help_section(help, "Syntax") + "\n\n", "{p 8 17 2}\n{cmd:tarvik}", "\n\n")) {
        std::vector<std::string> vars;
        for (const auto& v : after_each(d.substr(0, d.find("{ifin}")), "{it:", "}")) vars.push_back(v);
        diagrams[year_named(d, years.front())] = vars;
    }
    for (const auto& set : equation_set_inputs_by_year) {
        const std::string year(set.year);
        const auto d = diagrams.find(year);
        const auto want = inputs_taken(set);
        if (d == diagrams.end() || d->second != want)
            p.push_back("the help's syntax for equations(" + year + ") shows [" +
                        (d == diagrams.end() ? std::string() : join(d->second)) + "], the set takes [" + join(want) +
                        "]");
    }

    // The module's argument, as the Options section states it: "Under YEAR
    // {cmd:tarvik} calls the plugin with the argument {cmd:ARG}".
    const std::string options = join(words(help_section(help, "Options")));
    const std::string says = " {cmd:tarvik} calls the plugin with the argument {cmd:";
    for (const auto& year : years) {
        if (year == years.front()) continue;
        const std::string stated = first_after(options, "Under " + year + says, "}");
        const auto passed = f.call_options_by.find(year);
        const std::string arg = passed == f.call_options_by.end() ? "" : passed->second;
        if (stated.empty() || stated != arg)
            p.push_back("the help says the plugin gets the argument [" + stated + "] under equations(" + year +
                        "), the ado passes [" + arg + "]");
    }

    const std::string results_text = help_section(help, "Results");
    std::vector<std::string> results, labels;
    for (const auto& row : after_each(results_text, "{p2col:{cmd:", "{p_end}")) {
        const auto close = row.find("}}");
        results.push_back(row.substr(0, close));
        labels.push_back(close == std::string::npos ? std::string() : row.substr(close + 2));
    }
    if (results != to_strings(layout::output_names))
        p.push_back("the help lists results [" + join(results) + "]");
    for (std::size_t j = 0; j < labels.size() && j < f.labels.size(); ++j) {
        const auto it = f.labels.find(results[j]);
        if (it != f.labels.end() && it->second != labels[j])
            p.push_back("the help labels " + results[j] + " \"" + labels[j] + "\", the ado \"" + it->second + "\"");
    }
    // The example of a label naming its set is one the ado makes.
    const std::string example_label = first_after(join(words(results_text)), "for example \"", "\"");
    bool made = false;
    for (const auto& year : years)
        for (int k = 0; k < layout::output_count; ++k) made = made || layout::result_label(k, year) == example_label;
    if (!made) p.push_back("the help's example label \"" + example_label + "\" is not one the layout makes");

    std::set<std::string> chars;
    for (const auto& name : after_each(results_text, "{it:var}{cmd:[", "]}")) chars.insert(name);
    std::set<std::string> ado_chars;
    for (const auto& c : f.chars) ado_chars.insert(c.first);
    if (chars != ado_chars)
        p.push_back("the help lists characteristics [" + join({chars.begin(), chars.end()}) + "], the ado sets [" +
                    join({ado_chars.begin(), ado_chars.end()}) + "]");

    std::set<std::string> stored;
    for (const auto& name : after_each(help_section(help, "Stored results"), "{synopt:{cmd:r(", ")}")) stored.insert(name);
    if (stored != f.returned)
        p.push_back("the help lists stored results [" + join({stored.begin(), stored.end()}) + "], the ado returns [" +
                    join({f.returned.begin(), f.returned.end()}) + "]");

    // The unit checks: for each converting option, the limits the help's
    // Units section gives ("any height is above 0 and below 3 ... (use
    // {opt heightmetres})") are those the ado tests.
    std::map<std::string, std::set<std::string>> help_limits;
    for (const auto& raw : after_each(help_section(help, "Units"), "{phang2}o ", "{p_end}")) {
        const std::string item = join(words(raw));
        const std::string option = first_after(item, "(use {opt ", "}");
        for (const auto& number : numbers_in(item.substr(0, item.find("(use")))) help_limits[option].insert(number);
    }
    if (help_limits != f.unit_limits || f.unit_limits.empty()) {
        const auto show = [](const std::map<std::string, std::set<std::string>>& m) {
            std::string out;
            for (const auto& [option, numbers] : m)
                out += (out.empty() ? "" : "; ") + option + ": " + join({numbers.begin(), numbers.end()});
            return out;
        };
        p.push_back("the help's unit checks are [" + show(help_limits) + "], the ado's [" + show(f.unit_limits) + "]");
    }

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
        const std::string year = year_named(first_after(block, "{cmd:. tarvik ", "}"), years.front());
        const auto start = examples.find(block) + block.size();
        std::vector<std::string> quoted;
        for (const auto& w : words(examples.substr(start, examples.find("{pstd}", start) - start)))
            if (!four_decimals(w).empty()) quoted.push_back(four_decimals(w));
        const auto values = computed_results(year, row);
        worked.insert(year);
        if (quoted.size() != static_cast<std::size_t>(layout::output_count)) {
            p.push_back("the help's worked example for equations(" + year + ") quotes " +
                        std::to_string(quoted.size()) + " figures, not " + std::to_string(layout::output_count));
            continue;
        }
        if (!values) {
            p.push_back("the help's worked example for equations(" + year + ") has an input row the set does not take or gives no results for");
            continue;
        }
        for (std::size_t j = 0; j < values->size(); ++j) {
            char computed[32];
            std::snprintf(computed, sizeof computed, "%.4f", (*values)[j]);
            if (quoted[j] != computed)
                p.push_back("the help's example for equations(" + year + ") quotes " + quoted[j] + " for " +
                            std::string(layout::output_names[j]) + ", the computation gives " + computed);
        }
    }
    for (const auto& year : years)
        if (!worked.count(year)) p.push_back("the help has no worked example for equations(" + year + ")");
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
    const std::string version = trim(first_after(help, "{* *! version ", "}"));
    const std::string ado_version = read_ado(ado_text).version_line;
    if (version != ado_version)
        p.push_back("the help's version line says " + version + ", the ado's " + ado_version);
    return p;
}

// tarvik.pkg and stata.toc: the files for every platform, each module
// installed under the name the ado loads.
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

inline problems check_pkg(const std::string& pkg_text, const std::string& toc_text,
                          const std::string& module_file_name) {
    problems p;
    const pkg_facts f = read_pkg(pkg_text);
    const std::set<std::string> want_files{"tarvik.ado", "tarvik.sthlp"};
    if (std::set<std::string>(f.files.begin(), f.files.end()) != want_files)
        p.push_back("tarvik.pkg installs [" + join(f.files) + "], not tarvik.ado and tarvik.sthlp");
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

}  // namespace tarvik::stata_checks
