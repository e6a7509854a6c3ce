// evaluate_batch: a block of subjects, chunk by chunk. For each chunk this
// file decides every status exactly as evaluate_subject does, locates each
// subject's age on the plan's tables and lists, index by index, the
// subjects with results; the vector kernel (detail/batch_kernel.h), for
// the instruction set chosen once at the first call, computes them.
//
// TARVIK_BATCH_XSIMD: the build has xsimd, and this file instantiates the
// kernel for the baseline (x86-64: SSE2, arm64: NEON). TARVIK_BATCH_AVX2:
// evaluate_batch_avx2.cpp instantiates it for AVX2 with FMA too.
#include "tarvik_batch.h"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "detail/batch_chunk.h"

#if defined(TARVIK_BATCH_XSIMD)
#include "detail/batch_kernel.h"
#endif
#if defined(TARVIK_BATCH_AVX2)
#include <cpuid.h>
#endif

namespace tarvik {

namespace detail {

#if defined(TARVIK_BATCH_AVX2)
void evaluate_chunk_avx2(batch_chunk& c, const batch_tables& t) noexcept;  // evaluate_batch_avx2.cpp
#endif

namespace {

// Every offset table of every set as the kernel reads it (batch_offset_row):
// a row of zeros first, for the indices without a table, then each
// index's rows in the order of the sets and their indices. Made at compile
// time from the registry's columns.
constexpr std::size_t offset_row_count() {
    std::size_t rows = 1;
    for (const equation_set* set : equation_sets)
        for (int i = 0; i < set->measure_count; ++i) rows += static_cast<std::size_t>(set->measures[i].grid.rows);
    return rows;
}

using offset_rows_array = std::array<batch_offset_row, offset_row_count()>;

constexpr offset_rows_array make_offset_rows() {
    offset_rows_array out{};
    std::size_t at = 1;
    for (const equation_set* set : equation_sets)
        for (int i = 0; i < set->measure_count; ++i) {
            const measure_definition& d = set->measures[i];
            for (int r = 0; r < d.grid.rows; ++r)
                for (std::size_t sx = 0; sx < 2; ++sx) {
                    const lms_equation& eq = d.equations[sx];
                    const sum_equation* sums[3] = {&eq.m, &eq.s, &eq.l};
                    for (std::size_t k = 0; k < 3; ++k)
                        out[at + static_cast<std::size_t>(r)].by_sex[sx][k] =
                            sums[k]->offset != nullptr ? sums[k]->offset[r] : 0.0;
                }
            at += static_cast<std::size_t>(d.grid.rows);
        }
    return out;
}

// A constant expression, so the compiler forms the table (constant
// initialization); it is const rather than constexpr only because GCC's
// undefined-behaviour sanitizer takes no comparison of the registry's
// column addresses with null for a constant, and its builds form the table
// as the library loads instead.
const offset_rows_array offset_rows = make_offset_rows();

// The index's first row in offset_rows (0, the row of zeros, for an index
// without a table).
constexpr std::size_t first_row_of(const measure_definition& d) {
    std::size_t at = 1;
    for (const equation_set* set : equation_sets)
        for (int i = 0; i < set->measure_count; ++i) {
            if (&set->measures[i] == &d) return d.grid.rows > 0 ? at : 0;
            at += static_cast<std::size_t>(set->measures[i].grid.rows);
        }
    return 0;
}

// A subject with results for an index is never below the first age of the
// index's table (the age it is covered from is on the table), so the
// kernel need not form the NaN offset evaluate_subject gives there.
constexpr bool coverage_on_tables() {
    for (const equation_set* set : equation_sets)
        for (int i = 0; i < set->measure_count; ++i) {
            const measure_definition& d = set->measures[i];
            if (d.grid.rows > 0 && !(d.age_min >= d.grid.first_age)) return false;
        }
    return true;
}
static_assert(coverage_on_tables());

// Every grid age of every table is a multiple of 0.25 (its first age is),
// so the row of an age on any table is the same quarter-year count, floor(4
// x age), less the table's first age in quarters: 4 x age is exact, and so
// is its floor. Found once per subject for all the plan's tables instead of
// find_age_bracket's estimate and correction on each.
constexpr bool grids_on_quarters() {
    for (const equation_set* set : equation_sets)
        for (int i = 0; i < set->measure_count; ++i) {
            const offset_grid& g = set->measures[i].grid;
            if (g.rows > 0 && static_cast<double>(static_cast<int>(g.first_age * 4.0)) != g.first_age * 4.0) return false;
        }
    return true;
}
static_assert(grids_on_quarters());

// floor(4 x age) for a finite age of at least 0 below a million years (no
// table reaches that far); 0 for any other, whose rows are never read.
constexpr int quarter_of(double age) noexcept {
    return age >= 0.0 && age < 1e6 ? static_cast<int>(age * 4.0) : 0;
}

struct table_row {
    int row, next;
    double from_row;
};

// What prepare_chunk stores for a table: find_age_bracket's row, its next
// and age - its grid age; the last row twice and 0.0 at and above the last
// grid age; 0, 0 and NaN below the table (never read for an index with
// results: coverage_on_tables).
constexpr table_row row_on(double age, int quarter, const offset_grid& g) noexcept {
    if (age >= g.top()) return {g.last_row(), g.last_row(), 0.0};
    if (!(age >= g.first_age)) return {0, 0, std::numeric_limits<double>::quiet_NaN()};
    const int row = quarter - static_cast<int>(g.first_age * 4.0);
    return {row, row + 1, age - g.age(row)};
}

// row_on agrees with find_age_bracket on every table, at each grid age and
// between grid ages (each distinct grid once: indices share them).
constexpr bool rows_as_brackets() {
    offset_grid seen[64] = {};
    int seen_count = 0;
    for (const equation_set* set : equation_sets)
        for (int i = 0; i < set->measure_count; ++i) {
            const offset_grid& g = set->measures[i].grid;
            if (g.rows == 0) continue;
            bool again = false;
            for (int k = 0; k < seen_count; ++k) again = again || seen[k] == g;
            if (again) continue;
            if (seen_count == 64) return false;
            seen[seen_count++] = g;
            for (int k = -2; k < g.rows + 2; ++k)
                for (double a : {g.age(k), g.age(k) + 0.125, g.age(k) + 0.2499999, g.age(k) - 1e-9}) {
                    const age_bracket b = find_age_bracket(a, g);
                    const table_row r = row_on(a, quarter_of(a), g);
                    if (b.kind == bracket_kind::row && !(r.row == b.row && r.next == b.row + 1 && r.from_row == a - g.age(b.row)))
                        return false;
                    if (b.kind == bracket_kind::top && !(r.row == g.last_row() && r.next == r.row && r.from_row == 0.0))
                        return false;
                    if (b.kind == bracket_kind::below && !(r.row == 0 && r.next == 0 && r.from_row != r.from_row))
                        return false;
                }
        }
    return true;
}
static_assert(rows_as_brackets());

// Whether v is other than +0.0 (every bit clear).
constexpr bool not_plus_zero(double v) noexcept { return std::bit_cast<std::uint64_t>(v) != 0; }

constexpr batch_sum sum_tables(const sum_equation& male, const sum_equation& female) noexcept {
    batch_sum b{};
    const sum_equation* by_sex[2] = {&male, &female};
    for (std::size_t sx = 0; sx < 2; ++sx) {
        const sum_equation& e = *by_sex[sx];
        for (std::size_t k = 0; k < static_cast<std::size_t>(covariate_count); ++k)
            b.coefficients[sx][k] = e.coefficients[k];
        for (std::size_t g = 0; g < static_cast<std::size_t>(ethnic_group_count); ++g)
            b.groups[sx * static_cast<std::size_t>(ethnic_group_count) + g] = e.groups[g];
        if (e.offset != nullptr) b.has_offset = true;
        if (not_plus_zero(e.coefficients[static_cast<std::size_t>(covariate::height)])) b.uses_height = true;
        if (not_plus_zero(e.coefficients[static_cast<std::size_t>(covariate::age)])) b.uses_age = true;
        for (double g : e.groups)
            if (not_plus_zero(g)) b.has_groups = true;
    }
    return b;
}

// The M, S and L sums of every index of every set as the kernel reads them,
// made at compile time (a call of evaluate_batch only points at its
// indices' own), in the order of the sets and their indices.
struct measure_sums {
    batch_sum m, s, l;
};

constexpr std::size_t measure_count() {
    std::size_t n = 0;
    for (const equation_set* set : equation_sets) n += static_cast<std::size_t>(set->measure_count);
    return n;
}

using measure_sums_array = std::array<measure_sums, measure_count()>;

constexpr measure_sums_array make_measure_sums() {
    measure_sums_array out{};
    std::size_t at = 0;
    for (const equation_set* set : equation_sets)
        for (int i = 0; i < set->measure_count; ++i, ++at) {
            const measure_definition& d = set->measures[i];
            out[at] = {sum_tables(d.equations[0].m, d.equations[1].m), sum_tables(d.equations[0].s, d.equations[1].s),
                       sum_tables(d.equations[0].l, d.equations[1].l)};
        }
    return out;
}

// Formed as offset_rows is.
const measure_sums_array all_measure_sums = make_measure_sums();

// The index's place in all_measure_sums.
constexpr std::size_t measure_index_of(const measure_definition& d) {
    std::size_t at = 0;
    for (const equation_set* set : equation_sets)
        for (int i = 0; i < set->measure_count; ++i, ++at)
            if (&set->measures[i] == &d) return at;
    return 0;
}

// The plan's indices by their coverage (ages, groups): indices covering
// alike get the same status for every subject, found once.
struct coverage_classes {
    std::size_t count;
    const measure_definition* first[max_measures];  // by class: its first index
    std::size_t of_slot[max_measures];               // by slot of the plan: its class
    // A record's eight statuses as one word (the bytes of evaluation::status
    // in their order): by class, 1 in the byte of each of its indices'
    // positions; and all ones in the bytes of the selection's positions.
    // A status word is the sum of each class's status times its mask (a
    // status is below 256, the masks share no byte), the bytes past the
    // selection's count kept as they were.
    std::uint64_t positions[max_measures];
    std::uint64_t selected;
};

static_assert(sizeof(evaluation::status) == sizeof(std::uint64_t));

// The word whose bytes are those given, in their order.
std::uint64_t word_of(const unsigned char (&bytes)[sizeof(std::uint64_t)]) noexcept {
    std::uint64_t w;
    std::memcpy(&w, bytes, sizeof w);
    return w;
}

coverage_classes classes_of(const evaluation_plan& plan) noexcept {
    coverage_classes k{};
    unsigned char positions[max_measures][sizeof(std::uint64_t)] = {};
    unsigned char selected[sizeof(std::uint64_t)] = {};
    for (std::size_t j = 0; j < static_cast<std::size_t>(plan.count); ++j) {
        const measure_definition& d = *plan.slots[j].measure;
        std::size_t m = 0;
        while (m < k.count && !(k.first[m]->age_min == d.age_min && k.first[m]->age_max == d.age_max &&
                                k.first[m]->groups == d.groups))
            ++m;
        if (m == k.count) k.first[k.count++] = &d;
        k.of_slot[j] = m;
        positions[m][plan.slots[j].position] = 1;
        selected[plan.slots[j].position] = 0xff;
    }
    for (std::size_t m = 0; m < k.count; ++m) k.positions[m] = word_of(positions[m]);
    k.selected = word_of(selected);
    return k;
}

// Stores the status word into the record, its bytes past the selection's
// count as they were.
void store_statuses(evaluation& e, std::uint64_t word, std::uint64_t selected) noexcept {
    std::uint64_t old;
    std::memcpy(&old, e.status.data(), sizeof old);
    word |= old & ~selected;
    std::memcpy(e.status.data(), &word, sizeof word);
}

batch_tables tables_of(const evaluation_plan& plan, const coverage_classes& classes) noexcept {
    batch_tables t;
    t.count = static_cast<std::size_t>(plan.count);
    for (std::size_t j = 0; j < t.count; ++j) {
        const evaluation_plan::slot& slot = plan.slots[j];
        const measure_definition& d = *slot.measure;
        batch_slot& b = t.slots[j];
        const measure_sums& sums = all_measure_sums[measure_index_of(d)];
        b.m = &sums.m;
        b.s = &sums.s;
        b.l = &sums.l;
        b.position = slot.position;
        b.grid = slot.grid == evaluation_plan::no_grid ? batch_no_grid : slot.grid;
        b.rows = &offset_rows[first_row_of(d)];
        b.list = classes.of_slot[j];
        b.exact = static_cast<int>(j) >= plan.power_count;
    }
    return t;
}

// The statuses of the chunk's subjects, as evaluate_subject decides them,
// and everything the kernel reads. False when no subject of the chunk has
// results for any index.
bool prepare_chunk(batch_chunk& c, const subject_inputs* in, evaluation* out, const evaluation_plan& plan,
                   const coverage_classes& classes, std::size_t width) noexcept {
    for (std::size_t k = 0; k < classes.count; ++k) c.ok_count[k] = 0;
    c.finite = true;
    bool any = false;
    for (std::size_t i = 0; i < c.count; ++i) {
        const subject_inputs& s = in[i];
        evaluation& e = out[i];
        e.count = plan.count;
        c.measured[i] = s.measured.data();
        c.results[i] = e.results.data();
        c.age[i] = 1.0;
        c.height[i] = 1.0;
        // decode_sex and decode_group, without branches on the codes.
        const bool female = has_code(s.sex_value, 2);
        const bool valid = female | has_code(s.sex_value, 1);
        if (!valid || s.age != s.age) {
            const evaluation_status none = !valid ? evaluation_status::invalid_sex : evaluation_status::age_not_a_number;
            store_statuses(e, static_cast<std::uint64_t>(none) * (classes.selected & 0x0101010101010101ull),
                           classes.selected);
            continue;
        }
        const ethnic_group group = decode_group(s.ethnic_value);
        std::uint64_t statuses = 0;
        bool has_results = false;
        for (std::size_t k = 0; k < classes.count; ++k) {
            const evaluation_status status = coverage_of(*classes.first[k], s.age, s.height, group);
            statuses += static_cast<std::uint64_t>(status) * classes.positions[k];
            // Listed without a branch: the next subject overwrites a
            // subject without results.
            const bool ok = status == evaluation_status::ok;
            c.ok[k][c.ok_count[k]] = static_cast<unsigned char>(i);
            c.ok_count[k] += ok ? 1 : 0;
            has_results |= ok;
        }
        store_statuses(e, statuses, classes.selected);
        if (!has_results) continue;
        any = true;
        c.age[i] = s.age;
        c.height[i] = s.height;
        c.sex[i] = female ? 1 : 0;
        c.female[i] = female ? 1.0 : 0.0;
        c.sex_group[i] = static_cast<unsigned char>((female ? ethnic_group_count : 0) + static_cast<int>(group));
        const bool finite = std::fabs(s.height) < std::numeric_limits<double>::infinity() &&
                            std::fabs(s.age) < std::numeric_limits<double>::infinity();
        c.finite = c.finite && finite;
        // The subject's quarter-year row, once for every table of the plan.
        const int quarter = quarter_of(s.age);
        for (std::size_t t = 0; t < static_cast<std::size_t>(plan.grid_count); ++t) {
            const offset_grid& g = plan.grids[t];
            const table_row r = row_on(s.age, quarter, g);
            c.row[t][i] = r.row;
            c.next[t][i] = r.next;
            c.age_from_row[t][i] = r.from_row;
        }
    }
    // The logarithms are taken a whole vector at a time.
    for (std::size_t i = c.count; i % width != 0; ++i) {
        c.age[i] = 1.0;
        c.height[i] = 1.0;
        c.female[i] = 0.0;
    }
    return any;
}

using chunk_kernel = void (*)(batch_chunk&, const batch_tables&) noexcept;

void run_chunks(chunk_kernel kernel, std::size_t width, const subject_inputs* in, std::size_t n,
                const evaluation_plan& plan, evaluation* out) noexcept {
    if (n == 0) return;
    const coverage_classes classes = classes_of(plan);
    const batch_tables t = tables_of(plan, classes);
    batch_chunk c;
    for (std::size_t base = 0; base < n; base += batch_chunk_size) {
        c.count = n - base < batch_chunk_size ? n - base : batch_chunk_size;
        if (prepare_chunk(c, in + base, out + base, plan, classes, width)) kernel(c, t);
    }
}

#if defined(TARVIK_BATCH_XSIMD)
#if defined(__x86_64__) || defined(_M_X64)
using baseline_arch = xsimd::sse2;
#elif defined(__aarch64__) || defined(_M_ARM64)
using baseline_arch = xsimd::neon64;
#else
#error "TARVIK_BATCH_XSIMD is for x86-64 and arm64 only"
#endif
void evaluate_chunk_baseline(batch_chunk& c, const batch_tables& t) noexcept {
    batch_kernel<baseline_arch>::evaluate(c, t);
}
constexpr std::size_t baseline_width = batch_kernel<baseline_arch>::width;
#endif

#if defined(TARVIK_BATCH_AVX2)
// AVX2 and FMA in the processor, and the AVX registers saved by the
// operating system.
bool avx2_runs() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, a, b, c, d);
    const bool fma = (c >> 12) & 1u, osxsave = (c >> 27) & 1u, avx = (c >> 28) & 1u;
    if (!fma || !osxsave || !avx) return false;
    unsigned xcr0 = 0, xcr0_high = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    if ((xcr0 & 6u) != 6u) return false;  // the SSE and AVX states
    __cpuid_count(7, 0, a, b, c, d);
    return (b >> 5) & 1u;
}

// avx2_runs() once known: 1 or 0; -1 before the first call.
std::atomic<int> avx2_known{-1};
#endif

}  // namespace

}  // namespace detail

bool batch_path_available(batch_path path) noexcept {
    switch (path) {
        case batch_path::scalar:
            return true;
        case batch_path::sse2:
#if defined(TARVIK_BATCH_XSIMD) && (defined(__x86_64__) || defined(_M_X64))
            return true;
#else
            return false;
#endif
        case batch_path::avx2:
#if defined(TARVIK_BATCH_AVX2)
        {
            // Found at the first call and kept. Threads that meet at the
            // first call each find the same answer, so no lock is needed (and
            // none of the C++ runtime's guards, which the macOS module,
            // linked against libSystem alone, does not have).
            int runs = detail::avx2_known.load(std::memory_order_relaxed);
            if (runs < 0) {
                runs = detail::avx2_runs() ? 1 : 0;
                detail::avx2_known.store(runs, std::memory_order_relaxed);
            }
            return runs == 1;
        }
#else
            return false;
#endif
        case batch_path::neon:
#if defined(TARVIK_BATCH_XSIMD) && (defined(__aarch64__) || defined(_M_ARM64))
            return true;
#else
            return false;
#endif
    }
    return false;
}

// AVX2 where it runs, else SSE2 on x86-64 (about 0.85 times the cost of
// evaluate_subject on the benchmark machine). NEON has not been measured,
// so on arm64 evaluate_batch is evaluate_subject over the block.
batch_path active_batch_path() noexcept {
    if (batch_path_available(batch_path::avx2)) return batch_path::avx2;
    if (batch_path_available(batch_path::sse2)) return batch_path::sse2;
    return batch_path::scalar;
}

const char* batch_path_name(batch_path path) noexcept {
    switch (path) {
        case batch_path::scalar:
            return "scalar";
        case batch_path::sse2:
            return "sse2";
        case batch_path::avx2:
            return "avx2";
        case batch_path::neon:
            return "neon";
    }
    return "unknown";
}

bool evaluate_batch_on(batch_path path, const subject_inputs* in, std::size_t n, const evaluation_plan& plan,
                       evaluation* out) noexcept {
    if (!batch_path_available(path)) return false;
    switch (path) {
        case batch_path::scalar:
            // Only the statuses and the results that are ok are copied, as
            // the vector paths write them.
            for (std::size_t k = 0; k < n; ++k) {
                const evaluation e = evaluate_subject(in[k], plan);
                out[k].count = e.count;
                for (std::size_t i = 0; i < static_cast<std::size_t>(e.count); ++i) {
                    out[k].status[i] = e.status[i];
                    if (e.status[i] == evaluation_status::ok) out[k].results[i] = e.results[i];
                }
            }
            return true;
        case batch_path::avx2:
#if defined(TARVIK_BATCH_AVX2)
            detail::run_chunks(detail::evaluate_chunk_avx2, 4, in, n, plan, out);
            return true;
#else
            return false;
#endif
        case batch_path::sse2:
        case batch_path::neon:
#if defined(TARVIK_BATCH_XSIMD)
            detail::run_chunks(detail::evaluate_chunk_baseline, detail::baseline_width, in, n, plan, out);
            return true;
#else
            return false;
#endif
    }
    return false;
}

void evaluate_batch(const subject_inputs* in, std::size_t n, const evaluation_plan& plan, evaluation* out) noexcept {
    evaluate_batch_on(active_batch_path(), in, n, plan, out);
}

}  // namespace tarvik
