#include "run/files.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "run/plugin_loader.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvik::runner {

namespace fs = std::filesystem;

std::string shown_name(const std::string& name, const char* standard) {
    return name == "-" ? standard : name;
}

namespace {

// Whether the link is one the kernel's protected-links rule does not
// follow: in a sticky folder that everyone may write to (/tmp), owned by
// neither the caller nor the folder's owner, so planted by another user to
// have the output replace a file of the caller's.
bool planted_link(const fs::path& link) {
#ifdef _WIN32
    (void)link;
    return false;
#else
    struct stat l{}, d{};
    const fs::path folder = link.parent_path().empty() ? fs::path(".") : link.parent_path();
    if (::lstat(link.c_str(), &l) != 0 || ::stat(folder.c_str(), &d) != 0) return false;
    const bool shared = (d.st_mode & S_ISVTX) != 0 && (d.st_mode & S_IWOTH) != 0;
    return shared && l.st_uid != ::geteuid() && l.st_uid != d.st_uid;
#endif
}

// The file a name leads to through its symbolic links (a dangling link
// included), so that writing through a link replaces its target and keeps
// the link; planted set to the first link planted_link refuses, if any.
fs::path through_links(fs::path p, fs::path& planted) {
    std::error_code ec;
    for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hop) {
        if (planted_link(p)) {
            planted = p;
            break;
        }
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) break;
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return p;
}

// The temporary file's name beside `base`: hidden, with a random part, and
// no longer than the folder's file system takes (base is cut to fit, at a
// UTF-8 character's start).
std::string temporary_name(std::string base, unsigned random, std::size_t longest) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random);
    const std::size_t fixed = 1 + std::strlen(suffix);
    if (longest > fixed && base.size() > longest - fixed) {
        std::size_t n = longest - fixed;
        while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) --n;
        base.resize(n);
    }
    return "." + base + suffix;
}

}  // namespace

output_target::~output_target() {
    if (file_) {
        std::fclose(file_);
        if (!stream_) {
            std::error_code ec;
            fs::remove(temp_, ec);
            forget_on_signal();
        }
    }
}

std::optional<error> output_target::open() {
    if (name_ == "-") {
        set_binary_mode(stdout);
        buffer_ = std::make_unique<output_buffer>(stdout);
        return std::nullopt;
    }
    fs::path planted;
    target_ = through_links(name_, planted);
    if (!planted.empty())
    {
        std::string why = "\"";
        why.append(planted.string())
            .append("\" is a symbolic link of another user in a folder everyone may write to: not followed, as the "
                    "kernel does not follow such links (it may have been put there to have tarvik replace a file of "
                    "yours); remove the link, or name another OUTPUT");
        return failure(std::move(why));
    }
    std::error_code ec;
    const fs::file_status st = fs::status(target_, ec);
    if (fs::is_fifo(st) || fs::is_character_file(st)) {
        // A FIFO or a device cannot be replaced by a rename: written as a
        // stream, as standard output is.
        errno = 0;
        file_ = open_for_writing(target_);
        if (!file_) return failure(std::strerror(errno));
        stream_ = true;
        buffer_ = std::make_unique<output_buffer>(file_);
        return std::nullopt;
    }
    if (fs::is_regular_file(st)) mode_ = st.permissions();
    const fs::path folder = target_.parent_path();
    const std::size_t longest = longest_name(folder.empty() ? fs::path(".") : folder);
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = folder / temporary_name(target_.filename().string(), static_cast<unsigned>(rd()), longest);
        errno = 0;
        file_ = create_new_file(temp_);
        if (file_) {
            // A signal from here on removes the file before the process ends.
            const fs::path full = fs::absolute(temp_, ec);
            remove_on_signal(ec ? temp_ : full);
            buffer_ = std::make_unique<output_buffer>(file_);
            return std::nullopt;
        }
        if (errno != EEXIST) break;
    }
    return failure(std::strerror(errno));
}

std::optional<error> output_target::commit() {
    if (!buffer_->flush()) return failure(buffer_->error_text());
    if (!file_) return std::nullopt;
    std::string why;
    if (stream_) {
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (closed != 0) return failure(std::strerror(errno));
        return std::nullopt;
    }
    // On the disk before the rename, so that a crash after it leaves the
    // whole new file or the old one, never an empty one by the old name.
    bool ok = sync_to_disk(file_, why);
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (ok && closed != 0) {
        ok = false;
        why = std::strerror(errno);
    }
    // The file was made for its owner alone while it filled; it now takes
    // the permission bits of the OUTPUT it replaces, or a new file's.
    std::error_code ec;
    const std::optional<fs::perms> mode = mode_ ? mode_ : new_file_permissions();
    if (ok && mode) fs::permissions(temp_, *mode, ec);
    // The signal's to remove until it is renamed (a signal after the rename
    // finds no file by the temporary name), or removed here.
    if (ok && replace_file(temp_, target_, why)) {
        forget_on_signal();
        sync_folder(target_.parent_path());
        return std::nullopt;
    }
    fs::remove(temp_, ec);
    forget_on_signal();
    return failure(why);
}

error output_target::failure(std::string why) const {
    return file_error(errc::cannot_write_output, shown_name(name_, "standard output"), std::move(why));
}

input_stream::~input_stream() {
    if (file_ && file_ != stdin) std::fclose(file_);
}

std::optional<error> input_stream::open(const std::string& name) {
    if (name == "-") {
        set_binary_mode(stdin);
        file_ = stdin;
        return std::nullopt;
    }
    errno = 0;
    file_ = open_for_reading(name);
    if (!file_) return file_error(errc::cannot_open_input, name, std::strerror(errno));
    name_ = name;
    std::error_code ec;
    if (fs::is_regular_file(name, ec)) stamped_ = stamp_of(file_, stamp_);
    return std::nullopt;
}

std::optional<error> input_stream::unchanged() const {
    if (!stamped_) return std::nullopt;
    file_stamp open_now, named_now;
    if (stamp_of(file_, open_now) && open_now == stamp_ && stamp_of(fs::path(name_), named_now) && named_now == stamp_)
        return std::nullopt;
    return file_error(errc::cannot_read_input, name_,
                      "the file changed while it was read (its size, time of change or identity differs from when "
                      "the run began); nothing was written: run again once it is complete");
}

}  // namespace tarvik::runner
