* tarvik_cert.do: certifies an installed tarvik against known answers.
*
* Run it after installing or updating the package, in a fresh Stata:
*     . findfile tarvik_cert.do
*     . do "`r(fn)'"
* It leaves the data in memory as they were, and ends with "tarvik: certified"
* or stops at the first result that differs.
*
* Then the same subjects with the ethnic group as a value label, with a
* TLC z-score given, as tests of one id over time, under two sets with
* their reclassification, and in a report.
*
* The expected values are the 2012 multi-ethnic equations' predicted value,
* z-score and lower and upper limits of normal of FEV1, FVC and FEV1/FVC,
* computed independently of this package from the published coefficients
* and tables (the age offsets interpolated linearly between quarter years),
* to four decimals; reldif() (the difference over the expected value plus 1)
* stays below 1e-4 for a value that rounds to them. The second subject's
* FEV1/FVC spread uses the African-American S coefficient of female FEV1/FVC
* as +0.03072, the sign the package computes with; a source that prints it
* as -0.03072 gives z 0.0418, limits 0.7204 and 0.9160 instead.
version 16
preserve
clear

which tarvik

input double(age sex height ethnic fev1 fvc ratio)
40.0 1 175 1 4.0 5.0 0.80
40.1 2 163 2 3.0 3.6 0.83
94.9 1 170 1 2.5 3.4 0.73
end

* Per observation: FEV1, FVC, FEV1/FVC, each predicted, z-score, lower and
* upper limit of normal.
local expect1 4.0780 -0.1546 3.2314 4.8905  5.0547 -0.0869 4.0236 6.0971  0.8097 -0.1657 0.7048 0.8982
local expect2 2.6140  1.1086 2.0240 3.1839  3.1699  0.9861 2.4753 3.8926  0.8276  0.0393 0.7127 0.9212
local expect3 2.2519  0.5564 1.4666 2.9671  3.1066  0.4989 2.1501 4.0788  0.7357 -0.0572 0.5679 0.8940

tarvik age sex height ethnic fev1 fvc ratio
assert r(N) == 3
assert r(N_sample) == 3
display as text "tarvik version " as result "`r(version)'"
forvalues o = 1/3 {
    local k 0
    foreach m in fev1 fvc fev1fvc {
        foreach x in pred z lln uln {
            local ++k
            local want : word `k' of `expect`o''
            assert reldif(`m'_`x'[`o'], `want') < 1e-4
        }
    }
}

* The same subjects in other units and codes: a height in metres, volumes in
* millilitres, the ratio in percent, sex as words. The z-scores are the same,
* the predicted values in the input's units.
generate double height_m = height / 100
generate double fev1_ml = fev1 * 1000
generate double fvc_ml = fvc * 1000
generate double ratio_pct = ratio * 100
generate str6 gender = cond(sex == 1, "Male", "female")
tarvik age gender height_m ethnic fev1_ml fvc_ml ratio_pct, heightmetres volumeml ratiopercent prefix(u_)
forvalues o = 1/3 {
    local k 0
    foreach m in fev1 fvc fev1fvc {
        local scale = cond("`m'" == "fev1fvc", 100, 1000)
        foreach x in pred z lln uln {
            local ++k
            local want : word `k' of `expect`o''
            if "`x'" != "z" local want = `want' * `scale'
            assert reldif(u_`m'_`x'[`o'], `want') < 1e-4
        }
    }
}

* A value no subject can have stops the command and changes nothing: a
* height in metres without heightmetres.
rcof "tarvik age sex height_m ethnic fev1 fvc ratio, prefix(bad_)" == 459
capture confirm variable bad_fev1_pred
assert _rc != 0

* The ethnic group by its value label, in codes of the labeller's own: 7
* "White" is group 1 and 8 "Black" group 2, so the results are those above.
* A code 1 to 5 labelled as a group the equations do not have stops it.
generate byte group = cond(ethnic == 1, 7, 8)
label define cert_group 7 "White" 8 "Black"
label values group cert_group
tarvik age sex height group fev1 fvc ratio, prefix(l_)
forvalues o = 1/3 {
    local k 0
    foreach m in fev1 fvc fev1fvc {
        foreach x in pred z lln uln {
            local ++k
            local want : word `k' of `expect`o''
            assert reldif(l_`m'_`x'[`o'], `want') < 1e-4
        }
    }
}
label define cert_asian 1 "Asian" 2 "Black"
label values ethnic cert_asian
rcof "tarvik age sex height ethnic fev1 fvc ratio, prefix(bad_)" == 459
capture confirm variable bad_fev1_pred
assert _rc != 0
label values ethnic

* The pattern of spirometry and TLC from a TLC z-score given (tlcz()),
* under names with a suffix: no z-score above is below -1.645, so a TLC z of
* -2 (below it) is restriction, 3, and one of 0 normal, 1.
generate double tlc_zscore = cond(_n == 1, -2, 0)
tarvik age sex height ethnic fev1 fvc ratio, interpret tlcz(tlc_zscore) suffix(_t)
assert lung_pattern_t[1] == 3 & lung_pattern_t[2] == 1 & lung_pattern_t[3] == 1
assert spiro_pattern_t == 1
assert reldif(fev1_z_t[1], -0.1546) < 1e-4

* Change over time: the first and third subjects (both men of group 1) as
* two tests of id 2, the second as id 1; the data's order comes back. By
* hand from the inputs and the z-scores above: the interval 94.9 - 40.0 =
* 54.9 years; the FEV1 z-score change 0.5564 - (-0.1546) = 0.7110; FEV1
* 1000 x (2.5 - 4.0) / 54.9 = -27.3224 mL per year; FEV1Q 2.5 / 0.5 = 5 at
* the second test, 4.0 / 0.5 = 8 at the first, (5 - 8) / 54.9 = -0.054645
* per year.
generate byte id = cond(_n == 2, 1, 2)
tarvik age sex height ethnic fev1 fvc ratio, change(id) prefix(c_)
assert r(N_compared) == 1
assert age[1] == 40.0 & age[2] == 40.1 & age[3] == 94.9
assert missing(c_change_interval[1]) & missing(c_change_interval[2])
assert reldif(c_change_interval[3], 54.9) < 1e-4
assert reldif(c_fev1_dz[3], 0.7110) < 1e-4
assert reldif(c_fev1_ml_per_year[3], -27.3224) < 1e-4
assert reldif(c_fev1q[3], 5) < 1e-4
assert reldif(c_fev1q[1], 8) < 1e-4
assert reldif(c_fev1q_per_year[3], -0.054645) < 1e-4

* Two sets in one run, and what changes from the first to the second. Under
* the 2012 equations every z-score above is above -1.645, so each subject's
* pattern is 1 (normal) and no measure is low: every row of r(reclassify)
* starts from those codes, and each what counts the three subjects once.
tarvik age sex height ethnic fev1 fvc ratio, equations(2012 2022) interpret reclassify prefix(s_)
assert r(N_2012) == 3
confirm variable s_fev1_z_2022 s_spiro_pattern_2022
assert s_spiro_pattern == 1
tempname reclass
matrix `reclass' = r(reclassify)
local whats : roweq `reclass'
local pattern_total 0
local fev1_total 0
forvalues i = 1/`= rowsof(`reclass')' {
    local what : word `i' of `whats'
    if "`what'" == "spiro_pattern" {
        assert `reclass'[`i', 1] == 1
        local pattern_total = `pattern_total' + `reclass'[`i', 3]
    }
    if "`what'" == "fev1_low" {
        assert `reclass'[`i', 1] == 0
        local fev1_total = `fev1_total' + `reclass'[`i', 3]
    }
}
assert `pattern_total' == 3 & `fev1_total' == 3

* The report: an index and a page per observation in a new folder; a second
* report into it is refused and creates no variable.
tempfile report
tarvik age sex height ethnic fev1 fvc ratio, prefix(p_) report(`"`report'"') id(id)
confirm file `"`report'/index.html"'
forvalues o = 1/3 {
    confirm file `"`report'/subject-`o'.html"'
}
rcof `"tarvik age sex height ethnic fev1 fvc ratio, prefix(q_) report(`"`report'"')"' != 0
capture confirm variable q_fev1_pred
assert _rc != 0
erase `"`report'/index.html"'
forvalues o = 1/3 {
    erase `"`report'/subject-`o'.html"'
}
rmdir `"`report'"'

display as text "tarvik: certified"
restore
