// The two equation sets as constant data. Included by tarvik_reference.h.
//
// Coefficients as published: the 2012 multi-ethnic equations with the
// African-American S coefficient of female FEV1/FVC +0.03072 (a printed minus
// sign is a known erratum), and the 2022 race-neutral equations, which have
// no group terms and no L offsets.
#pragma once

#include "lms_equations.h"

namespace tarvik {

namespace detail {

// The offset columns of each table, in the order the table holds them.
enum column_2012 : int {
    c12_male_fev1_m, c12_male_fev1_s, c12_female_fev1_m, c12_female_fev1_s, c12_male_ratio_l,
    c12_male_ratio_m, c12_male_ratio_s, c12_female_ratio_m, c12_female_ratio_s, c12_male_fvc_m,
    c12_male_fvc_s, c12_female_fvc_m, c12_female_fvc_s,
};
enum column_2022 : int {
    c22_male_fev1_m, c22_male_fev1_s, c22_female_fev1_m, c22_female_fev1_s, c22_male_fvc_m,
    c22_male_fvc_s, c22_female_fvc_m, c22_female_fvc_s, c22_male_ratio_m, c22_male_ratio_s,
    c22_female_ratio_m, c22_female_ratio_s,
};

// Group terms from the coefficients of African-American, North-East Asian,
// South-East Asian and other/mixed; the reference group adds nothing.
constexpr group_terms groups(double african_american, double ne_asian, double se_asian, double other_mixed) {
    return {0.0, african_american, ne_asian, se_asian, other_mixed};
}
inline constexpr group_terms no_groups = {0.0, 0.0, 0.0, 0.0, 0.0};

}  // namespace detail

// Each equation: {M: constant, ln(height), ln(age), groups, offset},
// {S: constant, ln(age), groups, offset}, {L: constant, ln(age), offset}.
inline constexpr equation_set equations_2012 = {
    "2012",
    tables::offsets_2012,
    {{
         // male FEV1, FVC, FEV1/FVC
         {{-10.342, 2.2196, 0.0574, detail::groups(-0.1589, -0.0351, -0.0881, -0.0708), detail::c12_male_fev1_m},
          {-2.3268, 0.0798, detail::groups(0.1096, -0.3973, 0.0327, 0.0114), detail::c12_male_fev1_s},
          {0.8866, 0.085, detail::no_offset}},
         {{-11.2281, 2.4135, 0.0865, detail::groups(-0.1684, -0.0405, -0.1177, -0.0825), detail::c12_male_fvc_m},
          {-2.2963, 0.0718, detail::groups(0.0794, -0.46, 0.0325, -0.0503), detail::c12_male_fvc_s},
          {0.9481, 0.0, detail::no_offset}},
         {{0.7403, -0.1595, -0.0366, detail::groups(0.0079, 0.0055, 0.0283, 0.0106), detail::c12_male_ratio_m},
          {-2.9595, 0.1156, detail::groups(-0.0381, -0.2227, -0.1414, -0.086), detail::c12_male_ratio_s},
          {4.7101, -0.6774, detail::c12_male_ratio_l}},
     },
     {
         // female FEV1, FVC, FEV1/FVC
         {{-9.6987, 2.1211, -0.027, detail::groups(-0.1484, -0.0149, -0.1208, -0.0708), detail::c12_female_fev1_m},
          {-2.3765, 0.0972, detail::groups(0.1016, -0.0109, 0.0733, 0.0114), detail::c12_female_fev1_s},
          {1.154, 0.0, detail::no_offset}},
         {{-10.403, 2.2633, 0.0234, detail::groups(-0.1555, -0.0262, -0.1516, -0.0833), detail::c12_female_fvc_m},
          {-2.3549, 0.1017, detail::groups(0.081, -0.1809, 0.0459, -0.0503), detail::c12_female_fvc_s},
          {0.8236, 0.0, detail::no_offset}},
         {{0.55056, -0.10781, -0.05442, detail::groups(0.00549, 0.00882, 0.02854, 0.0106),
           detail::c12_female_ratio_m},
          {-3.23948, 0.18503, detail::groups(0.03072, -0.16403, -0.15209, -0.086), detail::c12_female_ratio_s},
          {7.032, -1.197, detail::no_offset}},
     }},
};

inline constexpr equation_set equations_2022 = {
    "2022",
    tables::offsets_2022,
    {{
         // male FEV1, FVC, FEV1/FVC
         {{-11.399108, 2.462664, -0.011394, detail::no_groups, detail::c22_male_fev1_m},
          {-2.256278, 0.080729, detail::no_groups, detail::c22_male_fev1_s},
          {1.22703, 0.0, detail::no_offset}},
         {{-12.629131, 2.727421, 0.009174, detail::no_groups, detail::c22_male_fvc_m},
          {-2.195595, 0.068466, detail::no_groups, detail::c22_male_fvc_s},
          {0.9346, 0.0, detail::no_offset}},
         {{1.022608, -0.218592, -0.027586, detail::no_groups, detail::c22_male_ratio_m},
          {-2.882025, 0.068889, detail::no_groups, detail::c22_male_ratio_s},
          {3.8243, -0.3328, detail::no_offset}},
     },
     {
         // female FEV1, FVC, FEV1/FVC
         {{-10.901689, 2.385928, -0.076386, detail::no_groups, detail::c22_female_fev1_m},
          {-2.364047, 0.129402, detail::no_groups, detail::c22_female_fev1_s},
          {1.21388, 0.0, detail::no_offset}},
         {{-12.055901, 2.621579, -0.035975, detail::no_groups, detail::c22_female_fvc_m},
          {-2.310148, 0.120428, detail::no_groups, detail::c22_female_fvc_s},
          {0.899, 0.0, detail::no_offset}},
         {{0.9189568, -0.1840671, -0.0461306, detail::no_groups, detail::c22_female_ratio_m},
          {-3.171582, 0.144358, detail::no_groups, detail::c22_female_ratio_s},
          {6.6490, -0.9920, detail::no_offset}},
     }},
};

}  // namespace tarvik
