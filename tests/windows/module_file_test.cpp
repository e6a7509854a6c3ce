// The built DLL itself, as a Windows host loads it: LoadLibrary on the file
// beside this test program, the two entry points found by plain name with
// GetProcAddress and run on a small dataset (compared with the same code
// linked into the test), and the names in the loaded image's export
// directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "stplugin.h"
#include "test_host.h"

extern "C" ST_retcode stata_call(int argc, char* argv[]);  // linked in, from the module's objects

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

// One pass of a module's entry points over a small dataset (results filled
// with -7 beforehand); the dataset after it.
std::vector<std::array<double, tarvik::testing::variables>> run_pass(pginit_fn init, stata_call_fn call) {
    const double miss = SV_missval;
    tarvik::testing::test_host host;
    for (const auto& s : std::initializer_list<std::array<double, 7>>{
             {40.0, 1, 175, 1, 4.0, 5.0, 0.8},
             {7.5, 2, 122, 4, 1.3, 1.5, 0.87},
             {120, 1, 170, 3, 2.5, 3.4, 0.73},
             {62, 1, 180, 5, miss, -1.0, 0.7},  // missing and negative measured values
             {55, 3, 170, 1, 3, 4, 0.75},       // sex 3: no results
         })
        host.add(s, -7.0);
    tarvik::testing::current_host = &host;
    EXPECT_EQ(init(&tarvik::testing::test_services), 3);
    EXPECT_EQ(call(0, nullptr), 0);
    tarvik::testing::current_host = nullptr;
    return host.rows;
}

// The DLL as built against the module's code linked into this test: the
// same cells, bit for bit.
TEST_F(LoadedModule, ComputesWhatTheModuleCodeComputesInProcess) {
    const auto init = entry<pginit_fn>("pginit");
    const auto call = entry<stata_call_fn>("stata_call");
    ASSERT_NE(init, nullptr);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(entry<void*>("_stata_"), nullptr);  // not exported

    const auto from_dll = run_pass(init, call);
    const auto in_process = run_pass(&pginit, &stata_call);
    ASSERT_EQ(from_dll.size(), in_process.size());
    for (std::size_t obs = 0; obs < from_dll.size(); ++obs)
        for (std::size_t var = 0; var < from_dll[obs].size(); ++var)
            EXPECT_EQ(from_dll[obs][var], in_process[obs][var]) << "obs " << obs + 1 << " var " << var + 1;
    EXPECT_NE(from_dll[0][7], -7.0);    // the pass stored results
    EXPECT_EQ(from_dll[4][7], -7.0);    // and none for sex 3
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
