// Checks of tarvik.pkg's platform lines and description against the platform
// codes that Stata documents for `g` lines: one module for each machine the
// package is built for, under every code that names that machine, an `h`
// line so that `net install` refuses a machine without a module, and `d`
// lines in the usual form. Like package_checks.h, each check takes file
// contents and returns the problems found (empty when none).
#pragma once

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "package_checks.h"

namespace tarvik::stata_checks {

// Every documented code for a machine the module is built for, with that
// machine. A machine named by two codes gets the same module under both:
// 64-bit Windows, which Stata's documentation has named both WIN64A and
// WIN64 (net install takes the g lines of its own platform's code and passes
// over the others), and each Mac, whose window and console programs have a
// code each.
struct platform_code {
    std::string_view code;
    std::string_view machine;
};
inline constexpr platform_code documented_platforms[] = {
    {"WIN64", "Windows x86-64"},  {"WIN64A", "Windows x86-64"}, {"LINUX64", "Linux x86-64"},
    {"MACARM64", "macOS arm64"},  {"OSX.ARM64", "macOS arm64"},
    {"MACINTEL64", "macOS x86_64"}, {"OSX.X8664", "macOS x86_64"},
};

inline problems check_platforms(const std::string& pkg_text, const std::string& module_file_name) {
    problems p;
    std::map<std::string, std::string> machine_of;
    for (const auto& d : documented_platforms) machine_of[std::string(d.code)] = std::string(d.machine);

    std::map<std::string, std::string> source_of;                  // code -> file
    std::map<std::string, std::map<std::string, std::string>> by_machine;  // machine -> file -> a code
    bool h_line = false;
    std::istringstream in(pkg_text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const auto w = words(line);
        if (w.size() == 2 && w[0] == "h" && w[1] == module_file_name) h_line = true;
        if (w.empty() || w[0] != "g") continue;
        const std::string at = "tarvik.pkg line " + std::to_string(number) + ": ";
        if (w.size() < 3) {
            p.push_back(at + "a g line without a code and a file");
            continue;
        }
        const auto machine = machine_of.find(w[1]);
        if (machine == machine_of.end()) {
            p.push_back(at + "unknown platform code " + w[1]);
            continue;
        }
        if (!source_of.emplace(w[1], w[2]).second) p.push_back(at + "a second g line for " + w[1]);
        by_machine[machine->second].emplace(w[2], w[1]);
    }
    for (const auto& d : documented_platforms)
        if (!source_of.count(std::string(d.code)))
            p.push_back("tarvik.pkg has no g line for " + std::string(d.code) + " (" + std::string(d.machine) + ")");

    std::map<std::string, std::string> machine_of_file;
    for (const auto& [machine, files] : by_machine) {
        if (files.size() > 1) {
            std::string list;
            for (const auto& [file, code] : files) list += (list.empty() ? "" : ", ") + code + " gets " + file;
            p.push_back("the codes for " + machine + " install different modules: " + list);
        }
        for (const auto& [file, code] : files) {
            const auto [other, fresh] = machine_of_file.emplace(file, machine);
            if (!fresh) p.push_back(other->second + " and " + machine + " share the module file " + file);
        }
    }
    if (!h_line)
        p.push_back("tarvik.pkg has no line \"h " + module_file_name +
                    "\": net install would go on where no module is carried");
    return p;
}

// The description as `net describe` shows it: a first d line
// "'TARVIK': module to ...", and the Stata version required.
inline problems check_pkg_description(const std::string& pkg_text) {
    problems p;
    std::vector<std::string> d;
    std::istringstream in(pkg_text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("d", 0) == 0 && (line.size() == 1 || line[1] == ' ')) d.push_back(trim(line.substr(1)));
    if (d.empty() || d.front().rfind("'TARVIK': module to ", 0) != 0)
        p.push_back("tarvik.pkg's first d line is not \"'TARVIK': module to ...\": " +
                    (d.empty() ? std::string("none") : "\"" + d.front() + "\""));
    bool requires_line = false;
    for (const auto& line : d) requires_line = requires_line || line == "Requires: Stata version 16";
    if (!requires_line) p.push_back("tarvik.pkg has no d line \"Requires: Stata version 16\"");
    return p;
}

}  // namespace tarvik::stata_checks
