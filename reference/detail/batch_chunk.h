// What evaluate_batch (reference/batch/evaluate_batch.cpp) hands the vector
// kernel (batch_kernel.h) for one chunk of a block: the subjects' inputs as
// arrays, their brackets on the plan's tables, and for each index the
// subjects it has results for. Plain data; no code, so that the kernel's
// files, compiled for other instruction sets, share no function with the
// rest of the program.
#pragma once

#include <cstddef>

#include "../tarvik_reference.h"

namespace tarvik::detail {

// Subjects per chunk: a block is evaluated chunk by chunk, each chunk's
// arrays on the stack (about 8 KB).
inline constexpr std::size_t batch_chunk_size = 64;
// The chunk's arrays are filled to a multiple of this many subjects, a
// whole vector of every kernel.
inline constexpr std::size_t batch_pad = 4;

// One of the M, S and L sums of an index, for both sexes (by sex: 0 male,
// 1 female): the equation's coefficients and its group terms (its offsets
// are in the index's rows, batch_offset_row).
struct batch_sum {
    double coefficients[2][covariate_count];
    double groups[2 * ethnic_group_count];  // by sex x 5 + group
    // Whether any group term is other than +0.0, and whether either sex's
    // equation has an offset column. Without both the sum adds +0.0 for
    // each, which the kernel adds as a constant (L in most equations).
    bool has_groups;
    bool has_offset;
    // Whether either sex's height or age coefficient is other than +0.0.
    bool uses_height;
    bool uses_age;
};

inline constexpr std::size_t batch_no_grid = max_measures;  // an index without a table

// One row of an index's offset table as the kernel reads it: by sex, the
// offsets of M, S and L at the row's grid age (0.0 where the sex's
// equation has none) and a 0.0 beside them, so that a subject's three
// offsets are interpolated together from two rows, one cache line each.
struct alignas(64) batch_offset_row {
    double by_sex[2][4];
};

// An index of the plan, in the plan's order (the power form's first).
struct batch_slot {
    const batch_sum *m, *s, *l;  // made at compile time for every index of every set
    std::size_t position;  // in the selection: where its value comes from and its results go
    std::size_t grid;      // of the plan's tables, or batch_no_grid
    // The index's offset table, row by row; without a table one row of
    // zeros (read at row 0).
    const batch_offset_row* rows;
    std::size_t list;      // of the chunk's lists of subjects: the index's coverage
    bool exact;            // the exact form
};

// The plan as the kernel reads it, made once per call of evaluate_batch.
struct batch_tables {
    std::size_t count;
    batch_slot slots[max_measures];
};

struct batch_chunk {
    std::size_t count;  // the chunk's subjects, 1 to batch_chunk_size
    // By subject: its measured values and the results of its record.
    const double* measured[batch_chunk_size];
    measure_result* results[batch_chunk_size];
    // By subject. A subject without results for any index holds 1.0 in
    // age and height; every array is filled up to a multiple of batch_pad.
    double age[batch_chunk_size];
    double height[batch_chunk_size];
    double ln_age[batch_chunk_size];     // filled by the kernel
    double ln_height[batch_chunk_size];  // filled by the kernel
    unsigned char sex[batch_chunk_size];    // 0 male, 1 female
    double female[batch_chunk_size];        // 1.0 for a woman, else 0.0
    unsigned char sex_group[batch_chunk_size];  // sex x 5 + ethnic_group: of batch_sum::groups
    // Whether every subject with results has a finite height and age (then
    // the sums leave out the height and age terms that are +0.0).
    bool finite;
    // By table of the plan and subject: an offset is read as
    // ((c[next] - c[row]) x age_from_row) / step + c[row]; at and above the
    // table's last age row = next = the last row and age_from_row = 0.
    int row[max_measures][batch_chunk_size];
    int next[max_measures][batch_chunk_size];
    double age_from_row[max_measures][batch_chunk_size];
    // By coverage of the plan's indices (indices covering the same ages and
    // groups share one): the subjects (positions in the chunk) whose status
    // for those indices is ok, in order.
    std::size_t ok_count[max_measures];
    unsigned char ok[max_measures][batch_chunk_size];
};

// One index's subjects with results, packed in the order of its list (the
// kernel's own scratch): what the sums and the results read, by subject.
// The group terms and offsets are each sum's own.
struct batch_lanes {
    double ln_height[batch_chunk_size], height[batch_chunk_size];
    double ln_age[batch_chunk_size], age[batch_chunk_size];
    double female[batch_chunk_size];  // 1.0 for a woman, else 0.0
    double observed[batch_chunk_size];
    double group_term[3][batch_chunk_size];  // M, S, L
    double offset[3][batch_chunk_size];      // M, S, L
};

}  // namespace tarvik::detail
