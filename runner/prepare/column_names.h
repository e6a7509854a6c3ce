// Column names as exports write them: with a unit ("age_years",
// "Height (cm)", "FEV1 (L)"), in another common spelling ("fev1/fvc",
// "gender", "ethnicity"), or named by position ("#6"); and the names closest
// to one that is missing, for the message that says so.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvik_reference.h"

namespace tarvik::runner {

// The unit a column's name states for an input: none; the unit the
// equations take ("FEV1 (L)", "Height (cm)", "age_years"); another unit of
// the same quantity, converted ("FEV1 (mL)", "FEV1/FVC (%)", "age (months)",
// "Height (in)", "height_m"); the unit of another measure ("TLCO
// (mL/min/mmHg)" is DLCO); a unit that is none of these ("FEV1 (% pred)").
enum class header_unit { none, own, ml, percent, months, inches, metres, other_measure, foreign };
struct stated_unit {
    header_unit unit = header_unit::none;
    std::string text;     // the unit as written, "mL/min/mmHg"
    std::string measure;  // other_measure: the measure whose unit it is, "dlco"
};

// The unit that column_name states for the input of that default name (m
// its measure, or null for the subject's four; set the measure's set), by
// what follows its stem: "(mL)", "[in]", "_months", "%".
stated_unit unit_stated(std::string_view column_name, const std::string& input, const measure_definition* m,
                        const equation_set* set);

// What a name that is a spelling of an input says besides: the unit it
// states (a ratio in percent, "FEV1/FVC (%)"; a volume in mL).
struct spelling {
    stated_unit unit;
};

// Whether the column name spells the input of that default name ("age",
// "fev1_fvc"; m its measure, or null for the subject's four): its name or
// the measure's, or a common alias, in any case and with any of the spaces,
// underscores, hyphens, points and slashes between its parts, followed by
// nothing or by a unit that input is given in ("_years", " (cm)", "[L]",
// "(%)"). A name with another unit ("FEV1 (% pred)", "height_m") is not one.
std::optional<spelling> spelling_of(std::string_view column_name, const std::string& input,
                                    const measure_definition* m, const equation_set* set = nullptr);

// A column named by its position, "#6" (from 1): the position, or nothing
// for a name.
std::optional<std::size_t> position_of(std::string_view given);

// The positions of up to `most` names closest to `wanted` (the input's
// default name or the one given), closest first: those holding it, or
// within a few edits of it; none when nothing is close. `taken` marks names
// already bound to an input.
std::vector<std::size_t> closest_names(const std::vector<std::string>& names, const std::vector<bool>& taken,
                                       const std::string& wanted, const std::string& input,
                                       const measure_definition* m, std::size_t most = 3);

}  // namespace tarvik::runner
