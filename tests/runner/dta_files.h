// Reading and writing .dta files in the runner's tests, through the runner's
// own reader and writer: a failing read or write is a test failure (a read
// then gives an empty dataset).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "dta/dta.h"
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


}  // namespace tarvik::testing
