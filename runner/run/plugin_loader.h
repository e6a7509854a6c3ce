// Every call into the operating system the runner makes: loading the module
// (dlopen / LoadLibrary), the executable's own path, the signal handlers, and
// the few file operations the standard library cannot do portably (exclusive
// creation, replacing a file, syncing it to the disk, a file's stamp, binary
// standard streams). One #ifdef _WIN32 in the .cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <variant>

#include "common/error.h"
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

// The module loaded by default: Tarvik_Stata.plugin beside the running
// executable (the build folder, a folder copied whole), else the one an
// install put in the folder `installed` leads to from the executable's
// folder; when neither exists, the one beside the executable, which the
// load's error then names. An error saying to name it with --plugin when the
// executable's own folder cannot be found.
std::variant<std::filesystem::path, error> default_plugin_file(const std::filesystem::path& installed);

// Opens an existing file for reading, in binary mode; null (errno set) on failure.
std::FILE* open_for_reading(const std::filesystem::path& file);

// Creates a new file for writing, failing if it exists, readable and
// writable by its owner alone (what it will hold is nobody else's until it
// takes the place of the output); null (errno set) on failure.
std::FILE* create_new_file(const std::filesystem::path& file);

// The permissions a new file gets by default (0666 less the umask), or
// nothing where the system has no such bits.
std::optional<std::filesystem::perms> new_file_permissions();

// Renames from onto to, replacing to if it exists; false with why on failure.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why);

// Opens a file for writing as a stream (a FIFO, a device), creating or
// truncating nothing else; null (errno set) on failure.
std::FILE* open_for_writing(const std::filesystem::path& file);

// Makes a standard stream binary (line endings untranslated).
void set_binary_mode(std::FILE* stream);

// Writes what the system holds of the open file to the disk; false with why.
bool sync_to_disk(std::FILE* f, std::string& why);

// Writes a folder's entries (a rename in it) to the disk, where the system
// allows it; failures are ignored.
void sync_folder(const std::filesystem::path& folder);

// The longest file name the folder's file system takes, in bytes.
std::size_t longest_name(const std::filesystem::path& folder);

// What identifies a file's content as it was: its identity, size and times
// of change. Two stamps differ if the file was written or replaced between.
struct file_stamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const file_stamp&) const = default;
};
// The open file's stamp, or the named file's; false when it cannot be had.
bool stamp_of(std::FILE* f, file_stamp& out);
bool stamp_of(const std::filesystem::path& file, file_stamp& out);

// From now on SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGXCPU and SIGPIPE (those the system has) remove the file and end the
// process with status 128 + the signal's number, until forget_on_signal();
// a signal ignored when the process started stays ignored. SIGXFSZ is
// ignored, so that a write past the file-size limit fails (EFBIG) and the run
// removes the file on its error path. One file at a time.
void remove_on_signal(const std::filesystem::path& file);
void forget_on_signal();

}  // namespace tarvik::runner
