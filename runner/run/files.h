// The run's two files: the input opened for reading, and the output written
// to a temporary file beside it, renamed into place only when the run has
// succeeded (removed when it fails, or when a signal ends the process).
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "formats/byte_io.h"
#include "common/error.h"
#include "run/plugin_loader.h"

namespace tarvik::runner {

// "standard input" or "standard output" for "-", else the name.
std::string shown_name(const std::string& name, const char* standard);

// OUTPUT: standard output, or a FIFO or a device, written as it goes; or a
// new temporary file beside the output file (the file a symbolic link leads
// to), renamed onto it by commit() with the existing file's permission bits,
// and removed if the run fails.
class output_target {
public:
    explicit output_target(std::string name) : name_(std::move(name)) {}
    output_target(const output_target&) = delete;
    output_target& operator=(const output_target&) = delete;
    ~output_target();

    std::optional<error> open();
    output_buffer& buffer() { return *buffer_; }
    std::optional<error> commit();

private:
    error failure(std::string why) const;

    std::string name_;
    std::filesystem::path target_;  // the file the name leads to through its links
    std::filesystem::path temp_;
    std::FILE* file_ = nullptr;
    bool stream_ = false;  // a FIFO or a device, written directly
    std::optional<std::filesystem::perms> mode_;  // an existing OUTPUT's, kept
    std::unique_ptr<output_buffer> buffer_;
};

// The input, open: standard input or a file.
class input_stream {
public:
    input_stream() = default;
    input_stream(const input_stream&) = delete;
    input_stream& operator=(const input_stream&) = delete;
    ~input_stream();
    std::optional<error> open(const std::string& name);
    std::FILE* get() const { return file_; }
    // For a regular file: an error if it was written, cut or replaced since
    // it was opened (its stamp, through the open file and by its name).
    std::optional<error> unchanged() const;

private:
    std::FILE* file_ = nullptr;
    std::string name_;
    bool stamped_ = false;
    file_stamp stamp_;
};

}  // namespace tarvik::runner
