*! version 0.2.0  tarvik: spirometry reference values through Tarvik_Stata.plugin
*
* tarvik age sex height ethnic fev1 fvc fev1_fvc [if] [in] [, options]
* tarvik age sex height fev1 fvc fev1_fvc [if] [in], equations(2022) [options]
*
* Creates twelve double variables: for FEV1, FVC and FEV1/FVC in turn, the
* predicted value, the z-score of the measured value, and the lower and upper
* limits of normal. The module is called with nineteen variables: the seven
* inputs, then the twelve results, in that fixed order. Under the 2022
* equations, which have no ethnic group, a variable of missing values stands
* in for the fourth input; the module reads it and does not use it.
*
* The module visits every observation and stores nothing for an observation
* it has no results for, so the results are made as doubles holding missing
* values before the call and set back to missing outside if/in after it. They
* are computed into temporary variables and renamed only once the call has
* succeeded: a failing call leaves the dataset as it was. Inputs that need
* decoding (a string or labelled sex) or converting (the unit options) are
* likewise copied into temporary variables; the user's variables are only read.

program define tarvik, rclass
    version 16
    local pkgversion 0.2.0
    syntax varlist(min=6 max=7) [if] [in] [, PREfix(name) REPLACE EQuations(integer 2012) ///
        RATIOpercent HEIGHTmetres VOLumeml noUNITcheck]

    * As a number, so that equations(2022.0) is the set 2022 in labels and
    * characteristics too.
    local equations = `equations'
    if !inlist(`equations', 2012, 2022) {
        display as error "equations(`equations') is not an equation set: specify equations(2012), " ///
            "the 2012 multi-ethnic equations (the default), or equations(2022), the 2022 race-neutral equations"
        exit 198
    }
    local nvars : word count `varlist'
    if `equations' == 2022 & `nvars' == 7 {
        display as error "equations(2022) takes six variables, age sex height fev1 fvc fev1_fvc: " ///
            "the 2022 equations are race-neutral and use no ethnic group; remove the fourth variable, " ///
            "`: word 4 of `varlist''"
        exit 103
    }
    if `equations' == 2012 & `nvars' == 6 {
        display as error "the 2012 equations take seven variables, age sex height ethnic fev1 fvc fev1_fvc: " ///
            "they need an ethnic group in fourth place; for equations without one, specify equations(2022)"
        exit 102
    }

    * The seven inputs, in the module's order. Under 2022 a variable of
    * missing values takes the ethnic group's place.
    tokenize `varlist'
    if `equations' == 2022 {
        tempvar noethnic
        quietly generate byte `noethnic' = .
        tokenize `1' `2' `3' `noethnic' `4' `5' `6'
    }
    local age      `1'
    local sex      `2'
    local height   `3'
    local ethnic   `4'
    local fev1     `5'
    local fvc      `6'
    local fev1_fvc `7'

    * Every input but sex must be numeric; sex may also be a string.
    local numeric_inputs `age' `height' `fev1' `fvc' `fev1_fvc'
    if `equations' == 2012 local numeric_inputs `numeric_inputs' `ethnic'
    foreach v of local numeric_inputs {
        capture confirm numeric variable `v'
        if _rc != 0 {
            display as error "`v' is a string variable: age, height, the ethnic group and the measured values " ///
                "must be numeric (only sex may be a string)"
            exit 109
        }
    }

    * The twelve results, in the module's order, and their variable labels
    * (each followed by the equation set when it is set).
    local outnames fev1_pred fev1_z fev1_lln fev1_uln ///
        fvc_pred fvc_z fvc_lln fvc_uln ///
        fev1fvc_pred fev1fvc_z fev1fvc_lln fev1fvc_uln
    local lab_fev1_pred    "FEV1 predicted, L"
    local lab_fev1_z       "FEV1 z-score"
    local lab_fev1_lln     "FEV1 lower limit of normal, L"
    local lab_fev1_uln     "FEV1 upper limit of normal, L"
    local lab_fvc_pred     "FVC predicted, L"
    local lab_fvc_z        "FVC z-score"
    local lab_fvc_lln      "FVC lower limit of normal, L"
    local lab_fvc_uln      "FVC upper limit of normal, L"
    local lab_fev1fvc_pred "FEV1/FVC predicted, fraction"
    local lab_fev1fvc_z    "FEV1/FVC z-score"
    local lab_fev1fvc_lln  "FEV1/FVC lower limit of normal, fraction"
    local lab_fev1fvc_uln  "FEV1/FVC upper limit of normal, fraction"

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
    * for the messages.
    local user_height   `height'
    local user_fev1     `fev1'
    local user_fvc      `fvc'
    local user_fev1_fvc `fev1_fvc'
    if "`ratiopercent'" != "" {
        tempvar ratio_fraction
        quietly generate double `ratio_fraction' = `fev1_fvc' / 100
        local fev1_fvc `ratio_fraction'
    }
    if "`heightmetres'" != "" {
        tempvar height_cm
        quietly generate double `height_cm' = `height' * 100
        local height `height_cm'
    }
    if "`volumeml'" != "" {
        tempvar fev1_l fvc_l
        quietly generate double `fev1_l' = `fev1' / 1000
        quietly generate double `fvc_l' = `fvc' / 1000
        local fev1 `fev1_l'
        local fvc `fvc_l'
    }

    * Values in the wrong unit give plausible-looking nonsense, so they stop
    * the command: a ratio above 1.5 (a percentage), a height above 0 and
    * below 3 (metres), a volume above 25 (millilitres). Each check looks at
    * the values as they go to the module, after any conversion asked for,
    * and names the first observation that fails it.
    if "`unitcheck'" == "" {
        local unitfault 0
        _tarvik_first_obs if `touse' & `fev1_fvc' > 1.5 & !missing(`fev1_fvc')
        if r(obs) < . {
            _tarvik_unit_fault `user_fev1_fvc' `fev1_fvc' `r(obs)' ratiopercent "`ratiopercent'" ///
                "above 1.5" "it looks like a percentage, and FEV1/FVC must be a fraction (0.78, not 78)" ///
                "divide it by 100"
            local unitfault 1
        }
        _tarvik_first_obs if `touse' & `height' > 0 & `height' < 3
        if r(obs) < . {
            _tarvik_unit_fault `user_height' `height' `r(obs)' heightmetres "`heightmetres'" ///
                "between 0 and 3" "it looks like metres, and height must be in centimetres" ///
                "multiply it by 100"
            local unitfault 1
        }
        foreach m in fev1 fvc {
            _tarvik_first_obs if `touse' & ``m'' > 25 & !missing(``m'')
            if r(obs) < . {
                _tarvik_unit_fault `user_`m'' ``m'' `r(obs)' volumeml "`volumeml'" ///
                    "above 25" "it looks like millilitres, and FEV1 and FVC must be in litres" ///
                    "divide FEV1 and FVC by 1000"
                local unitfault 1
            }
        }
        if `unitfault' {
            exit 459
        }
    }

    foreach v of local outnames {
        tempvar t_`v'
        quietly generate double `t_`v'' = .
        label variable `t_`v'' "`lab_`v'', `equations' equations"
        char `t_`v''[tarvik_equations] `equations'
        char `t_`v''[tarvik_version] `pkgversion'
    }

    * The module evaluates the 2022 equations when called with the single
    * argument 2022, and the 2012 equations when called with none.
    local callopts
    if `equations' == 2022 local callopts ", 2022"

    _tarvik_plugin_load
    plugin call tarvik_plugin `age' `sex' `height' `ethnic' `fev1' `fvc' `fev1_fvc' ///
        `t_fev1_pred' `t_fev1_z' `t_fev1_lln' `t_fev1_uln' ///
        `t_fvc_pred' `t_fvc_z' `t_fvc_lln' `t_fvc_uln' ///
        `t_fev1fvc_pred' `t_fev1fvc_z' `t_fev1fvc_lln' `t_fev1fvc_uln' ///
        if `touse' `callopts'

    * The module ignores if and in: clear what it wrote outside them.
    foreach v of local outnames {
        quietly replace `t_`v'' = . if !`touse'
    }

    * The counts come from what the module stored: an observation has results
    * when its three predicted values are there. Those without are put under
    * the first reason that applies, in the order the module tests them (the
    * sex code rounded down, as the module does: 1.9 is male), and under
    * "other" when none does (a result too large to be a number).
    tempvar why
    quietly generate byte `why' = 0 if `touse' & missing(`t_fev1_pred', `t_fvc_pred', `t_fev1fvc_pred')
    quietly replace `why' = 1 if `why' == 0 & missing(`age', `height')
    quietly replace `why' = 2 if `why' == 0 & !inlist(floor(`sex'), 1, 2)
    quietly replace `why' = 3 if `why' == 0 & `age' < 3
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

    * Only the 2012 equations read the ethnic group; the count is 0 otherwise,
    * so that the note's condition below is an expression under both sets.
    local n_ethnic 0
    if `equations' == 2012 {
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

    local setname = cond(`equations' == 2022, "2022 race-neutral", "2012 multi-ethnic")
    local s_done   = strtrim(string(`n_done', "%15.0fc"))
    local s_sample = strtrim(string(`n_sample', "%15.0fc"))
    local s_none   = strtrim(string(`n_none', "%15.0fc"))
    display as text "Reference values (`setname' equations) computed for " as result "`s_done'" ///
        as text " of " as result "`s_sample'" as text " observations."
    if `n_none' > 0 {
        display as text "No results for " as result "`s_none'" as text " observations:"
        display as text "    age or height missing  " as result %12.0fc `n_missing'
        display as text "    sex not male or female " as result %12.0fc `n_sex'
        display as text "    age below 3 years      " as result %12.0fc `n_young'
        display as text "    height not above 0     " as result %12.0fc `n_height'
        display as text "    other                  " as result %12.0fc `n_other'
    }
    if `equations' == 2012 & `n_ethnic' > 0 {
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
    if `equations' == 2012 {
        return scalar N_ethnic_default = `n_ethnic'
    }
    return local  equations "`equations'"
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
