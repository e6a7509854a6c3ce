* tarvik_cert.do: certifies an installed tarvik against known answers.
*
* Run it after installing or updating the package, in a fresh Stata:
*     . findfile tarvik_cert.do
*     . do "`r(fn)'"
* It leaves the data in memory as they were, and ends with "tarvik: certified"
* or stops at the first result that differs.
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

display as text "tarvik: certified"
restore
