*! version 0.2.0  tarvik: lung-function reference values through Tarvik_Stata.plugin
*
* tarvik age sex height ethnic fev1 fvc fev1_fvc [if] [in] [, options]
* tarvik age sex height fev1 fvc fev1_fvc [if] [in], equations(2022) [options]
*
* Creates, for FEV1, FVC and FEV1/FVC and for each measure named by its own
* option (fef2575(), fef75(), fev075(), fev075fvc() under 2012), four double
* variables: the predicted value, the z-score of the measured value, and the
* lower and upper limits of normal; with pctpred a fifth, percent predicted.
*
* The equation sets, their measures, labels, units and coverage come from
* _tarvik_registry at the end of this file, which is generated from the
* module's own definition of the sets. The module is called with the layout
* its arguments describe: SET MEASURE ... [pctpred]; the variables are age,
* sex, height, ethnic group, one measured variable per measure, then the
* results of each measure in turn. Under a set without ethnic groups a
* variable of missing values stands in for the fourth input; the module
* reads it and does not use it. A module of another version refuses the
* arguments (return code 198) and stores nothing.
*
* The module visits every observation and stores nothing for an observation
* (or a measure) it has no results for, so the results are made as doubles
* holding missing values before the call and set back to missing outside
* if/in after it. They are computed into temporary variables and renamed only
* once the call has succeeded: a failing call leaves the dataset as it was.
* Inputs that need decoding (a string or labelled sex) or converting (the
* unit options) are likewise copied into temporary variables; the user's
* variables are only read.

program define tarvik, rclass
    version 16
    local pkgversion 0.2.0

    * The registry, kept in locals: later commands replace r().
    _tarvik_registry
    local sets     `r(sets)'
    local default  `r(default)'
    local extra    `r(extra)'
    local extraopt `r(options)'
    foreach s of local sets {
        foreach key in title groups measures defaults {
            local `key'_`s' "`r(`key'_`s')'"
        }
        foreach m of local measures_`s' {
            foreach key in label unit kind ages covered {
                local `key'_`s'_`m' "`r(`key'_`s'_`m')'"
            }
        }
    }

    syntax varlist(min=6 max=7) [if] [in] [, PREfix(name) REPLACE EQuations(integer `default') PCTpred ///
        RATIOpercent HEIGHTmetres VOLumeml noUNITcheck `extraopt']

    * As a number, so that equations(2022.0) is the set 2022 in labels and
    * characteristics too.
    local equations = `equations'
    if !`: list equations in sets' {
        local known
        foreach s of local sets {
            local known `known' equations(`s') (`title_`s''),
        }
        display as error "equations(`equations') is not an equation set: specify one of `known' " ///
            "or omit it for equations(`default')"
        exit 198
    }
    local hasgroups = "`groups_`equations''" == "yes"
    local setname "`equations' `title_`equations''"

    * The variables: age sex height [ethnic] and the measured values of the
    * set's default measures; the ethnic group only under a set that has one.
    local ndefaults : word count `defaults_`equations''
    local want = 3 + `hasgroups' + `ndefaults'
    local nvars : word count `varlist'
    if `nvars' != `want' {
        local names age sex height
        if `hasgroups' local names `names' ethnic
        foreach m of local defaults_`equations' {
            local names `names' `m'
        }
        if `hasgroups' {
            display as error "the `setname' equations take `want' variables, `names': " ///
                "they need an ethnic group in fourth place; for equations without one, specify equations() " ///
                "of another set"
            exit 102
        }
        display as error "equations(`equations') takes `want' variables, `names': the `setname' " ///
            "equations use no ethnic group; remove the fourth variable, `: word 4 of `varlist''"
        exit 103
    }

    * The measures: the default ones, then those named by their options, in
    * the set's order. A measure the set lacks is an error.
    foreach m of local extra {
        if "``m''" != "" & !`: list m in measures_`equations'' {
            display as error "option `m'() names a measure the `setname' equations do not have; " ///
                "their measures are `measures_`equations''"
            exit 198
        }
    }
    tokenize `varlist'
    local age    `1'
    local sex    `2'
    local height `3'
    if `hasgroups' {
        local ethnic `4'
    }
    else {
        tempvar noethnic
        quietly generate byte `noethnic' = .
        local ethnic `noethnic'
    }
    local first = 4 + `hasgroups'
    local measures
    local k = `first'
    foreach m of local measures_`equations' {
        if `: list m in defaults_`equations'' {
            local in_`m' ``k''
            local ++k
        }
        else if "``m''" != "" {
            local in_`m' ``m''
        }
        else {
            continue
        }
        local measures `measures' `m'
    }

    * Every input but sex must be numeric; sex may also be a string.
    local numeric_inputs `age' `height'
    if `hasgroups' local numeric_inputs `numeric_inputs' `ethnic'
    foreach m of local measures {
        local numeric_inputs `numeric_inputs' `in_`m''
    }
    local allinputs `numeric_inputs' `sex'
    foreach v of local numeric_inputs {
        capture confirm numeric variable `v'
        if _rc != 0 {
            display as error "`v' is a string variable: age, height, the ethnic group and the measured values " ///
                "must be numeric (only sex may be a string)"
            exit 109
        }
    }

    * The results, in the module's order: per measure predicted, z-score,
    * lower and upper limit of normal and, with pctpred, percent predicted;
    * each labelled "<measure> <what>[, <unit>], <set> equations".
    local suffixes pred z lln uln
    if "`pctpred'" != "" local suffixes `suffixes' pctpred
    local what_pred    "predicted"
    local what_z       "z-score"
    local what_lln     "lower limit of normal"
    local what_uln     "upper limit of normal"
    local what_pctpred "percent predicted"
    local outnames
    foreach m of local measures {
        foreach x of local suffixes {
            local v `m'_`x'
            local outnames `outnames' `v'
            local lab_`v' "`label_`equations'_`m'' `what_`x''"
            if inlist("`x'", "pred", "lln", "uln") local lab_`v' "`lab_`v'', `unit_`equations'_`m''"
        }
    }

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
            if `: list new in allinputs' {
                display as error "`new' is one of the input variables; it cannot also receive a result"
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
    quietly count if `touse'
    if r(N) == 0 {
        error 2000
    }
    local n_sample = r(N)

    * Sex as the module reads it: 1 male, 2 female. A string is decoded by
    * its text. A labelled numeric variable is decoded by its label where the
    * label reads male or female, so that codes such as 0/1, or a label that
    * gives 1 to women, are not taken at face value; any other code is used by
    * its value. What is not male or female gets no results.
    local sexvar `sex'
    capture confirm numeric variable `sex'
    if _rc != 0 {
        tempvar sexcode
        quietly generate byte `sexcode' = cond(inlist(ustrlower(ustrtrim(`sex')), "m", "male"), 1, ///
            cond(inlist(ustrlower(ustrtrim(`sex')), "f", "female"), 2, .))
        local sex `sexcode'
    }
    else if "`: value label `sex''" != "" {
        tempvar sexcode sextext
        capture quietly decode `sex', generate(`sextext')
        if _rc == 0 {
            quietly generate double `sexcode' = `sex'
            quietly replace `sexcode' = 1 if inlist(ustrlower(ustrtrim(`sextext')), "m", "male")
            quietly replace `sexcode' = 2 if inlist(ustrlower(ustrtrim(`sextext')), "f", "female")
            local sex `sexcode'
            foreach code in 1 2 {
                local text : label (`sexvar') `code', strict
                local word = ustrlower(ustrtrim(`"`text'"'))
                if `"`text'"' != "" & !inlist(`"`word'"', "m", "male", "f", "female") {
                    display as text `"note: `sexvar' code `code' is labelled "`text'", which is not male or female;"' ///
                        " it is computed as " cond(`code' == 1, "male", "female") " by its value"
                }
            }
        }
    }

    * Unit conversions, into temporary variables; the user's names are kept
    * for the messages. ratiopercent divides every ratio by 100, volumeml
    * every volume (mL) and flow (mL/s) by 1000.
    local user_height `height'
    if "`heightmetres'" != "" {
        tempvar height_cm
        quietly generate double `height_cm' = `height' * 100
        local height `height_cm'
    }
    foreach m of local measures {
        local user_`m' `in_`m''
        local kind `kind_`equations'_`m''
        local divisor 1
        if "`kind'" == "fraction" & "`ratiopercent'" != "" local divisor 100
        if inlist("`kind'", "volume", "flow") & "`volumeml'" != "" local divisor 1000
        if `divisor' != 1 {
            tempvar conv_`m'
            quietly generate double `conv_`m'' = `in_`m'' / `divisor'
            local in_`m' `conv_`m''
        }
    }

    * Values in the wrong unit give plausible-looking nonsense, so they stop
    * the command: a ratio above 1.5 (a percentage), a height above 0 and
    * below 3 (metres), a volume or flow above 25 (millilitres). Each check
    * looks at the values as they go to the module, after any conversion
    * asked for, and names the first observation that fails it.
    if "`unitcheck'" == "" {
        local unitfault 0
        foreach m of local measures {
            if "`kind_`equations'_`m''" != "fraction" continue
            _tarvik_first_obs if `touse' & `in_`m'' > 1.5 & !missing(`in_`m'')
            if r(obs) < . {
                _tarvik_unit_fault `user_`m'' `in_`m'' `r(obs)' ratiopercent "`ratiopercent'" ///
                    "above 1.5" "it looks like a percentage, and `label_`equations'_`m'' must be a fraction (0.78, not 78)" ///
                    "divide it by 100"
                local unitfault 1
            }
        }
        _tarvik_first_obs if `touse' & `height' > 0 & `height' < 3
        if r(obs) < . {
            _tarvik_unit_fault `user_height' `height' `r(obs)' heightmetres "`heightmetres'" ///
                "between 0 and 3" "it looks like metres, and height must be in centimetres" ///
                "multiply it by 100"
            local unitfault 1
        }
        foreach m of local measures {
            if !inlist("`kind_`equations'_`m''", "volume", "flow") continue
            _tarvik_first_obs if `touse' & `in_`m'' > 25 & !missing(`in_`m'')
            if r(obs) < . {
                _tarvik_unit_fault `user_`m'' `in_`m'' `r(obs)' volumeml "`volumeml'" ///
                    "above 25" "it looks like millilitres, and `label_`equations'_`m'' must be in `unit_`equations'_`m''" ///
                    "divide the volumes and flows by 1000"
                local unitfault 1
            }
        }
        if `unitfault' {
            exit 459
        }
    }

    local tresults
    foreach v of local outnames {
        tempvar t_`v'
        quietly generate double `t_`v'' = .
        label variable `t_`v'' "`lab_`v'', `equations' equations"
        char `t_`v''[tarvik_equations] `equations'
        char `t_`v''[tarvik_version] `pkgversion'
        local tresults `tresults' `t_`v''
    }
    local invars `age' `sex' `height' `ethnic'
    foreach m of local measures {
        local invars `invars' `in_`m''
    }

    * The module's arguments name the set, each measure and pctpred; a
    * module that does not know them returns 198 and stores nothing.
    _tarvik_plugin_load
    capture plugin call tarvik_plugin `invars' `tresults' if `touse', `equations' `measures' `pctpred'
    if _rc == 198 {
        display as error "tarvik: the module Tarvik_Stata.plugin does not take the arguments " ///
            "`equations' `measures' `pctpred': it is older than this command."
        display as error "After updating the package, restart Stata (a loaded module stays loaded); " ///
            "{cmd:which tarvik} shows which command is installed."
        exit 198
    }
    else if _rc != 0 {
        local rc = _rc
        display as error "tarvik: the module Tarvik_Stata.plugin failed with return code `rc'"
        exit `rc'
    }

    * The module ignores if and in: clear what it wrote outside them.
    foreach v of local outnames {
        quietly replace `t_`v'' = . if !`touse'
    }

    * The counts come from what the module stored: an observation has results
    * when any measure's predicted value is there, a measure when its own is.
    * Those without any are put under the first reason that applies, in the
    * order the module tests them (the sex code rounded down, as the module
    * does: 1.9 is male), and under "other" when none does (a result too
    * large to be a number).
    local minage .
    foreach m of local measures {
        local minage = min(`minage', real(word("`ages_`equations'_`m''", 1)))
    }
    local anypred
    foreach m of local measures {
        local anypred `anypred' `t_`m'_pred'
    }
    tempvar none why
    quietly egen byte `none' = rownonmiss(`anypred') if `touse'
    quietly generate byte `why' = 0 if `touse' & `none' == 0
    quietly replace `why' = 1 if `why' == 0 & missing(`age', `height')
    quietly replace `why' = 2 if `why' == 0 & !inlist(floor(`sex'), 1, 2)
    quietly replace `why' = 3 if `why' == 0 & `age' < `minage'
    quietly replace `why' = 4 if `why' == 0 & `height' <= 0
    quietly replace `why' = 5 if `why' == 0
    quietly count if `touse' & missing(`why')
    local n_done = r(N)
    quietly count if `why' == 1
    local n_missing = r(N)
    quietly count if `why' == 2
    local n_sex = r(N)
    quietly count if `why' == 3
    local n_young = r(N)
    quietly count if `why' == 4
    local n_height = r(N)
    quietly count if `why' == 5
    local n_other = r(N)
    local n_none = `n_sample' - `n_done'
    foreach m of local measures {
        quietly count if `touse' & !missing(`t_`m'_pred')
        local n_`m' = r(N)
    }

    * Only a set with groups reads the ethnic group; the count is 0 otherwise,
    * so that the note's condition below is an expression under every set.
    local n_ethnic 0
    if `hasgroups' {
        quietly count if `touse' & missing(`why') & !inrange(floor(`ethnic'), 1, 5)
        local n_ethnic = r(N)
    }

    foreach v of local outnames {
        local new `prefix'`v'
        capture confirm variable `new', exact
        if _rc == 0 {
            drop `new'
        }
        rename `t_`v'' `new'
    }

    local s_done   = strtrim(string(`n_done', "%15.0fc"))
    local s_sample = strtrim(string(`n_sample', "%15.0fc"))
    local s_none   = strtrim(string(`n_none', "%15.0fc"))
    display as text "Reference values (`setname' equations) computed for " as result "`s_done'" ///
        as text " of " as result "`s_sample'" as text " observations."
    if `n_none' > 0 {
        display as text "No results for " as result "`s_none'" as text " observations:"
        display as text "    " %-23s "age or height missing" as result %12.0fc `n_missing'
        display as text "    " %-23s "sex not male or female" as result %12.0fc `n_sex'
        display as text "    " %-23s "age below `minage' years" as result %12.0fc `n_young'
        display as text "    " %-23s "height not above 0" as result %12.0fc `n_height'
        display as text "    " %-23s "other" as result %12.0fc `n_other'
    }
    local nmeasures : word count `measures'
    if `nmeasures' > `ndefaults' {
        display as text "Observations with results, by measure (each within its ages and groups):"
        foreach m of local measures {
            local ages `ages_`equations'_`m''
            local top : word 2 of `ages'
            local range = cond("`top'" == ".", "ages " + word("`ages'", 1) + " and above", ///
                "ages " + word("`ages'", 1) + " to `top'")
            if `hasgroups' & "`covered_`equations'_`m''" != "1 2 3 4 5" {
                local range "`range', ethnic group `covered_`equations'_`m''"
            }
            display as text "    " %-12s "`m'" as result %12.0fc `n_`m'' as text "  (`range')"
        }
    }
    if `hasgroups' & `n_ethnic' > 0 {
        display as text "Note: " as result strtrim(string(`n_ethnic', "%15.0fc")) ///
            as text " observations with results have an ethnic group that is missing or not 1 to 5;" ///
            " they were computed as group 1."
    }

    return scalar N         = `n_done'
    return scalar N_sample  = `n_sample'
    return scalar N_missing = `n_missing'
    return scalar N_sex     = `n_sex'
    return scalar N_young   = `n_young'
    return scalar N_height  = `n_height'
    return scalar N_other   = `n_other'
    foreach m of local measures {
        return scalar N_`m' = `n_`m''
    }
    if `hasgroups' {
        return scalar N_ethnic_default = `n_ethnic'
    }
    return local  equations "`equations'"
    return local  measures  "`measures'"
    return local  varlist   "`newnames'"
end

* Loads the module once per session. Defining tarvik_plugin a second time
* fails with r(110), "already defined", which only says it is loaded. Any
* other failure is shown as Stata reports it, by loading once more without
* capture, followed by what this Stata is and what the package carries.
program define _tarvik_plugin_load
    version 16
    capture program tarvik_plugin, plugin using("Tarvik_Stata.plugin")
    if _rc == 0 | _rc == 110 {
        exit
    }
    local rc = _rc
    display as error "tarvik: the module Tarvik_Stata.plugin could not be loaded. Stata reports:"
    capture noisily program tarvik_plugin, plugin using("Tarvik_Stata.plugin")
    capture findfile Tarvik_Stata.plugin
    if _rc == 0 {
        display as error `"The file is installed as "`r(fn)'"."'
    }
    else {
        display as error "No file Tarvik_Stata.plugin is installed along the ado-path."
    }
    display as error "This Stata runs on c(os) `c(os)', c(machine_type) `c(machine_type)'."
    display as error "The package carries modules for 64-bit Windows, 64-bit Linux, and macOS on Apple silicon and on Intel."
    display as error "On one of these, install the package again, from where it came, with option replace, and restart Stata."
    exit `rc'
end

* The first observation satisfying if, in r(obs); missing when there is none.
* A double holds every observation number (a long ends at 2,147,483,620).
program define _tarvik_first_obs, rclass
    version 16
    syntax if
    tempvar obsno
    quietly generate double `obsno' = _n `if'
    quietly summarize `obsno', meanonly
    return scalar obs = cond(r(N) > 0, r(min), .)
end

* Reports one failed unit check: the user's variable and its value in the
* observation, what the value looks like and the option that converts it;
* when that option was given, the value after conversion, which is still out
* of range (the data are then in neither unit).
program define _tarvik_unit_fault
    version 16
    args uservar var obs option given range looks convert
    local shown = strtrim(string(`uservar'[`obs'], "%12.0g"))
    if "`given'" == "" {
        display as error "`uservar' is `shown' in observation `obs', `range': `looks'; " ///
            "specify `option' to `convert', or nounitcheck to compute as it is"
    }
    else {
        local converted = strtrim(string(`var'[`obs'], "%12.0g"))
        display as error "`uservar' is `shown' in observation `obs', `converted' after `option', still `range'; " ///
            "check the data, or specify nounitcheck to compute as it is"
    }
end

* >>> The equation sets: generated by reference/generate_registry.py; do not edit.
* The sets the module knows, their measures, and for each measure its label,
* unit, kind (volume, flow, fraction), the ages it covers (. for no upper age)
* the ethnic groups it was published for, and the measured values a real
* measurement can take (in the unit, inclusive).
program define _tarvik_registry, rclass
    version 16
    return local sets "2012 2022"
    return local default "2012"
    return local extra "fef2575 fef75 fev075 fev075fvc"
    return local options "fef2575(varname numeric) fef75(varname numeric) fev075(varname numeric) fev075fvc(varname numeric)"
    return local title_2012 "multi-ethnic"
    return local groups_2012 "yes"
    return local measures_2012 "fev1 fvc fev1fvc fef2575 fef75 fev075 fev075fvc"
    return local defaults_2012 "fev1 fvc fev1fvc"
    return local label_2012_fev1 "FEV1"
    return local unit_2012_fev1 "L"
    return local kind_2012_fev1 "volume"
    return local ages_2012_fev1 "3 ."
    return local covered_2012_fev1 "1 2 3 4 5"
    return local plausible_2012_fev1 "0.1 25"
    return local label_2012_fvc "FVC"
    return local unit_2012_fvc "L"
    return local kind_2012_fvc "volume"
    return local ages_2012_fvc "3 ."
    return local covered_2012_fvc "1 2 3 4 5"
    return local plausible_2012_fvc "0.1 25"
    return local label_2012_fev1fvc "FEV1/FVC"
    return local unit_2012_fev1fvc "fraction"
    return local kind_2012_fev1fvc "fraction"
    return local ages_2012_fev1fvc "3 ."
    return local covered_2012_fev1fvc "1 2 3 4 5"
    return local plausible_2012_fev1fvc "0.15 1.05"
    return local label_2012_fef2575 "FEF25-75"
    return local unit_2012_fef2575 "L/s"
    return local kind_2012_fef2575 "flow"
    return local ages_2012_fef2575 "3 90"
    return local covered_2012_fef2575 "1 2 3 4 5"
    return local plausible_2012_fef2575 "0.01 25"
    return local label_2012_fef75 "FEF75"
    return local unit_2012_fef75 "L/s"
    return local kind_2012_fef75 "flow"
    return local ages_2012_fef75 "3 90"
    return local covered_2012_fef75 "1 2 3 4 5"
    return local plausible_2012_fef75 "0.01 25"
    return local label_2012_fev075 "FEV0.75"
    return local unit_2012_fev075 "L"
    return local kind_2012_fev075 "volume"
    return local ages_2012_fev075 "3 7"
    return local covered_2012_fev075 "1"
    return local plausible_2012_fev075 "0.1 25"
    return local label_2012_fev075fvc "FEV0.75/FVC"
    return local unit_2012_fev075fvc "fraction"
    return local kind_2012_fev075fvc "fraction"
    return local ages_2012_fev075fvc "3 7"
    return local covered_2012_fev075fvc "1"
    return local plausible_2012_fev075fvc "0.15 1.05"
    return local title_2022 "race-neutral"
    return local groups_2022 "no"
    return local measures_2022 "fev1 fvc fev1fvc"
    return local defaults_2022 "fev1 fvc fev1fvc"
    return local label_2022_fev1 "FEV1"
    return local unit_2022_fev1 "L"
    return local kind_2022_fev1 "volume"
    return local ages_2022_fev1 "3 ."
    return local covered_2022_fev1 "1 2 3 4 5"
    return local plausible_2022_fev1 "0.1 25"
    return local label_2022_fvc "FVC"
    return local unit_2022_fvc "L"
    return local kind_2022_fvc "volume"
    return local ages_2022_fvc "3 ."
    return local covered_2022_fvc "1 2 3 4 5"
    return local plausible_2022_fvc "0.1 25"
    return local label_2022_fev1fvc "FEV1/FVC"
    return local unit_2022_fev1fvc "fraction"
    return local kind_2022_fev1fvc "fraction"
    return local ages_2022_fev1fvc "3 ."
    return local covered_2022_fev1fvc "1 2 3 4 5"
    return local plausible_2022_fev1fvc "0.15 1.05"
end
* <<< The equation sets.
