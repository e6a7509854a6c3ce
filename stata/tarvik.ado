*! version 0.1.0  tarvik: spirometry reference values through Tarvik_Stata.plugin
*
* tarvik age sex height ethnic fev1 fvc fev1_fvc [if] [in] [, prefix(name) replace]
*
* Creates twelve double variables: for FEV1, FVC and FEV1/FVC in turn, the
* predicted value, the z-score of the measured value, and the lower and upper
* limits of normal. The module is called with nineteen variables: the seven
* inputs, then the twelve results, in that fixed order.
*
* The module visits every observation and stores nothing for an observation
* it has no results for, so the results are made as doubles holding missing
* values before the call and set back to missing outside if/in after it. They
* are computed into temporary variables and renamed only once the call has
* succeeded: a failing call leaves the dataset as it was.

program define tarvik, rclass
    version 16
    syntax varlist(min=7 max=7 numeric) [if] [in] [, PREfix(name) REPLACE]

    * The seven inputs, in the module's order.
    tokenize `varlist'
    local age      `1'
    local sex      `2'
    local height   `3'
    local ethnic   `4'
    local fev1     `5'
    local fvc      `6'
    local fev1_fvc `7'

    * The twelve results, in the module's order, and their variable labels.
    local outnames fev1_pred fev1_z fev1_lln fev1_uln ///
        fvc_pred fvc_z fvc_lln fvc_uln ///
        fev1fvc_pred fev1fvc_z fev1fvc_lln fev1fvc_uln
    local lab_fev1_pred    "FEV1 predicted (litres)"
    local lab_fev1_z       "FEV1 z-score"
    local lab_fev1_lln     "FEV1 lower limit of normal (litres)"
    local lab_fev1_uln     "FEV1 upper limit of normal (litres)"
    local lab_fvc_pred     "FVC predicted (litres)"
    local lab_fvc_z        "FVC z-score"
    local lab_fvc_lln      "FVC lower limit of normal (litres)"
    local lab_fvc_uln      "FVC upper limit of normal (litres)"
    local lab_fev1fvc_pred "FEV1/FVC predicted (fraction)"
    local lab_fev1fvc_z    "FEV1/FVC z-score"
    local lab_fev1fvc_lln  "FEV1/FVC lower limit of normal (fraction)"
    local lab_fev1fvc_uln  "FEV1/FVC upper limit of normal (fraction)"

    * Every new name is checked before anything is computed. Existence is
    * tested with -exact- so that an abbreviation never stands for another
    * variable.
    local newnames
    foreach v of local outnames {
        local new `prefix'`v'
        if ustrlen("`new'") > 32 {
            display as error "prefix() is too long: `new' would have more than 32 characters"
            exit 198
        }
        capture confirm variable `new', exact
        if _rc == 0 {
            if "`replace'" == "" {
                display as error "variable `new' already exists; specify option replace to overwrite it"
                exit 110
            }
            if `: list new in varlist' {
                display as error "`new' is one of the seven input variables; it cannot also receive a result"
                exit 198
            }
        }
        else {
            confirm new variable `new'
        }
        local newnames `newnames' `new'
    }

    * Only if and in select observations: an observation with a missing input
    * still goes to the module, which decides what it can compute.
    marksample touse, novarlist

    foreach v of local outnames {
        tempvar t_`v'
        quietly generate double `t_`v'' = .
        label variable `t_`v'' "`lab_`v''"
    }

    _tarvik_plugin_load
    plugin call tarvik_plugin `age' `sex' `height' `ethnic' `fev1' `fvc' `fev1_fvc' ///
        `t_fev1_pred' `t_fev1_z' `t_fev1_lln' `t_fev1_uln' ///
        `t_fvc_pred' `t_fvc_z' `t_fvc_lln' `t_fvc_uln' ///
        `t_fev1fvc_pred' `t_fev1fvc_z' `t_fev1fvc_lln' `t_fev1fvc_uln' ///
        if `touse'

    * The module ignores if and in: clear what it wrote outside them.
    foreach v of local outnames {
        quietly replace `t_`v'' = . if !`touse'
    }

    foreach v of local outnames {
        local new `prefix'`v'
        capture confirm variable `new', exact
        if _rc == 0 {
            drop `new'
        }
        rename `t_`v'' `new'
    }

    * Why observations have no results, in the order the module tests them:
    * each observation is counted under the first reason that applies. The
    * sex code is rounded down, as the module does (1.9 is male).
    quietly count if `touse'
    local n_sample = r(N)
    quietly count if `touse' & missing(`age', `height')
    local n_missing = r(N)
    quietly count if `touse' & !missing(`age', `height') & !inlist(floor(`sex'), 1, 2)
    local n_sex = r(N)
    quietly count if `touse' & !missing(`age', `height') & inlist(floor(`sex'), 1, 2) & `age' < 3
    local n_young = r(N)
    local n_none = `n_missing' + `n_sex' + `n_young'
    local n_done = `n_sample' - `n_none'

    local s_done   = strtrim(string(`n_done', "%15.0fc"))
    local s_sample = strtrim(string(`n_sample', "%15.0fc"))
    local s_none   = strtrim(string(`n_none', "%15.0fc"))
    display as text "Reference values computed for " as result "`s_done'" ///
        as text " of " as result "`s_sample'" as text " observations."
    if `n_none' > 0 {
        display as text "No results for " as result "`s_none'" as text " observations:"
        display as text "    age or height missing  " as result %12.0fc `n_missing'
        display as text "    sex not 1 or 2         " as result %12.0fc `n_sex'
        display as text "    age below 3 years      " as result %12.0fc `n_young'
    }

    return scalar N         = `n_done'
    return scalar N_sample  = `n_sample'
    return scalar N_missing = `n_missing'
    return scalar N_sex     = `n_sex'
    return scalar N_young   = `n_young'
    return local  varlist   "`newnames'"
end

* Loads the module once per session. Defining tarvik_plugin a second time
* fails with r(110), "already defined", which only says it is loaded; any
* other failure means the module file for this platform cannot be loaded.
program define _tarvik_plugin_load
    version 16
    capture program tarvik_plugin, plugin using("Tarvik_Stata.plugin")
    if _rc != 0 & _rc != 110 {
        local rc = _rc
        display as error "tarvik: cannot load Tarvik_Stata.plugin, the module for this platform."
        display as error "Install the package again: net install tarvik, from(...) replace"
        exit `rc'
    }
end
