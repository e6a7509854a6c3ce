// The built module file itself: loaded with dlopen, its two entry points
// found by name and run on a small dataset, and its dynamic symbol table
// holding exactly those two exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "stplugin.h"
#include "tarvik_reference.h"
#include "test_host.h"

namespace {

using pginit_fn = ST_retcode (*)(tarvik_host_services*);
using stata_call_fn = ST_retcode (*)(int, char**);

TEST(ModuleFile, LoadsAndComputesWhatEvaluateSubjectComputes) {
    void* module = dlopen(TARVIK_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto init = reinterpret_cast<pginit_fn>(dlsym(module, "pginit"));
    const auto call = reinterpret_cast<stata_call_fn>(dlsym(module, "stata_call"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(dlsym(module, "_stata_"), nullptr);  // hidden

    const std::array<double, 7> subjects[] = {
        {40.0, 1, 175, 1, 4.0, 5.0, 0.8}, {40.1, 2, 163, 2, 3.0, 3.6, 0.83},
        {7.5, 2, 122, 4, 1.3, 1.5, 0.87}, {120, 1, 170, 3, 2.5, 3.4, 0.73},
        {55, 3, 170, 1, 3, 4, 0.75},      {30, 2, 0, 1, 3, 4, 0.75},
    };
    // The argument "2022" selects the 2022 equations; none, or others, the
    // 2012 equations.
    struct call_case {
        std::vector<std::string> args;
        const tarvik::equation_set& expected;
    };
    const call_case calls[] = {
        {{}, tarvik::equations_2012},
        {{"2022"}, tarvik::equations_2022},
        {{"2022", "extra"}, tarvik::equations_2012},
    };
    ASSERT_EQ(init(&tarvik::testing::test_services), 3);
    for (const auto& c : calls) {
        tarvik::testing::test_host host;
        for (const auto& s : subjects) host.add(s, -7.0);
        std::vector<std::string> storage = c.args;
        std::vector<char*> argv;
        for (auto& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        tarvik::testing::current_host = &host;
        ASSERT_EQ(call(static_cast<int>(c.args.size()), argv.data()), 0);
        tarvik::testing::current_host = nullptr;

        for (std::size_t i = 0; i < std::size(subjects); ++i) {
            const auto& s = subjects[i];
            const auto e = tarvik::evaluate_subject({s[0], s[1], s[2], s[3], s[4], s[5], s[6]}, c.expected);
            const int obs = static_cast<int>(i) + 1;
            for (int j = 0; j < 12; ++j) {
                const double want = e.status == tarvik::evaluation_status::ok
                                        ? e.results.values()[static_cast<std::size_t>(j)]
                                        : -7.0;
                EXPECT_EQ(host.at(8 + j, obs), want)
                    << c.args.size() << " arguments, set " << c.expected.name << ": obs " << obs << " var " << 8 + j;
            }
        }
    }
    dlclose(module);
}

TEST(ModuleFile, ExportsExactlyPginitAndStataCall) {
    const std::string command = std::string(TARVIK_NM) + " -D --defined-only '" TARVIK_PLUGIN_FILE "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) exported.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0) << command;
    EXPECT_EQ(exported, (std::set<std::string>{"pginit", "stata_call"}));
}

}  // namespace
