/*
 * Opens the program's input and output by name, with "-" for the standard streams. Output to a
 * file is written under a temporary name beside the target and takes the target's name only in
 * commit, so a run that fails earlier leaves an existing file alone. open must succeed before
 * commit, which uses the buffer made there. Without a commit, the destructor or the signal
 * handling removes the temporary file.
 */
#include "files.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "plugin_loader.h"

namespace tarvik::runner {

namespace fs = std::filesystem;

std::string shown_name(const std::string& name, const char* standard) {
    return name == "-" ? standard : name;
}

output_target::~output_target() {
    // Still set only when a file was opened and commit did not get as far as closing it.
    if (file_) {
        std::fclose(file_);
        std::error_code ec;
        fs::remove(temp_, ec);
        forget_on_signal();
    }
}

std::optional<error> output_target::open() {
    if (name_ == "-") {
        set_binary_mode(stdout);
        buffer_ = std::make_unique<output_buffer>(stdout);
        return std::nullopt;
    }
    const fs::path target(name_);
    const std::string base = target.filename().string();
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
        // For "out.csv" the name is like ".out.csv.0012abcd.tmp". Staying in the target's
        // directory keeps the later rename within one file system.
        std::string hidden(1, '.');
        hidden.append(base).append(suffix);
        temp_ = target.parent_path() / hidden;
        errno = 0;
        file_ = create_new_file(temp_);
        if (file_) {
            // A signal from here on removes the file before the process ends.
            std::error_code ec;
            // An absolute path still finds the file if the working directory changes.
            const fs::path full = fs::absolute(temp_, ec);
            remove_on_signal(ec ? temp_ : full);
            buffer_ = std::make_unique<output_buffer>(file_);
            return std::nullopt;
        }
        // Only a name already taken is worth another random suffix; other errors would come back.
        if (errno != EEXIST) break;
    }
    return failure(std::strerror(errno));
}

std::optional<error> output_target::commit() {
    if (!buffer_->flush()) return failure(buffer_->error_text());
    if (!file_) return std::nullopt;
    const int closed = std::fclose(file_);
    // Cleared even when fclose failed: the stream is gone either way, and the destructor must not
    // close it again.
    file_ = nullptr;
    std::string why;
    // The signal's to remove until it is renamed (a signal after the rename
    // finds no file by the temporary name), or removed here.
    if (closed != 0) {
        why = std::strerror(errno);
    } else if (replace_file(temp_, name_, why)) {
        forget_on_signal();
        return std::nullopt;
    }
    std::error_code ec;
    fs::remove(temp_, ec);
    forget_on_signal();
    return failure(why);
}

error output_target::failure(std::string why) const {
    return file_error(errc::cannot_write_output, shown_name(name_, "standard output"), std::move(why));
}

input_stream::~input_stream() {
    // Standard input belongs to the process and stays open.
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
    return std::nullopt;
}

}  // namespace tarvik::runner
