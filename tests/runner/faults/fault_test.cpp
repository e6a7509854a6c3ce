// Faults around tarvik's files: an input that has disappeared or cannot be
// read, an output folder that does not exist or is read-only, a full disk.
//
// Each run must fail with its exit status and one line on standard error
// naming the file and the system's reason, leave the input's bytes and
// modification time as they were, and leave the output folder as it was: no
// output file, no temporary file, an earlier output file untouched.
//
// Permissions do not deny root anything, and CI runs as root: where a
// permission bit would not bind, a read-only or tiny tmpfs mounted on the
// folder takes its place, and where mounting is not allowed either the case
// is skipped, saying why.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <set>
#include <vector>

#include "case_name.h"
#include "tool.h"

namespace {

using namespace tarvik::testing;

// What must not change about a folder entry, taken without following a
// symbolic link: its type and mode, its modification time to the nanosecond,
// and a regular file's bytes.
struct file_state {
    mode_t mode = 0;
    std::int64_t mtime_sec = 0, mtime_nsec = 0;
    std::string bytes;
    bool operator==(const file_state&) const = default;
};

void PrintTo(const file_state& f, std::ostream* os) {
    *os << "mode " << std::oct << f.mode << std::dec << ", modified " << f.mtime_sec << "." << f.mtime_nsec
        << ", " << f.bytes.size() << " bytes";
}

file_state state_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        ADD_FAILURE() << p << ": " << std::strerror(errno);
        return {};
    }
    return {st.st_mode, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, S_ISREG(st.st_mode) ? read_file(p) : ""};
}

std::map<std::string, file_state> folder_state(const fs::path& dir) {
    std::map<std::string, file_state> all;
    if (!fs::exists(dir)) return all;
    for (const auto& entry : fs::directory_iterator(dir))
        all[entry.path().filename().string()] = state_of(entry.path());
    return all;
}

// 6000 subjects: their results (about 1.5 MB) fill the tiny tmpfs many
// times over and more than the runner's 1 MiB output buffer, so writes fail
// while results are still being computed, not only at the final flush.
std::string many_subjects() {
    std::string csv = "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\n";
    for (int i = 0; i < 6000; ++i)
        csv.append("s")
            .append(std::to_string(i))
            .append(",")
            .append(std::to_string(20 + i % 60))
            .append(",")
            .append(std::to_string(1 + i % 2))
            .append(",")
            .append(std::to_string(150 + i % 40))
            .append(",1,3.5,4.4,0.79\n");
    return csv;
}

// A tmpfs mounted on a folder for the length of a test; null where this
// process may not mount (then why says so).
class tmpfs {
public:
    static std::unique_ptr<tmpfs> mount(const fs::path& dir, std::size_t bytes, std::string& why) {
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
            return nullptr;
        }
        return std::unique_ptr<tmpfs>(new tmpfs(dir));
    }
    ~tmpfs() { ::umount2(dir_.c_str(), MNT_DETACH); }
    tmpfs(const tmpfs&) = delete;
    tmpfs& operator=(const tmpfs&) = delete;

    bool make_read_only() const {
        return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    explicit tmpfs(fs::path dir) : dir_(std::move(dir)) {}
    fs::path dir_;
};

// Whether permission bits bind this process: a file of mode 000 cannot be
// opened, a folder of mode 555 takes no new file. Not so for root.
bool permissions_deny(const scratch& s) {
    const fs::path file = s.file(".probe_file");
    const fs::path dir = s.file(".probe_dir");
    write_file(file, "x");
    fs::permissions(file, fs::perms::none);
    const int fd = ::open(file.c_str(), O_RDONLY);
    const bool read_denied = fd < 0;
    if (fd >= 0) ::close(fd);
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const int created = ::open((dir / "x").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    const bool write_denied = created < 0;
    if (created >= 0) ::close(created);
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
    fs::remove(file);
    return read_denied && write_denied;
}

// One line on standard error, exactly the expected one, nothing on standard
// output, the expected status.
void expect_failure(const tool_result& r, int status, const std::string& message) {
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.err, "tarvik: " + message + "\n");
    EXPECT_EQ(r.out, "");
}

// ---- the input ------------------------------------------------------------

enum class input_fault {
    removed,          // the file named is gone (reached through a link left behind)
    folder,           // a folder where a file is expected
    io_error,         // a file that opens but fails to read
    permission_denied,  // mode 000
};

struct input_case {
    const char* name;
    input_fault fault;
    std::string input;  // as named on the command line
    std::string message;
};

void PrintTo(const input_case& c, std::ostream* os) { *os << c.name; }

const input_case input_cases[] = {
    {"removed csv", input_fault::removed, "in.csv", "in.csv: cannot open: No such file or directory"},
    {"removed dta", input_fault::removed, "in.dta", "in.dta: cannot open: No such file or directory"},
    {"folder dta", input_fault::folder, "in.dta", "in.dta: cannot read: Is a directory"},
    {"read error csv", input_fault::io_error, "in.csv", "in.csv: cannot read: Input/output error"},
    {"read error dta", input_fault::io_error, "in.dta", "in.dta: cannot read: Input/output error"},
    {"no permission csv", input_fault::permission_denied, "in.csv", "in.csv: cannot open: Permission denied"},
    {"no permission dta", input_fault::permission_denied, "in.dta", "in.dta: cannot open: Permission denied"},
};

class InputFault : public ::testing::TestWithParam<input_case> {};

TEST_P(InputFault, FailsClearlyAndWritesNothing) {
    const input_case& c = GetParam();
    if (c.input.ends_with(".dta") && !TARVIK_WITH_DTA) {
        GTEST_SKIP() << "this build has no .dta support";
    }
    scratch s;
    const fs::path input = s.file(c.input);
    switch (c.fault) {
        case input_fault::removed: {
            // Named through a link whose file was then deleted.
            const fs::path doomed = s.file("doomed");
            write_file(doomed, "x");
            fs::create_symlink(doomed.filename(), input);
            fs::remove(doomed);
            break;
        }
        case input_fault::folder: fs::create_directory(input); break;
        case input_fault::io_error:
            // Reading this process's own memory from offset 0 fails with EIO.
            fs::create_symlink("/proc/self/mem", input);
            break;
        case input_fault::permission_denied:
            if (!permissions_deny(s)) {
                GTEST_SKIP() << "permission bits do not deny this user (root) reads; the folder and "
                                "read-error cases cover an input that cannot be read";
            }
            if (c.input.ends_with(".csv"))
                write_file(input, many_subjects());
            else
                fs::copy_file(TARVIK_EXAMPLES_DIR "/subjects.dta", input);
            break;
    }
    const auto before = folder_state(s.work());
    const bool denied = c.fault == input_fault::permission_denied;
    const fs::perms mode = denied ? fs::status(input).permissions() : fs::perms::none;
    if (denied) fs::permissions(input, fs::perms::none);

    const tool_result r = run_tarvik(s, {c.input, "out.csv"});

    if (denied) fs::permissions(input, mode);  // back, so that its bytes can be compared
    expect_failure(r, tarvik::runner::exit_input, c.message);
    EXPECT_EQ(folder_state(s.work()), before);  // the input as it was, no output
}

INSTANTIATE_TEST_SUITE_P(Runner, InputFault, ::testing::ValuesIn(input_cases), case_name());

// ---- the output -----------------------------------------------------------

enum class output_fault {
    missing_folder,  // the folder named does not exist
    read_only,       // the folder takes no new file
    full,            // the disk fills up while the results are written
};

struct output_case {
    const char* name;
    output_fault fault;
    std::string output;  // a file in the folder "results"
};

void PrintTo(const output_case& c, std::ostream* os) { *os << c.name; }

const output_case output_cases[] = {
    {"missing folder csv", output_fault::missing_folder, "out.csv"},
    {"missing folder dta", output_fault::missing_folder, "out.dta"},
    {"read only folder csv", output_fault::read_only, "out.csv"},
    {"read only folder dta", output_fault::read_only, "out.dta"},
    {"full disk csv", output_fault::full, "out.csv"},
    {"full disk dta", output_fault::full, "out.dta"},
};

class OutputFault : public ::testing::TestWithParam<output_case> {};

TEST_P(OutputFault, FailsClearlyKeepsTheEarlierOutputAndTheInput) {
    const output_case& c = GetParam();
    if (c.output.ends_with(".dta") && !TARVIK_WITH_DTA) {
        GTEST_SKIP() << "this build has no .dta support";
    }
    scratch s;
    write_file(s.file("in.csv"), many_subjects());
    const fs::path dir = s.file("results");
    const std::string earlier = "earlier results\n";
    std::unique_ptr<tmpfs> mounted;
    std::string why;
    std::string reason;
    switch (c.fault) {
        case output_fault::missing_folder: reason = "No such file or directory"; break;
        case output_fault::read_only:
            fs::create_directory(dir);
            if (permissions_deny(s)) {
                write_file(dir / c.output, earlier);
                fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
                reason = "Permission denied";
            } else {
                mounted = tmpfs::mount(dir, 64 << 10, why);
                if (!mounted) {
                    GTEST_SKIP() << "permission bits do not deny this user (root) writes, and " << why;
                }
                write_file(dir / c.output, earlier);
                ASSERT_TRUE(mounted->make_read_only()) << std::strerror(errno);
                reason = "Read-only file system";
            }
            break;
        case output_fault::full:
            fs::create_directory(dir);
            mounted = tmpfs::mount(dir, 16 << 10, why);
            if (!mounted) {
                GTEST_SKIP() << why << " (a full disk needs a tiny tmpfs)";
            }
            write_file(dir / c.output, earlier);
            reason = "No space left on device";
            break;
    }
    const auto input_before = state_of(s.file("in.csv"));
    const auto folder_before = folder_state(dir);

    const std::string output = "results/" + c.output;
    const tool_result r = run_tarvik(s, {"in.csv", output});

    expect_failure(r, tarvik::runner::exit_output, output + ": cannot write: " + reason);
    EXPECT_EQ(state_of(s.file("in.csv")), input_before);
    EXPECT_EQ(folder_state(dir), folder_before);  // the earlier output only, unchanged
    if (c.fault == output_fault::read_only && !mounted) fs::permissions(dir, fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Runner, OutputFault, ::testing::ValuesIn(output_cases), case_name());

// Standard output on a full disk: /dev/full fails every write with ENOSPC.
TEST(StandardOutputFault, FullDeviceFailsClearlyAndKeepsTheInput) {
    scratch s;
    write_file(s.file("in.csv"), many_subjects());
    const auto before = folder_state(s.work());
    // The shell points tarvik's standard output at /dev/full; $0 is tarvik.
    const tool_result r = s.run("/bin/sh", {"-c", "exec \"$0\" in.csv - >/dev/full", TARVIK_EXE});
    expect_failure(r, tarvik::runner::exit_output, "standard output: cannot write: No space left on device");
    EXPECT_EQ(folder_state(s.work()), before);
}

// ---- signals ---------------------------------------------------------------

struct signal_case {
    const char* name;
    int signal;
    std::string output;
};

void PrintTo(const signal_case& c, std::ostream* os) { *os << c.name; }

const signal_case signal_cases[] = {
    {"sigterm csv", SIGTERM, "out.csv"}, {"sigint csv", SIGINT, "out.csv"},
    {"sighup csv", SIGHUP, "out.csv"},   {"sigterm dta", SIGTERM, "out.dta"},
    {"sigquit csv", SIGQUIT, "out.csv"}, {"sigusr1 csv", SIGUSR1, "out.csv"},
    {"sigusr2 csv", SIGUSR2, "out.csv"}, {"sigalrm csv", SIGALRM, "out.csv"},
    {"sigxcpu csv", SIGXCPU, "out.csv"}, {"sigpipe csv", SIGPIPE, "out.csv"},
    {"sigusr1 dta", SIGUSR1, "out.dta"},
};

class Signal : public ::testing::TestWithParam<signal_case> {};

// Starts tarvik on the FIFO in.csv of s, writing output there with its
// standard error discarded and the given signals ignored from the start;
// feeds it rows and waits until its temporary output file is there. The FIFO
// stays open, so the run waits for more input until the caller closes it.
void start_on_fifo(const scratch& s, const std::string& output, const std::vector<int>& ignored,
                   const std::string& rows, pid_t& pid, int& fifo) {
    ASSERT_EQ(::mkfifo(s.file("in.csv").c_str(), 0600), 0) << std::strerror(errno);
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(s.work().c_str()) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        for (int sig : ignored) std::signal(sig, SIG_IGN);
        ::execl(TARVIK_EXE, TARVIK_EXE, "in.csv", output.c_str(), "--chunk-rows", "1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    fifo = ::open(s.file("in.csv").c_str(), O_WRONLY);  // returns once tarvik opened it
    ASSERT_GE(fifo, 0) << std::strerror(errno);
    ASSERT_EQ(::write(fifo, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    const auto temporary = [&] {
        for (const std::string& name : s.listing())
            if (name.ends_with(".tmp")) return true;
        return false;
    };
    for (int i = 0; i < 1000 && !temporary(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(temporary()) << "no temporary output file appeared";
}

const std::string fifo_header = "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\n";

// Once its temporary output file is there, tarvik gets the signal.
TEST_P(Signal, RemovesTheTemporaryOutputAndExitsWith128PlusTheSignal) {
    const signal_case& c = GetParam();
    if (c.output.ends_with(".dta") && !TARVIK_WITH_DTA) {
        GTEST_SKIP() << "this build has no .dta support";
    }
    scratch s;
    write_file(s.file(c.output), "earlier results\n");
    pid_t pid = -1;
    int fifo = -1;
    start_on_fifo(s, c.output, {}, fifo_header + "a,40,1,175,1,4,5,0.8\nb,41,2,165,1,3,4,0.75\n", pid, fifo);
    if (HasFatalFailure()) return;
    // A moment for the rows to reach the output buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(::kill(pid, c.signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(fifo);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
    EXPECT_EQ(s.listing(), (std::set<std::string>{"in.csv", c.output}));
    EXPECT_EQ(read_file(s.file(c.output)), "earlier results\n");
}

INSTANTIATE_TEST_SUITE_P(Runner, Signal, ::testing::ValuesIn(signal_cases), case_name());

// A signal ignored when tarvik starts (SIGHUP under nohup, SIGINT for a
// background job of a script) stays ignored: the run goes on to its end.
TEST(Signal, OneIgnoredAtTheStartStaysIgnored) {
    scratch s;
    pid_t pid = -1;
    int fifo = -1;
    start_on_fifo(s, "out.csv", {SIGHUP, SIGINT}, fifo_header + "a,40,1,175,1,4,5,0.8\n", pid, fifo);
    if (HasFatalFailure()) return;
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(fifo);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(s.listing(), (std::set<std::string>{"in.csv", "out.csv"}));
    EXPECT_EQ(parse_csv(read_file(s.file("out.csv"))).rows.size(), 1u);
}

// Past the file-size limit (ulimit -f) a write fails with EFBIG instead of
// SIGXFSZ ending the process: the run fails as on a full disk, and the
// temporary file is removed.
TEST(FileSizeLimit, AWritePastItFailsAndLeavesTheFolderAsItWas) {
    scratch s;
    write_file(s.file("in.csv"), many_subjects());
    write_file(s.file("out.csv"), "earlier results\n");
    const auto before = folder_state(s.work());
    // 64 blocks of 512 bytes; the output is about 1.5 MB.
    const tool_result r = s.run("/bin/sh", {"-c", "ulimit -f 64 && exec \"$0\" in.csv out.csv", TARVIK_EXE});
    expect_failure(r, tarvik::runner::exit_output, "out.csv: cannot write: File too large");
    EXPECT_EQ(folder_state(s.work()), before);
}

// Without /proc tarvik cannot find its own folder: it loads no module from
// the current folder in its place (one is put there), and says how to name
// the module.
TEST(DefaultModule, WithoutProcNoneIsLoadedFromTheCurrentFolder) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime in tarvik reads its options and stops the threads through /proc";
#endif
    scratch s;
    write_file(s.file("in.csv"), "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\na,40,1,175,1,4,5,0.8\n");
    fs::copy_file(TARVIK_PLUGIN_FILE, s.file("Tarvik_Stata.plugin"));
    const std::string hide_proc = "mount -t tmpfs none /proc && ";
    const tool_result probe = s.run("unshare", {"--mount", "/bin/sh", "-c", hide_proc + "test ! -e /proc/self/exe"});
    if (probe.status != 0) {
        GTEST_SKIP() << "cannot hide /proc in a mount namespace here: " << probe.err;
    }
    const auto before = folder_state(s.work());
    const tool_result r =
        s.run("unshare", {"--mount", "/bin/sh", "-c", hide_proc + "exec \"$0\" in.csv out.csv", TARVIK_EXE});
    expect_failure(r, tarvik::runner::exit_plugin,
                   "Tarvik_Stata.plugin: cannot load the plugin: the folder of the tarvik executable cannot be found "
                   "(on Linux it is read from /proc/self/exe), so the module beside it cannot be either; name the "
                   "module with --plugin PATH");
    EXPECT_EQ(folder_state(s.work()), before);
    // Named, it loads.
    const tool_result named = s.run(
        "unshare", {"--mount", "/bin/sh", "-c", hide_proc + "exec \"$0\" in.csv out.csv --plugin Tarvik_Stata.plugin",
                    TARVIK_EXE});
    EXPECT_EQ(named.status, 0) << named.err;
}

// ---- what OUTPUT names -------------------------------------------------------

const std::string one_subject = "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc\na,40,1,175,1,4,5,0.8\n";

// The output tarvik writes to standard output for one_subject.
std::string one_subject_output(const scratch& s) {
    const tool_result r = run_tarvik(s, {"in.csv", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// An existing OUTPUT keeps its permission bits.
TEST(OutputKinds, AnExistingFileKeepsItsMode) {
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                                 fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read}) {
        SCOPED_TRACE(static_cast<int>(mode));
        scratch s;
        write_file(s.file("in.csv"), one_subject);
        write_file(s.file("out.csv"), "earlier results\n");
        fs::permissions(s.file("out.csv"), mode);
        const tool_result r = run_tarvik(s, {"in.csv", "out.csv"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fs::status(s.file("out.csv")).permissions(), mode);
        EXPECT_EQ(read_file(s.file("out.csv")), one_subject_output(s));
    }
}

// A symbolic link is written through to its target (which need not exist
// yet); the link stays.
TEST(OutputKinds, ASymbolicLinkIsWrittenThroughToItsTarget) {
    for (const bool target_exists : {true, false}) {
        SCOPED_TRACE(target_exists ? "target exists" : "dangling link");
        scratch s;
        write_file(s.file("in.csv"), one_subject);
        fs::create_directory(s.file("results"));
        if (target_exists) write_file(s.file("results/real.csv"), "earlier results\n");
        fs::create_symlink("results/real.csv", s.file("out.csv"));
        const tool_result r = run_tarvik(s, {"in.csv", "out.csv"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(s.file("out.csv")));
        EXPECT_EQ(fs::read_symlink(s.file("out.csv")), "results/real.csv");
        EXPECT_EQ(read_file(s.file("results/real.csv")), one_subject_output(s));
        EXPECT_EQ(s.listing(), (std::set<std::string>{"in.csv", "out.csv", "results"}));
        EXPECT_EQ(folder_state(s.file("results")).size(), 1u);  // no temporary file left
    }
}

// A FIFO or a device cannot be replaced by a rename: written as a stream.
TEST(OutputKinds, AFifoIsWrittenAsAStream) {
    scratch s;
    write_file(s.file("in.csv"), one_subject);
    ASSERT_EQ(::mkfifo(s.file("out.csv").c_str(), 0600), 0) << std::strerror(errno);
    // tarvik in the background, its output read from the FIFO; then its status.
    const tool_result r =
        s.run("/bin/sh", {"-c", "\"$0\" in.csv out.csv & cat out.csv >got.txt; wait $!", TARVIK_EXE});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(s.file("got.txt")), one_subject_output(s));
    EXPECT_TRUE(fs::is_fifo(s.file("out.csv")));
    EXPECT_EQ(s.listing(), (std::set<std::string>{"in.csv", "out.csv", "got.txt"}));
}

TEST(OutputKinds, ALinkToADeviceIsWrittenAsAStream) {
    scratch s;
    write_file(s.file("in.csv"), one_subject);
    fs::create_symlink("/dev/null", s.file("null.csv"));
    const tool_result r = run_tarvik(s, {"in.csv", "null.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::read_symlink(s.file("null.csv")), "/dev/null");
    EXPECT_EQ(s.listing(), (std::set<std::string>{"in.csv", "null.csv"}));
}

// An output name as long as the file system allows: the temporary name
// beside it is shortened to fit.
TEST(OutputKinds, ANameOfTheLongestLengthWorks) {
    scratch s;
    write_file(s.file("in.csv"), one_subject);
    const long longest = ::pathconf(s.work().c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 10);
    for (const std::string ending : {".csv", ".dta"}) {
        if (ending == ".dta" && !TARVIK_WITH_DTA) continue;
        const std::string name = std::string(static_cast<std::size_t>(longest) - ending.size(), 'n') + ending;
        const tool_result r = run_tarvik(s, {"in.csv", name});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_regular_file(s.file(name)));
    }
    EXPECT_EQ(s.listing().size(), TARVIK_WITH_DTA ? 3u : 2u);  // no temporary file left
}

// ---- an input that changes while it is read ---------------------------------

struct changing_case {
    const char* name;
    const char* how;     // what the stand-in module does to the input at its first call
    std::string input;   // its content
    std::string output;
    std::string message;
};

void PrintTo(const changing_case& c, std::ostream* os) { *os << c.name; }

// Rows whose last field is a long string of 'x' (3,000 bytes: a strL in a
// .dta file), over 1 MiB in all, so that the real pass has not read the end
// when the module first runs.
std::string rows_with_long_strings() {
    std::string csv = "id,age,sex,height,ethnic,fev1,fvc,fev1_fvc,note\n";
    for (int i = 0; i < 600; ++i) csv.append("s,40,1,175,1,4,5,0.8,").append(3000, 'x').append("\n");
    return csv;
}

const changing_case changing_cases[] = {
    {"cut csv to csv", "truncate", many_subjects(), "out.csv",
     "in.csv: cannot read: the file changed while it was read (its size, time of change or identity differs from "
     "when the run began); nothing was written: run again once it is complete"},
    {"rewritten csv to csv", "overwrite", rows_with_long_strings(), "out.csv",
     "in.csv: cannot read: the file changed while it was read (its size, time of change or identity differs from "
     "when the run began); nothing was written: run again once it is complete"},
    // The long strings were read in a pass of their own: the real pass finds
    // other text in their rows (the size stays), checked row by row.
    {"rewritten long strings csv to dta", "overwrite", rows_with_long_strings(), "out.dta",
     "in.csv: cannot read: the file changed while it was read (one pass over it found other rows than the "
     "other); nothing was written: run again once it is complete\n"},
    {"cut csv to dta", "truncate", rows_with_long_strings(), "out.dta",
     "in.csv: cannot read: the file changed while it was read (one pass over it found other rows than the "
     "other); nothing was written: run again once it is complete\n"},
};

class ChangingInput : public ::testing::TestWithParam<changing_case> {};

TEST_P(ChangingInput, FailsAndWritesNothing) {
    const changing_case& c = GetParam();
    if (c.output.ends_with(".dta") && !TARVIK_WITH_DTA) {
        GTEST_SKIP() << "this build has no .dta support";
    }
    scratch s;
    write_file(s.file("in.csv"), c.input);
    write_file(s.file(c.output), "earlier results\n");
    const std::string command = std::string("TARVIK_FAKE_EDIT=in.csv TARVIK_FAKE_EDIT_HOW=") + c.how +
                                " exec \"$0\" in.csv " + c.output + " --threads 1 --chunk-rows 16 --plugin \"$1\"";
    const tool_result r = s.run("/bin/sh", {"-c", command, TARVIK_EXE, TARVIK_FAKE_EDITS_INPUT});
    EXPECT_EQ(r.status, tarvik::runner::exit_input);
    EXPECT_EQ(r.err.rfind("tarvik: " + c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(s.listing(), (std::set<std::string>{"in.csv", c.output}));
    EXPECT_EQ(read_file(s.file(c.output)), "earlier results\n");
}

INSTANTIATE_TEST_SUITE_P(Runner, ChangingInput, ::testing::ValuesIn(changing_cases), case_name());

}  // namespace
