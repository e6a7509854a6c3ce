/*
 * Loads a shared library as a plugin and supplies the file and signal operations that Windows and
 * POSIX do differently; the two halves of the #ifdef define the same functions, so callers need no
 * platform checks. load_plugin opens the library, looks up its two entry points and hands the
 * handle to a plugin object, whose destructor closes it. The signal part shares a file name and a
 * flag between remove_on_signal, which sets them, the handler, which deletes the named file, and
 * forget_on_signal, which clears the flag.
 */
#include "run/plugin_loader.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvik::runner {
namespace {

#ifdef _WIN32
std::string last_error_text() {
    // Read first, because a later system call may overwrite the thread's last error.
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // When no message is found, n is 0 and text stays null: the code number is shown instead, and
    // LocalFree accepts the null. System messages end in a full stop and a line break, which the
    // loop strips so that the text fits inside a longer message.
    std::string out = n ? std::string(text, n) : "error " + std::to_string(code);
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}
void* open_library(const std::filesystem::path& file, std::string& why) {
    HMODULE h = LoadLibraryW(file.c_str());
    if (!h) why = last_error_text();
    return reinterpret_cast<void*>(h);
}
void* find_symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void close_library(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* open_library(const std::filesystem::path& file, std::string& why) {
    // RTLD_NOW resolves the library's functions at load, so a missing one is reported here and not
    // in the middle of a run. RTLD_LOCAL keeps its symbols from satisfying those of libraries
    // loaded later.
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* text = dlerror();
        why = text ? text : "unknown error";
    }
    return h;
}
void* find_symbol(void* handle, const char* name) { return dlsym(handle, name); }
void close_library(void* handle) { dlclose(handle); }
#endif

// A function pointer from a symbol address (object and function pointers
// have the same size on every platform the runner is built for).
template <class Fn>
Fn as_function(void* symbol) {
    // The bits are copied because C++ does not guarantee a cast between object and function
    // pointers.
    Fn fn;
    static_assert(sizeof fn == sizeof symbol);
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

}  // namespace

// The entry points lie inside the library, so they must not be called once the plugin is
// destroyed.
plugin::~plugin() { close_library(handle_); }

std::variant<std::unique_ptr<plugin>, error> load_plugin(const std::filesystem::path& file,
                                                         const std::string& shown) {
    // An absolute path, so that the loader does not search its library path
    // for a bare file name.
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(file, ec);
    std::string why;
    // If absolute() failed, full is empty and the path is tried as it was given.
    void* handle = open_library(ec ? file : full, why);
    if (!handle) return file_error(errc::cannot_load_plugin, shown, why);
    void* init = find_symbol(handle, "pginit");
    void* call = find_symbol(handle, "stata_call");
    if (!init || !call) {
        // No plugin owns the handle yet, so it is closed here. If both symbols are missing, the
        // message names pginit.
        close_library(handle);
        return file_error(errc::missing_entry_point, shown,
                          std::string("it exports no ") + (!init ? "pginit" : "stata_call"));
    }
    return std::make_unique<plugin>(handle, as_function<plugin::pginit_fn>(init),
                                    as_function<plugin::stata_call_fn>(call));
}

std::variant<std::filesystem::path, error> default_plugin_file(const std::filesystem::path& installed) {
    const std::filesystem::path exe = executable_path();
    // Never a name relative to the current folder: a module found there
    // would be whatever file of that name the folder holds.
    if (exe.empty() || !exe.is_absolute())
        return file_error(errc::cannot_load_plugin, "Tarvik_Stata.plugin",
                          "the folder of the tarvik executable cannot be found (on Linux it is read from "
                          "/proc/self/exe), so the module beside it cannot be either; name the module with "
                          "--plugin PATH");
    // The module beside the executable wins; installed, taken relative to the executable's folder,
    // is the second choice. With /opt/t/bin/tarvik and ../lib, that is
    // /opt/t/lib/Tarvik_Stata.plugin. If neither exists, the first path is returned, so the load
    // error names it.
    const std::filesystem::path beside = exe.parent_path() / "Tarvik_Stata.plugin";
    std::error_code ec;
    if (installed.empty() || std::filesystem::exists(beside, ec)) return beside;
    const std::filesystem::path other = (exe.parent_path() / installed / "Tarvik_Stata.plugin").lexically_normal();
    return std::filesystem::exists(other, ec) ? other : beside;
}

#ifdef _WIN32

std::filesystem::path executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut short, so the buffer doubles
        // (260, 520, 1040) until the name fits with room to spare.
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::FILE* open_for_reading(const std::filesystem::path& file) { return _wfopen(file.c_str(), L"rb"); }

std::FILE* create_new_file(const std::filesystem::path& file) {
    // _O_EXCL makes the call fail if the name already exists, so an existing file is never
    // overwritten.
    const int fd = _wopen(file.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* f = _fdopen(fd, "wb");
    // _fdopen takes over the descriptor only when it succeeds.
    if (!f) _close(fd);
    return f;
}

std::optional<std::filesystem::perms> new_file_permissions() { return std::nullopt; }

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    why = last_error_text();
    return false;
}

// In text mode, Windows would write each \n as \r\n and change line ends on reading.
void set_binary_mode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

std::FILE* open_for_writing(const std::filesystem::path& file) { return _wfopen(file.c_str(), L"wb"); }

bool sync_to_disk(std::FILE* f, std::string& why) {
    // Only what has reached the descriptor is committed: the stream must be flushed first.
    if (_commit(_fileno(f)) == 0) return true;
    why = std::strerror(errno);
    return false;
}

void sync_folder(const std::filesystem::path&) {}

std::size_t longest_name(const std::filesystem::path&) { return 255; }

namespace {
// Windows gives no file identity here (st_ino is 0, and st_dev is the
// drive for a name but the descriptor for an open file): size and times.
bool stamp_from(const struct _stat64& st, file_stamp& out) {
    out.device = 0;
    out.inode = 0;
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.modified_ns = static_cast<std::int64_t>(st.st_mtime) * 1000000000;
    // In the Windows C runtime, st_ctime is the creation time, not the last change of status.
    out.changed_ns = static_cast<std::int64_t>(st.st_ctime) * 1000000000;
    return true;
}
}  // namespace

bool stamp_of(std::FILE* f, file_stamp& out) {
    struct _stat64 st {};
    return _fstat64(_fileno(f), &st) == 0 && stamp_from(st, out);
}

bool stamp_of(const std::filesystem::path& file, file_stamp& out) {
    struct _stat64 st {};
    return _wstat64(file.c_str(), &st) == 0 && stamp_from(st, out);
}

namespace {
// A fixed array, so that the handler neither allocates nor reads a string that may be gone.
wchar_t signal_file[32768];
volatile std::sig_atomic_t signal_armed = 0;
extern "C" void on_signal(int sig) {
    if (signal_armed) _wunlink(signal_file);
    // Ends at once, without destructors or stream flushing; SIGINT (2) gives exit code 130.
    std::_Exit(128 + sig);
}
}  // namespace

void remove_on_signal(const std::filesystem::path& file) {
    const std::wstring& name = file.native();
    if (name.size() >= std::size(signal_file)) return;
    // Disarmed during the copy, so that a signal arriving halfway cannot delete a file by a
    // half-written name.
    signal_armed = 0;
    std::wmemcpy(signal_file, name.c_str(), name.size() + 1);
    signal_armed = 1;
    // A signal ignored from the start (a background job's SIGINT) stays so.
    for (const int sig : {SIGINT, SIGTERM})
        if (std::signal(sig, on_signal) == SIG_IGN) std::signal(sig, SIG_IGN);
}

void forget_on_signal() { signal_armed = 0; }

#else

std::filesystem::path executable_path() {
    std::error_code ec;
    // Fails where /proc is not mounted; the empty path then becomes an error in
    // default_plugin_file.
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

std::FILE* open_for_reading(const std::filesystem::path& file) { return std::fopen(file.c_str(), "rb"); }

std::FILE* create_new_file(const std::filesystem::path& file) {
    // Mode 0600 keeps the file private to its owner while it is being written;
    // new_file_permissions gives the mode an ordinary new file would have.
    const int fd = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) ::close(fd);
    return f;
}

std::optional<std::filesystem::perms> new_file_permissions() {
    // The umask can only be read by setting it: set back at once (the runner
    // commits its output on one thread, after every other is done).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this is 0644, with 077 it is 0600.
    return static_cast<std::filesystem::perms>(0666 & ~mask);
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why) {
    // rename replaces an existing target in one step, but fails if the two paths are on different
    // file systems.
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    why = std::strerror(errno);
    return false;
}

void set_binary_mode(std::FILE*) {}

std::FILE* open_for_writing(const std::filesystem::path& file) { return std::fopen(file.c_str(), "wb"); }

bool sync_to_disk(std::FILE* f, std::string& why) {
    // fsync does not see bytes still in the stream's own buffer, so flush the stream before this
    // call.
    if (::fsync(::fileno(f)) == 0) return true;
    why = std::strerror(errno);
    return false;
}

// A new or renamed entry is sure to survive a crash only once its folder is synced too. This is
// best effort: failures are not reported. An empty path, as parent_path() gives for a bare file
// name, means the current folder.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::size_t longest_name(const std::filesystem::path& folder) {
    const long n = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 both on error and when there is no limit.
    return n > 0 ? static_cast<std::size_t>(n) : 255;
}

namespace {
bool stamp_from(const struct stat& st, file_stamp& out) {
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds join in one count: 2 s and 5 ns become 2000000005.
    out.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}
}  // namespace

bool stamp_of(std::FILE* f, file_stamp& out) {
    struct stat st {};
    // If fstat fails, out is left untouched.
    return ::fstat(::fileno(f), &st) == 0 && stamp_from(st, out);
}

bool stamp_of(const std::filesystem::path& file, file_stamp& out) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && stamp_from(st, out);
}

namespace {
char signal_file[4096];
volatile std::sig_atomic_t signal_armed = 0;
extern "C" void on_signal(int sig) {
    // The handler keeps to unlink and _exit, which POSIX allows in a signal handler.
    if (signal_armed) ::unlink(signal_file);
    ::_exit(128 + sig);
}
}  // namespace

void remove_on_signal(const std::filesystem::path& file) {
    const std::string& name = file.native();
    // A name of 4095 bytes still fits with its terminator; a longer one is not registered, and no
    // handler is installed for it.
    if (name.size() >= sizeof signal_file) return;
    signal_armed = 0;
    std::memcpy(signal_file, name.c_str(), name.size() + 1);
    signal_armed = 1;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // A signal ignored from the start (SIGHUP under nohup, a background
    // job's SIGINT) stays so: the run goes on as its caller asked.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPIPE}) {
        struct sigaction before {};
        // The old action is only queried here, so an ignored signal is never handled even for a
        // moment.
        if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
    // Past the file-size limit a write fails with EFBIG instead of ending
    // the process, and the run's error path removes the file.
    std::signal(SIGXFSZ, SIG_IGN);
}

// To be called once the file is to be kept. The handlers stay installed: a later signal still ends
// the process with 128 + sig, but deletes nothing.
void forget_on_signal() { signal_armed = 0; }

#endif

}  // namespace tarvik::runner
