/*
 * Moves bytes in and out for the readers and writers. Sources hand out what they have, from memory
 * or from a stream's descriptor, and read_all repeats such reads until one returns 0. On the way
 * out, output_buffer's inline methods fill the buffer and come here when it is full: with a stream
 * it is written out and emptied, without one it grows.
 */
#include "formats/byte_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tarvik::runner {

std::ptrdiff_t memory_source::read(char* buf, std::size_t n) {
    // The copy is cut to the bytes left, so at the end it gives 0. It would throw for a position
    // past the end, which seek's range check rules out.
    const std::size_t count = bytes_.copy(buf, n, pos_);
    pos_ += count;
    return static_cast<std::ptrdiff_t>(count);
}

std::int64_t memory_source::seek(std::int64_t offset, int whence) {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    const std::int64_t base = whence == SEEK_CUR ? static_cast<std::int64_t>(pos_) : whence == SEEK_END ? size : 0;
    // Compared without adding first, so a huge offset cannot overflow. With 10 bytes and position
    // 4, SEEK_CUR takes offsets from -4 to 6.
    if (offset < -base || offset > size - base) return -1;
    pos_ = static_cast<std::size_t>(base + offset);
    return base + offset;
}

// A stream is read through its file descriptor, never through the C
// library's buffer: a read returns what has arrived (on a pipe, without
// waiting for a full block), and the descriptor's offset is the position.
std::int64_t stream_source::seek(std::int64_t offset, int whence) {
#ifdef _WIN32
    return _lseeki64(_fileno(f_), offset, whence);
#else
    return static_cast<std::int64_t>(::lseek(fileno(f_), static_cast<off_t>(offset), whence));
#endif
}

std::ptrdiff_t stream_source::read(char* buf, std::size_t n) {
    for (;;) {
#ifdef _WIN32
        const int got = _read(_fileno(f_), buf, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
#else
        const ssize_t got = ::read(fileno(f_), buf, std::min<std::size_t>(n, std::size_t{1} << 30));
#endif
        if (got >= 0) return static_cast<std::ptrdiff_t>(got);
        // A signal came before any byte did; the read is simply tried again.
        if (errno == EINTR) continue;
        error_ = std::strerror(errno);
        return -1;
    }
}

bool read_all(byte_source& src, std::string& out) {
    constexpr std::size_t block = std::size_t{1} << 20;
    out.clear();
    for (;;) {
        const std::size_t old = out.size();
        out.resize(old + block);
        const std::ptrdiff_t got = src.read(out.data() + old, block);
        if (got < 0) return false;
        // Cuts the block back to what arrived. A short read is normal on a pipe, so only 0 ends
        // the loop.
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
    // Emptied even after a failure, so writers can carry on while their bytes are dropped.
    used_ = 0;
}

void output_buffer::put_slow(std::string_view s) {
    if (f_ == nullptr) {
        // Doubling alone may not be enough: 60 KiB held in a 64 KiB buffer plus 100 KiB more needs
        // 160. The put below then always fits.
        buf_.resize(std::max(buf_.size() * 2, used_ + s.size()));
        put(s);
        return;
    }
    drain();
    if (s.size() <= buf_.size()) {
        // Text larger than the whole buffer goes straight to the stream, in order because the
        // buffer was drained first.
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
