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
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarvik_reference.h"
#include "variable_layout.h"

namespace tarvik::stata_checks {

namespace layout = tarvik::layout;
using problems = std::vector<std::string>;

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

template <std::size_t N>
std::vector<std::string> to_strings(const std::array<std::string_view, N>& names) {
    return {names.begin(), names.end()};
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

// One option of a syntax line, e.g. PREfix(name): full name "prefix", the
// capitals "PRE" as its shortest abbreviation, argument "(name)".
struct ado_option {
    std::string name;
    std::size_t min_abbrev;
    std::string argument;

    // The form a help file shows it in: {opt pre:fix(name)}, {opt replace}.
    std::string smcl() const {
        const std::string shown =
            min_abbrev < name.size() ? name.substr(0, min_abbrev) + ":" + name.substr(min_abbrev) : name;
        return shown + argument;
    }
};

struct ado_facts {
    std::string syntax_varlist;                 // what varlist(...) holds
    std::vector<ado_option> options;
    std::map<int, std::string> positional;      // local NAME `k'
    std::vector<std::string> outnames;          // local outnames ...
    std::map<std::string, std::string> labels;  // local lab_NAME "..."
    std::string call_handle;                    // plugin call HANDLE ...
    std::vector<std::string> call_args;         // the macros it is called with
    std::string plugin_name;                    // program NAME, plugin using(...)
    std::string plugin_file;
};

inline ado_facts read_ado(const std::string& text) {
    ado_facts f;
    for (const std::string& c : ado_commands(text)) {
        const auto w = words(c);
        if (c.rfind("syntax varlist(", 0) == 0) {
            f.syntax_varlist = first_after(c, "varlist(", ")");
            for (const std::string& o : words(first_after(c, "[,", "]"))) {
                const auto paren = o.find('(');
                ado_option option{o.substr(0, paren), 0, paren == std::string::npos ? "" : o.substr(paren)};
                while (option.min_abbrev < option.name.size() &&
                       std::isupper(static_cast<unsigned char>(option.name[option.min_abbrev])))
                    ++option.min_abbrev;
                std::transform(option.name.begin(), option.name.end(), option.name.begin(),
                               [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
                f.options.push_back(option);
            }
        } else if (w.size() == 3 && w[0] == "local" && w[2].size() == 3 &&
                   std::isdigit(static_cast<unsigned char>(w[2][1])) && !macro_name(w[2]).empty()) {
            f.positional[w[2][1] - '0'] = w[1];
        } else if (w.size() > 1 && w[0] == "local" && w[1] == "outnames") {
            f.outnames.assign(w.begin() + 2, w.end());
        } else if (w.size() > 2 && w[0] == "local" && w[1].rfind("lab_", 0) == 0 && c.back() == '"') {
            const auto open = c.find('"');
            f.labels[w[1].substr(4)] = c.substr(open + 1, c.size() - open - 2);
        } else if (w.size() > 2 && w[0] == "plugin" && w[1] == "call") {
            f.call_handle = w[2];
            for (std::size_t i = 3; i < w.size() && !macro_name(w[i]).empty(); ++i)
                f.call_args.push_back(macro_name(w[i]));
        } else if (c.find(", plugin using(\"") != std::string::npos) {
            const auto at = std::find(w.begin(), w.end(), "program");
            if (at + 1 < w.end()) f.plugin_name = *(at + 1) == "define" && at + 2 < w.end() ? *(at + 2) : *(at + 1);
            if (!f.plugin_name.empty() && f.plugin_name.back() == ',') f.plugin_name.pop_back();
            f.plugin_file = first_after(c, "using(\"", "\")");
        }
    }
    return f;
}

// The ado file against the layout: seven numeric inputs bound in order, the
// twelve result names and labels, the nineteen variables of the call, and
// the module file it loads.
inline problems check_ado(const std::string& ado_text, const std::string& module_file_name) {
    problems p;
    const ado_facts f = read_ado(ado_text);
    const std::string n = std::to_string(layout::input_count);
    std::set<std::string> varlist_spec;
    for (const auto& w : words(f.syntax_varlist)) varlist_spec.insert(w);
    if (varlist_spec != std::set<std::string>{"min=" + n, "max=" + n, "numeric"})
        p.push_back("syntax varlist(" + f.syntax_varlist + ") is not exactly " + n + " numeric variables");

    const auto inputs = to_strings(layout::input_names);
    for (int k = 1; k <= layout::input_count; ++k) {
        const std::string want = inputs[static_cast<std::size_t>(k - 1)];
        const auto it = f.positional.find(k);
        if (it == f.positional.end() || it->second != want)
            p.push_back("input " + std::to_string(k) + " should be bound to local " + want + ", got " +
                        (it == f.positional.end() ? std::string("nothing") : it->second));
    }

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

    if (f.plugin_name.empty() || f.call_handle != f.plugin_name)
        p.push_back("plugin call uses " + f.call_handle + ", the plugin program defined is " + f.plugin_name);
    if (f.plugin_file != module_file_name)
        p.push_back("the ado loads \"" + f.plugin_file + "\", the module is built as " + module_file_name);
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

// The help file against the ado: each option of the syntax line, with its
// abbreviation, in the syntax table and in the Options section, and no option
// there that the ado lacks; the twelve results in order; and the worked
// example's figures as the computation gives them.
inline problems check_help(const std::string& ado_text, const std::string& help) {
    problems p;
    const ado_facts f = read_ado(ado_text);
    if (f.options.empty()) p.push_back("the ado's syntax line has no options");
    std::set<std::string> ado_forms;
    for (const auto& o : f.options) ado_forms.insert(o.smcl());

    const auto table = after_each(help_section(help, "Syntax"), "{synopt:{opt ", "}");
    std::vector<std::string> described;  // {phang} paragraphs that open with {opt ...}
    for (const auto& para : after_each(help_section(help, "Options") + "{phang}", "{phang}", "{phang}")) {
        const std::string t = trim(para);
        if (t.rfind("{opt ", 0) == 0) described.push_back(t.substr(5, t.find('}') - 5));
    }
    for (const auto& form : ado_forms) {
        if (std::find(table.begin(), table.end(), form) == table.end())
            p.push_back("option {opt " + form + "} is missing from the help's syntax table");
        if (std::find(described.begin(), described.end(), form) == described.end())
            p.push_back("option {opt " + form + "} is not described in the help's Options section");
    }
    for (const auto& form : table)
        if (!ado_forms.count(form)) p.push_back("the help's syntax table has {opt " + form + "}, the ado has no such option");

    const auto results = after_each(help_section(help, "Results"), "{p2col:{cmd:", "}");
    if (results != to_strings(layout::output_names))
        p.push_back("the help lists results [" + join(results) + "]");

    // The first data row of the example's input, and the figures quoted for it.
    const std::string examples = help_section(help, "Examples");
    std::vector<double> row;
    const auto input_at = examples.find("{cmd:. input ");
    if (input_at != std::string::npos) {
        for (const auto& w : words(first_after(examples.substr(input_at), "{phang2}{cmd:", "}")))
            row.push_back(std::strtod(w.c_str(), nullptr));
    }
    std::vector<std::string> quoted;
    const auto quoted_at = examples.find("to four decimals:");
    if (quoted_at != std::string::npos)
        for (const auto& w : words(examples.substr(quoted_at)))
            if (quoted.size() < static_cast<std::size_t>(layout::output_count) && !four_decimals(w).empty())
                quoted.push_back(four_decimals(w));
    if (row.size() != static_cast<std::size_t>(layout::input_count) ||
        quoted.size() != static_cast<std::size_t>(layout::output_count)) {
        p.push_back("the help's worked example has no input row of 7 values with 12 quoted results");
        return p;
    }
    const evaluation e = evaluate_subject({row[0], row[1], row[2], row[3], row[4], row[5], row[6]});
    const auto values = e.results.values();
    for (std::size_t j = 0; j < values.size(); ++j) {
        char computed[32];
        std::snprintf(computed, sizeof computed, "%.4f", values[j]);
        if (e.status != evaluation_status::ok || quoted[j] != computed)
            p.push_back("the help's example quotes " + quoted[j] + " for " + std::string(layout::output_names[j]) +
                        ", the computation gives " + computed);
    }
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
    std::set<std::string> platforms, sources;
    for (const auto& [platform, file] : f.by_platform) {
        platforms.insert(platform);
        sources.insert(file.first);
        if (file.second != module_file_name)
            p.push_back("on " + platform + " tarvik.pkg installs " + file.second + ", the ado loads " +
                        module_file_name);
    }
    if (platforms != std::set<std::string>{"WIN64", "LINUX64"})
        p.push_back("tarvik.pkg has modules for [" + join({platforms.begin(), platforms.end()}) +
                    "], not WIN64 and LINUX64");
    if (sources.size() != f.by_platform.size()) p.push_back("two platforms share one module file");
    if (toc_text.rfind("p tarvik ", 0) != 0 && toc_text.find("\np tarvik ") == std::string::npos)
        p.push_back("stata.toc does not list the package tarvik");
    return p;
}

}  // namespace tarvik::stata_checks
