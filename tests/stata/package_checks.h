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
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "subject.h"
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
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

inline std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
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
    const std::regex syntax_re(R"re(^syntax\s+varlist\(([^)]*)\).*?\[,\s*([^\]]*)\])re");
    const std::regex positional_re(R"re(^local\s+(\w+)\s+`(\d)'$)re");
    const std::regex label_re(R"re(^local\s+lab_(\w+)\s+"([^"]*)"$)re");
    const std::regex plugin_re(R"re(program\s+(?:define\s+)?(\w+)\s*,\s*plugin\s+using\("([^"]+)"\))re");
    const std::regex macro_re(R"re(^`(\w+)'$)re");
    std::smatch m;
    for (const std::string& c : ado_commands(text)) {
        if (std::regex_search(c, m, syntax_re)) {
            f.syntax_varlist = m[1];
            for (const std::string& w : words(m[2])) {
                const auto paren = w.find('(');
                const std::string name = w.substr(0, paren);
                ado_option o{name, 0, paren == std::string::npos ? "" : w.substr(paren)};
                while (o.min_abbrev < name.size() &&
                       std::isupper(static_cast<unsigned char>(name[o.min_abbrev])))
                    ++o.min_abbrev;
                std::transform(o.name.begin(), o.name.end(), o.name.begin(),
                               [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
                f.options.push_back(o);
            }
        } else if (std::regex_match(c, m, positional_re)) {
            f.positional[std::stoi(m[2])] = m[1];
        } else if (c.rfind("local outnames ", 0) == 0) {
            f.outnames = words(c.substr(15));
        } else if (std::regex_match(c, m, label_re)) {
            f.labels[m[1]] = m[2];
        } else if (c.rfind("plugin call ", 0) == 0) {
            const auto w = words(c.substr(12));
            std::size_t i = 0;
            if (i < w.size()) f.call_handle = w[i++];
            for (; i < w.size() && std::regex_match(w[i], m, macro_re); ++i) f.call_args.push_back(m[1]);
        } else if (std::regex_search(c, m, plugin_re)) {
            f.plugin_name = m[1];
            f.plugin_file = m[2];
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

inline std::vector<std::string> all_matches(const std::string& text, const std::regex& re) {
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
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

    const auto table = all_matches(help_section(help, "Syntax"), std::regex(R"re(\{synopt:\{opt ([^}]+)\}\})re"));
    const auto described =
        all_matches(help_section(help, "Options"), std::regex(R"re(\{phang\}\s*\{opt ([^}]+)\})re"));
    for (const auto& form : ado_forms) {
        if (std::find(table.begin(), table.end(), form) == table.end())
            p.push_back("option {opt " + form + "} is missing from the help's syntax table");
        if (std::find(described.begin(), described.end(), form) == described.end())
            p.push_back("option {opt " + form + "} is not described in the help's Options section");
    }
    for (const auto& form : table)
        if (!ado_forms.count(form)) p.push_back("the help's syntax table has {opt " + form + "}, the ado has no such option");

    const auto results = all_matches(help_section(help, "Results"), std::regex(R"re(\{p2col:\{cmd:(\w+)\}\})re"));
    if (results != to_strings(layout::output_names))
        p.push_back("the help lists results [" + join(results) + "]");

    // The first data row of the example's input, and the figures quoted for it.
    const std::string examples = help_section(help, "Examples");
    std::smatch m;
    std::vector<double> row;
    if (std::regex_search(examples, m, std::regex(R"re(input [^}]*\}\{p_end\}\s*\{phang2\}\{cmd:([^}]*)\})re")))
        for (const auto& w : words(m[1])) row.push_back(std::stod(w));
    const auto quoted_at = examples.find("to four decimals:");
    std::vector<std::string> quoted;
    if (quoted_at != std::string::npos) {
        quoted = all_matches(examples.substr(quoted_at), std::regex(R"re((-?\d+\.\d{4}))re"));
        quoted.resize(std::min<std::size_t>(quoted.size(), layout::output_count));
    }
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
    if (!std::regex_search(toc_text, std::regex(R"re((^|\n)p tarvik )re")))
        p.push_back("stata.toc does not list the package tarvik");
    return p;
}

}  // namespace tarvik::stata_checks
