// An in-process host for the module's stata_call: a service table over a
// dataset of numeric columns held in memory (nineteen, the default layout,
// unless told otherwise), which records every read and store and can be told
// to fail one of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "stplugin.h"
#include "variable_layout.h"

namespace tarvik::testing {

// Room for the widest layout.
inline constexpr int variables = tarvik::layout::max_inputs + tarvik::layout::max_outputs;

struct cell_event {
    int var;
    int obs;
    double value;
};

struct test_host {
    // rows[obs - 1][var - 1]
    std::vector<std::array<double, variables>> rows;
    int reported_nobs = -1;  // what nobs() answers; -1 means rows.size()
    std::vector<cell_event> reads;
    std::vector<cell_event> stores;
    // A failing service: the call at (var, obs) returns status and does nothing.
    int fail_read_var = 0, fail_read_obs = 0, fail_store_var = 0, fail_store_obs = 0;
    int fail_status = 459;
    int variable_count = tarvik::layout::default_layout().variable_count();  // the variables of the call
    // The call's selection, as Stata's if and in make it: observations
    // in1 to in2 (0: the last), those of them whose selected flag is set
    // (none given: all).
    int in1 = 1, in2 = 0;
    std::vector<bool> selected;
    // The macros the module saved, by name ("_tarvik_version").
    std::map<std::string, std::string> macros;
    // String cells, by (var, obs): what sdata reads.
    std::map<std::pair<int, int>, std::string> texts;
    std::string local(const std::string& name) const {
        const auto at = macros.find("_" + name);
        return at == macros.end() ? std::string() : at->second;
    }

    // An observation of the default layout's seven inputs.
    void add(const std::array<double, 7>& inputs, double fill = 0.0) { add_values(inputs, fill); }
    // An observation whose first N variables are given.
    template <std::size_t N>
    void add_values(const std::array<double, N>& inputs, double fill = 0.0) {
        static_assert(N <= variables);
        std::array<double, variables> row{};
        row.fill(fill);
        for (std::size_t j = 0; j < inputs.size(); ++j) row[j] = inputs[j];
        rows.push_back(row);
    }
    double at(int var, int obs) const {
        return rows[static_cast<std::size_t>(obs - 1)][static_cast<std::size_t>(var - 1)];
    }
};

inline test_host* current_host = nullptr;

inline bool in_range(const test_host& h, int var, int obs) {
    return var >= 1 && var <= h.variable_count && obs >= 1 && static_cast<std::size_t>(obs) <= h.rows.size();
}

inline ST_int host_nobs() {
    const test_host& h = *current_host;
    return h.reported_nobs >= 0 ? h.reported_nobs : static_cast<ST_int>(h.rows.size());
}

inline ST_retcode host_vdata(ST_int var, ST_int obs, ST_double* value) {
    test_host& h = *current_host;
    if (var == h.fail_read_var && obs == h.fail_read_obs) return h.fail_status;
    if (!in_range(h, var, obs)) return 198;
    *value = h.at(var, obs);
    h.reads.push_back({var, obs, *value});
    return 0;
}

inline ST_retcode host_vstore(ST_int var, ST_int obs, ST_double value) {
    test_host& h = *current_host;
    if (var == h.fail_store_var && obs == h.fail_store_obs) return h.fail_status;
    if (!in_range(h, var, obs)) return 198;
    h.rows[static_cast<std::size_t>(obs - 1)][static_cast<std::size_t>(var - 1)] = value;
    h.stores.push_back({var, obs, value});
    return 0;
}

inline ST_int host_ifobs(ST_int obs) {
    const test_host& h = *current_host;
    const auto i = static_cast<std::size_t>(obs - 1);
    return h.selected.empty() || (i < h.selected.size() && h.selected[i]) ? 1 : 0;
}
inline ST_int host_in1() { return current_host->in1; }
inline ST_int host_in2() { return current_host->in2 > 0 ? current_host->in2 : host_nobs(); }
inline ST_retcode host_macro_save(char* name, char* text) {
    current_host->macros[name] = text;
    return 0;
}

inline ST_retcode host_sdata(ST_int var, ST_int obs, char* text) {
    const auto at = current_host->texts.find({var, obs});
    if (at == current_host->texts.end()) return 109;  // not a string variable
    std::snprintf(text, 2046, "%s", at->second.c_str());
    return 0;
}

inline tarvik_host_services test_services = {host_nobs, host_vdata, host_vstore,     host_ifobs,
                                             host_in1,  host_in2,   host_macro_save, host_sdata};

}  // namespace tarvik::testing
