// A fixture for the tests that call the module in-process: before each test
// our host (test_host.h) is made the current one and its service table is
// handed to pginit, as a host does once after loading the module; after it,
// no host is current. call() passes its words to stata_call as argv.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stplugin.h"
#include "test_host.h"

extern "C" ST_retcode stata_call(int argc, char* argv[]);

namespace tarvik::testing {

struct module_test : ::testing::Test {
    test_host host;
    void SetUp() override {
        current_host = &host;
        ASSERT_EQ(pginit(&test_services), 3);
    }
    void TearDown() override { current_host = nullptr; }
    static ST_retcode call_words(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return stata_call(static_cast<int>(argv.size()), argv.data());
    }
};

}  // namespace tarvik::testing
