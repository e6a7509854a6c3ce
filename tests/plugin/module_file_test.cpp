// The built module file itself: loaded with dlopen, its two entry points
// found by name and run on a small dataset under every kind of argument
// list, and its dynamic symbol table holding exactly those two exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "stplugin.h"
#include "tarvik_reference.h"
#include "layout_expect.h"
#include "test_host.h"
#include "variable_layout.h"

namespace {

// Input variable var (from 1) of the subject under the layout.
double s_input(const tarvik::testing::layout_subject& s, const tarvik::layout::call_layout& l, int var) {
    return s.inputs(l)[static_cast<std::size_t>(var - 1)];
}

using pginit_fn = ST_retcode (*)(tarvik_host_services*);
using stata_call_fn = ST_retcode (*)(int, char**);

struct loaded_module {
    void* handle = nullptr;
    pginit_fn init = nullptr;
    stata_call_fn call = nullptr;
    loaded_module() {
        handle = dlopen(TARVIK_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        init = reinterpret_cast<pginit_fn>(dlsym(handle, "pginit"));
        call = reinterpret_cast<stata_call_fn>(dlsym(handle, "stata_call"));
    }
    ~loaded_module() {
        if (handle != nullptr) dlclose(handle);
    }
    loaded_module(const loaded_module&) = delete;
    loaded_module& operator=(const loaded_module&) = delete;
};

// Children for FEV0.75, ages up to 95 and beyond, every group, a subject
// without results.
const tarvik::testing::layout_subject subjects[] = {
    {4.5, 1, 104, 1, {{"fev1", 0.9}, {"fvc", 1.0}, {"fev1fvc", 0.9}, {"fef2575", 1.3}, {"fef75", 0.8},
                      {"fev075", 0.85}, {"fev075fvc", 0.88}}},
    {6.8, 2, 118.5, 1, {{"fev075", 1.02}, {"fev075fvc", 0.9}, {"fef75", 0.9}}},
    {6.0, 1, 115, 3, {{"fev075", 0.95}}},
    {40.1, 2, 163, 2, {{"fev1", 3.0}, {"fvc", 3.6}, {"fev1fvc", 0.83}, {"fef2575", 3.1}}},
    {78.4, 2, 160, 5, {{"fef75", 0.35}}},
    {92.0, 1, 170, 4, {{"fef75", 0.4}, {"fev1", 2.5}}},
    {120, 1, 170, 3, {{"fev1", 2.5}, {"fvc", 3.4}, {"fev1fvc", 0.73}}},
    {55, 3, 170, 1, {}},
    {30, 2, 0, 1, {}},
};

// The module's argument grammar, SET [MEASURE ...] [pctpred]: each valid list
// and the layout it gives; each kind of invalid list.
struct grammar_case {
    std::vector<std::string> args;
    const tarvik::equation_set* set;  // null: the list is refused
    std::vector<const char*> measures;
    bool pctpred;
};

const grammar_case grammar[] = {
    {{}, &tarvik::equations_2012, {"fev1", "fvc", "fev1fvc"}, false},
    {{"2012"}, &tarvik::equations_2012, {"fev1", "fvc", "fev1fvc"}, false},
    {{"2022"}, &tarvik::equations_2022, {"fev1", "fvc", "fev1fvc"}, false},
    {{"2012", "pctpred"}, &tarvik::equations_2012, {"fev1", "fvc", "fev1fvc"}, true},
    {{"2012", "fef75", "fev1"}, &tarvik::equations_2012, {"fef75", "fev1"}, false},
    {{"2022", "fvc", "pctpred"}, &tarvik::equations_2022, {"fvc"}, true},
    {{"2012", "fev1", "fvc", "fev1fvc", "fef2575", "fef75", "fev075", "fev075fvc", "pctpred"},
     &tarvik::equations_2012, {"fev1", "fvc", "fev1fvc", "fef2575", "fef75", "fev075", "fev075fvc"}, true},
    {{"2012", "fev075fvc", "fev075"}, &tarvik::equations_2012, {"fev075fvc", "fev075"}, false},
    // The transfer-factor and lung-volume sets: their usual reports, every
    // index, percent predicted.
    {{"2017"}, &tarvik::equations_2017, {"tlco", "kcosi", "va"}, false},
    {{"2021"}, &tarvik::equations_2021, {"tlc", "frc", "rv", "rvtlc"}, false},
    {{"2017", "tlco", "dlco", "kcosi", "kcotr", "va", "pctpred"},
     &tarvik::equations_2017, {"tlco", "dlco", "kcosi", "kcotr", "va"}, true},
    {{"2021", "frc", "tlc", "rv", "rvtlc", "erv", "ic", "vc"},
     &tarvik::equations_2021, {"frc", "tlc", "rv", "rvtlc", "erv", "ic", "vc"}, false},
    {{"2021", "vc", "pctpred"}, &tarvik::equations_2021, {"vc"}, true},
    // An unknown set, or none first.
    {{"2019"}, nullptr, {}, false},
    {{"2022 "}, nullptr, {}, false},
    {{""}, nullptr, {}, false},
    {{"fev1"}, nullptr, {}, false},
    {{"pctpred"}, nullptr, {}, false},
    {{"prefix(x)", "replace"}, nullptr, {}, false},
    // A measure the set lacks, or no measure at all.
    {{"2022", "fef2575"}, nullptr, {}, false},
    {{"2017", "fev1"}, nullptr, {}, false},
    {{"2021", "tlco"}, nullptr, {}, false},
    {{"2017", "TLCO"}, nullptr, {}, false},
    {{"2012", "FEV1"}, nullptr, {}, false},
    {{"2012", "fev1", "replace"}, nullptr, {}, false},
    {{"2022", "2022"}, nullptr, {}, false},
    // A measure twice.
    {{"2012", "fvc", "fev1", "fvc"}, nullptr, {}, false},
    // pctpred other than once, last.
    {{"2012", "pctpred", "fev1"}, nullptr, {}, false},
    {{"2012", "fev1", "pctpred", "pctpred"}, nullptr, {}, false},
};

std::string shown(const std::vector<std::string>& args) {
    std::string text = "arguments:";
    for (const auto& a : args) text += " [" + a + "]";
    return text;
}

// Every list of the grammar through the module file: a valid one lays the
// variables out as it says (read, then stored, as evaluate_subject computes);
// an invalid one returns 198 and reads and stores nothing.
TEST(ModuleFile, TheArgumentGrammarLaysOutTheVariablesOrRefuses) {
    loaded_module module;
    ASSERT_NE(module.handle, nullptr) << dlerror();
    ASSERT_NE(module.init, nullptr);
    ASSERT_NE(module.call, nullptr);
    EXPECT_EQ(dlsym(module.handle, "_stata_"), nullptr);  // hidden
    ASSERT_EQ(module.init(&tarvik::testing::test_services), 3);
    for (const auto& c : grammar) {
        SCOPED_TRACE(shown(c.args));
        tarvik::layout::call_layout l = tarvik::layout::default_layout();
        if (c.set != nullptr) {
            l = {c.set, {static_cast<int>(c.measures.size()), {}}, c.pctpred};
            for (std::size_t i = 0; i < c.measures.size(); ++i) {
                const int m = tarvik::find_measure(*c.set, c.measures[i]);
                ASSERT_GE(m, 0) << c.measures[i];
                l.selection.measures[i] = static_cast<std::uint8_t>(m);
            }
        }
        tarvik::testing::test_host host;
        host.variable_count = c.set != nullptr ? l.variable_count() : tarvik::testing::variables;
        for (const auto& s : subjects) {
            std::array<double, tarvik::testing::variables> row{};
            row.fill(-7.0);
            const auto in = s.inputs(l);
            std::copy(in.begin(), in.end(), row.begin());
            host.add_values(row);
        }
        std::vector<std::string> storage = c.args;
        std::vector<char*> argv;
        for (auto& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        tarvik::testing::current_host = &host;
        const ST_retcode status = module.call(static_cast<int>(c.args.size()), argv.data());
        tarvik::testing::current_host = nullptr;
        if (c.set == nullptr) {
            EXPECT_EQ(status, 198);
            EXPECT_TRUE(host.reads.empty());
            EXPECT_TRUE(host.stores.empty());
            continue;
        }
        ASSERT_EQ(status, 0);
        for (std::size_t i = 0; i < std::size(subjects); ++i) {
            const int obs = static_cast<int>(i) + 1;
            const auto want = tarvik::testing::expected_results(l, subjects[i].inputs(l));
            ASSERT_EQ(want.size(), static_cast<std::size_t>(l.output_count()));
            for (int k = 0; k < l.output_count(); ++k) {
                const int var = l.first_output() + k;
                const auto& w = want[static_cast<std::size_t>(k)];
                EXPECT_EQ(host.at(var, obs), w ? *w : -7.0) << "obs " << obs << " var " << var;
            }
            for (int var = 1; var < l.first_output(); ++var)
                EXPECT_EQ(host.at(var, obs), s_input(subjects[i], l, var)) << "an input changed: obs " << obs;
        }
        // Only the layout's variables were read or written.
        for (const auto& r : host.reads) EXPECT_LT(r.var, l.first_output());
        for (const auto& w : host.stores) EXPECT_GE(w.var, l.first_output());
    }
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
