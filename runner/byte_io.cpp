/*
 * Reads bytes from memory or a C stream under one convention, a count, 0 at the end and -1 on
 * failure, which read_all relies on to stop. Output is gathered in a buffer that remembers its
 * first write error. Buffered text reaches the stream only through a drain, so flush must follow
 * the last put.
 */
#include "byte_io.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace tarvik::runner {

std::ptrdiff_t memory_source::read(char* buf, std::size_t n) {
    const std::size_t count = bytes_.copy(buf, n, pos_);
    pos_ += count;
    return static_cast<std::ptrdiff_t>(count);
}

std::int64_t memory_source::seek(std::int64_t offset, int whence) {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    const std::int64_t base = whence == SEEK_CUR ? static_cast<std::int64_t>(pos_) : whence == SEEK_END ? size : 0;
    // Comparing offset with the room on either side can't overflow and keeps pos_ within the
    // bytes, since copy throws past their end. With 10 bytes and pos_ 4, offsets -4 to 6 pass.
    if (offset < -base || offset > size - base) return -1;
    pos_ = static_cast<std::size_t>(base + offset);
    return base + offset;
}

std::int64_t stream_source::seek(std::int64_t offset, int whence) {
#ifdef _WIN32
    if (_fseeki64(f_, offset, whence) != 0) return -1;
    return _ftelli64(f_);
#else
    if (fseeko(f_, static_cast<off_t>(offset), whence) != 0) return -1;
    return static_cast<std::int64_t>(ftello(f_));
#endif
}

std::ptrdiff_t stream_source::read(char* buf, std::size_t n) {
    const std::size_t count = std::fread(buf, 1, n, f_);
    if (count == 0 && std::ferror(f_)) {
        error_ = std::strerror(errno);
        return -1;
    }
    return static_cast<std::ptrdiff_t>(count);
}

bool read_all(byte_source& src, std::string& out) {
    constexpr std::size_t block = std::size_t{1} << 20;
    out.clear();
    for (;;) {
        const std::size_t old = out.size();
        out.resize(old + block);
        const std::ptrdiff_t got = src.read(out.data() + old, block);
        if (got < 0) return false;
        out.resize(old + static_cast<std::size_t>(got));
        if (got == 0) return true;
    }
}

output_buffer::output_buffer(std::FILE* f, std::size_t capacity) : f_(f), buf_(capacity) {}

void output_buffer::drain() {
    if (f_ == nullptr) {  // in memory: grow, keeping what is there
        buf_.resize(buf_.size() * 2);
        return;
    }
    if (used_ > 0 && ok_ && std::fwrite(buf_.data(), 1, used_, f_) != used_) {
        ok_ = false;
        error_ = std::strerror(errno);
    }
    // Emptied even after a failure, so later text still finds room, while ok_ keeps it from being
    // written.
    used_ = 0;
}

void output_buffer::put_slow(std::string_view s) {
    if (f_ == nullptr) {
        // With 8 bytes, 6 of them used, and 20 to add, this gives max(16, 26) = 26.
        buf_.resize(std::max(buf_.size() * 2, used_ + s.size()));
        put(s);
        return;
    }
    // Earlier text goes out first, or a long s written straight to the file would overtake it.
    drain();
    if (s.size() <= buf_.size()) {
        put(s);
    } else if (ok_ && std::fwrite(s.data(), 1, s.size(), f_) != s.size()) {
        ok_ = false;
        error_ = std::strerror(errno);
    }
}

bool output_buffer::flush() {
    if (f_ == nullptr) return true;
    drain();
    if (ok_ && std::fflush(f_) != 0) {
        ok_ = false;
        error_ = std::strerror(errno);
    }
    return ok_;
}

}  // namespace tarvik::runner
