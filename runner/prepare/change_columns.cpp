/*
 * Builds the descriptions of the change columns in one fixed order, and works out where each set's
 * share of them starts. Both the single-set and the several-set paths go through part_columns, so
 * names and order agree between them. run_parts walks the plan once, keeping running totals as
 * offsets, and run_columns joins its parts in the same order, which is what makes first_column an
 * index into the joined list.
 */
#include "prepare/change_columns.h"

#include "detail/change.h"

namespace tarvik::runner::change {
namespace {

namespace formulas = tarvik::change;

// A set's change columns: the interval where the set has it, each measure's
// z-score change, the score with FEV1, and FEV1Q and the changes per year
// where the set has them.
std::vector<host_result> part_columns(const layout::call_layout& l, const std::string& prefix, const std::string& suffix,
                                      bool interval, bool adult) {
    const std::string set = std::string(", ") + l.set->name + " equations";
    std::vector<host_result> columns;
    if (interval) columns.push_back({prefix + "change_interval", "Years since the previous test of the same id", {}, 0, {}});
    for (int i = 0; i < l.measure_count(); ++i)
        columns.push_back({prefix + l.measure(i).name + "_dz" + suffix,
                           std::string(l.measure(i).label) + " z-score change since the previous test" + set, {}, 0, {}});
    // Without FEV1 the list ends here, whatever adult says.
    if (l.position_of("fev1") < 0) return columns;
    columns.push_back({prefix + "fev1_ccs" + suffix, "FEV1 conditional change score (ages 6 to 17)" + set, {}, 0, {}});
    host_result coded{prefix + "fev1_ccs_change" + suffix, "FEV1 change by its conditional change score" + set,
                      {formulas::ccs_change_words.begin(), formulas::ccs_change_words.end()},
                      static_cast<int>(formulas::ccs_change::decline), "tarvik_ccs"};
    columns.push_back(std::move(coded));
    if (!adult) return columns;
    // These three names carry no suffix, so a second part holding them would repeat the names
    // within a run.
    columns.push_back({prefix + "fev1q", "FEV1Q: FEV1 / 0.5 L (men) or / 0.4 L (women), adults", {}, 0, {}});
    columns.push_back({prefix + "fev1_ml_per_year", "FEV1 change, mL per year, adults", {}, 0, {}});
    columns.push_back({prefix + "fev1q_per_year", "FEV1Q change per year, adults", {}, 0, {}});
    return columns;
}

}  // namespace

std::vector<host_result> result_columns(const layout::call_layout& l, const std::string& prefix, const std::string& suffix) {
    return part_columns(l, prefix, suffix, true, true);
}

std::vector<set_part> run_parts(const std::vector<set_plan>& plan) {
    std::vector<set_part> parts;
    std::size_t results = 0, inputs = 0, columns = 0;
    bool adult_given = false;
    for (const set_plan& s : plan) {
        const options& o = s.opts;
        // The offsets are the totals of the sets before this one, so they are taken before this
        // set's counts are added below.
        set_part p{s.layout, o.result_suffix, results, inputs, columns, parts.empty(), false, {}};
        p.adult = !adult_given && p.layout.position_of("fev1") >= 0;
        adult_given = adult_given || p.adult;
        p.columns = part_columns(p.layout, o.prefix, p.suffix, p.interval, p.adult);
        results += static_cast<std::size_t>(p.layout.output_count());
        inputs += static_cast<std::size_t>(p.layout.input_count());
        // Counted before the move below empties p. With three measures including FEV1, a first set
        // has 1 + 3 + 2 + 3 = 9 columns, so the second set's first_column is 9.
        columns += p.columns.size();
        parts.push_back(std::move(p));
    }
    return parts;
}

std::vector<host_result> run_columns(const std::vector<set_plan>& plan) {
    std::vector<host_result> all;
    for (set_part& p : run_parts(plan)) all.insert(all.end(), p.columns.begin(), p.columns.end());
    return all;
}

}  // namespace tarvik::runner::change
