*! version 0.2.0  tarvik: lung-function reference values through Tarvik_Stata.plugin
*
* tarvik age sex height ethnic fev1 fvc fev1_fvc [if] [in] [, options]
* tarvik age sex height fev1 fvc fev1_fvc [if] [in], equations(2022) [options]
*
* Creates, for FEV1, FVC and FEV1/FVC and for each measure named by its own
* option (fef2575(), fef75(), fev075(), fev075fvc() under 2012), four double
* variables: the predicted value, the z-score of the measured value, and the
* lower and upper limits of normal; with pctpred a fifth, percent predicted.
* With interpret, a grade of each measure's z-score and the spirometric
* pattern; with bdr(), the bronchodilator changes and response. These come
* from the module, which holds their one definition; the command attaches
* the value labels tarvik_grade, tarvik_pattern and tarvik_bdr.
*
* The equation sets, their measures, labels, units and coverage come from
* _tarvik_registry at the end of this file, which is generated from the
* module's own definition of the sets. The module is called with the layout
* its arguments describe: SET MEASURE ... [pctpred] [interpret] [bdr]; the
* variables are age, sex, height, ethnic group, one measured variable per
* measure, with bdr the post-bronchodilator FEV1 and FVC, then the results
* of each measure in turn, then the pattern and the bronchodilator results. Under a set without ethnic groups a
* variable of missing values stands in for the fourth input; the module
* reads it and does not use it. A module of another version refuses the
* arguments (return code 198) and stores nothing.
*
* The module visits every observation and stores nothing for an observation
* (or a measure) it has no results for, so the results are made as doubles
* holding missing values before the call and set back to missing outside
* if/in after it. They are computed into temporary variables and renamed only
* once the call has succeeded: a failing call leaves the dataset as it was.
* Inputs that need decoding (a string or labelled sex, male() and female())
* or converting (the unit options, agemonths) are likewise copied into
* temporary variables; the user's variables are only read. Before the call,
* the values the module is to be served are checked (_tarvik_implausible,
* _tarvik_sex): a value no subject can have, an unknown code, a variable of
* another unit or convention stops the command with error 459 unless
* nochecks is given; a run without any results stops with error 2000.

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
            foreach key in label unit kind ages covered plausible {
                local `key'_`s'_`m' "`r(`key'_`s'_`m')'"
            }
        }
    }

    syntax varlist(min=5 max=8) [if] [in] [, PREfix(name) REPLACE EQuations(integer `default') PCTpred ///
        INTerpret BDR(varlist min=2 max=2 numeric) RATIOpercent HEIGHTmetres HEIGHTMETErs VOLumeml ///
        AGEmonths BIRTHdate(varname numeric) ///
        TESTdate(varname numeric) MALE(string) FEMale(string) ETHNICother NOCHecks noUNITcheck `extraopt']

    * heightmeters is heightmetres; nounitcheck, the former name of
    * nochecks, turns every check off as nochecks does.
    if "`heightmeters'" != "" local heightmetres heightmetres
    if "`unitcheck'" != "" local nochecks nochecks
    if (`"`male'"' == "") != (`"`female'"' == "") {
        display as error "male() and female() go together: give the code of each sex"
        exit 198
    }

    * Only if and in select observations: an observation with a missing input
    * still goes to the module, which decides what it can compute.
    marksample touse, novarlist

    * The age from two daily dates, (test - birth) / 365.25 years, takes the
    * age's place: the varlist then starts with sex. A date that is not a
    * daily date (%td) or a test before the birth stops the command.
    local fromdates = "`birthdate'" != ""
    if ("`birthdate'" == "") != ("`testdate'" == "") {
        display as error "birthdate() and testdate() go together: the age is the time between them"
        exit 198
    }
    if `fromdates' {
        if "`agemonths'" != "" {
            display as error "agemonths is for an age variable; the age from birthdate() and testdate() is in years"
            exit 198
        }
        foreach d in birthdate testdate {
            local fmt : format ``d''
            if !regexm("`fmt'", "^%-?t?d") {
                display as error "``d'' is not a daily date (its format is `fmt'): `d'() takes a Stata daily date, " ///
                    "%td (from a %tc date-time, dofc() makes one)"
                exit 198
            }
        }
        quietly count if `touse' & `testdate' < `birthdate' & !missing(`testdate', `birthdate')
        if r(N) > 0 {
            display as error "`testdate' is before `birthdate' in " r(N) " observations: the test cannot precede the birth"
            exit 459
        }
        tempvar age_dates
        quietly generate double `age_dates' = (`testdate' - `birthdate') / 365.25
        local varlist `age_dates' `varlist'
    }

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
        * The names as the user lists them: with birthdate() the age is not
        * among them. Too few is error 102, too many 103.
        local names age sex height
        if `fromdates' local names sex height
        if `hasgroups' local names `names' ethnic
        foreach m of local defaults_`equations' {
            local names `names' `m'
        }
        local given = `nvars' - `fromdates'
        local wanted = `want' - `fromdates'
        local rc = cond(`nvars' < `want', 102, 103)
        if `hasgroups' & `nvars' < `want' {
            display as error "the `setname' equations take `wanted' variables, `names', and `given' were given: " ///
                "they need an ethnic group after height; for equations without one, specify equations() " ///
                "of another set"
        }
        else if !`hasgroups' & `nvars' == `want' + 1 {
            display as error "equations(`equations') takes `wanted' variables, `names', and `given' were given: " ///
                "the `setname' equations use no ethnic group; remove the one after height, " ///
                "`: word 4 of `varlist''"
        }
        else {
            display as error "equations(`equations') takes `wanted' variables, `names', and `given' were given"
        }
        exit `rc'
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
    local allinputs `numeric_inputs' `sex' `bdr' `birthdate' `testdate'

    * interpret grades every measure, and adds the spirometric pattern where
    * FEV1, FVC and FEV1/FVC are among the measures (under a spirometry set
    * they always are; the transfer-factor and lung-volume sets have none).
    local pattern
    if "`interpret'" != "" & `: list posof "fev1" in measures'' & `: list posof "fvc" in measures'' & ///
        `: list posof "fev1fvc" in measures'' {
        local pattern pattern
    }

    * bdr(): the post-bronchodilator FEV1 and FVC (numeric by syntax), read by
    * the module after the measured values when its arguments end in bdr.
    local bdrarg
    local post
    if "`bdr'" != "" {
        if !`: list posof "fev1" in measures'' | !`: list posof "fvc" in measures'' {
            display as error "bdr() needs FEV1 and FVC, which the `setname' equations do not have; " ///
                "specify it with equations() of a spirometry set"
            exit 198
        }
        local bdrarg bdr
        local post post_fev1 post_fvc
        local in_post_fev1 : word 1 of `bdr'
        local in_post_fvc  : word 2 of `bdr'
    }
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
    if "`interpret'" != "" local suffixes `suffixes' grade
    local what_pred    "predicted"
    local what_z       "z-score"
    local what_lln     "lower limit of normal"
    local what_uln     "upper limit of normal"
    local what_pctpred "percent predicted"
    local what_grade   "grade"
    * With a unit option the predicted values and limits are given in the
    * input's unit, so that they compare with it directly.
    foreach m of local measures {
        local kind `kind_`equations'_`m''
        local resunit_`m' `unit_`equations'_`m''
        if "`kind'" == "fraction" & "`ratiopercent'" != "" local resunit_`m' percent
        if "`kind'" == "volume" & "`volumeml'" != "" local resunit_`m' mL
        if "`kind'" == "flow" & "`volumeml'" != "" local resunit_`m' mL/s
    }
    local outnames
    foreach m of local measures {
        foreach x of local suffixes {
            local v `m'_`x'
            local outnames `outnames' `v'
            local lab_`v' "`label_`equations'_`m'' `what_`x''"
            if inlist("`x'", "pred", "lln", "uln") local lab_`v' "`lab_`v'', `resunit_`m''"
        }
    }
    * After every measure's results: with interpret the pattern, with bdr()
    * the FEV1 and FVC changes (percent of predicted) and the response.
    local lab_pattern  "Spirometric pattern"
    local lab_fev1_bdr "FEV1 change after bronchodilator, % predicted"
    local lab_fvc_bdr  "FVC change after bronchodilator, % predicted"
    local lab_bdr      "Bronchodilator response"
    if "`pattern'" != "" local outnames `outnames' pattern
    if "`bdrarg'" != "" local outnames `outnames' fev1_bdr fvc_bdr bdr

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

    quietly count if `touse'
    if r(N) == 0 {
        error 2000
    }
    local n_sample = r(N)

    * Sex as the module reads it, 1 male and 2 female, decoded into a
    * temporary variable (_tarvik_sex): the codes male() and female() give;
    * else a word for male or female (a string, or the value label of a
    * labelled numeric variable, which decides: 1 labelled "Female" is a
    * woman); else 1 and 2 by value. A word for neither sex gives no results.
    * A code that is none of these, or a variable of only 0 and 1, would give
    * wrong results and stops the command.
    local user_sex `sex'
    tempvar sexcode
    local sexcodes
    if `"`male'"' != "" local sexcodes male(`male') female(`female')
    _tarvik_sex `sex' if `touse', generate(`sexcode') `sexcodes'
    local sex `sexcode'
    local n_unknown = r(N_unknown)
    local unknown `"`r(unknown)'"'
    local first_unknown "`r(first_unknown)'"
    local n_zero = r(N_zero)
    local n_more = r(N_more)
    local first_zero "`r(first_zero)'"
    local checkfault 0
    if `n_unknown' > 0 {
        _tarvik_finding "`nochecks'" `"`user_sex': `n_unknown' observations with a sex code that is no word for male or female (observations `first_unknown'): `unknown'; sex is 1 male, 2 female, or a word such as M, F, male, female, man, woman, also in Danish, German, Dutch, the Nordic and Romance languages; give the codes with male() and female()"'
        local checkfault 1
    }
    if `n_zero' > 0 & `n_more' == 0 {
        _tarvik_finding "`nochecks'" `"`user_sex' holds only 0 and 1 (`n_zero' observations with 0, observations `first_zero'): sex is 1 male, 2 female, so the 0s would be neither; say which is which with male() and female(), such as male(1) female(0)"'
        local checkfault 1
    }

    * Under a set with groups, ethnic codes other than 1 to 5 (missing aside)
    * stop the command, listed with their value labels; with ethnicother they
    * are computed as group 1 (served as missing, which the module computes
    * as group 1).
    if `hasgroups' {
        quietly count if `touse' & !missing(`ethnic') & !inlist(`ethnic', 1, 2, 3, 4, 5)
        local n_badethnic = r(N)
        if `n_badethnic' > 0 & "`ethnicother'" != "" {
            tempvar ethnic1
            quietly generate double `ethnic1' = cond(inlist(`ethnic', 1, 2, 3, 4, 5), `ethnic', .)
            local ethnic `ethnic1'
        }
        else if `n_badethnic' > 0 {
            quietly levelsof `ethnic' if `touse' & !missing(`ethnic') & !inlist(`ethnic', 1, 2, 3, 4, 5), local(codes)
            local shown
            local listed 0
            foreach c of local codes {
                if `listed' == 5 {
                    local shown `"`shown', ..."'
                    continue, break
                }
                * Only whole numbers carry value labels (1.5 has none).
                local text
                if `c' == floor(`c') local text : label (`ethnic') `c', strict
                local item = cond(`"`text'"' == "", "`c'", `"`c' ("`text'")"')
                local shown = cond(`listed' == 0, `"`item'"', `"`shown', `item'"')
                local ++listed
            }
            _tarvik_finding "`nochecks'" `"`ethnic': `n_badethnic' observations with an ethnic group other than 1 to 5: `shown'; the `setname' equations know 1 Caucasian, 2 African-American, 3 North-East Asian, 4 South-East Asian, 5 other or mixed; recode the variable (missing is computed as group 1), or specify ethnicother to compute these as group 1"'
            local checkfault 1
        }
    }

    * Unit conversions, into temporary variables; the user's names are kept
    * for the messages. agemonths divides the age by 12, heightmetres
    * multiplies height by 100, ratiopercent divides every ratio by 100,
    * volumeml every volume (mL) and flow (mL/s) by 1000.
    local user_age `age'
    local agename = cond(`fromdates', "the age from `birthdate' and `testdate'", "`age'")
    if "`agemonths'" != "" {
        tempvar age_years
        quietly generate double `age_years' = `age' / 12
        local age `age_years'
    }
    local user_height `height'
    if "`heightmetres'" != "" {
        tempvar height_cm
        quietly generate double `height_cm' = `height' * 100
        local height `height_cm'
    }
    foreach m of local measures {
        local user_`m' `in_`m''
        local kind `kind_`equations'_`m''
        local divisor_`m' 1
        local option_`m'
        if "`kind'" == "fraction" {
            local option_`m' ratiopercent
            if "`ratiopercent'" != "" local divisor_`m' 100
        }
        if inlist("`kind'", "volume", "flow") {
            local option_`m' volumeml
            if "`volumeml'" != "" local divisor_`m' 1000
        }
        if `divisor_`m'' != 1 {
            tempvar conv_`m'
            quietly generate double `conv_`m'' = `in_`m'' / `divisor_`m''
            local in_`m' `conv_`m''
        }
    }
    foreach m of local post {
        local user_`m' `in_`m''
        if "`volumeml'" != "" {
            tempvar conv_`m'
            quietly generate double `conv_`m'' = `in_`m'' / 1000
            local in_`m' `conv_`m''
        }
    }

    * Every value the module is served must be one a real subject can have,
    * after the conversions: age at most 120 years; a height above 0 (0 and
    * below are codes for "not measured") 40 to 250 cm, and not below 100 cm
    * from age 18; each measured value within its plausible range (0 and
    * below are no measurement); FEV1 (FEV0.75) not above FVC; a given ratio
    * within 0.1 of its volumes' quotient. So a unit option applied to data
    * already in the unit is refused too. Each finding names the variable,
    * how many, the first observations and the way out.
    _tarvik_implausible `age' if `touse' & `age' > 120 & !missing(`age'), checked(`touse' & !missing(`age')) ///
        user(`user_age') shown(`agename') what("above 120") expected("age is at most 120 years") ///
        high(120) factor(`=cond("`agemonths'" == "", 1/12, 1)') option(`=cond(`fromdates', "", "agemonths")') given("`agemonths'") ///
        warn("`nochecks'")
    local checkfault = `checkfault' | r(N) > 0
    _tarvik_implausible `height' if `touse' & `height' > 0 & `height' < 40, checked(`touse' & `height' > 0 & !missing(`height')) ///
        user(`user_height') what("above 0 and below 40") expected("height is 40 to 250 cm") ///
        low(40) high(250) factor(`=cond("`heightmetres'" == "", 100, 1)') option(heightmetres) given("`heightmetres'") warn("`nochecks'")
    local checkfault = `checkfault' | r(N) > 0
    _tarvik_implausible `height' if `touse' & `height' > 250 & !missing(`height'), checked(`touse' & `height' > 0 & !missing(`height')) ///
        user(`user_height') what("above 250") expected("height is 40 to 250 cm (millimetres? divide by 10)") ///
        low(40) high(250) factor(1) option(heightmetres) given("`heightmetres'") warn("`nochecks'")
    local checkfault = `checkfault' | r(N) > 0
    _tarvik_implausible `height' if `touse' & `age' >= 18 & !missing(`age') & `height' >= 40 & `height' < 100, ///
        checked(`touse' & `age' >= 18 & !missing(`age') & `height' > 0 & !missing(`height')) user(`user_height') ///
        what("below 100 cm from age 18") expected("an adult's height below 100 cm is implausible (inches? multiply by 2.54)") ///
        warn("`nochecks'")
    local checkfault = `checkfault' | r(N) > 0
    foreach m of local measures {
        local range `plausible_`equations'_`m''
        local low : word 1 of `range'
        local high : word 2 of `range'
        local unitname = cond("`kind_`equations'_`m''" == "fraction", "as a fraction", "`unit_`equations'_`m''")
        local expect "`label_`equations'_`m'' is `low' to `high' `unitname'"
        _tarvik_implausible `in_`m'' if `touse' & `in_`m'' <= 0, checked(`touse' & !missing(`in_`m'')) ///
            user(`user_`m'') what("of 0 or below") expected("a measured value of 0 or below is no measurement") ///
            warn("`nochecks'")
        local checkfault = `checkfault' | r(N) > 0
        local given = cond(`divisor_`m'' != 1, "`option_`m''", "")
        local factor = cond(`divisor_`m'' != 1, 1, 1 / cond("`option_`m''" == "ratiopercent", 100, 1000))
        _tarvik_implausible `in_`m'' if `touse' & `in_`m'' > 0 & `in_`m'' < `low', checked(`touse' & !missing(`in_`m'')) ///
            user(`user_`m'') what("below `low'") expected("`expect'") low(`low') high(`high') ///
            factor(`factor') option(`option_`m'') given("`given'") warn("`nochecks'")
        local checkfault = `checkfault' | r(N) > 0
        _tarvik_implausible `in_`m'' if `touse' & `in_`m'' > `high' & !missing(`in_`m''), checked(`touse' & !missing(`in_`m'')) ///
            user(`user_`m'') what("above `high'") expected("`expect'") low(`low') high(`high') ///
            factor(`factor') option(`option_`m'') given("`given'") warn("`nochecks'")
        local checkfault = `checkfault' | r(N) > 0
        tempvar ok_`m'
        quietly generate byte `ok_`m'' = `in_`m'' >= `low' & `in_`m'' <= `high' & !missing(`in_`m'')
    }
    * FEV1 and FEV0.75 against FVC, and a ratio against its volumes, where
    * both values are plausible.
    if `: list posof "fvc" in measures' > 0 {
        foreach pair in fev1:fev1fvc fev075:fev075fvc {
            gettoken vol ratio : pair, parse(":")
            local ratio : subinstr local ratio ":" ""
            if !`: list vol in measures' continue
            local both `touse' & `ok_`vol'' & `ok_fvc'
            _tarvik_implausible `in_`vol'' if `both' & `in_`vol'' > `in_fvc', checked(`both') user(`user_`vol'') ///
                what("above `user_fvc'") expected("`label_`equations'_`vol'' cannot exceed FVC (are the variables swapped?)") ///
                warn("`nochecks'")
            local checkfault = `checkfault' | r(N) > 0
            if !`: list ratio in measures' continue
            local both_ratio `both' & `ok_`ratio''
            _tarvik_implausible `in_`ratio'' if `both_ratio' & abs(`in_`ratio'' - `in_`vol'' / `in_fvc') > 0.1, ///
                checked(`both_ratio') user(`user_`ratio'') what("more than 0.1 from `user_`vol'' / `user_fvc'") ///
                expected("a given `label_`equations'_`ratio'' must be `label_`equations'_`vol'' / FVC") warn("`nochecks'")
            local checkfault = `checkfault' | r(N) > 0
        }
    }
    * The post-bronchodilator values within the plausible range of FEV1 and
    * of FVC, in litres after volumeml.
    foreach m of local post {
        local of = substr("`m'", 6, .)
        local range `plausible_`equations'_`of''
        local low : word 1 of `range'
        local high : word 2 of `range'
        local expect "a post-bronchodilator `label_`equations'_`of'' is `low' to `high' `unit_`equations'_`of''"
        local factor = cond("`volumeml'" != "", 1, 1 / 1000)
        _tarvik_implausible `in_`m'' if `touse' & !missing(`in_`m'') & (`in_`m'' < `low' | `in_`m'' > `high'), ///
            checked(`touse' & !missing(`in_`m'')) user(`user_`m'') what("outside `low' to `high'") ///
            expected("`expect'") low(`low') high(`high') factor(`factor') option(volumeml) given("`volumeml'") ///
            warn("`nochecks'")
        local checkfault = `checkfault' | r(N) > 0
    }
    * A post-bronchodilator FEV1 may not exceed the post FVC either: swapped
    * variables would make a response of the difference.
    if "`post'" != "" {
        local both `touse' & !missing(`in_post_fev1') & !missing(`in_post_fvc')
        _tarvik_implausible `in_post_fev1' if `both' & `in_post_fev1' > `in_post_fvc', checked(`both') ///
            user(`user_post_fev1') what("above `user_post_fvc'") ///
            expected("a post-bronchodilator FEV1 cannot exceed the post-bronchodilator FVC (are the variables swapped?)") ///
            warn("`nochecks'")
        local checkfault = `checkfault' | r(N) > 0
    }
    if `checkfault' & "`nochecks'" == "" {
        exit 459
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
    foreach m of local post {
        local invars `invars' `in_`m''
    }

    * The module's arguments name the set, each measure, pctpred, interpret
    * and bdr; a module that does not know them returns 198 and stores
    * nothing.
    _tarvik_plugin_load
    capture plugin call tarvik_plugin `invars' `tresults' if `touse', `equations' `measures' `pctpred' `interpret' `bdrarg'
    if _rc == 198 {
        display as error "tarvik: the module Tarvik_Stata.plugin does not take the arguments " ///
            "`equations' `measures' `pctpred' `interpret' `bdrarg': it is older than this command."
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
    foreach m of local measures {
        if `divisor_`m'' == 1 continue
        foreach x in pred lln uln {
            quietly replace `t_`m'_`x'' = `t_`m'_`x'' * `divisor_`m''
        }
    }

    * The counts come from what the module stored: an observation has results
    * when any measure's predicted value is there, a measure when its own is.
    * Those without any are put under the first reason that applies, in the
    * order the module tests them (the sex code rounded down, as the module
    * does: 1.9 is male), and under "other" when none does (a result too
    * large to be a number).
    local minage .
    local maxage 0
    foreach m of local measures {
        local minage = min(`minage', real(word("`ages_`equations'_`m''", 1)))
        local top = real(word("`ages_`equations'_`m''", 2))
        if missing(`top') local maxage .
        else if `maxage' < . local maxage = max(`maxage', `top')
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
    quietly replace `why' = 6 if `why' == 0 & `age' > `maxage'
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
    quietly count if `why' == 6
    local n_old = r(N)
    quietly count if `why' == 4
    local n_height = r(N)
    quietly count if `why' == 5
    local n_other = r(N)
    local n_none = `n_sample' - `n_done'
    foreach m of local measures {
        quietly count if `touse' & !missing(`t_`m'_pred')
        local n_`m' = r(N)
    }

    * Ages above the tables' last age (95) are computed with its values.
    quietly count if `touse' & missing(`why') & `age' > 95 & !missing(`age')
    local n_table = r(N)

    * Only a set with groups reads the ethnic group; the count is 0 otherwise,
    * so that the note's condition below is an expression under every set.
    local n_ethnic 0
    if `hasgroups' {
        quietly count if `touse' & missing(`why') & !inrange(floor(`ethnic'), 1, 5)
        local n_ethnic = r(N)
    }

    * A run in which no observation has results is a failure, with the
    * reasons; the dataset is left as it was.
    if `n_done' == 0 & "`nochecks'" == "" {
        display as error "tarvik: no observation of the sample has results; without results:"
        _tarvik_reasons error `n_missing' `n_sex' `n_young' `n_old' `n_height' `n_other' `minage' `maxage'
        display as error "Check the variables, their units and codes, or specify nochecks to create the variables anyway."
        exit 2000
    }
    * The codes read as words through their value labels, defined (again)
    * only now that the call has succeeded.
    if "`interpret'`bdrarg'" != "" {
        _tarvik_value_labels
    }
    if "`interpret'" != "" {
        foreach m of local measures {
            label values `t_`m'_grade' tarvik_grade
        }
    }
    if "`pattern'" != "" {
        label values `t_pattern' tarvik_pattern
    }
    if "`bdrarg'" != "" {
        label values `t_bdr' tarvik_bdr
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
        _tarvik_reasons text `n_missing' `n_sex' `n_young' `n_old' `n_height' `n_other' `minage' `maxage'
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
    if `n_table' > 0 {
        display as text "Note: " as result strtrim(string(`n_table', "%15.0fc")) ///
            as text " observations with results are above 95 years; they were computed with the 95-year table values."
    }
    local inunits
    foreach m of local measures {
        if "`resunit_`m''" != "`unit_`equations'_`m''" local inunits "`inunits' `m' (`resunit_`m'')"
    }
    if "`inunits'" != "" {
        display as text "Note: predicted values and limits in the input's units:`inunits'."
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
    return scalar N_old     = `n_old'
    return scalar N_height  = `n_height'
    return scalar N_other   = `n_other'
    return scalar N_table   = `n_table'
    foreach m of local measures {
        return scalar N_`m' = `n_`m''
    }
    if `hasgroups' {
        return scalar N_ethnic_default = `n_ethnic'
    }
    return local  equations "`equations'"
    return local  measures  "`measures'"
    return local  varlist   "`newnames'"

    * The patterns and responses among the observations with results.
    if "`pattern'" != "" {
        local pvar `prefix'pattern
        quietly count if `touse' & `pvar' == 1
        local np1 = r(N)
        quietly count if `touse' & `pvar' == 2
        local np2 = r(N)
        quietly count if `touse' & `pvar' == 3
        local np3 = r(N)
        quietly count if `touse' & `pvar' == 4
        local np4 = r(N)
        quietly count if `touse' & `pvar' == 5
        local np5 = r(N)
        local np0 = `n_done' - `np1' - `np2' - `np3' - `np4' - `np5'
        display as text "Spirometric pattern:"
        forvalues p = 1/5 {
            display as text "    " %-26s "`: label tarvik_pattern `p''" as result %12.0fc `np`p''
        }
        display as text "    " %-26s "none (a z-score missing)" as result %12.0fc `np0'
        return scalar N_pattern_normal             = `np1'
        return scalar N_pattern_obstruction        = `np2'
        return scalar N_pattern_obstruction_lowfvc = `np3'
        return scalar N_pattern_prism              = `np4'
        return scalar N_pattern_lowfvc             = `np5'
        return scalar N_pattern_none               = `np0'
    }
    if "`bdrarg'" != "" {
        local rvar `prefix'bdr
        quietly count if `touse' & `rvar' == 1
        local nyes = r(N)
        quietly count if `touse' & `rvar' == 0
        local nno = r(N)
        local nunknown = `n_done' - `nyes' - `nno'
        display as text "Bronchodilator response (a change above 10% of predicted in FEV1 or FVC):"
        display as text "    " %-26s "yes" as result %12.0fc `nyes'
        display as text "    " %-26s "no" as result %12.0fc `nno'
        display as text "    " %-26s "unknown (a value missing)" as result %12.0fc `nunknown'
        return scalar N_bdr_yes     = `nyes'
        return scalar N_bdr_no      = `nno'
        return scalar N_bdr_unknown = `nunknown'
    }
end

* The value labels of the interpretation's codes: the grade of a z-score,
* the spirometric pattern, the bronchodilator response. replace, so that a
* label of the same name left from elsewhere says what these codes mean.
program define _tarvik_value_labels
    version 16
    label define tarvik_grade 0 "normal" 1 "mild" 2 "moderate" 3 "severe", replace
    label define tarvik_pattern 1 "normal" 2 "obstruction" 3 "obstruction with low FVC" 4 "PRISm" 5 "low FVC", replace
    label define tarvik_bdr 0 "no" 1 "yes", replace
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
    display as error "They need Linux with glibc 2.17 or newer, or macOS 11 or newer; an older system cannot load them."
    display as error "On a system that meets these, start a fresh Stata, install the package again, from where it came," ///
        " with option replace, and run tarvik."
    exit `rc'
end

* One finding of the checks: an error, or with nochecks (warn not empty) a
* warning, after which the command goes on.
program define _tarvik_finding
    version 16
    args warn text
    if "`warn'" == "" {
        display as error `"`text'; or specify nochecks to compute them as they are"'
    }
    else {
        display as text `"warning: `text'; computed as they are (nochecks)"'
    }
end

* One check of the values the module is to be served. The observations that
* satisfy if fail it; checked() selects those it looks at. When any fail,
* shows (through _tarvik_finding) the user's variable, how many, the first
* five observations and their values as the user gave them, what is
* expected, and the way out: where most of the values looked at fail and
* every failing value times factor() lies within low() and high(), the unit
* option (to specify it, or when given(), to leave it out); where they are
* all one value, a code for "not measured" to make missing; otherwise the
* observations to correct. Returns r(N), how many fail.
program define _tarvik_implausible, rclass
    version 16
    syntax varname if, CHECKed(string) USER(varname) WHAT(string) EXPECTed(string) ///
        [LOW(real -1e300) HIGH(real 1e300) FACTOR(real 0) OPTION(string) GIVEN(string) WARN(string) SHOWN(string)]
    * shown() names a value the user gave no variable for (the age from dates).
    if `"`shown'"' == "" local shown `user'
    tempvar fails rank obsno
    quietly generate byte `fails' = 0
    quietly replace `fails' = 1 `if'
    quietly count if `fails'
    local n = r(N)
    return scalar N = `n'
    if `n' == 0 {
        exit
    }
    quietly count if `checked'
    local checkedn = r(N)
    quietly generate double `rank' = sum(`fails')
    quietly generate double `obsno' = _n if `fails' & `rank' <= 5
    quietly levelsof `obsno', local(first)
    local where
    local values
    foreach o of local first {
        local where = cond("`where'" == "", "`o'", "`where', `o'")
        local v = strtrim(string(`user'[`o'], "%12.0g"))
        local values = cond("`values'" == "", "`v'", "`values', `v'")
    }
    if `n' > 5 {
        local where "`where', ..."
        local values "`values', ..."
    }
    quietly summarize `user' if `fails', meanonly
    local one = r(min) == r(max)
    local first_value = strtrim(string(r(min), "%12.0g"))
    local way
    if `factor' != 0 & "`option'" != "" & 2 * `n' > `checkedn' & r(min) * `factor' >= `low' & ///
        r(max) * `factor' <= `high' {
        local way = cond("`given'" != "", "they look like the unit without `option': leave it out", ///
            "specify `option'")
    }
    if `one' {
        local code `"if `first_value' is a code for "not measured", make it missing first (mvdecode `shown', mv(`first_value'))"'
        if "`way'" == "" {
            local way `"`code'"'
        }
        else {
            local way `"`code'; else `way'"'
        }
    }
    if `"`way'"' == "" {
        local way "correct those observations"
    }
    _tarvik_finding "`warn'" `"`shown': `n' observations `what' (observations `where': `values'): `expected'; `way'"'
end

* Sex as the module reads it into the new double generate: 1 male, 2
* female, missing for neither (no results). With male() and female(), those
* codes, matched as numbers, as text (any case) or as the value label;
* otherwise the words below, in a string or in the value label of a
* labelled numeric variable (any case, the blanks around them ignored); a
* numeric code without a label by its value, which the module rounds down.
* Where the labels name a sex, an unlabelled 1 or 2 could be either.
* Returns r(N_unknown), the observations whose code is none of these, with
* r(unknown) (up to five, as shown) and r(first_unknown); r(N_zero) and
* r(N_more), the codes 0 and those other than 0 and 1 read by value, with
* r(first_zero). The words are the runner's (runner/codes.h).
program define _tarvik_sex, rclass
    version 16
    syntax varname if, GENerate(name) [MALE(string) FEMale(string)]
    marksample touse, novarlist
    local male_words "m male males man men boy mand mænd dreng mann männlich maennlich junge mannelijk jongen pojke gutt mies poika homme masculin garçon hombre masculino varón varon uomo maschio maschile homem masc"
    local female_words "f female females woman women girl w kvinde kvinder pige frau weiblich mädchen maedchen vrouw vrouwelijk meisje kvinna kvinne jente pike nainen tyttö femme féminin feminin fille mujer femenino donna femmina femminile mulher feminino fem"
    local neither_words `"x u ? unknown "not known" "not stated" other diverse divers intersex non-binary nonbinary ukendt andet unbekannt andere onbekend anders okänd annat ukjent annet tuntematon muu inconnu autre desconocido otro sconosciuto altro desconhecido outro"'
    tempvar text neither unknown
    capture confirm numeric variable `varlist'
    local isnum = _rc == 0
    * A value label counts only where it is defined: a variable can name one
    * that is not (label drop, or a dataset saved without it), which decode
    * cannot read; its values are then read as an unlabelled variable's.
    local vlabel
    if `isnum' local vlabel : value label `varlist'
    local labelled 0
    if "`vlabel'" != "" {
        capture label list `vlabel'
        local labelled = _rc == 0
    }
    if `labelled' {
        quietly decode `varlist' if `touse', generate(`text')
    }
    else if `isnum' {
        quietly generate str1 `text' = ""
    }
    else {
        quietly generate `text' = `varlist' if `touse'
    }
    quietly replace `text' = ustrlower(ustrtrim(`text'))
    quietly generate double `generate' = .
    quietly generate byte `neither' = 0
    quietly generate byte `unknown' = 0
    return scalar N_zero = 0
    return scalar N_more = 0
    if `"`male'"' != "" {
        local code 1
        foreach given in `"`male'"' `"`female'"' {
            local word = ustrlower(ustrtrim(`"`given'"'))
            local number = real(`"`given'"')
            if `isnum' & `number' < . {
                quietly replace `generate' = `code' if `touse' & `varlist' == `number'
            }
            quietly replace `generate' = `code' if `touse' & `text' == `"`word'"' & `"`word'"' != ""
            local ++code
        }
        return scalar N_unknown = 0
        exit
    }
    foreach w of local male_words {
        quietly replace `generate' = 1 if `touse' & `text' == `"`w'"'
    }
    foreach w of local female_words {
        quietly replace `generate' = 2 if `touse' & `text' == `"`w'"'
    }
    foreach w of local neither_words {
        quietly replace `neither' = 1 if `touse' & `text' == `"`w'"'
    }
    quietly replace `unknown' = 1 if `touse' & missing(`generate') & !`neither' & `text' != ""
    if `isnum' {
        quietly count if `touse' & !missing(`generate')
        local decide = r(N) > 0
        quietly replace `unknown' = 1 if `decide' & `touse' & `text' == "" & inlist(`varlist', 1, 2)
        quietly replace `generate' = `varlist' if `touse' & `text' == "" & !`unknown'
        if !`decide' {
            quietly count if `touse' & `varlist' == 0
            local nzero = r(N)
            return scalar N_zero = `nzero'
            quietly count if `touse' & !missing(`varlist') & !inlist(`varlist', 0, 1)
            return scalar N_more = r(N)
            * Listed only where there are zeros: the usual 1 and 2 have none,
            * and levelsof is never asked for the levels of no observation.
            if `nzero' > 0 {
                tempvar rank zero
                quietly generate double `rank' = sum(`touse' & `varlist' == 0)
                quietly generate double `zero' = _n if `touse' & `varlist' == 0 & `rank' <= 5
                quietly levelsof `zero', local(first) separate(", ")
                return local first_zero "`first'"
            }
        }
    }
    quietly count if `unknown'
    return scalar N_unknown = r(N)
    if r(N) == 0 {
        exit
    }
    tempvar rank where
    quietly generate double `rank' = sum(`unknown')
    quietly generate double `where' = _n if `unknown' & `rank' <= 5
    quietly levelsof `where', local(first) separate(", ")
    return local first_unknown "`first'"
    local shown
    local listed 0
    quietly levelsof `varlist' if `unknown', local(codes)
    foreach c of local codes {
        if `listed' == 5 {
            local shown `"`shown', ..."'
            continue, break
        }
        if `isnum' {
            local label
            if `c' == floor(`c') local label : label (`varlist') `c', strict
            local item = cond(`"`label'"' == "", "`c' (no label)", `"`c' ("`label'")"')
        }
        else {
            local item `""`c'""'
        }
        local shown = cond(`listed' == 0, `"`item'"', `"`shown', `item'"')
        local ++listed
    }
    return local unknown `"`shown'"'
end

* The reasons for no results, as a table, in the display style given (text
* or error).
program define _tarvik_reasons
    version 16
    args style missing sex young old height other minage maxage
    display as `style' "    " %-23s "age or height missing" as result %12.0fc `missing'
    display as `style' "    " %-23s "sex not male or female" as result %12.0fc `sex'
    display as `style' "    " %-23s "age below `minage' years" as result %12.0fc `young'
    if `maxage' < . {
        display as `style' "    " %-23s "age above `maxage' years" as result %12.0fc `old'
    }
    display as `style' "    " %-23s "height not above 0" as result %12.0fc `height'
    display as `style' "    " %-23s "other" as result %12.0fc `other'
end

* >>> The equation sets: generated by reference/generate_registry.py; do not edit.
* The sets the module knows, their measures, and for each measure its label,
* unit, kind (volume, flow, fraction), the ages it covers (. for no upper age)
* the ethnic groups it was published for, and the measured values a real
* measurement can take (in the unit, inclusive).
program define _tarvik_registry, rclass
    version 16
    return local sets "2012 2017 2021 2022"
    return local default "2012"
    return local extra "fef2575 fef75 fev075 fev075fvc dlco kcotr erv ic vc"
    return local options "fef2575(varname numeric) fef75(varname numeric) fev075(varname numeric) fev075fvc(varname numeric) dlco(varname numeric) kcotr(varname numeric) erv(varname numeric) ic(varname numeric) vc(varname numeric)"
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
    return local title_2017 "transfer-factor"
    return local groups_2017 "no"
    return local measures_2017 "tlco dlco kcosi kcotr va"
    return local defaults_2017 "tlco kcosi va"
    return local label_2017_tlco "TLCO"
    return local unit_2017_tlco "mmol/min/kPa"
    return local kind_2017_tlco "transfer"
    return local ages_2017_tlco "5 85"
    return local covered_2017_tlco "1 2 3 4 5"
    return local plausible_2017_tlco "0.3 20"
    return local label_2017_dlco "DLCO"
    return local unit_2017_dlco "mL/min/mmHg"
    return local kind_2017_dlco "transfer"
    return local ages_2017_dlco "5 85"
    return local covered_2017_dlco "1 2 3 4 5"
    return local plausible_2017_dlco "1 60"
    return local label_2017_kcosi "KCO (SI)"
    return local unit_2017_kcosi "mmol/min/kPa/L"
    return local kind_2017_kcosi "transfer"
    return local ages_2017_kcosi "5 85"
    return local covered_2017_kcosi "1 2 3 4 5"
    return local plausible_2017_kcosi "0.3 4"
    return local label_2017_kcotr "KCO (trad.)"
    return local unit_2017_kcotr "mL/min/mmHg/L"
    return local kind_2017_kcotr "transfer"
    return local ages_2017_kcotr "5 85"
    return local covered_2017_kcotr "1 2 3 4 5"
    return local plausible_2017_kcotr "1 12"
    return local label_2017_va "VA"
    return local unit_2017_va "L"
    return local kind_2017_va "volume"
    return local ages_2017_va "5 85"
    return local covered_2017_va "1 2 3 4 5"
    return local plausible_2017_va "0.3 15"
    return local title_2021 "lung-volume"
    return local groups_2021 "no"
    return local measures_2021 "tlc frc rv rvtlc erv ic vc"
    return local defaults_2021 "tlc frc rv rvtlc"
    return local label_2021_tlc "TLC"
    return local unit_2021_tlc "L"
    return local kind_2021_tlc "volume"
    return local ages_2021_tlc "5 80"
    return local covered_2021_tlc "1 2 3 4 5"
    return local plausible_2021_tlc "0.5 25"
    return local label_2021_frc "FRC"
    return local unit_2021_frc "L"
    return local kind_2021_frc "volume"
    return local ages_2021_frc "5 80"
    return local covered_2021_frc "1 2 3 4 5"
    return local plausible_2021_frc "0.2 25"
    return local label_2021_rv "RV"
    return local unit_2021_rv "L"
    return local kind_2021_rv "volume"
    return local ages_2021_rv "5 80"
    return local covered_2021_rv "1 2 3 4 5"
    return local plausible_2021_rv "0.1 25"
    return local label_2021_rvtlc "RV/TLC"
    return local unit_2021_rvtlc "percent"
    return local kind_2021_rvtlc "percent"
    return local ages_2021_rvtlc "5 80"
    return local covered_2021_rvtlc "1 2 3 4 5"
    return local plausible_2021_rvtlc "1 100"
    return local label_2021_erv "ERV"
    return local unit_2021_erv "L"
    return local kind_2021_erv "volume"
    return local ages_2021_erv "5 80"
    return local covered_2021_erv "1 2 3 4 5"
    return local plausible_2021_erv "0.01 25"
    return local label_2021_ic "IC"
    return local unit_2021_ic "L"
    return local kind_2021_ic "volume"
    return local ages_2021_ic "5 80"
    return local covered_2021_ic "1 2 3 4 5"
    return local plausible_2021_ic "0.1 25"
    return local label_2021_vc "VC"
    return local unit_2021_vc "L"
    return local kind_2021_vc "volume"
    return local ages_2021_vc "5 80"
    return local covered_2021_vc "1 2 3 4 5"
    return local plausible_2021_vc "0.1 25"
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
