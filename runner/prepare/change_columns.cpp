#include "prepare/change_columns.h"

#include "detail/change.h"

namespace tarvik::runner::change {

namespace formulas = tarvik::change;

std::vector<host_result> result_columns(const layout::call_layout& l, const std::string& prefix) {
    const std::string set = std::string(", ") + l.set->name + " equations";
    std::vector<host_result> columns;
    columns.push_back({prefix + "change_interval", "Years since the previous test of the same id", {}, 0, {}});
    for (int i = 0; i < l.measure_count(); ++i)
        columns.push_back({prefix + l.measure(i).name + "_dz",
                           std::string(l.measure(i).label) + " z-score change since the previous test" + set, {}, 0, {}});
    if (l.position_of("fev1") < 0) return columns;
    columns.push_back({prefix + "fev1_ccs", "FEV1 conditional change score (ages 6 to 17)" + set, {}, 0, {}});
    host_result coded{prefix + "fev1_ccs_change", "FEV1 change by its conditional change score" + set,
                      {formulas::ccs_change_words.begin(), formulas::ccs_change_words.end()},
                      static_cast<int>(formulas::ccs_change::decline), "tarvik_ccs"};
    columns.push_back(std::move(coded));
    columns.push_back({prefix + "fev1q", "FEV1Q: FEV1 / 0.5 L (men) or / 0.4 L (women), adults", {}, 0, {}});
    columns.push_back({prefix + "fev1_ml_per_year", "FEV1 change, mL per year, adults", {}, 0, {}});
    columns.push_back({prefix + "fev1q_per_year", "FEV1Q change per year, adults", {}, 0, {}});
    return columns;
}

}  // namespace tarvik::runner::change
