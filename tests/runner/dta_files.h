// Reading and writing .dta files in the runner's tests, through the runner's
// own reader and writer: a failing read or write is a test failure (a read
// then gives an empty dataset).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "formats/dta/dta.h"
#include "readstat_files.h"
#include "tool.h"

namespace tarvik::testing {

inline runner::dataset read_dta(const std::filesystem::path& path) {
    auto result = runner::dta::read_buffer(read_file(path), path.string());
    if (auto* e = std::get_if<runner::error>(&result)) {
        ADD_FAILURE() << runner::message(*e);
        return {};
    }
    return std::get<runner::dataset>(std::move(result));
}

inline void write_dta(const std::filesystem::path& path, const runner::dataset& d) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    runner::output_buffer out(f);
    ASSERT_FALSE(runner::dta::write(d, out, path.string()));
    out.flush();
    std::fclose(f);
}

// Each named variable is there, with that label.
inline void expect_labels(const runner::dataset& d,
                          std::initializer_list<std::pair<const char*, const char*>> labels) {
    for (const auto& [name, label] : labels) {
        bool found = false;
        for (const auto& c : d.columns)
            if (c.name == name) {
                found = true;
                EXPECT_EQ(c.label, label);
            }
        EXPECT_TRUE(found) << name;
    }
}

// The variable of that name (a test failure if there is none).
inline const runner::column& column_named(const runner::dataset& d, const std::string& name) {
    for (const auto& c : d.columns)
        if (c.name == name) return c;
    ADD_FAILURE() << "no variable " << name;
    return d.columns.front();
}

inline runner::column numeric_variable(const char* name, std::vector<double> values) {
    runner::column c;
    c.name = name;
    c.numbers = std::move(values);
    return c;
}

// Two subjects, with an id and the seven inputs, and one more variable.
inline runner::dataset two_subjects(runner::column extra) {
    runner::dataset d;
    d.rows = 2;
    runner::column id;
    id.name = "id";
    id.type = runner::storage::string;
    id.string_width = 4;
    id.strings = {"a", "b"};
    d.columns = {id,
                 numeric_variable("age", {40, 33}),
                 numeric_variable("sex", {1, 2}),
                 numeric_variable("height", {175, 162}),
                 numeric_variable("ethnic", {1, 2}),
                 numeric_variable("fev1", {4, 2.9}),
                 numeric_variable("fvc", {5, 3.5}),
                 numeric_variable("fev1_fvc", {0.8, 0.83})};
    extra.type = extra.is_string() ? extra.type : runner::storage::int32;
    d.columns.push_back(std::move(extra));
    return d;
}

// Each row's twelve results are what the module computes for its inputs.
inline void expect_module_results(const runner::dataset& out) {
    for (std::size_t r = 0; r < out.rows; ++r) {
        std::array<double, 7> in{};
        for (std::size_t j = 0; j < 7; ++j) in[j] = column_named(out, default_input_names[j]).numbers[r];
        const auto want = expected_results(in);
        ASSERT_TRUE(want) << r;
        for (std::size_t k = 0; k < 12; ++k)
            EXPECT_EQ(column_named(out, default_output_names[k]).numbers[r], (*want)[k]) << r << " " << k;
    }
}

}  // namespace tarvik::testing
