*! version 0.3.0  tarvik: lung-function reference values through Tarvik_Stata.plugin
*
* tarvik age sex height ethnic fev1 fvc fev1_fvc [if] [in] [, options]
* tarvik age sex height fev1 fvc fev1_fvc [if] [in], equations(2022) [options]
*
* The command is the module's host. The module (Tarvik_Stata.plugin) holds
* every rule that keeps wrong results out: the unit conversions, the
* plausibility of each value after them, the relations between measures, the
* numeric codes of sex and ethnic group, and the reasons an observation gets
* no results. It honours if and in itself, and leaves in locals of this
* program what it found, worded for this command. The command
*   - parses the syntax and names the equation set, the measures and the
*     options to the module (the sets, their measures, labels and units come
*     from _tarvik_registry, generated from the module's definition of them);
*   - makes sure the loaded module is the package's own (a module stays
*     loaded until Stata exits, so after an update an old one may answer);
*   - decodes what the module, which sees numbers only, cannot read: a sex
*     given as words (a string or a value label, the words from the generated
*     _tarvik_words) or by male() and female(), an ethnic group by the words
*     of its value label, and the age from two dates;
*   - computes into temporary variables, shows the module's findings, and
*     renames the temporaries to the results' names under nobreak only when
*     the call has succeeded: a failing run leaves the dataset as it was.
*
* The variables of the call: age, sex, height, ethnic group (a variable of
* missing values under a set without groups), one measured variable per
* measure, with bdr() the post-bronchodilator FEV1 and FVC, with hb() the
* haemoglobin; then the results of each measure in turn, the pattern, the
* findings of flags, the bronchodilator results and the Hb-corrected values.

program define tarvik, rclass sortpreserve
    version 16
    local pkgversion 0.3.0
    local cmdline `"tarvik `0'"'

    * The registry, kept in locals: later commands replace r().
    _tarvik_registry
    local sets     `r(sets)'
    local default  `r(default)'
    local extra    `r(extra)'
    local extraopt `r(options)'
    foreach s of local sets {
        foreach key in title groups measures defaults traditional {
            local `key'_`s' "`r(`key'_`s')'"
        }
        foreach m of local measures_`s' {
            foreach key in label unit kind {
                local `key'_`s'_`m' "`r(`key'_`s'_`m')'"
            }
        }
    }

    syntax varlist(min=5 max=15) [if] [in] [, PREfix(name) SUFfix(name) REPLACE EQuations(numlist integer) PCTpred ///
        INTerpret FLAGS BDR(varlist min=2 max=2 numeric) HB(varname numeric) TLCz(varname numeric) TRADitional ///
        RATIOpercent HEIGHTmetres HEIGHTMETErs ///
        VOLumeml AGEmonths BIRTHdate(varname numeric) TESTdate(varname numeric) MALE(string) FEMale(string) ///
        ETHNICother ETHNICNOLabel NOCHecks noUNITcheck ALLOWempty REPort(string) ID(varname) REPORTALL ///
        CHANGE(varname) RECLASSify `extraopt']
    if "`equations'" == "" local equations `default'

    * heightmeters is heightmetres; nounitcheck, the former name of
    * nochecks, does what nochecks does.
    if "`heightmeters'" != "" local heightmetres heightmetres
    if "`unitcheck'" != "" local nochecks nochecks

    * Before anything touches the data: the loaded module must be the
    * package's. One from a release before 0.3.0 refuses the argument
    * version and sets nothing.
    _tarvik_plugin_load
    _tarvik_words
    local msg_old   `"`r(msg_module_old)'"'
    local msg_other `"`r(msg_module_other)'"'
    capture plugin call tarvik_plugin, version
    if _rc != 0 | "`tarvik_version'" == "" {
        local text : subinstr local msg_old "{version}" "`pkgversion'", all
        display as error `"{p 0 0 2}tarvik: `text'.{p_end}"'
        exit 498
    }
    if "`tarvik_version'" != "`pkgversion'" {
        local text : subinstr local msg_other "{version}" "`pkgversion'", all
        local text : subinstr local text "{module_version}" "`tarvik_version'", all
        display as error `"{p 0 0 2}tarvik: `text'.{p_end}"'
        exit 498
    }

    if (`"`male'"' == "") != (`"`female'"' == "") {
        display as error "male() and female() go together: give the code of each sex"
        exit 198
    }
    if ("`birthdate'" == "") != ("`testdate'" == "") {
        display as error "birthdate() and testdate() go together: the age is the time between them"
        exit 198
    }
    if `"`report'"' == "" & "`id'`reportall'" != "" {
        display as error "id() and reportall go with report(): they say what the report's pages show"
        exit 198
    }
    local idtype
    if "`id'" != "" {
        local idtype id
        capture confirm string variable `id'
        if _rc == 0 {
            local idtype idtext
            if "`: type `id''" == "strL" {
                display as error "id(`id') is a strL variable: the report reads ids of type str# or numeric " ///
                    "(recast str# `id', or generate a str# copy)"
                exit 109
            }
        }
    }
    local idkind
    if "`change'" != "" {
        capture confirm string variable `change'
        if _rc == 0 {
            local idkind idtext
            if "`: type `change''" == "strL" {
                display as error "change(`change') is a strL variable: the change call reads ids of type str# " ///
                    "or numeric (recast str# `change', or generate a str# copy)"
                exit 109
            }
        }
    }
    if "`reclassify'" != "" & `: word count `equations'' < 2 {
        display as error "reclassify compares two spirometry sets: give both in equations(), as equations(2012 2022)"
        exit 198
    }
    local fromdates = "`birthdate'" != ""
    if `fromdates' & "`agemonths'" != "" {
        display as error "agemonths is for an age variable; the age from birthdate() and testdate() is in years"
        exit 198
    }
    if `fromdates' {
        foreach d in birthdate testdate {
            local fmt : format ``d''
            if !regexm("`fmt'", "^%-?t?d") {
                display as error "``d'' is not a daily date (its format is `fmt'): `d'() takes a Stata daily date, " ///
                    "%td (from a %tc date-time, dofc() makes one)"
                exit 198
            }
        }
    }

    * Several sets: each computed by this command under its own set, one
    * pass of the module per set, all or none (preserve: a set that fails
    * leaves the dataset as it was). Each set's results are named as a run
    * of it alone names them; a set that shares a measure with one named
    * before it gets the suffix _<set>. With interpret, a set with TLC is
    * computed before a spirometry set, whose lung_pattern reads TLC's
    * z-score (tlcz()).
    local nsets : word count `equations'
    if `nsets' > 1 {
        local unique : list uniq equations
        if `: word count `unique'' != `nsets' {
            display as error "equations(`equations') names a set twice: name each once"
            exit 198
        }
        foreach s of local equations {
            if !`: list s in sets' {
                local known
                foreach k of local sets {
                    local known `known' `k' (`title_`k''),
                }
                display as error "equations(`equations'): `s' is not an equation set; the sets are `known' " ///
                    "each at most once"
                exit 198
            }
        }
        if "`change'" != "" {
            display as error "change() compares the tests of one set of equations: give one set in equations()"
            exit 198
        }
        local spirosets
        foreach s of local equations {
            local d `defaults_`s''
            if `: list posof "fev1" in d' & `: list posof "fvc" in d' & `: list posof "fev1fvc" in d' {
                local spirosets `spirosets' `s'
            }
        }
        if "`reclassify'" != "" & `: word count `spirosets'' != 2 {
            display as error "reclassify compares two spirometry sets, as equations(2012 2022): " ///
                "equations(`equations') has `: word count `spirosets''"
            exit 198
        }
        if "`tlcz'" != "" {
            display as error "tlcz() is for one spirometry set; with several sets, TLC's z-score comes from " ///
                "the set that has TLC"
            exit 198
        }
        * The varlist: [age] sex height, the ethnic group where a set has one,
        * then the measured values of each set's varlist measures, a measure
        * shared by two sets once, in the sets' order.
        local anygroups 0
        local anytraditional 0
        local listed
        foreach s of local equations {
            if "`groups_`s''" == "yes" local anygroups 1
            local own_`s' `defaults_`s''
            if "`traditional'" != "" & "`traditional_`s''" != "" {
                local own_`s' `traditional_`s''
                local anytraditional 1
            }
            local listed : list listed | own_`s'
        }
        if "`traditional'" != "" & !`anytraditional' {
            display as error "traditional takes measures in traditional units in the varlist; " ///
                "none of the sets `equations' has any: leave it out"
            exit 198
        }
        local nsubject = 3 + `anygroups' - `fromdates'
        local want = `nsubject' + `: word count `listed''
        local nvars : word count `varlist'
        if `nvars' != `want' {
            local names age sex height
            if `fromdates' local names sex height
            if `anygroups' local names `names' ethnic
            local rc = cond(`nvars' < `want', 102, 103)
            display as error "equations(`equations') takes `want' variables, `names' `listed', and `nvars' were given"
            exit `rc'
        }
        tokenize `varlist'
        local subjectvars
        forvalues k = 1/`nsubject' {
            local subjectvars `subjectvars' ``k''
        }
        local k `nsubject'
        foreach m of local listed {
            local ++k
            local var_`m' ``k''
        }
        * The measures named by their options, each to the sets that have it.
        foreach x of local extra {
            if "``x''" == "" continue
            local taker 0
            foreach s of local equations {
                if `: list x in measures_`s'' local taker 1
            }
            if !`taker' {
                display as error "option `x'() names a measure none of the sets `equations' has"
                exit 198
            }
        }
        * Per set: its variables, its options, its suffix.
        local common
        foreach o in replace pctpred interpret flags heightmetres volumeml agemonths nochecks allowempty {
            if "``o''" != "" local common `common' `o'
        }
        if "`prefix'" != "" local common `common' prefix(`prefix')
        if `fromdates' local common `common' birthdate(`birthdate') testdate(`testdate')
        if `"`male'"' != "" local common `"`common' male(`"`male'"') female(`"`female'"')"'
        local rptaken 0
        local bdrsets
        local hbsets
        local tlcsets
        local patternsets
        local before
        foreach s of local equations {
            local sv `subjectvars'
            if `anygroups' & "`groups_`s''" != "yes" {
                local drop : word `nsubject' of `subjectvars'
                local sv : list sv - drop
            }
            local vars_`s' `sv'
            foreach m of local own_`s' {
                local vars_`s' `vars_`s'' `var_`m''
            }
            local selected_`s' `own_`s''
            local opts_`s' `"`common'"'
            if "`traditional_`s''" != "" & "`traditional'" != "" local opts_`s' `"`opts_`s'' traditional"'
            foreach x of local extra {
                if "``x''" != "" & `: list x in measures_`s'' {
                    local opts_`s' `"`opts_`s'' `x'(``x'')"'
                    local selected_`s' `selected_`s'' `x'
                }
            }
            if "`groups_`s''" == "yes" | !`anygroups' {
                local opts_`s' `"`opts_`s'' `ethnicother' `ethnicnolabel'"'
            }
            local fraction 0
            foreach m of local selected_`s' {
                if "`kind_`s'_`m''" == "fraction" local fraction 1
            }
            if `fraction' & "`ratiopercent'" != "" {
                local opts_`s' `"`opts_`s'' ratiopercent"'
                local rptaken 1
            }
            if `: list posof "fev1" in selected_`s'' & `: list posof "fvc" in selected_`s'' local bdrsets `bdrsets' `s'
            foreach m in tlco dlco kcosi kcotr {
                if `: list m in selected_`s'' & !`: list s in hbsets' local hbsets `hbsets' `s'
            }
            if `: list posof "tlc" in selected_`s'' local tlcsets `tlcsets' `s'
            if `: list posof "fev1" in selected_`s'' & `: list posof "fvc" in selected_`s'' & ///
                `: list posof "fev1fvc" in selected_`s'' local patternsets `patternsets' `s'
            * The suffix of a set that shares a measure with one named before it.
            local sfx_`s' `suffix'
            local shared 0
            foreach b of local before {
                local common_measures : list measures_`s' & measures_`b'
                if "`common_measures'" != "" local shared 1
            }
            if `shared' local sfx_`s' `suffix'_`s'
            if "`sfx_`s''" != "" local opts_`s' `"`opts_`s'' suffix(`sfx_`s'')"'
            local before `before' `s'
        }
        * bdr() and hb() go to the sets they apply to; ratiopercent, where no
        * set takes it, to the first, which refuses it as a run of it alone.
        local first : word 1 of `equations'
        if "`bdr'" != "" {
            if "`bdrsets'" == "" local bdrsets `first'
            foreach s of local bdrsets {
                local opts_`s' `"`opts_`s'' bdr(`bdr')"'
            }
        }
        if "`hb'" != "" {
            if "`hbsets'" == "" local hbsets `first'
            foreach s of local hbsets {
                local opts_`s' `"`opts_`s'' hb(`hb')"'
            }
        }
        if "`ratiopercent'" != "" & !`rptaken' local opts_`first' `"`opts_`first'' ratiopercent"'
        * The order of computing: with interpret, the sets with TLC first.
        local order `equations'
        if "`interpret'" != "" & "`tlcsets'" != "" & "`patternsets'" != "" {
            local tlcset : word 1 of `tlcsets'
            local order : list tlcsets | equations
            foreach s of local patternsets {
                local opts_`s' `"`opts_`s'' tlcz(`prefix'tlc_z`sfx_`tlcset'')"'
            }
        }
        * The sample, marked once before any set adds a variable (which
        * could make a name in the if expression ambiguous, or change what
        * it means): every set, the reclassification and the report read it.
        marksample touse, novarlist
        local N_sample 0
        preserve
        foreach s of local order {
            capture noisily tarvik `vars_`s'' if `touse', equations(`s') `opts_`s''
            if _rc != 0 {
                local rc = _rc
                display as error "{p 0 4 2}tarvik: the `s' `title_`s'' equations of equations(`equations') " ///
                    "stopped the run; the dataset is as it was before it.{p_end}"
                exit `rc'
            }
            local newnames_`s' `r(varlist)'
            local measures_run_`s' `r(measures)'
            local arguments_`s' `r(arguments)'
            local N_`s' = r(N)
            local N_sample = r(N_sample)
        }
        local newnames
        foreach s of local equations {
            local newnames `newnames' `newnames_`s''
        }
        order `newnames', last
        * What changes from the first spirometry set to the second.
        local reclassified 0
        if "`reclassify'" != "" {
            local from : word 1 of `spirosets'
            local to : word 2 of `spirosets'
            _tarvik_value_labels
            _tarvik_reclassify `newnames_`from'' `newnames_`to'' if `touse', ///
                sets(set `arguments_`from'' set `arguments_`to'') from(`from') to(`to')
            * No pair at all (an empty sample, with allowempty): no matrix.
            capture confirm matrix r(reclassify)
            if _rc == 0 {
                tempname reclass
                matrix `reclass' = r(reclassify)
                local reclassified 1
            }
        }
        * The report of every set, the subject as the sets read it: the age
        * from the dates, the sex as its code.
        if `"`report'"' != "" {
            tokenize `subjectvars'
            if `fromdates' {
                tempvar rage
                quietly generate double `rage' = (`testdate' - `birthdate') / 365.25 if `touse'
                local rsex `1'
                local rheight `2'
            }
            else {
                local rage `1'
                local rsex `2'
                local rheight `3'
            }
            tempvar sexcode
            local sexcodes
            if `"`male'"' != "" local sexcodes male(`male') female(`female')
            quietly _tarvik_sex `rsex' if `touse', generate(`sexcode') `sexcodes' nochecks
            if r(decoded) local rsex `sexcode'
            tempvar groupless
            quietly generate byte `groupless' = .
            local rethnic `groupless'
            if `anygroups' {
                local rethnic : word `nsubject' of `subjectvars'
                if "`ethnicnolabel'" == "" {
                    tempvar ethniccode
                    quietly _tarvik_ethnic `rethnic' if `touse', generate(`ethniccode') setname(`equations') nochecks
                    if r(decoded) local rethnic `ethniccode'
                }
            }
            * Per set, the variables of its call (its inputs, then its results).
            local pagevars `id'
            local setwords
            foreach s of local equations {
                local e `groupless'
                if "`groups_`s''" == "yes" local e `rethnic'
                local pagevars `pagevars' `rage' `rsex' `rheight' `e'
                foreach m of local measures_run_`s' {
                    if `: list m in listed' local pagevars `pagevars' `var_`m''
                    else local pagevars `pagevars' ``m''
                }
                if `: list posof "bdr" in arguments_`s'' local pagevars `pagevars' `bdr'
                if `: list posof "tlcz" in arguments_`s'' local pagevars `pagevars' `prefix'tlc_z`sfx_`tlcset''
                if `: list posof "hb" in arguments_`s'' local pagevars `pagevars' `hb'
                local pagevars `pagevars' `newnames_`s''
                local setwords `setwords' set `arguments_`s''
            }
            _tarvik_pages `pagevars' if `touse', dir(`"`report'"') sets(`setwords') `idtype' `reportall'
        }
        restore, not
        foreach s of local equations {
            return scalar N_`s' = `N_`s''
        }
        local first : word 1 of `equations'
        return scalar N        = `N_`first''
        return scalar N_sample = `N_sample'
        return local equations "`equations'"
        return local varlist "`newnames'"
        return local version "`pkgversion'"
        return local cmdline `"`cmdline'"'
        if `reclassified' return matrix reclassify = `reclass'
        exit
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

    * The varlist's measures: the set's defaults, or with traditional those
    * in traditional units.
    local defaults `defaults_`equations''
    if "`traditional'" != "" {
        if "`traditional_`equations''" == "" {
            display as error "traditional takes measures in traditional units in the varlist; " ///
                "the `setname' equations have none: leave it out"
            exit 198
        }
        local defaults `traditional_`equations''
    }

    * The variables: [age] sex height [ethnic] and the measured values of the
    * varlist's measures; the ethnic group only under a set that has one.
    local ndefaults : word count `defaults'
    local want = 3 + `hasgroups' + `ndefaults' - `fromdates'
    local nvars : word count `varlist'
    if `nvars' != `want' {
        local names age sex height
        if `fromdates' local names sex height
        if `hasgroups' local names `names' ethnic
        local names `names' `defaults'
        local rc = cond(`nvars' < `want', 102, 103)
        if `hasgroups' & `nvars' < `want' {
            display as error "the `setname' equations take `want' variables, `names', and `nvars' were given: " ///
                "they need an ethnic group after height; for equations without one, specify equations() " ///
                "of another set"
        }
        else if !`hasgroups' & `nvars' == `want' + 1 {
            local after = 4 - `fromdates'
            display as error "equations(`equations') takes `want' variables, `names', and `nvars' were given: " ///
                "the `setname' equations use no ethnic group; remove the one after height, " ///
                "`: word `after' of `varlist''"
        }
        else {
            display as error "equations(`equations') takes `want' variables, `names', and `nvars' were given"
        }
        exit `rc'
    }

    * Only if and in select observations: one with a missing input still
    * goes to the module, which decides what it can compute.
    marksample touse, novarlist

    * The age from two daily dates, (test - birth) / 365.25 years, takes the
    * age's place; the varlist then starts with sex.
    if `fromdates' {
        quietly count if `touse' & `testdate' < `birthdate' & !missing(`testdate', `birthdate')
        if r(N) > 0 {
            display as error "`testdate' is before `birthdate' in " r(N) " observations: the test cannot precede the birth"
            exit 459
        }
        tempvar age_dates
        quietly generate double `age_dates' = (`testdate' - `birthdate') / 365.25 if `touse'
        local varlist `age_dates' `varlist'
    }

    * The measures: the varlist's, then those named by their options, in
    * the set's order. A measure the set lacks, or one the varlist gives
    * already, is an error.
    foreach m of local extra {
        if "``m''" == "" continue
        if !`: list m in measures_`equations'' {
            display as error "option `m'() names a measure the `setname' equations do not have; " ///
                "their measures are `measures_`equations''"
            exit 198
        }
        if `: list m in defaults' {
            display as error "option `m'() names a measure the varlist gives already (traditional)"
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
    local k = 4 + `hasgroups'
    local measures
    foreach m of local measures_`equations' {
        if `: list m in defaults' {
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
    local post
    if "`bdr'" != "" {
        local post post_fev1 post_fvc
        local in_post_fev1 : word 1 of `bdr'
        local in_post_fvc  : word 2 of `bdr'
    }

    * Every input but sex must be numeric; sex may also be a string.
    local numeric_inputs `age' `height'
    if `hasgroups' local numeric_inputs `numeric_inputs' `ethnic'
    foreach m of local measures {
        local numeric_inputs `numeric_inputs' `in_`m''
    }
    foreach v of local numeric_inputs {
        capture confirm numeric variable `v'
        if _rc != 0 {
            display as error "`v' is a string variable: age, height, the ethnic group and the measured values " ///
                "must be numeric (only sex may be a string)"
            exit 109
        }
    }
    local allinputs `numeric_inputs' `sex' `bdr' `tlcz' `hb' `birthdate' `testdate' `change' `id'

    * The results, in the module's order: per measure predicted, z-score,
    * lower and upper limit of normal, with pctpred percent predicted, with
    * interpret the grade, with flags the high flag; then with interpret the
    * pattern (where FEV1, FVC and FEV1/FVC are among the measures: under the
    * spirometry sets), with flags the findings of the measures that make
    * them, with bdr() the changes and the response, and last with hb() the
    * Hb-corrected measured value of each transfer factor and KCO. Each is
    * labelled "<measure> <what>[, <unit>], <set> equations"; with hb() the
    * z-score, percent predicted, grade and flag of a corrected measure say
    * "(Hb-corrected)", which is what they are computed from.
    local suffixes pred z lln uln
    if "`pctpred'" != "" local suffixes `suffixes' pctpred
    if "`interpret'" != "" local suffixes `suffixes' grade
    if "`flags'" != "" local suffixes `suffixes' high
    local what_pred    "predicted"
    local what_z       "z-score"
    local what_lln     "lower limit of normal"
    local what_uln     "upper limit of normal"
    local what_pctpred "percent predicted"
    local what_grade   "grade"
    local what_high    "above the upper limit of normal"
    local what_hbcorr  "measured, Hb-corrected"
    local hbmeasures tlco dlco kcosi kcotr
    local pattern
    if "`interpret'" != "" & `: list posof "fev1" in measures' & `: list posof "fvc" in measures' & ///
        `: list posof "fev1fvc" in measures' {
        local pattern spiro_pattern
    }
    * With a unit option the predicted values and limits are in the input's
    * unit, so that they compare with it directly.
    local outnames
    local hbcorr
    foreach m of local measures {
        local unit `unit_`equations'_`m''
        local kind `kind_`equations'_`m''
        if "`kind'" == "fraction" & "`ratiopercent'" != "" local unit percent
        if "`kind'" == "volume" & "`volumeml'" != "" local unit mL
        if "`kind'" == "flow" & "`volumeml'" != "" local unit mL/s
        local corrected = "`hb'" != "" & `: list m in hbmeasures'
        foreach x of local suffixes {
            local v `m'_`x'
            local outnames `outnames' `v'
            local key_`v' `x'
            local lab_`v' "`label_`equations'_`m'' `what_`x''"
            if `corrected' & inlist("`x'", "z", "pctpred", "grade", "high") local lab_`v' "`lab_`v'' (Hb-corrected)"
            if inlist("`x'", "pred", "lln", "uln") local lab_`v' "`lab_`v'', `unit'"
        }
        if `corrected' {
            local hbcorr `hbcorr' `m'_hbcorr
            local key_`m'_hbcorr hbcorr
            local lab_`m'_hbcorr "`label_`equations'_`m'' `what_hbcorr', `unit'"
        }
    }
    * The findings flags makes, each where its measures are among the
    * selected: TLC's two, RV/TLC's, and KCO low from a transfer factor and
    * a KCO.
    local findings
    if "`flags'" != "" {
        if `: list posof "tlc" in measures' local findings restriction hyperinflation
        if `: list posof "rvtlc" in measures' local findings `findings' air_trapping
        local tlcos = `: list posof "tlco" in measures' + `: list posof "dlco" in measures'
        local kcos  = `: list posof "kcosi" in measures' + `: list posof "kcotr" in measures'
        if `tlcos' > 0 & `kcos' > 0 local findings `findings' kco_low
    }
    local lab_spiro_pattern "Spirometric pattern"
    local lab_lung_pattern  "Pattern of spirometry and TLC"
    local lab_fev1_bdr      "FEV1 change after bronchodilator, % predicted"
    local lab_fvc_bdr       "FVC change after bronchodilator, % predicted"
    local lab_bdr_response  "Bronchodilator response"
    local lab_restriction    "Restriction (TLC below the LLN)"
    local lab_hyperinflation "Hyperinflation (TLC above the ULN)"
    local lab_air_trapping   "Air trapping (RV/TLC above the ULN)"
    local lab_kco_low        "KCO below the LLN, for a TLCO below it"
    if "`pattern'" != "" local outnames `outnames' spiro_pattern
    if "`tlcz'" != "" local outnames `outnames' lung_pattern
    if "`findings'" != "" local outnames `outnames' `findings'
    if "`bdr'" != "" local outnames `outnames' fev1_bdr fvc_bdr bdr_response
    if "`hbcorr'" != "" local outnames `outnames' `hbcorr'
    foreach v in spiro_pattern lung_pattern restriction hyperinflation air_trapping kco_low fev1_bdr fvc_bdr bdr_response {
        local key_`v' `v'
    }
    * Codes are bytes with their value labels, the rest doubles with a
    * display format.
    local format_pred          %9.3f
    local format_lln           %9.3f
    local format_uln           %9.3f
    local format_z             %6.2f
    local format_pctpred       %6.1f
    local format_fev1_bdr      %6.1f
    local format_fvc_bdr       %6.1f
    local format_hbcorr        %9.3f
    local codes_grade          tarvik_grade
    local codes_high           tarvik_yesno
    local codes_spiro_pattern  tarvik_pattern
    local codes_lung_pattern   tarvik_lungpattern
    local codes_restriction    tarvik_yesno
    local codes_hyperinflation tarvik_yesno
    local codes_air_trapping   tarvik_yesno
    local codes_kco_low        tarvik_yesno
    local codes_bdr_response   tarvik_bdr

    * With change(), the change results after the others: the interval, each
    * measure's z-score change and, with FEV1, its conditional change score,
    * the score's change, FEV1Q and the adults' changes per year.
    local changenames
    if "`change'" != "" {
        local changenames change_interval
        foreach m of local measures {
            local changenames `changenames' `m'_dz
            local clab_`m'_dz "`label_`equations'_`m'' z-score change since the previous test, `equations' equations"
        }
        if `: list posof "fev1" in measures' {
            local changenames `changenames' fev1_ccs fev1_ccs_change fev1q fev1_ml_per_year fev1q_per_year
        }
        local clab_change_interval   "Years since the previous test of the same id"
        local clab_fev1_ccs          "FEV1 conditional change score (ages 6 to 17), `equations' equations"
        local clab_fev1_ccs_change   "FEV1 change by its conditional change score, `equations' equations"
        local clab_fev1q             "FEV1Q: FEV1 / 0.5 L (men) or / 0.4 L (women), adults"
        local clab_fev1_ml_per_year  "FEV1 change, mL per year, adults"
        local clab_fev1q_per_year    "FEV1Q change per year, adults"
    }
    * Every new name is checked before anything is computed. Existence is
    * tested with -exact- so that an abbreviation never stands for another
    * variable.
    local newnames
    foreach v in `outnames' `changenames' {
        local new `prefix'`v'`suffix'
        if ustrlen("`new'") > 32 {
            display as error "prefix() or suffix() is too long: `new' would have more than 32 characters"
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

    * Sex and the ethnic group as the module reads them, decoded over their
    * distinct values where words say what a code is.
    local hostfault 0
    local user_sex `sex'
    tempvar sexcode
    local sexcodes
    if `"`male'"' != "" local sexcodes male(`male') female(`female')
    _tarvik_sex `sex' if `touse', generate(`sexcode') `sexcodes' `nochecks'
    if r(decoded) local sex `sexcode'
    local hostfault = r(N_unknown) > 0 & "`nochecks'" == ""
    local user_ethnic `ethnic'
    if `hasgroups' & "`ethnicnolabel'" == "" {
        tempvar ethniccode
        _tarvik_ethnic `ethnic' if `touse', generate(`ethniccode') setname(`setname') `nochecks'
        if r(decoded) local ethnic `ethniccode'
    }
    else if !`hasgroups' {
        if "`ethnicnolabel'" != "" {
            display as error "ethnicnolabel is for the ethnic group, which the `setname' equations do not use: " ///
                "leave it out"
            exit 198
        }
        local user_ethnic ethnic
    }

    * The inputs, and the names the module's messages give them: {1} is the
    * first variable of the call, {2} the second, and so on.
    local invars `age' `sex' `height' `ethnic'
    local shown_1 = cond(`fromdates', "the age from birthdate(`birthdate') and testdate(`testdate')", "`age'")
    local shown_2 `user_sex'
    local shown_3 `height'
    local shown_4 `user_ethnic'
    local j 4
    foreach m of local measures {
        local invars `invars' `in_`m''
        local ++j
        local shown_`j' `in_`m''
    }
    foreach m of local post {
        local invars `invars' `in_`m''
        local ++j
        local shown_`j' `in_`m''
    }
    if "`tlcz'" != "" {
        local invars `invars' `tlcz'
        local ++j
        local shown_`j' `tlcz'
    }
    if "`hb'" != "" {
        local invars `invars' `hb'
        local ++j
        local shown_`j' `hb'
    }
    local ninputs `j'

    local tresults
    foreach v of local outnames {
        tempvar t_`v'
        local x `key_`v''
        if "`codes_`x''" != "" {
            quietly generate byte `t_`v'' = .
            label values `t_`v'' `codes_`x''
        }
        else {
            quietly generate double `t_`v'' = .
            format `t_`v'' `format_`x''
        }
        label variable `t_`v'' "`lab_`v'', `equations' equations"
        char `t_`v''[tarvik_equations] `equations'
        char `t_`v''[tarvik_version] `pkgversion'
        local tresults `tresults' `t_`v''
    }

    * The module's arguments: the set, each measure, then the options. Its
    * rules are on (checks), or with nochecks report without refusing (warn).
    local arguments `equations' `measures'
    foreach o in pctpred interpret flags bdr tlcz hb volumeml ratiopercent agemonths heightmetres ethnicother {
        if "``o''" != "" local arguments `arguments' `o'
    }
    local arguments `arguments' `=cond("`nochecks'" == "", "checks", "warn")'
    if `fromdates' local arguments `arguments' datesage
    local arguments `arguments' stata
    capture plugin call tarvik_plugin `invars' `tresults' if `touse', `arguments'
    local rc = _rc
    if `rc' == 198 {
        if `"`tarvik_error'"' == "" local tarvik_error "the module does not take the arguments `arguments'"
        forvalues j = 1/`ninputs' {
            local tarvik_error : subinstr local tarvik_error "{`j'}" `"`shown_`j''"', all
        }
        _tarvik_show error `"tarvik: `tarvik_error'"'
        exit 198
    }
    else if `rc' != 0 {
        display as error "tarvik: the module Tarvik_Stata.plugin failed with return code `rc'"
        exit `rc'
    }

    * The module's findings, each "KIND TEXT", the inputs' names in place of
    * {1} to {n}: errors and warnings first; then the refusal, or the
    * summary (the reasons for no results, notes, units).
    if "`tarvik_nmessages'" == "" local tarvik_nmessages 0
    forvalues i = 1/`tarvik_nmessages' {
        gettoken mkind_`i' mtext_`i' : tarvik_message`i'
        forvalues j = 1/`ninputs' {
            local mtext_`i' : subinstr local mtext_`i' "{`j'}" `"`shown_`j''"', all
        }
    }
    forvalues i = 1/`tarvik_nmessages' {
        if inlist("`mkind_`i''", "error", "warning") {
            _tarvik_show `mkind_`i'' `"`mtext_`i''"'
        }
    }
    if `tarvik_refused' > 0 | `hostfault' {
        exit 459
    }
    local summary = cond(`tarvik_with_results' == 0 & "`allowempty'" == "", "error", "text")
    if "`summary'" == "error" {
        display as error "tarvik: no observation of the sample has results"
    }
    else {
        display as text "Reference values (`setname' equations) computed for " ///
            as result strtrim(string(`tarvik_with_results', "%15.0fc")) as text " of " ///
            as result strtrim(string(`tarvik_read', "%15.0fc")) as text " observations."
    }
    forvalues i = 1/`tarvik_nmessages' {
        if inlist("`mkind_`i''", "reason", "note", "units") {
            _tarvik_show `summary' `"`mtext_`i''"'
        }
    }
    if "`summary'" == "error" {
        display as error "Check the variables, their units and codes, or specify allowempty to create the " ///
            "variables anyway."
        exit 2000
    }

    * With change(), each test compared with the same id's previous one:
    * the module reads the observations sorted by id and time (the test
    * date, else the age), and the data go back to their order after it.
    local cresults
    if "`change'" != "" {
        foreach v of local changenames {
            tempvar c_`v'
            if "`v'" == "fev1_ccs_change" {
                quietly generate byte `c_`v'' = .
                label values `c_`v'' tarvik_ccs
            }
            else {
                quietly generate double `c_`v'' = .
                format `c_`v'' %9.3f
            }
            label variable `c_`v'' "`clab_`v''"
            char `c_`v''[tarvik_version] `pkgversion'
            local cresults `cresults' `c_`v''
        }
        local time `age'
        local datevars
        local datesword
        if `fromdates' {
            local time `testdate'
            local datevars `testdate' `birthdate'
            local datesword dates
        }
        tempvar obsorder
        quietly generate long `obsorder' = _n
        sort `change' `time' `obsorder'
        capture plugin call tarvik_plugin `change' `obsorder' `datevars' `invars' `tresults' `cresults' if `touse', ///
            change `idkind' `datesword' stata set `arguments'
        local rc = _rc
        sort `obsorder'
        if `rc' != 0 {
            if `"`tarvik_error'"' == "" local tarvik_error "the module Tarvik_Stata.plugin failed with return code `rc'"
            display as error `"{p 0 4 2}tarvik: change(`change'): `tarvik_error'.{p_end}"'
            exit `rc'
        }
        if "`tarvik_compared'" == "" local tarvik_compared 0
        display as text "Change: " as result "`tarvik_compared'" as text " tests compared with the previous test of their id."
        return scalar N_compared = `tarvik_compared'
    }
    * With report(), the pages of the sample's observations, written by the
    * module from the results just computed, before they take their names
    * and after change(), which may refuse the data: a report is written
    * only by a run that succeeds, and one that cannot be written leaves
    * the dataset as it was.
    if `"`report'"' != "" {
        _tarvik_pages `id' `invars' `tresults' if `touse', dir(`"`report'"') sets(set `arguments') `idtype' `reportall'
    }
    * The codes read as words through their value labels, defined (again)
    * only now that the call has succeeded; then the results take their
    * names, all or none.
    if "`interpret'`bdr'`flags'`change'" != "" {
        _tarvik_value_labels
    }
    nobreak {
        foreach v of local outnames {
            local new `prefix'`v'`suffix'
            capture confirm variable `new', exact
            if _rc == 0 {
                drop `new'
            }
            rename `t_`v'' `new'
        }
        foreach v of local changenames {
            local new `prefix'`v'`suffix'
            capture confirm variable `new', exact
            if _rc == 0 {
                drop `new'
            }
            rename `c_`v'' `new'
        }
    }

    * Counts of what was stored: per measure, and with interpret and bdr()
    * by pattern and response.
    return scalar N        = `tarvik_with_results'
    return scalar N_sample = `tarvik_read'
    foreach m of local measures {
        quietly count if `touse' & !missing(`prefix'`m'_pred`suffix')
        return scalar N_`m' = r(N)
    }
    if "`pattern'" != "" {
        * r(N_pattern_KEY), by code: 1 normal ... 5 low FVC.
        local pattern_keys normal obstruction obstruction_lowfvc prism lowfvc
        local pvar `prefix'spiro_pattern`suffix'
        local none = `tarvik_with_results'
        display as text "Spirometric pattern:"
        forvalues p = 1/5 {
            quietly count if `touse' & `pvar' == `p'
            local n = r(N)
            local none = `none' - `n'
            display as text "    " %-26s "`: label tarvik_pattern `p''" as result %12.0fc `n'
            return scalar N_pattern_`: word `p' of `pattern_keys'' = `n'
        }
        display as text "    " %-26s "none (a z-score missing)" as result %12.0fc `none'
        return scalar N_pattern_none = `none'
    }
    if "`bdr'" != "" {
        local rvar `prefix'bdr_response`suffix'
        quietly count if `touse' & `rvar' == 1
        local nyes = r(N)
        quietly count if `touse' & `rvar' == 0
        local nno = r(N)
        local nunknown = `tarvik_with_results' - `nyes' - `nno'
        display as text "Bronchodilator response:"
        display as text "    " %-26s "yes" as result %12.0fc `nyes'
        display as text "    " %-26s "no" as result %12.0fc `nno'
        display as text "    " %-26s "unknown (a value missing)" as result %12.0fc `nunknown'
        return scalar N_bdr_yes     = `nyes'
        return scalar N_bdr_no      = `nno'
        return scalar N_bdr_unknown = `nunknown'
    }
    return local equations "`equations'"
    return local measures  "`measures'"
    return local varlist   "`newnames'"
    return local version   "`pkgversion'"
    return local cmdline   `"`cmdline'"'
    return local arguments "`arguments'"
end

* What changes from a first spirometry set to a second over the sample:
* the module counts each pair (from, to) of the spirometric pattern (codes
* 1 to 5, 0 none) and of each shared measure's low (1 low, 0 not, -1
* unknown) from the z-scores among the results given (the first set's, then
* the second's; sets() their arguments, as for the report). Shown as a
* table and returned as r(reclassify): a row per pair with a count, the
* what as the row's equation, columns from, to and count.
program define _tarvik_reclassify, rclass
    version 16
    syntax varlist if, SETS(string) FROM(string) TO(string)
    marksample touse, novarlist
    capture plugin call tarvik_plugin `varlist' if `touse', reclassify stata `sets'
    local rc = _rc
    if `rc' != 0 {
        if `"`tarvik_error'"' == "" local tarvik_error "the module Tarvik_Stata.plugin failed with return code `rc'"
        display as error `"{p 0 4 2}tarvik: reclassify: `tarvik_error'.{p_end}"'
        exit `rc'
    }
    if "`tarvik_nreclassify'" == "" local tarvik_nreclassify 0
    display as text "Reclassification from the `from' to the `to' equations:"
    display as text "    " %-16s "what" %-26s "from" %-26s "to" as text %12s "count"
    if `tarvik_nreclassify' == 0 exit
    tempname M
    matrix `M' = J(`tarvik_nreclassify', 3, .)
    local rows
    forvalues i = 1/`tarvik_nreclassify' {
        tokenize `tarvik_reclassify`i''
        matrix `M'[`i', 1] = `2'
        matrix `M'[`i', 2] = `3'
        matrix `M'[`i', 3] = `4'
        local rows `rows' `1':`i'
        if "`1'" == "spiro_pattern" {
            local a = cond(`2' == 0, "none (a z-score missing)", "`: label tarvik_pattern `2''")
            local b = cond(`3' == 0, "none (a z-score missing)", "`: label tarvik_pattern `3''")
        }
        else {
            local a = cond(`2' == 1, "low", cond(`2' == 0, "not low", "unknown"))
            local b = cond(`3' == 1, "low", cond(`3' == 0, "not low", "unknown"))
        }
        display as text "    " %-16s "`1'" %-26s "`a'" %-26s "`b'" as result %12.0fc `4'
    }
    matrix colnames `M' = from to count
    matrix rownames `M' = `rows'
    return matrix reclassify = `M'
end

* The report: the module writes into a new folder dir() a page per
* observation of the sample and an index, from the variables given: the id
* (with id or idtext), then per set the inputs of the call that computed it
* (age, sex as its code, height, ethnic group, ...) and its results; sets()
* holds "set ARGUMENTS" for each, the arguments of that call. A space in the folder's name
* goes to the module as %20 (and a per cent sign as %25): the module's
* arguments are split at spaces. What the module refuses (the folder exists,
* more than 1,000 pages without reportall) is shown with its reason; nothing
* is written then.
program define _tarvik_pages
    version 16
    * (anything, not varlist: with several sets the subject's variables come
    * once per set.)
    syntax anything(name=pagevars) if, DIR(string) SETS(string) [ID IDTEXT REPORTALL]
    marksample touse, novarlist
    local path : subinstr local dir "%" "%25", all
    local path : subinstr local path " " "%20", all
    local all = cond("`reportall'" != "", "all", "")
    capture plugin call tarvik_plugin `pagevars' if `touse', report `path' `all' `id' `idtext' stata `sets'
    local rc = _rc
    if `rc' != 0 {
        if `"`tarvik_error'"' == "" local tarvik_error "the module Tarvik_Stata.plugin failed with return code `rc'"
        display as error `"{p 0 4 2}tarvik: report(`dir'): `tarvik_error'.{p_end}"'
        exit `rc'
    }
    display as text `"Report: `tarvik_pages' pages, and the index, in "`dir'"."'
end

* A message, as a paragraph: an error, a warning (as text, "warning: " in
* front), or text of the summary, indented.
program define _tarvik_show
    version 16
    args style text
    if "`style'" == "error" {
        display as error `"{p 0 4 2}`text'{p_end}"'
    }
    else if "`style'" == "warning" {
        display as text `"{p 0 4 2}warning: `text'{p_end}"'
    }
    else {
        display as text `"{p 4 8 2}`text'{p_end}"'
    }
end

* Sex as the module reads it, into the new variable generate(): 1 male, 2
* female, .n a word for neither sex, .u a code not recognised (each no
* results, counted as a reason of its own), a missing value as it is (no
* results). Decoded over the variable's distinct values in the sample, the
* code of each built into one expression. With male() and female(), those
* codes, matched as numbers (a numeric variable), as text in any case, or as
* the value label; any other value is not recognised. Otherwise a string's
* text, or a value label, is a word for male, female or neither
* (_tarvik_words, in any case, the blanks around it ignored), or in a string
* a number, which is passed on; where the labels name a sex, an unlabelled 1
* or 2 could be either. What is none of these is unknown: counted, listed
* and, unless nochecks, a finding that stops the command. A missing value,
* extended ones and their labels (.a "Refused") included, is never decoded.
* A numeric variable without a value label, and without male() and female(),
* is the module's to read: r(decoded) is then 0 and nothing is generated.
* Returns r(N_unknown).
program define _tarvik_sex, rclass
    version 16
    syntax varname if, GENerate(name) [MALE(string) FEMale(string) NOCHECKS]
    marksample touse, novarlist
    capture confirm numeric variable `varlist'
    local isnum = _rc == 0
    local vlabel
    if `isnum' local vlabel : value label `varlist'
    * A value label counts only where it is defined: a variable can name one
    * that is not (label drop, or a dataset saved without it).
    if "`vlabel'" != "" {
        capture label list `vlabel'
        if _rc local vlabel
    }
    local codes = `"`male'"' != ""
    if `isnum' & "`vlabel'" == "" & !`codes' {
        return scalar decoded = 0
        return scalar N_unknown = 0
        exit
    }
    local m = real(`"`male'"')
    local f = real(`"`female'"')
    quietly count if `touse' & !missing(`varlist')
    if r(N) == 0 {
        quietly generate byte `generate' = .
        local levels
    }
    else if `isnum' & "`vlabel'" == "" {
        quietly generate byte `generate' = cond(`varlist' == `m', 1, cond(`varlist' == `f', 2, .u)) ///
            if `touse' & !missing(`varlist')
        local levels
        * A value that is neither code given is refused, as a text is.
        quietly levelsof `varlist' if `touse' & `generate' == .u, local(notgiven)
    }
    else {
        * A string becomes codes with its texts as their value label.
        local values `varlist'
        if !`isnum' {
            tempvar values
            tempname vlabel
            quietly encode `varlist' if `touse', generate(`values') label(`vlabel')
        }
        quietly levelsof `values' if `touse' & !missing(`values'), local(levels)
    }
    _tarvik_words
    local male_words    `"`r(male)'"'
    local female_words  `"`r(female)'"'
    local neither_words `"`r(neither)'"'
    local msg_unknown   `"`r(msg_sex_unknown)'"'
    if "`nochecks'" != "" local msg_unknown `"`r(msg_sex_unknown_warning)'"'
    local sex_words     `"`r(msg_sex_words)'"'
    local msg_notgiven  `"`r(msg_sex_not_given)'"'
    if "`nochecks'" != "" local msg_notgiven `"`r(msg_sex_not_given_warning)'"'
    * With male() and female(), a value that is neither is no code given.
    if `codes' local msg_unknown `"`msg_notgiven'"'
    local male_word   = ustrlower(ustrtrim(`"`male'"'))
    local female_word = ustrlower(ustrtrim(`"`female'"'))
    local decide 0
    local unlabelled
    local unknown `notgiven'
    local rules
    foreach v of local levels {
        local text
        if `v' == floor(`v') local text : label `vlabel' `v', strict
        local word = ustrlower(ustrtrim(`"`text'"'))
        local code .
        if `codes' {
            if (`"`word'"' == `"`male_word'"' & `"`word'"' != "") | (`isnum' & `v' == `m') local code 1
            else if (`"`word'"' == `"`female_word'"' & `"`word'"' != "") | (`isnum' & `v' == `f') local code 2
            else if `: list posof `"`word'"' in neither_words' local code .n
            else local unknown `unknown' `v'
        }
        else if `"`text'"' == "" {
            local unlabelled `unlabelled' `v'
            continue
        }
        else if `: list posof `"`word'"' in male_words' local code 1
        else if `: list posof `"`word'"' in female_words' local code 2
        else if `: list posof `"`word'"' in neither_words' local code .n
        else if !`isnum' & real(`"`word'"') < . local code = real(`"`word'"')
        else local unknown `unknown' `v'
        if "`code'" == "." local code .u
        local decide = `decide' | inlist(`code', 1, 2)
        local rules `rules' `v' `code'
    }
    * An unlabelled value passes as its number, unless the labels name a sex
    * and it is 1 or 2.
    foreach v of local unlabelled {
        if `decide' & inlist(`v', 1, 2) {
            local unknown `unknown' `v'
            local rules `rules' `v' .u
        }
    }
    if "`levels'" != "" {
        local expression `values'
        while "`rules'" != "" {
            gettoken v rules : rules
            gettoken code rules : rules
            local expression cond(`values' == `v', `code', `expression')
        }
        quietly generate double `generate' = `expression' if `touse'
    }
    local nunknown 0
    if "`unknown'" != "" {
        quietly count if `touse' & `generate' == .u
        local nunknown = r(N)
        local shown
        local listed 0
        foreach v of local unknown {
            if `listed' == 5 {
                local shown `"`shown', ..."'
                continue, break
            }
            local text
            if `v' == floor(`v') local text : label `vlabel' `v', strict
            * A brace of the user's text is shown as a brace, not read as SMCL.
            local text = subinstr(subinstr(subinstr(`"`text'"', "{", char(1), .), "}", "{c )-}", .), char(1), "{c -(}", .)
            if !`isnum' local item `""`text'""'
            else if `"`text'"' == "" & `codes' local item "`v'"
            else if `"`text'"' == "" local item "`v' (no label)"
            else local item `"`v' ("`text'")"'
            local shown = cond(`listed' == 0, `"`item'"', `"`shown', `item'"')
            local ++listed
        }
        * The first five observations of them, for the message.
        tempvar obsno
        quietly generate long `obsno' = _n if `touse' & `generate' == .u
        local rows
        local last 0
        forvalues i = 1/5 {
            quietly summarize `obsno' if `obsno' > `last', meanonly
            if r(N) == 0 continue, break
            local last = r(min)
            if "`rows'" == "" local rows "`last'"
            else local rows "`rows', `last'"
        }
        if `nunknown' > 5 local rows "`rows', ..."
        local count "`nunknown' observations"
        if `nunknown' == 1 local count "1 observation"
        local rows = cond(`nunknown' == 1, "observation ", "observations ") + "`rows'"
        local text : subinstr local msg_unknown "{count}" "`count'", all
        local text : subinstr local text "{rows}" "`rows'", all
        local text : subinstr local text "{codes}" `"`shown'"', all
        local text : subinstr local text "{sex_words}" `"`sex_words'"', all
        local text : subinstr local text "{male}" `"`male'"', all
        local text : subinstr local text "{female}" `"`female'"', all
        if "`nochecks'" == "" {
            display as error `"{p 0 4 2}`varlist': `text'.{p_end}"'
        }
        else {
            display as text `"{p 0 4 2}warning: `varlist': `text'.{p_end}"'
        }
    }
    if !`isnum' & "`levels'" != "" {
        label drop `vlabel'
    }
    return scalar decoded = 1
    return scalar N_unknown = `nunknown'
end

* The ethnic group as the module reads it, into the new variable generate(),
* where the variable's value label says what its codes are. A label that
* names a group (the words of _tarvik_words, from data/words/ethnic.csv, in
* any case, a hyphen, slash, comma or underscore read as a blank) decides
* that code's group. A code 1 to 5 whose label names no group of the
* equations (Asian, Hispanic), and a code 1 to 5 without a label where the
* label names the groups (so that its number may mean another group), stop
* the command with a table of code, label and the group its number would be
* computed as (with nochecks, a warning, and such codes are used by number).
* Any other code, and a missing one, passes as it is: the module's rules
* take it. Decided over the variable's distinct values in the sample; whether
* the label names the groups, over every value it labels. r(decoded) is 0,
* and nothing is generated, where no code changes.
program define _tarvik_ethnic, rclass
    version 16
    syntax varname if, GENerate(name) SETname(string) [NOCHECKS]
    marksample touse, novarlist
    local vlabel : value label `varlist'
    if "`vlabel'" != "" {
        capture label list `vlabel'
        if _rc local vlabel
    }
    if "`vlabel'" == "" {
        return scalar decoded = 0
        exit
    }
    local levels
    quietly count if `touse' & !missing(`varlist')
    if r(N) > 0 quietly levelsof `varlist' if `touse' & !missing(`varlist'), local(levels)
    local group_1 "Caucasian"
    local group_2 "African-American"
    local group_3 "North-East Asian"
    local group_4 "South-East Asian"
    local group_5 "other or mixed"
    * Whether the label names the groups: any of its values' texts a group's
    * word.
    mata: _tarvik_label_locals("`vlabel'")
    local decide 0
    forvalues i = 1/`nlabels' {
        _tarvik_group_of `"`labeltext`i''"'
        if r(group) > 0 local decide 1
    }
    local refused
    local rules
    local changes 0
    foreach v of local levels {
        local text
        if `v' == floor(`v') local text : label `vlabel' `v', strict
        * A label that is the code's own number says nothing more.
        if real(ustrtrim(`"`text'"')) == `v' local text
        local group1to5 = inlist(`v', 1, 2, 3, 4, 5)
        if `"`text'"' != "" {
            _tarvik_group_of `"`text'"'
            local group = r(group)
            if `group' > 0 {
                local rules `rules' `v' `group'
                if `group' != `v' local changes 1
            }
            else if `group1to5' local refused `refused' `v'
        }
        else if `decide' & `group1to5' local refused `refused' `v'
    }
    if "`refused'" != "" {
        local style = cond("`nochecks'" == "", "error", "text")
        display as `style' "{p 0 4 2}`varlist': its value label `vlabel' does not name the group of every code " ///
            "the `setname' equations have: these codes would be computed by their number:{p_end}"
        display as `style' "    " %8s "code" "  " %-28s "label" "  " "computed as"
        foreach v of local refused {
            local text : label `vlabel' `v', strict
            if real(ustrtrim(`"`text'"')) == `v' local text
            if `"`text'"' == "" local text "(no label)"
            local text = usubstr(`"`text'"', 1, 28)
            * A brace of the user's text is shown as a brace, not read as SMCL.
            local text = subinstr(subinstr(subinstr(`"`text'"', "{", char(1), .), "}", "{c )-}", .), char(1), "{c -(}", .)
            display as `style' "    " %8s "`v'" "  " %-28s `"`text'"' "  " "`v' `group_`v''"
        }
        if "`nochecks'" == "" {
            display as error "{p 0 4 2}Recode the variable to 1 `group_1', 2 `group_2', 3 `group_3', 4 `group_4', " ///
                "5 `group_5', or label each code with its group's words (White, Black, North-East Asian, " ///
                "South-East Asian, mixed, and the same in other languages), make a code of " ///
                `""not known" missing (mvdecode), or specify ethnicnolabel to use the codes by number.{p_end}"'
            exit 459
        }
        display as text "{p 0 4 2}warning: these codes are used by number (nochecks).{p_end}"
    }
    if !`changes' {
        return scalar decoded = 0
        exit
    }
    local expression `varlist'
    while "`rules'" != "" {
        gettoken v rules : rules
        gettoken group rules : rules
        local expression cond(`varlist' == `v', `group', `expression')
    }
    quietly generate double `generate' = `expression' if `touse'
    return scalar decoded = 1
end

* The ethnic group (1 to 5) a text names, in r(group); 0 for a text that
* names none. The text in lower case, a hyphen, slash, comma, underscore or
* tab read as a blank and one blank between words, is compared with the
* words of each group (_tarvik_words, made the same way).
program define _tarvik_group_of, rclass
    version 16
    args text
    _tarvik_words
    local words_1 `"`r(ethnic_1)'"'
    local words_2 `"`r(ethnic_2)'"'
    local words_3 `"`r(ethnic_3)'"'
    local words_4 `"`r(ethnic_4)'"'
    local words_5 `"`r(ethnic_5)'"'
    local word = ustrlower(ustrtrim(`"`text'"'))
    foreach ch in "-" "/" "," "_" {
        local word : subinstr local word "`ch'" " ", all
    }
    local word : subinstr local word "`=char(9)'" " ", all
    local word = strtrim(stritrim(`"`word'"'))
    local group 0
    if `"`word'"' != "" {
        forvalues g = 1/5 {
            if `: list posof `"`word'"' in words_`g'' local group `g'
        }
    }
    return scalar group = `group'
end

* The value labels of the interpretation's codes: the grade of a z-score,
* the spirometric pattern, the bronchodilator response, and the yes or no of
* the high flags and the findings of flags. replace, so that a
* label of the same name left from elsewhere says what these codes mean.
program define _tarvik_value_labels
    version 16
    label define tarvik_grade 0 "normal" 1 "mild" 2 "moderate" 3 "severe", replace
    label define tarvik_pattern 1 "normal" 2 "obstruction" 3 "obstruction with low FVC" 4 "PRISm" 5 "low FVC", replace
    label define tarvik_bdr 0 "no" 1 "yes", replace
    label define tarvik_yesno 0 "no" 1 "yes", replace
    label define tarvik_lungpattern 1 "normal" 2 "obstruction" 3 "restriction" 4 "mixed" 5 "non-specific", replace
    label define tarvik_ccs -1 "decline" 0 "none" 1 "improvement", replace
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

* The values and texts of the value label name, as the locals nlabels,
* labelvalue1 ..., labeltext1 ... of the program that calls it. Dropped
* first: Mata keeps a function after the ado's programs are dropped (program
* drop, an update), and defining it again while it exists is an error, so
* that the ado could not be loaded a second time in a session.
version 16
capture mata: mata drop _tarvik_label_locals()
mata:
void _tarvik_label_locals(string scalar name)
{
    real colvector values
    string colvector texts
    real scalar i

    st_vlload(name, values, texts)
    st_local("nlabels", strofreal(rows(values)))
    for (i = 1; i <= rows(values); i++) {
        st_local("labelvalue" + strofreal(i), strofreal(values[i], "%21.0g"))
        st_local("labeltext" + strofreal(i), texts[i])
    }
}
end
