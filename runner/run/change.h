// --change ID: each test compared with the same id's previous test. The
// runner's part is the data management: a first pass over the input (the
// module run as usual, its results kept only as the few numbers a
// comparison needs: the id, the time, the age, the sex, FEV1 and the
// z-scores), the tests of each id ordered by time, each test's previous
// one found, and in the second pass (the normal run) each chunk's change
// columns filled from that table; in a run of several sets, each set's
// from its own z-scores (prepare/change_columns.h). The formulas are the reference's
// (reference/detail/change.h). Memory: a few numbers per test, and each
// distinct id once.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "prepare/binding.h"
#include "prepare/change_columns.h"
#include "common/error.h"
#include "prepare/frame.h"
#include "intake.h"
#include "formats/source.h"

namespace tarvik::runner {

class sink;

namespace change {

class table {
public:
    // b: the run's binding (every set's results, the change columns of
    // them all); opts: the run's options, whose sets' parts the change
    // columns are.
    table(const binding& b, const std::vector<set_plan>& plan);

    // The first pass: a chunk's tests, in input order (f's inputs those of
    // every set of the run, set after set).
    std::optional<error> add(const source& src, const chunk& c, const frame& f);
    // After the first pass: every id's tests ordered by time and each paired
    // with its previous one; an error naming the ids and rows of two tests
    // of one id at the same time.
    std::optional<error> finish(const source& src);
    // The second pass: the change columns of the chunk whose first row is
    // row `first` of the input (from 0). False when the chunk runs past the
    // tests of the first pass (the input changed between the passes).
    bool fill(std::size_t first, frame& f) const;

    std::size_t tests() const { return subject_.size(); }
    // The summary's lines on the comparisons.
    std::vector<std::string> summary_lines() const;

private:
    static constexpr std::uint32_t none = UINT32_MAX;
    // The change results of test row, into out[0 .. columns).
    void results_of(std::size_t row, double* out) const;

    // What finish() counted.
    struct counted {
        std::int64_t count = 0;
        std::vector<std::int64_t> first;  // the first few positions
        void add(std::int64_t at);
    };
    // One set of the run: its part of the change columns, its z-scores
    // among a test's, and what finish() counted of its scores.
    struct set_of_run {
        explicit set_of_run(set_part p);
        set_part part;
        intake::plan plan;
        int measures;
        int fev1;                  // the position of FEV1 among its measures, or -1
        std::size_t per_measure;   // the module's results per measure (the z-score is the second)
        std::size_t first_z = 0;   // its first z-score among a test's
        std::vector<counted> ccs_missing;     // by ccs_reason
        std::array<std::int64_t, 3> ccs_changes{};  // decline, none, improvement
    };
    std::vector<set_of_run> sets_;
    int adult_ = -1;               // the set whose FEV1 gives FEV1Q, or -1
    std::size_t z_per_test_ = 0;   // every set's measures
    const bool dates_;
    const std::size_t id_column_;
    const std::size_t columns_;      // the change columns
    bool by_line_ = true;
    std::string id_name_;
    std::unordered_map<std::string, std::uint32_t> ids_;
    // Per test, in input order. NaN for a missing value.
    std::vector<std::uint32_t> subject_;  // none: no id
    std::vector<double> time_;           // the test date (days) or the age
    std::vector<double> age_;
    std::vector<std::uint8_t> sex_;      // 0 neither or unknown, 1 male, 2 female
    std::vector<double> fev1_litres_;    // with FEV1 among a set's measures
    std::vector<double> z_;              // z_per_test_ per test
    std::vector<std::int64_t> where_;    // its line or observation
    std::vector<std::uint32_t> previous_;  // the same id's previous test, or none

    counted no_id_, no_time_, first_tests_, compared_;
};

// The first pass's sink: makes the table in slot from the binding and the
// run's options (kept by reference: they outlive the sink), then
// adds each chunk's tests to it, and orders them at the end (finish(): the
// tests of one id at the same time are its error); nothing is written.
std::unique_ptr<sink> make_collector(std::optional<table>& slot, const std::vector<set_plan>& plan);

}  // namespace change
}  // namespace tarvik::runner
