// Reading and writing .dta files in the runner's tests, through the runner's
// own reader and writer: a failing read or write is a test failure (a read
// then gives an empty dataset).
#pragma once

#include <gtest/gtest.h>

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

}  // namespace tarvik::testing
