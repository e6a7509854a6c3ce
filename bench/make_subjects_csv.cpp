// tarvik_bench_csv ROWS FILE [EXTRA]: writes ROWS generated subjects as a CSV
// file (FILE "-" is standard output), the input of the runner's
// whole-process measurement; with EXTRA, that many more columns after the
// seven inputs (x1, x2, ...: short numbers such as 7, 42 and 3.5, as in a
// wide cohort extract), which the runner only passes through. The same
// arguments always give the same file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "subjects.h"
#include "subjects_csv.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s ROWS FILE [EXTRA]\n", argv[0]);
        return 2;
    }
    const unsigned long extra = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 0;
    // The extra cells of row i: short numbers that vary with row and column.
    const auto append_extra = [&](std::string& out, unsigned long long i) {
        if (extra == 0) return;
        out.pop_back();  // the row's line ending, put back after the cells
        static const char* const cells[] = {"7", "42", "3.5", "0", "1", "12", "0.25", "9"};
        for (unsigned long k = 0; k < extra; ++k) {
            out += ',';
            out += cells[(i * 7 + k * 3) % std::size(cells)];
        }
        out += '\n';
    };
    char* end = nullptr;
    errno = 0;
    const unsigned long long rows = std::strtoull(argv[1], &end, 10);
    if (errno != 0 || end == argv[1] || *end != '\0') {
        std::fprintf(stderr, "%s: not a row count: %s\n", argv[0], argv[1]);
        return 2;
    }
    const bool to_stdout = std::strcmp(argv[2], "-") == 0;
    std::FILE* f = to_stdout ? stdout : std::fopen(argv[2], "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], argv[2], std::strerror(errno));
        return 1;
    }
    std::string chunk;
    tarvik::bench::append_csv_header(chunk);
    if (extra > 0) {
        chunk.pop_back();
        for (unsigned long k = 1; k <= extra; ++k) chunk += ",x" + std::to_string(k);
        chunk += '\n';
    }
    tarvik::bench::subject_source source(tarvik::bench::default_seed);
    for (unsigned long long i = 0; i < rows; ++i) {
        tarvik::bench::append_csv_row(chunk, source.next());
        append_extra(chunk, i);
        if (chunk.size() >= (1u << 20) || i + 1 == rows) {
            if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) break;
            chunk.clear();
        }
    }
    if (!chunk.empty()) std::fwrite(chunk.data(), 1, chunk.size(), f);
    const bool failed = std::ferror(f) != 0;
    if ((to_stdout ? std::fflush(f) : std::fclose(f)) != 0 || failed) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
