// Reading a .dta file in the runner's tests, through the runner's own reader:
// a read that fails is a test failure and gives an empty dataset.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "dta/dta.h"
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

}  // namespace tarvik::testing
