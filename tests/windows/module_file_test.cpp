// The built DLL itself, as a Windows host loads it: LoadLibrary on the file
// beside this test program, the two entry points found by plain name with
// GetProcAddress and run on a small dataset, and the names in the loaded
// image's export directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "stplugin.h"
#include "subject.h"
#include "test_host.h"

namespace {

using pginit_fn = ST_retcode (*)(tarvik_host_services*);
using stata_call_fn = ST_retcode (*)(int, char**);

// The module's path: TARVIK_PLUGIN_NAME in the folder of this executable.
std::wstring module_path() {
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::wstring path(buffer.data(), n);
    path.erase(path.find_last_of(L"\\/") + 1);
    const std::string name = TARVIK_PLUGIN_NAME;
    return path + std::wstring(name.begin(), name.end());
}

struct LoadedModule : ::testing::Test {
    HMODULE module = nullptr;
    void SetUp() override {
        module = LoadLibraryW(module_path().c_str());
        ASSERT_NE(module, nullptr) << "LoadLibrary failed, error " << GetLastError();
    }
    void TearDown() override {
        if (module != nullptr) FreeLibrary(module);
    }
    template <class F>
    F entry(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

TEST_F(LoadedModule, ComputesWhatEvaluateSubjectComputes) {
    const auto init = entry<pginit_fn>("pginit");
    const auto call = entry<stata_call_fn>("stata_call");
    ASSERT_NE(init, nullptr);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(entry<void*>("_stata_"), nullptr);  // not exported

    const double miss = SV_missval;
    tarvik::testing::test_host host;
    const std::array<double, 7> subjects[] = {
        {40.0, 1, 175, 1, 4.0, 5.0, 0.8},  {40.1, 2, 163, 2, 3.0, 3.6, 0.83},
        {7.5, 2, 122, 4, 1.3, 1.5, 0.87},  {120, 1, 170, 3, 2.5, 3.4, 0.73},
        {62, 1, 180, 5, miss, -1.0, 0.7},  // missing and negative measured values
        {55, 3, 170, 1, 3, 4, 0.75},       // no results: left as filled
    };
    for (const auto& s : subjects) host.add(s, -7.0);
    tarvik::testing::current_host = &host;
    ASSERT_EQ(init(&tarvik::testing::test_services), 3);
    ASSERT_EQ(call(0, nullptr), 0);
    tarvik::testing::current_host = nullptr;

    for (std::size_t i = 0; i < std::size(subjects); ++i) {
        const auto& s = subjects[i];
        const auto nan_if_missing = [](double v) { return SF_is_missing(v) ? std::nan("") : v; };
        const auto e = tarvik::evaluate_subject(
            {s[0], s[1], s[2], s[3], nan_if_missing(s[4]), nan_if_missing(s[5]), nan_if_missing(s[6])});
        const int obs = static_cast<int>(i) + 1;
        for (int j = 0; j < 12; ++j) {
            double want = -7.0;
            if (e.status == tarvik::evaluation_status::ok) {
                want = e.results.values()[static_cast<std::size_t>(j)];
                if (!std::isfinite(want)) want = miss;
            }
            EXPECT_EQ(host.at(8 + j, obs), want) << "obs " << obs << " var " << 8 + j;
        }
    }
}

TEST_F(LoadedModule, ExportDirectoryNamesExactlyPginitAndStataCall) {
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> exported;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        exported.insert(reinterpret_cast<const char*>(base + names[i]));
    EXPECT_EQ(exported, (std::set<std::string>{"pginit", "stata_call"}));
    EXPECT_EQ(exports->NumberOfFunctions, 2u);  // no entries exported by ordinal only
}

}  // namespace
