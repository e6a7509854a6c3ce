// tarvik_bench_csv ROWS FILE: writes ROWS generated subjects as a CSV file
// (FILE "-" is standard output), the input of the runner's whole-process
// measurement. The same ROWS always give the same file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "subjects.h"
#include "subjects_csv.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ROWS FILE\n", argv[0]);
        return 2;
    }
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
    tarvik::bench::subject_source source(tarvik::bench::default_seed);
    for (unsigned long long i = 0; i < rows; ++i) {
        tarvik::bench::append_csv_row(chunk, source.next());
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
