// Every call into the operating system the runner makes: loading the module
// (dlopen / LoadLibrary), the executable's own path, and the few file
// operations the standard library cannot do portably (exclusive creation,
// replacing a file, binary standard streams). One #ifdef _WIN32 in the .cpp.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "error.h"
#include "stplugin.h"

namespace tarvik::runner {

// A loaded module with its two entry points.
class plugin {
public:
    using pginit_fn = ST_retcode (*)(tarvik_host_services*);
    using stata_call_fn = ST_retcode (*)(int, char**);

    plugin(void* handle, pginit_fn init_fn, stata_call_fn call_fn)
        : handle_(handle), init_(init_fn), call_(call_fn) {}
    plugin(const plugin&) = delete;
    plugin& operator=(const plugin&) = delete;
    ~plugin();

    ST_retcode init(tarvik_host_services* services) const { return init_(services); }
    ST_retcode call(int argc, char** argv) const { return call_(argc, argv); }

private:
    void* handle_;
    pginit_fn init_;
    stata_call_fn call_;
};

// Loads the module file and finds pginit and stata_call; `shown` is the name
// used in messages.
std::variant<std::unique_ptr<plugin>, error> load_plugin(const std::filesystem::path& file,
                                                         const std::string& shown);

// The running executable's own file, or an empty path if it cannot be found.
std::filesystem::path executable_path();

// Opens an existing file for reading, in binary mode; null (errno set) on failure.
std::FILE* open_for_reading(const std::filesystem::path& file);

// Creates a new file for writing, failing if it exists; null (errno set) on failure.
std::FILE* create_new_file(const std::filesystem::path& file);

// Renames from onto to, replacing to if it exists; false with why on failure.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why);

// Makes a standard stream binary (line endings untranslated).
void set_binary_mode(std::FILE* stream);

// From now on SIGINT, SIGTERM and SIGHUP (where there is one) remove the file
// and end the process with status 128 + the signal's number; until
// forget_on_signal(). One file at a time.
void remove_on_signal(const std::filesystem::path& file);
void forget_on_signal();

}  // namespace tarvik::runner
