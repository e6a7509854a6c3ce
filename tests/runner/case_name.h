// Test names for tables of cases: each case's `name`, with everything but
// letters and digits made '_'.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace tarvik::testing {

struct case_name {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
        std::string n = param.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    }
};

}  // namespace tarvik::testing
