// Byte I/O for the readers and writers: a byte source the readers pull from
// (a file, standard input or a memory buffer, so tests and fuzzers run the
// readers on bytes in memory), and a buffered byte sink the writers push to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::runner {

class byte_source {
public:
    virtual ~byte_source() = default;
    // Reads up to n bytes into buf: the count read, 0 at the end of the
    // input, or -1 on a read error (then error_text() says why).
    virtual std::ptrdiff_t read(char* buf, std::size_t n) = 0;
    virtual std::string error_text() const { return "read error"; }
    // Moves to offset bytes from the start (whence SEEK_SET), the current
    // position (SEEK_CUR) or the end (SEEK_END): the new position, or -1
    // when the source cannot seek (a pipe) or the position is outside it.
    virtual std::int64_t seek(std::int64_t, int) { return -1; }
};

class memory_source final : public byte_source {
public:
    explicit memory_source(std::string_view bytes) : bytes_(bytes) {}
    std::ptrdiff_t read(char* buf, std::size_t n) override;
    std::int64_t seek(std::int64_t offset, int whence) override;

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// Reads from a C stream it does not own (a file the caller opened, or stdin),
// through its file descriptor: each read returns what is there, as soon as
// anything is (a pipe's bytes as they arrive).
class stream_source final : public byte_source {
public:
    explicit stream_source(std::FILE* f) : f_(f) {}
    std::ptrdiff_t read(char* buf, std::size_t n) override;
    std::int64_t seek(std::int64_t offset, int whence) override;
    std::string error_text() const override { return error_; }

private:
    std::FILE* f_;
    std::string error_;
};

// Reads all of a source into out; false on a read error.
bool read_all(byte_source& src, std::string& out);

// A large output buffer in front of a C stream it does not own: writers
// append, and it is written out in big blocks. A failed write is kept: ok()
// turns false and error_text() says why, and later writes are dropped.
//
// Without a stream it is a growing buffer in memory: a chunk's text is
// written there on one thread and then handed whole to the file's buffer.
class output_buffer {
public:
    explicit output_buffer(std::FILE* f, std::size_t capacity = std::size_t{1} << 20);
    output_buffer() : output_buffer(nullptr, std::size_t{64} << 10) {}
    output_buffer(const output_buffer&) = delete;
    output_buffer& operator=(const output_buffer&) = delete;

    void put(std::string_view s) {
        if (s.size() <= buf_.size() - used_) {
            s.copy(buf_.data() + used_, s.size());
            used_ += s.size();
        } else {
            put_slow(s);
        }
    }
    void put(char c) {
        if (used_ == buf_.size()) drain();
        buf_[used_++] = c;
    }
    // Room for at least n bytes at the returned pointer (n <= 1 KiB); the
    // caller then commits what it used.
    char* reserve(std::size_t n) {
        if (buf_.size() - used_ < n) drain();
        return buf_.data() + used_;
    }
    void commit(char* end) { used_ = static_cast<std::size_t>(end - buf_.data()); }

    // Writes out everything buffered and flushes the stream; false on error.
    bool flush();
    bool ok() const { return ok_; }
    // In memory: what was written since clear().
    std::string_view contents() const { return {buf_.data(), used_}; }
    void clear() { used_ = 0; }
    const std::string& error_text() const { return error_; }

private:
    void put_slow(std::string_view s);
    void drain();

    std::FILE* f_;
    std::vector<char> buf_;
    std::size_t used_ = 0;
    bool ok_ = true;
    std::string error_;
};

}  // namespace tarvik::runner
