{smcl}
{* *! version 0.3.0}{...}
{vieweralsosee "[P] plugin" "help plugin"}{...}
{vieweralsosee "[P] char" "help char"}{...}
{vieweralsosee "[R] adoupdate" "help adoupdate"}{...}
{viewerjumpto "Syntax" "tarvik##syntax"}{...}
{viewerjumpto "Description" "tarvik##description"}{...}
{viewerjumpto "Choosing the equations" "tarvik##choosing"}{...}
{viewerjumpto "Measures" "tarvik##measures"}{...}
{viewerjumpto "Inputs" "tarvik##inputs"}{...}
{viewerjumpto "Options" "tarvik##options"}{...}
{viewerjumpto "Results" "tarvik##results"}{...}
{viewerjumpto "Interpretation" "tarvik##interpretation"}{...}
{viewerjumpto "Missing values and age limits" "tarvik##missing"}{...}
{viewerjumpto "Units" "tarvik##units"}{...}
{viewerjumpto "Checks" "tarvik##checks"}{...}
{viewerjumpto "Examples" "tarvik##examples"}{...}
{viewerjumpto "Stored results" "tarvik##stored"}{...}
{viewerjumpto "Error codes" "tarvik##errors"}{...}
{viewerjumpto "Installing and updating" "tarvik##installing"}{...}
{viewerjumpto "References" "tarvik##references"}{...}
{viewerjumpto "Citation" "tarvik##citation"}{...}
{viewerjumpto "Authors" "tarvik##authors"}{...}
{title:Title}

{phang}
{bf:tarvik} {hline 2} Lung-function reference values: predicted values,
z-scores, limits of normal and percent predicted for spirometry, the transfer
factor and static lung volumes


{marker syntax}{...}
{title:Syntax}

{pstd}
With the 2012 multi-ethnic equations (the default):

{p 8 17 2}
{cmd:tarvik}
{it:age} {it:sex} {it:height} {it:ethnic} {it:fev1} {it:fvc} {it:fev1_fvc}
{ifin}
[{cmd:,} {it:options}]

{pstd}
With the 2022 race-neutral equations, which have no ethnic group:

{p 8 17 2}
{cmd:tarvik}
{it:age} {it:sex} {it:height} {it:fev1} {it:fvc} {it:fev1_fvc}
{ifin}
{cmd:,} {opt eq:uations(2022)}
[{it:options}]

{pstd}
With the 2017 transfer-factor equations (TLCO, KCO and VA; no ethnic group):

{p 8 17 2}
{cmd:tarvik}
{it:age} {it:sex} {it:height} {it:tlco} {it:kcosi} {it:va}
{ifin}
{cmd:,} {opt eq:uations(2017)}
[{it:options}]

{pstd}
With the 2021 lung-volume equations (TLC, FRC, RV and RV/TLC; no ethnic group):

{p 8 17 2}
{cmd:tarvik}
{it:age} {it:sex} {it:height} {it:tlc} {it:frc} {it:rv} {it:rvtlc}
{ifin}
{cmd:,} {opt eq:uations(2021)}
[{it:options}]

{pstd}
With several sets in one run, for example spirometry, lung volumes and the
transfer factor, the variables of each set's varlist in turn (a measure two
sets share given once; {it:ethnic} where a set takes one):

{p 8 17 2}
{cmd:tarvik}
{it:age} {it:sex} {it:height} {it:fev1} {it:fvc} {it:fev1_fvc} {it:tlc} {it:frc} {it:rv} {it:rvtlc} {it:tlco} {it:kcosi} {it:va}
{ifin}
{cmd:,} {cmd:equations(2022 2021 2017)}
[{it:options}]

{synoptset 20 tabbed}{...}
{synopthdr}
{synoptline}
{syntab:Main}
{synopt:{opt eq:uations(years)}}the equation set: {cmd:2012} (the default), {cmd:2022}, {cmd:2017} or {cmd:2021}; or several, as {cmd:equations(2022 2021 2017)}{p_end}
{synopt:{opt pct:pred}}also percent predicted for each measure{p_end}
{synopt:{opt int:erpret}}also the grade of each z-score and the spirometric pattern{p_end}
{synopt:{opt flags}}with {opt interpret}, also a flag for each z-score above the upper limit of normal, and restriction, hyperinflation, air trapping and a low KCO{p_end}
{synopt:{opt bdr(postfev1 postfvc)}}also the bronchodilator response, from the post-bronchodilator FEV1 and FVC{p_end}
{synopt:{opt hb(varname)}}under 2017, the haemoglobin in g/dL: TLCO, DLCO and KCO corrected for it{p_end}
{synopt:{opt tlc:z(varname)}}with {opt interpret} under 2012 or 2022, TLC's z-score, for the pattern of spirometry and TLC{p_end}
{synopt:{opt pre:fix(name)}}put {it:name} in front of the names of the new variables{p_end}
{synopt:{opt suf:fix(name)}}put {it:name} after the names of the new variables{p_end}
{synopt:{opt rep:ort(folder)}}also write the report: an index and a page per observation, with a chart of its z-scores, into a new folder{p_end}
{synopt:{opt id(varname)}}with {opt report()}, the observations' ids the pages show{p_end}
{synopt:{opt reportall}}with {opt report()}, allow more than 1,000 pages{p_end}
{synopt:{opt reclass:ify}}with two spirometry sets, as {cmd:equations(2012 2022)}, the cross-tabulation of what changes from the first to the second, in {cmd:r(reclassify)}{p_end}
{synopt:{opt change(idvar)}}also the change since the previous test of the same id: the z-scores, FEV1's conditional change score, FEV1Q{p_end}
{synopt:{opt replace}}overwrite output variables that already exist{p_end}

{syntab:More measures (2012 equations)}
{synopt:{opt fef2575(varname)}}measured FEF25-75, L/s{p_end}
{synopt:{opt fef75(varname)}}measured FEF75, L/s{p_end}
{synopt:{opt fev075(varname)}}measured FEV0.75, L{p_end}
{synopt:{opt fev075fvc(varname)}}measured FEV0.75/FVC, a fraction{p_end}

{syntab:More measures (2017 equations)}
{synopt:{opt dlco(varname)}}measured DLCO, mL/min/mmHg{p_end}
{synopt:{opt kcotr(varname)}}measured KCO, mL/min/mmHg/L{p_end}
{synopt:{opt trad:itional}}the varlist gives DLCO and KCO in traditional units instead of TLCO and KCO (SI){p_end}

{syntab:More measures (2021 equations)}
{synopt:{opt erv(varname)}}measured ERV, L{p_end}
{synopt:{opt ic(varname)}}measured IC, L{p_end}
{synopt:{opt vc(varname)}}measured VC, L{p_end}

{syntab:Units}
{synopt:{opt ratio:percent}}the ratios are percentages (2012 and 2022){p_end}
{synopt:{opt height:metres}}{it:height} is in metres{p_end}
{synopt:{opt heightmete:rs}}the same as {opt heightmetres}{p_end}
{synopt:{opt vol:umeml}}volumes are in millilitres, flows in mL/s{p_end}
{synopt:{opt age:months}}{it:age} is in months{p_end}
{synopt:{opt birth:date(varname)}}the age from this date of birth and {opt testdate()}; {it:age} is then left out{p_end}
{synopt:{opt test:date(varname)}}the date of the test, with {opt birthdate()}{p_end}

{syntab:Codes and checks}
{synopt:{opt male(code)}}the code of males in {it:sex} (a number, a word or a value label), with {opt female()}{p_end}
{synopt:{opt fem:ale(code)}}the code of females in {it:sex}, with {opt male()}{p_end}
{synopt:{opt ethnic:other}}compute ethnic codes other than 1 to 5 as group 1 instead of stopping{p_end}
{synopt:{opt ethnicnol:abel}}use the ethnic codes by number, whatever their value label says{p_end}
{synopt:{opt noch:ecks}}compute what the checks refuse, with a warning for each finding{p_end}
{synopt:{opt nounit:check}}the former name of {opt nochecks}{p_end}
{synopt:{opt allow:empty}}a run in which no observation has results creates the variables instead of stopping{p_end}
{synoptline}
{p2colreset}{...}

{p 4 6 2}
Seven variables under the 2012 and the 2021 equations, six under the 2022
and the 2017 equations, in the order shown (one fewer, without {it:age}, with
{opt birthdate()} and {opt testdate()}); their names do not matter, only
their order. With {opt traditional}, the 2017 varlist is {it:age} {it:sex}
{it:height} {it:dlco} {it:kcotr} {it:va}. All are numeric except {it:sex},
which may also be a string variable.


{marker description}{...}
{title:Description}

{pstd}
{cmd:tarvik} computes, for each observation, reference values from the
all-age lung-function reference equations: for each measure of the set's
usual report (FEV1, FVC and FEV1/FVC for spirometry; TLCO, KCO and VA for
the transfer factor; TLC, FRC, RV and RV/TLC for lung volumes), and for each
other measure named by its option, the predicted value, the z-score of the
measured value, the lower and upper limits of normal (the 5th and 95th
percentiles) and, with {opt pctpred}, the percent predicted. It creates four
new variables of type {cmd:double} per measure (five with {opt pctpred},
one more with {opt interpret}, another with {opt flags}), and with
{opt interpret}, {opt flags} and {opt bdr()} the pattern, the findings and
the bronchodilator results after them; with {opt hb()}, the transfer factor
and KCO are corrected for haemoglobin.
Four equation sets are available: the 2012 multi-ethnic and the 2022
race-neutral spirometry equations, the 2017 transfer-factor equations and
the 2021 lung-volume equations (see
{help tarvik##choosing:Choosing the equations}); each measure has the ages
and ethnic groups it was published for (see
{help tarvik##measures:Measures}). With {opt interpret} and {opt bdr()} it
also interprets the results as the 2022 technical standard on interpreting
lung-function tests frames it: the grade of each z-score, the spirometric
pattern, with {opt flags} the values above the upper limit and the
findings of lung volumes and transfer factor, and the bronchodilator
response (see
{help tarvik##interpretation:Interpretation}). One run computes one set; run
{cmd:tarvik} once per set for spirometry, transfer factor and lung volumes
in one dataset.

{pstd}
The computation is done by the plugin {cmd:Tarvik_Stata.plugin}, which is
installed with the package and loaded the first time {cmd:tarvik} runs.
{cmd:tarvik} requires Stata 16 or newer on 64-bit Windows, Linux or macOS.

{pstd}
The plugin also checks, before it computes, that every value is one a real
subject can have and that the codes of sex and ethnic group are known (see
{help tarvik##checks:Checks}): data in another unit or with codes of another
convention would otherwise give results that look plausible and are wrong.
When it has run, {cmd:tarvik} displays how many observations received results
and, for those that did not, why (see
{help tarvik##missing:Missing values and age limits}). The same plugin
computes for the project's command-line program, so both give the same
results and the same findings.

{pstd}
{cmd:tarvik} is not {help by:byable}: the equations treat each observation
on its own, so {cmd:by} would add nothing; use {it:if} to compute for a
group only.


{marker choosing}{...}
{title:Choosing the equations}

{phang}
{opt equations(2022)}, the 2022 race-neutral equations: choose them for new
work, since current interpretation standards for lung function recommend
them; they are one set of equations for everyone and take no ethnic
group.{p_end}

{phang}
{opt equations(2012)}, the 2012 multi-ethnic equations, the default: choose
them for results comparable with earlier work that used them, or where
equations specific to an ethnic group are wanted. They stay the default so
that a do-file written for an earlier release of {cmd:tarvik} gives the
results it gave; for new work, specify {opt equations(2022)}.{p_end}

{phang}
{opt equations(2017)}, the 2017 transfer-factor equations, as corrected in
2020: TLCO and DLCO (the same transfer factor in SI and traditional units),
KCO in both units, and VA, ages 5 to 85; uncorrected for haemoglobin.{p_end}

{phang}
{opt equations(2021)}, the 2021 static lung-volume equations: TLC, FRC, RV,
RV/TLC, ERV, IC and VC, ages 5 to 80. Restriction is called on TLC below its
lower limit of normal, not on spirometry.{p_end}

{pstd}
The 2017 and 2021 equations were built on people of European ancestry and
have no ethnic term; {cmd:tarvik} applies them unchanged to every group.

{pstd}
All four sets use the same method (lambda, mu and sigma: the skewness, median
and coefficient of variation, each a function of age and height) and the
same quarter-year age grid, so the results have the same meaning; they
differ in their coefficients, and only the 2012 set has terms for the ethnic
group. Each result variable's label and characteristics record the set
that computed it (see {help tarvik##results:Results}).


{marker measures}{...}
{title:Measures}

{pstd}
Each measure has results only within the ages (inclusive) and ethnic groups
it was published for; outside them its variables are missing, while the
other measures of the same observation still get theirs. A missing ethnic
group counts as group 1, and so does an unknown code with {opt ethnicother}
(without it, the checks stop the command).

{pstd}
Under {opt equations(2012)}:

{p2colset 5 18 20 2}{...}
{p2col:{cmd:fev1}}FEV1, L; ages 3 and above; every ethnic group{p_end}
{p2col:{cmd:fvc}}FVC, L; ages 3 and above; every ethnic group{p_end}
{p2col:{cmd:fev1fvc}}FEV1/FVC, fraction; ages 3 and above; every ethnic group{p_end}
{p2col:{cmd:fef2575}}FEF25-75, L/s; ages 3 to 90; every ethnic group{p_end}
{p2col:{cmd:fef75}}FEF75, L/s; ages 3 to 90; every ethnic group{p_end}
{p2col:{cmd:fev075}}FEV0.75, L; ages 3 to 7; ethnic group 1 only{p_end}
{p2col:{cmd:fev075fvc}}FEV0.75/FVC, fraction; ages 3 to 7; ethnic group 1 only{p_end}
{p2colreset}{...}

{pstd}
Under {opt equations(2022)}:

{p2colset 5 18 20 2}{...}
{p2col:{cmd:fev1}}FEV1, L; ages 3 and above{p_end}
{p2col:{cmd:fvc}}FVC, L; ages 3 and above{p_end}
{p2col:{cmd:fev1fvc}}FEV1/FVC, fraction; ages 3 and above{p_end}
{p2colreset}{...}

{pstd}
Under {opt equations(2017)}:

{p2colset 5 18 20 2}{...}
{p2col:{cmd:tlco}}TLCO, mmol/min/kPa; ages 5 to 85{p_end}
{p2col:{cmd:dlco}}DLCO, mL/min/mmHg; ages 5 to 85{p_end}
{p2col:{cmd:kcosi}}KCO (SI), mmol/min/kPa/L; ages 5 to 85{p_end}
{p2col:{cmd:kcotr}}KCO (trad.), mL/min/mmHg/L; ages 5 to 85{p_end}
{p2col:{cmd:va}}VA, L; ages 5 to 85{p_end}
{p2colreset}{...}

{pstd}
Under {opt equations(2021)}:

{p2colset 5 18 20 2}{...}
{p2col:{cmd:tlc}}TLC, L; ages 5 to 80{p_end}
{p2col:{cmd:frc}}FRC, L; ages 5 to 80{p_end}
{p2col:{cmd:rv}}RV, L; ages 5 to 80{p_end}
{p2col:{cmd:rvtlc}}RV/TLC, percent; ages 5 to 80{p_end}
{p2col:{cmd:erv}}ERV, L; ages 5 to 80{p_end}
{p2col:{cmd:ic}}IC, L; ages 5 to 80{p_end}
{p2col:{cmd:vc}}VC, L; ages 5 to 80{p_end}
{p2colreset}{...}

{pstd}
The measures of the usual report (FEV1, FVC and FEV1/FVC; TLCO, KCO (SI)
and VA; TLC, FRC, RV and RV/TLC) are always computed, from the variables of
the varlist; the others when their options name their measured variables. Above
the last age of its table (95 for FEV1, FVC and FEV1/FVC) a measure uses the
table's last values with the subject's own age in its age terms.


{marker inputs}{...}
{title:Inputs}

{p2colset 5 18 20 2}{...}
{p2col:{it:age}}age in years (decimals allowed, for example 7.5; see {opt agemonths}){p_end}
{p2col:{it:sex}}male or female, as described below{p_end}
{p2col:{it:height}}standing height in centimetres (see {opt heightmetres}){p_end}
{p2col:{it:ethnic}}ethnic group, 2012 equations only:{p_end}
{p2col:}1 Caucasian{p_end}
{p2col:}2 African-American{p_end}
{p2col:}3 North-East Asian{p_end}
{p2col:}4 South-East Asian{p_end}
{p2col:}5 other or mixed{p_end}
{p2col:}a missing value is computed as group 1; any other code stops the command (see {opt ethnicother});
a value label is read by its words (see below){p_end}
{p2col:{it:fev1}}measured FEV1 in litres (see {opt volumeml}){p_end}
{p2col:{it:fvc}}measured FVC in litres (see {opt volumeml}){p_end}
{p2col:{it:fev1_fvc}}measured FEV1/FVC as a fraction, not a percentage:
0.78, not 78 (see {opt ratiopercent}){p_end}
{p2col:{it:tlco}}measured TLCO in mmol/min/kPa (2017 equations){p_end}
{p2col:{it:kcosi}}measured KCO in mmol/min/kPa/L (2017 equations){p_end}
{p2col:{it:va}}measured VA in litres (2017 equations){p_end}
{p2col:{it:tlc}, {it:frc}, {it:rv}}measured TLC, FRC and RV in litres (2021 equations){p_end}
{p2col:{it:rvtlc}}measured RV/TLC in percent: 25, not 0.25 (2021 equations){p_end}
{p2col:}the other measures' variables are named by their options, in their
units: FEF25-75 and FEF75 in L/s, FEV0.75 in litres, FEV0.75/FVC as a
fraction; DLCO in mL/min/mmHg and KCO in mL/min/mmHg/L; ERV, IC and VC in
litres{p_end}
{p2colreset}{...}

{pstd}
{it:sex} is read in one of these ways:

{phang2}o With {opt male()} and {opt female()}: those two codes, matched as a
number, as text (in any case) or as the value label; a word for neither
sex gives no results, and any other value (not missing) stops the command
(error 459) with its observations and the way out; with {opt nochecks} it
gives no results.{p_end}
{phang2}o A numeric variable with a value label: the label decides, so 1
labelled {cmd:Female} and 2 labelled {cmd:Male} (as R's haven writes a
factor) are read as their labels say. A label is a word for male ({cmd:m},
{cmd:male}, {cmd:man}, {cmd:boy}, {cmd:mand}, {cmd:mann}, {cmd:männlich},
{cmd:homme}, {cmd:hombre}, {cmd:masculino}, ...) or female ({cmd:f},
{cmd:female}, {cmd:woman}, {cmd:girl}, {cmd:kvinde}, {cmd:frau},
{cmd:weiblich}, {cmd:w}, {cmd:femme}, {cmd:mujer}, ...), in any case, or a
word for neither ({cmd:unknown}, {cmd:x}, {cmd:other}, ...), which gives no
results. A label that is none of these, and an unlabelled 1 or 2 where the
labels name a sex, stop the command. Other unlabelled values are used as
numbers.{p_end}
{phang2}o A string variable: the same words; a text that is a number is
used as that number.{p_end}
{phang2}o A numeric variable without a value label: 1 male, 2 female; the
value is rounded down, so 1.9 counts as male. A variable whose values are
only 0 and 1 stops the command: say which is which with {opt male()} and
{opt female()}.{p_end}

{pstd}
A missing value, extended missing values ({cmd:.a} to {cmd:.z}) and their
labels (such as {cmd:.a "Refused"}) included, gives no results, as does any
other code (for example 3), counted among the reasons for no results.

{pstd}
{it:ethnic} with a value label is read as the label says, code by code. A
label that names a group decides that code's group, whatever its number:
{cmd:Caucasian} or {cmd:White} is 1, {cmd:African American} or {cmd:Black}
2, {cmd:North-East Asian} 3, {cmd:South-East Asian} 4, {cmd:other},
{cmd:mixed} or {cmd:other or mixed} 5, and the same words in Danish, German,
Dutch, the Nordic and Romance languages ({cmd:weiß}, {cmd:schwarz},
{cmd:blanco}, {cmd:gemischt}, ...: the package's table of words, the one
the command-line runner reads too); in any case, a hyphen, slash,
comma or underscore counts as a blank, and a label that is the code's own
number is no label. So a factor from R or pandas, 1 "Black" 2 "White", is
read right. The command stops, with a table of code, label and the group
its number would be computed as, where

{phang2}o a code 1 to 5 has a label that names no group of the equations
(for example {cmd:Asian} or {cmd:Hispanic}, which the equations do not
have), or{p_end}
{phang2}o a code 1 to 5 has no label while the label names the groups (its
number might mean another group than the labels say).{p_end}

{pstd}
The way out: recode the variable to the five groups, or label each code
with its group's words, make a code of "not known" missing
({helpb mvdecode}), or specify {opt ethnicnolabel} to use the codes by
number. With {opt nochecks} the table is a warning and those codes are used
by number. Other codes (for example 6, labelled or not) are taken as any
code other than 1 to 5 is (see {opt ethnicother}); whether the label names
the groups is decided over every value it labels, the codes over those of
the sample.


{marker options}{...}
{title:Options}

{dlgtab:Main}

{phang}
{opt eq:uations(year)} chooses the equation set: {cmd:equations(2012)}, the
2012 multi-ethnic equations, the default, with seven variables;
{cmd:equations(2022)}, the 2022 race-neutral equations, with six variables
(no {it:ethnic}); {cmd:equations(2017)}, the 2017 transfer-factor equations,
with six; or {cmd:equations(2021)}, the 2021 lung-volume equations, with
seven. None but 2012 takes an ethnic group. {cmd:tarvik} refuses any other
number of variables, saying why.

{pmore}
Several sets, each at most once, compute each set's measures in one run, as
{cmd:equations(2022 2021 2017)}: the varlist is {it:age} {it:sex} {it:height},
{it:ethnic} where one of the sets takes it, then the measured values of each
set's varlist in the order of the sets, a measure that two sets share (FEV1,
FVC and FEV1/FVC of 2012 and 2022) given once. Each set's results are named
and labelled as a run of it alone names them, the label saying the set; a
set that shares a measure with a set named before it gets the suffix
{cmd:_}{it:year} after each of its names ({cmd:equations(2012 2022)} gives
{cmd:fev1_z} and {cmd:fev1_z_2022}), as the runner's {cmd:--equations 2012,2022}
does. The options go to the sets they apply to: {opt bdr()} to those with
FEV1 and FVC, {opt hb()} to those with TLCO or KCO, a measure's option to the
set that has it. With {opt interpret}, a set with TLC is computed first and
a spirometry set gets {cmd:lung_pattern} from its TLC z-score (see
{opt tlcz()}). The run is all or nothing: a set that fails leaves the
dataset as it was. Each set shows its own summary.

{phang}
{opt pct:pred} adds, for each measure, its percent predicted: 100 times the
measured value divided by the predicted value (missing when the measured
value is).

{phang}
{opt int:erpret} adds, for each measure, the grade of its z-score
({it:m}{cmd:_grade}: normal, mild, moderate, severe) and, after all
measures, the spirometric pattern of FEV1, FVC and FEV1/FVC ({cmd:spiro_pattern}:
normal, obstruction, obstruction with low FVC, PRISm, low FVC), as numeric
codes with the value labels {cmd:tarvik_grade} and {cmd:tarvik_pattern}.
Under {cmd:equations(2017)} and {cmd:equations(2021)}, which have no FEV1,
FVC or FEV1/FVC, it adds the grades alone.
The definitions are under {help tarvik##interpretation:Interpretation}.

{phang}
{opt flags}, which needs {opt interpret}, adds for each measure, after its
grade, whether its z-score is above the upper limit of normal
({it:m}{cmd:_high}: 1 yes, 0 no), and, after the spirometric pattern, the
findings of the measures given: with {it:tlc} (2021), {cmd:restriction}
(TLC below its lower limit) and {cmd:hyperinflation} (TLC above its upper
limit); with {it:rvtlc} (2021), {cmd:air_trapping} (RV/TLC above its upper
limit); with {it:tlco} or {opt dlco()} and {it:kcosi} or {opt kcotr()}
(2017), {cmd:kco_low} (for a TLCO below its lower limit, whether KCO is below
its own). All are codes 1 yes, 0 no, with the value label
{cmd:tarvik_yesno}; the definitions are under
{help tarvik##interpretation:Interpretation}. Without {opt interpret},
{opt flags} is refused (error 198).

{phang}
{opt bdr(postfev1 postfvc)} names the post-bronchodilator FEV1 and FVC, in
the unit of {it:fev1} and {it:fvc} (litres, or millilitres with
{opt volumeml}), and adds the change of each in percent of its predicted
value ({cmd:fev1_bdr}, {cmd:fvc_bdr}) and the response ({cmd:bdr_response}: 1 yes,
0 no, value label {cmd:tarvik_bdr}). The pre-bronchodilator values are
{it:fev1} and {it:fvc}; a set without them (2017, 2021) refuses
{opt bdr()}.

{phang}
{opt hb(varname)} names the haemoglobin, in g/dL (3 to 25, checked), under
{cmd:equations(2017)}. TLCO, DLCO and KCO (whichever are among the measures)
are corrected for it before their z-scores: the z-score, percent predicted,
grade and flag of each are those of the corrected value, and their labels
say "(Hb-corrected)"; the predicted value and the limits are not changed.
After all other results, {it:m}{cmd:_hbcorr} holds each one's corrected
measured value, in its unit. A missing haemoglobin gives those measures no
z-score. Under a set without TLCO, DLCO or KCO, {opt hb()} is refused
(error 198). The correction is under
{help tarvik##interpretation:Interpretation}.

{phang}
{opt tlc:z(varname)}, with {opt interpret} under a set with FEV1, FVC and
FEV1/FVC (2012, 2022), names TLC's z-score, computed elsewhere, and adds
{cmd:lung_pattern}, the pattern of spirometry and TLC (1 normal, 2
obstruction, 3 restriction, 4 mixed, 5 non-specific; value label
{cmd:tarvik_lungpattern}), after the spirometric pattern; missing where a
z-score of FEV1/FVC, FEV1, FVC or TLC is. With several sets, one of them with
TLC, {cmd:tarvik} gives it itself; naming it then is refused.

{phang}
{opt rep:ort(folder)} writes the report into {it:folder}, which must not
exist yet: {cmd:index.html}, one line per observation of the sample linked to
its page, and {cmd:subject-}{it:n}{cmd:.html} for observation {it:n}, with the
table of its results and interpretation and an inline SVG chart of its
z-scores (the normal band between -1.645 and +1.645 shaded, marks at -2.5 and
-4; each marker carries {cmd:data-measure} and {cmd:data-z}). The pages are
the runner's {cmd:--report} pages, written by the module from the results
just computed; with several sets, spirometry comes first, then lung volumes,
then the transfer factor. They need no script and no network, and print on
A4, one observation a page. The folder is made whole or not at all, and
only by a run that succeeds (after {opt change()}, which may refuse the
data); a report that cannot be written leaves the dataset as it was. More than 1,000
pages need {opt reportall}, or a smaller sample ({it:if}, {it:in}).

{phang}
{opt id(varname)}, with {opt report()}, names the variable whose values the
pages and the index show for each observation (numeric or str#); without it
they show the observation's number.

{phang}
{opt reportall}, with {opt report()}, allows a report of more than 1,000
pages.

{phang}
{opt reclass:ify}, with two spirometry sets in {opt equations()} (2012 and
2022), counts over the sample what changes from the first set's
interpretation to the second's: the spirometric pattern (from and to its
codes 1 to 5, 0 where a z-score is missing) and, for each measure the two
sets share, whether its z-score is low (z < -1.644853627: 1 low, 0 not, -1
unknown). It shows the pairs that occur as a table and leaves them in the
matrix {cmd:r(reclassify)}: a row per pair, its equation the what
({cmd:spiro_pattern} or {it:m}{cmd:_low}), columns {cmd:from}, {cmd:to}
and {cmd:count}. The module counts them from the z-scores just computed.

{phang}
{opt change(idvar)} compares each test with the previous test of the same
{it:idvar} (numeric or str#), the tests of an id ordered by their test date
({opt testdate()}) or else by age, whatever their order in the data (which
is kept). After the other results it adds {cmd:change_interval} (years
since the previous test: days / 365.25, or the difference of ages), for each
measure {it:m}{cmd:_dz} (its z-score minus the previous one), and with FEV1
{cmd:fev1_ccs}, the conditional change score of FEV1 (r = 0.642 - 0.04 x
interval + 0.020 x age at the previous test; (z - r z_previous) / sqrt(1 -
r^2); only for a previous age from 6 to below 18, an interval of 0.25 to 5
years and r below 1), {cmd:fev1_ccs_change} (-1 decline, below -1.96; 0
none; 1 improvement, above 1.96; value label {cmd:tarvik_ccs}), {cmd:fev1q}
(FEV1 in litres / 0.5 for men, / 0.4 for women, each test of an adult, 18 or
older), {cmd:fev1_ml_per_year} and {cmd:fev1q_per_year} (adults at both
tests). The first test of an id, and one without an id or a time, gets no
change. Two tests of one id at the same time are refused (error 459, naming
the id and the observations), as is a test date before the birth date. The
module computes them, as the runner's {cmd:--change} does, under one set of
equations.

{phang}
{opt suf:fix(name)} puts {it:name} after each of the new variable names:
with {cmd:suffix(_v1)} the first is {cmd:fev1_pred_v1}. With several sets
it comes before a set's own suffix {cmd:_}{it:year}.

{phang}
{opt pre:fix(name)} puts {it:name} in front of each of the new variable
names: with {cmd:prefix(ref_)} the first is {cmd:ref_fev1_pred}.
Without it the names are those listed under
{help tarvik##results:Results}. A name, prefix included, may have at most 32
characters. Prefixes let one dataset hold the results of both equation
sets.

{phang}
{opt replace} allows the output variables to exist already; they are
dropped and created anew. Without {opt replace}, {cmd:tarvik} refuses to run
if any of them exists. An output variable can never be one of the inputs.
The existing variables are dropped only after the plugin has run
successfully.

{dlgtab:More measures}

{phang}
{opt fef2575(varname)} names the measured FEF25-75 (mean forced expiratory
flow between 25% and 75% of FVC), in L/s, and asks for its results
({cmd:fef2575_pred} and so on). 2012 equations only.

{phang}
{opt fef75(varname)} names the measured FEF75 (forced expiratory flow at 75%
of FVC expired), in L/s. 2012 equations only.

{phang}
{opt fev075(varname)} names the measured FEV0.75 (forced expiratory volume
in 0.75 seconds), in litres: children aged 3 to 7, ethnic group 1. 2012
equations only.

{phang}
{opt fev075fvc(varname)} names the measured FEV0.75/FVC, as a fraction:
children aged 3 to 7, ethnic group 1. 2012 equations only.

{phang}
{opt dlco(varname)} names the measured DLCO, the transfer factor in
mL/min/mmHg ({cmd:dlco_pred} and so on). 2017 equations only.

{phang}
{opt kcotr(varname)} names the measured KCO in mL/min/mmHg/L. 2017
equations only.

{phang}
{opt trad:itional} says that the varlist gives the transfer factor and KCO
in traditional units: under {cmd:equations(2017)} it is {it:age} {it:sex}
{it:height} {it:dlco} {it:kcotr} {it:va}, and the results are
{cmd:dlco_}{it:*}, {cmd:kcotr_}{it:*} and {cmd:va_}{it:*}. {opt dlco()}
and {opt kcotr()} are then not given. Under another set it is an
error.

{phang}
{opt erv(varname)} names the measured ERV (expiratory reserve volume), in
litres. 2021 equations only.

{phang}
{opt ic(varname)} names the measured IC (inspiratory capacity), in litres.
2021 equations only.

{phang}
{opt vc(varname)} names the measured VC (vital capacity), in litres. 2021
equations only.

{pstd}
Any of them may be given, in any order; the results come in the order of
{help tarvik##measures:Measures}. Under a set that lacks a measure its
option is an error.

{dlgtab:Units}

{pstd}
The plugin converts, as each option says; your variables are not changed.

{phang}
{opt ratio:percent} says that the ratios ({it:fev1_fvc} and
{opt fev075fvc()}) are percentages (78). The 2017 and 2021 equations have no
ratio in a fraction (RV/TLC is in percent already), and refuse it.

{phang}
{opt height:metres} says that {it:height} is in metres (1.75).

{phang}
{opt vol:umeml} says that the volumes ({it:fev1}, {it:fvc},
{opt fev075()}; {it:va}; {it:tlc}, {it:frc}, {it:rv}, {opt erv()},
{opt ic()}, {opt vc()}) and the post-bronchodilator values of {opt bdr()}
are in millilitres (4100) and the flows ({opt fef2575()}, {opt fef75()}) in
millilitres per second. The transfer factors, the KCOs and RV/TLC have one
unit each and are never converted.

{phang}
{opt heightmete:rs} is {opt heightmetres} under its other spelling.

{phang}
{opt birth:date(varname)} computes the age from this date of birth and the
date of the test in {opt testdate()}: (test date - birth date) in days /
365.25 years. Both are Stata daily dates ({cmd:%td}; from a {cmd:%tc}
date-time, {cmd:dofc()} makes one); the varlist then starts with {it:sex}.
A test date before the birth date stops the command; a missing date gives
no age, and no results.

{phang}
{opt test:date(varname)} is the date of the test, with {opt birthdate()}.

{phang}
{opt age:months} says that {it:age} is in months (486).

{pstd}
With {opt ratiopercent} or {opt volumeml}, the predicted values and limits
of the measures it converts are given in your unit (percent, mL, mL/s), so
that they compare with your values directly; their labels say so. z-scores
and percent predicted do not depend on the unit.

{dlgtab:Codes and checks}

{phang}
{opt male(code)} gives the code of males in {it:sex}, for codes other than
1 and 2 and the usual words (for example {cmd:male(1) female(0)}, or
{cmd:male(H) female(K)}). It is matched as a number, as text in any case,
and as the value label. Give {opt female()} with it.

{phang}
{opt fem:ale(code)} gives the code of females in {it:sex}, matched as
{opt male()} is.

{phang}
{opt ethnic:other} computes ethnic codes other than 1 to 5 as group 1 (as a
missing group is), instead of stopping the command.

{phang}
{opt ethnicnol:abel} uses the ethnic codes by their numbers, 1 to 5, and
does not read their value label (see {help tarvik##inputs:Inputs}). Under
a set without ethnic groups it is an error.

{phang}
{opt noch:ecks} computes what the checks described under
{help tarvik##checks:Checks} refuse, values and codes as they are, and
shows each finding as a warning.

{phang}
{opt nounit:check} is the former name of {opt nochecks}, and does the same.

{phang}
{opt allow:empty} lets a run in which no observation has results (all of
them outside the equations' ages, say) create its variables, all missing,
instead of stopping with error 2000. It turns no check off: {opt nochecks}
and {opt allowempty} are two switches.


{marker results}{...}
{title:Results}

{pstd}
For each measure {it:m} (see {help tarvik##measures:Measures}), in order,
new variables with these names (after the prefix, if any); the values are
of type {cmd:double}, the codes {cmd:byte}:

{p2colset 5 22 24 2}{...}
{p2col:{it:m}{cmd:_pred}}predicted value, in the measure's unit; format %9.3f{p_end}
{p2col:{it:m}{cmd:_z}}z-score of the measured value; %6.2f{p_end}
{p2col:{it:m}{cmd:_lln}}lower limit of normal, in the measure's unit; %9.3f{p_end}
{p2col:{it:m}{cmd:_uln}}upper limit of normal, in the measure's unit; %9.3f{p_end}
{p2col:{it:m}{cmd:_pctpred}}percent predicted (with {opt pctpred} only); %6.1f{p_end}
{p2col:{it:m}{cmd:_grade}}grade of the z-score, 0 to 3 (with {opt interpret} only){p_end}
{p2col:{it:m}{cmd:_high}}z-score above the upper limit of normal, 1 yes, 0 no (with {opt flags} only){p_end}
{p2col:{it:m}{cmd:_hbcorr}}the measured value corrected for haemoglobin, in the measure's unit; %9.3f (with {opt hb()} only, for TLCO, DLCO and KCO; these come last, after every other result){p_end}
{p2colreset}{...}

{pstd}
Then, after the results of every measure:

{p2colset 5 22 24 2}{...}
{p2col:{cmd:spiro_pattern}}spirometric pattern, 1 to 5 (with {opt interpret}, under 2012 and 2022 only){p_end}
{p2col:{cmd:restriction}}TLC below its lower limit, 1 yes, 0 no (with {opt flags} and {it:tlc} only){p_end}
{p2col:{cmd:hyperinflation}}TLC above its upper limit, 1 yes, 0 no (with {opt flags} and {it:tlc} only){p_end}
{p2col:{cmd:air_trapping}}RV/TLC above its upper limit, 1 yes, 0 no (with {opt flags} and {it:rvtlc} only){p_end}
{p2col:{cmd:kco_low}}KCO below its lower limit for a TLCO below its own, 1 yes, 0 no (with {opt flags}, a TLCO or DLCO and a KCO only){p_end}
{p2col:{cmd:fev1_bdr}}FEV1 change after the bronchodilator, % of predicted (with {opt bdr()} only); %6.1f{p_end}
{p2col:{cmd:fvc_bdr}}FVC change after the bronchodilator, % of predicted (with {opt bdr()} only); %6.1f{p_end}
{p2col:{cmd:bdr_response}}bronchodilator response, 1 yes, 0 no (with {opt bdr()} only){p_end}
{p2colreset}{...}

{pstd}
and last, with {opt hb()}, the corrected measured values {it:m}{cmd:_hbcorr}
of TLCO, DLCO and KCO, in the order of the measures.

{pstd}
FEV1, FVC and FEV1/FVC give {cmd:fev1_pred} ... {cmd:fev1_uln},
{cmd:fvc_pred} ... {cmd:fvc_uln} and {cmd:fev1fvc_pred} ... {cmd:fev1fvc_uln}.
Each variable is labelled with the measure, what it is, the unit (except for
z-scores and percent predicted) and the equation set, for example
"FEF25-75 predicted, L/s, 2012 equations", "FEV1 z-score, 2022 equations" or
"TLCO predicted, mmol/min/kPa, 2017 equations".

{pstd}
The grades, the pattern, the response, the flags and the findings are
codes, stored as {cmd:byte}, with the value labels {cmd:tarvik_grade},
{cmd:tarvik_pattern}, {cmd:tarvik_bdr} and {cmd:tarvik_yesno} (0 no, 1 yes)
attached, so that {cmd:list} and {cmd:tabulate} show their words; the labels
are defined anew ({cmd:label define ..., replace}) each time they are made.
They are labelled like the others, for example "FEV1 grade, 2012 equations",
"FEV1 above the upper limit of normal, 2012 equations" or
"Spirometric pattern, 2022 equations". With {opt hb()}, for example,
"TLCO z-score (Hb-corrected), 2017 equations" and
"TLCO measured, Hb-corrected, mmol/min/kPa, 2017 equations".

{pstd}
Each of the variables also records, in its characteristics (see
{help char}), how it was made:

{p2colset 5 32 34 2}{...}
{p2col:{it:var}{cmd:[tarvik_equations]}}the equation set, {cmd:2012}, {cmd:2017}, {cmd:2021} or {cmd:2022}{p_end}
{p2col:{it:var}{cmd:[tarvik_version]}}the version of the package, for example {cmd:0.3.0}{p_end}
{p2colreset}{...}

{pstd}
For example, {cmd:display "`fev1_z[tarvik_equations]'"} shows the set of
{cmd:fev1_z}.

{pstd}
The lower and upper limits of normal are the 5th and 95th percentiles of the
reference population; a z-score below -1.645 lies below the lower limit.


{marker interpretation}{...}
{title:Interpretation}

{pstd}
{opt interpret} and {opt bdr()} interpret the results as the 2022 technical
standard on interpreting lung-function tests frames it. The standard prints
its grades as -1.65 to -2.5, -2.51 to -4.0 and below -4.1, which leaves gaps
(a z-score of -2.505 or -4.05 falls in none); {cmd:tarvik} closes them with
exact boundaries, so that every z-score has one grade. With ZC =
1.644853627, the z-score of the lower limit of normal being -ZC:

{p2colset 5 22 24 2}{...}
{p2col:{it:m}{cmd:_grade}}0 normal: z >= -ZC (the lower limit itself is normal){p_end}
{p2col:}1 mild: -2.5 <= z < -ZC{p_end}
{p2col:}2 moderate: -4 <= z < -2.5{p_end}
{p2col:}3 severe: z < -4{p_end}
{p2col:}missing when the z-score is missing{p_end}
{p2colreset}{...}

{pstd}
The spirometric pattern comes from the z-scores of FEV1, FVC and FEV1/FVC,
"low" meaning z < -ZC (below the lower limit of normal); it is missing when
any of the three is:

{p2colset 5 22 24 2}{...}
{p2col:{cmd:spiro_pattern}}1 normal: none low{p_end}
{p2col:}2 obstruction: FEV1/FVC low, FVC not low{p_end}
{p2col:}3 obstruction with low FVC: FEV1/FVC low and FVC low{p_end}
{p2col:}4 PRISm (preserved-ratio impaired spirometry): FEV1/FVC not low, FEV1 low{p_end}
{p2col:}5 low FVC: FEV1/FVC not low, FEV1 not low, FVC low{p_end}
{p2colreset}{...}

{pstd}
Spirometry alone cannot show restriction: patterns 3 to 5 say that FVC or
FEV1 is low, not why, and need lung volumes (TLC below its lower limit,
{cmd:equations(2021)}) to be called restriction. A low FVC with obstruction may be air trapping or a
mixed defect, and PRISm and a low FVC may or may not be restriction; only
lung volumes can tell.

{pstd}
The bronchodilator response: for FEV1 and for FVC, the change in percent of
the predicted value, 100 x (post - pre) / predicted, where pre is {it:fev1}
or {it:fvc}, post the variable named in {opt bdr()}, and predicted the
predicted value from the same equations ({cmd:fev1_bdr}, {cmd:fvc_bdr}). The
response {cmd:bdr_response} is 1 (yes) when either change is above 10 (a change of
exactly 10 is not), 0 (no) when both are known and neither is, and missing
otherwise: a missing value, or a measure without results.

{pstd}
With {opt flags}, "high" meaning z > ZC (above the upper limit of normal),
each missing when the z-score it needs is:

{p2colset 5 22 24 2}{...}
{p2col:{it:m}{cmd:_high}}1 yes: z > ZC; 0 no: z known and not above ZC. For TLC, FRC, RV, RV/TLC and TLCO the high side is the abnormal one{p_end}
{p2col:{cmd:restriction}}1 yes: TLC's z < -ZC; 0 no{p_end}
{p2col:{cmd:hyperinflation}}1 yes: TLC's z > ZC; 0 no{p_end}
{p2col:{cmd:air_trapping}}1 yes: RV/TLC's z > ZC; 0 no{p_end}
{p2col:{cmd:kco_low}}for a TLCO (or DLCO) with z < -ZC only: 1 yes when KCO's z < -ZC, 0 no when it is known and not; missing otherwise (a TLCO not low included){p_end}
{p2colreset}{...}

{pstd}
The first of TLCO and DLCO, and of {it:kcosi} and {it:kcotr}, among the
measures is the one used.

{pstd}
The haemoglobin correction of {opt hb()}, applied to TLCO, DLCO and KCO
before their z-scores: measured x (10.22 + Hb) / (1.7 x Hb) for men and for
boys from 15, measured x (9.38 + Hb) / (1.7 x Hb) for women and for children
under 15, Hb in g/dL.

{pstd}
After the counts of results, {cmd:tarvik} shows how many observations with
results have each pattern and each response, and stores the counts in
{cmd:r()}.


{marker missing}{...}
{title:Missing values and age limits}

{pstd}
Observations outside {it:if} and {it:in} get missing values in all the new
variables. An observation with a missing input is not excluded from the
sample; the rules below say what it gets.

{pstd}
An observation gets no results at all (all the new variables missing) when

{phang2}o its {it:age} or {it:height} is missing,{p_end}
{phang2}o its {it:sex} is not male or female (see {help tarvik##inputs:Inputs};
missing included),{p_end}
{phang2}o its {it:age} is below the first age of every measure asked for (3
years for spirometry, 5 for the transfer factor and lung volumes),{p_end}
{phang2}o its {it:age} is above the last age of every measure asked for (85
years under the 2017 equations, 80 under the 2021 equations), or{p_end}
{phang2}o its {it:height} is not above 0 (0 and negative heights are often
codes for "not measured").{p_end}

{pstd}
A measure gets no results, while the others still get theirs, outside the
ages and ethnic groups it covers (see {help tarvik##measures:Measures}): for
example FEF25-75 above 90 years, FEV0.75 above 7 years or for ethnic groups
2 to 5.

{pstd}
Ages above 95 years are computed with the table values of age 95, while the
terms of the equations in the logarithm of age use the actual age.

{pstd}
A missing measured value gives a missing z-score (and percent predicted)
for that measure only; its predicted value and limits of normal are still
computed. Under the 2012 equations, a missing {it:ethnic} group, or a code
other than 1 to 5 with {opt ethnicother}, is computed as group 1. A result
that is not a number is missing.

{pstd}
After the run, {cmd:tarvik} displays how many observations of the sample
have results and, for the others, how many for each reason, with the
plugin's notes (observations above the tables' last age, ethnic groups
computed as group 1, results in the input's units). A run in which no
observation has results stops with error 2000, the dataset unchanged,
unless {opt allowempty} is given.


{marker units}{...}
{title:Units}

{pstd}
The equations take age in years, height in centimetres, volumes in litres,
flows in L/s and ratios as fractions. {opt agemonths}, {opt heightmetres},
{opt volumeml} and {opt ratiopercent} say that your variables are in other
units; the plugin converts them as it reads them (your variables are not
changed), and checks the values after the conversion, so an option given to
data already in the unit is refused too.


{marker checks}{...}
{title:Checks}

{pstd}
Before computing, the plugin checks the sample, and {cmd:tarvik} stops with
error 459, the dataset unchanged, when it finds

{phang2}o an {it:age} above 120 years;{p_end}
{phang2}o a {it:height} above 0 below 40 or above 250 cm, or below 100 cm
from age 18 (inches?); a height of 0 or below is a code for "not measured"
and gives no results;{p_end}
{phang2}o a measured value of 0 or below (make such codes missing first,
for example with {cmd:mvdecode fev1, mv(0)}), or outside the range a real
measurement of it can take, which the message gives; the same for the
post-bronchodilator values of {opt bdr()};{p_end}
{phang2}o FEV1 or FEV0.75 above FVC, or the post-bronchodilator FEV1 above
the post-bronchodilator FVC (are the variables swapped?), or a given ratio
far from its volumes' quotient;{p_end}
{phang2}o {it:sex} of only 0 and 1, or under the 2012 equations an ethnic
code (missing aside) other than 1 to 5 ({opt ethnicother} computes them as
group 1).{p_end}

{pstd}
{cmd:tarvik} itself stops with error 459 on a sex code that is no word it
knows, and on a value label of {it:ethnic} that names other groups (see
{help tarvik##inputs:Inputs}), and when a test date is before the birth
date.

{pstd}
Each message names the variable, how many observations fail, the first of
them with their values, what is expected and the way out: where most values
fail and a unit option would make them plausible, that option (or, when it
was given, to leave it out); where they are all one value, a code for "not
measured" to make missing; otherwise the observations to correct.
{opt nochecks} computes anyway, each finding shown as a warning.


{marker examples}{...}
{title:Examples}

{pstd}2012 equations. A 40-year-old man, 175 cm, Caucasian, FEV1 4.0 l, FVC 5.0 l, ratio 0.8:{p_end}
{phang2}{cmd:. clear}{p_end}
{phang2}{cmd:. input age sex height ethnic fev1 fvc ratio}{p_end}
{phang2}{cmd:  40.0 1 175 1 4.0 5.0 0.80}{p_end}
{phang2}{cmd:  40.1 2 163 2 3.0 3.6 0.83}{p_end}
{phang2}{cmd:   7.5 2 122 4 1.3 1.5 0.87}{p_end}
{phang2}{cmd:   2.5 1  90 1   .   .    .}{p_end}
{phang2}{cmd:  end}{p_end}
{phang2}{cmd:. tarvik age sex height ethnic fev1 fvc ratio}{p_end}
{phang2}{cmd:. list fev1_pred fev1_z fev1_lln fev1_uln in 1}{p_end}

{pstd}
For the first observation the results are, to four decimals: FEV1 4.0780,
-0.1546, 3.2314, 4.8905; FVC 5.0547, -0.0869, 4.0236, 6.0971; FEV1/FVC
0.8097, -0.1657, 0.7048, 0.8982. The fourth observation, aged 2.5, gets no
results, and {cmd:tarvik} reports it under the reasons for no results.

{pstd}Only the women, with the results prefixed, replacing an earlier run:{p_end}
{phang2}{cmd:. tarvik age sex height ethnic fev1 fvc ratio if sex == 2, prefix(f_) replace}{p_end}

{pstd}2022 equations, no ethnic group. A man aged 40.1, 175 cm, FEV1 3.6 l, FVC 4.8 l, ratio 0.75:{p_end}
{phang2}{cmd:. clear}{p_end}
{phang2}{cmd:. input age sex height fev1 fvc ratio}{p_end}
{phang2}{cmd:  40.1 1 175 3.6 4.8 0.75}{p_end}
{phang2}{cmd:  25.0 2 165 3.3 3.9 0.8462}{p_end}
{phang2}{cmd:  end}{p_end}
{phang2}{cmd:. tarvik age sex height fev1 fvc ratio, equations(2022)}{p_end}
{phang2}{cmd:. list fev1_pred fev1_z fev1_lln fev1_uln in 1}{p_end}

{pstd}
For the first observation the results are, to four decimals: FEV1 3.8331,
-0.4371, 2.9367, 4.6839; FVC 4.6966, 0.1560, 3.6158, 5.7940; FEV1/FVC
0.8148, -1.0593, 0.7100, 0.9017.

{pstd}2017 transfer-factor equations. A woman aged 47.3, 166 cm, TLCO 7.4 mmol/min/kPa, KCO 1.45 mmol/min/kPa/L, VA 5.1 l:{p_end}
{phang2}{cmd:. clear}{p_end}
{phang2}{cmd:. input age sex height tlco kco va}{p_end}
{phang2}{cmd:  47.3 2 166 7.4 1.45 5.1}{p_end}
{phang2}{cmd:  86.0 1 170 6.0 1.20 5.5}{p_end}
{phang2}{cmd:  end}{p_end}
{phang2}{cmd:. tarvik age sex height tlco kco va, equations(2017)}{p_end}
{phang2}{cmd:. list tlco_pred tlco_z tlco_lln tlco_uln in 1}{p_end}

{pstd}
For the first observation the results are, to four decimals: TLCO 7.2247,
0.1672, 5.6630, 9.0931; KCO 1.4360, 0.0696, 1.1255, 1.7851; VA 5.0591,
0.0708, 4.1534, 6.0503. The second, aged 86, gets no results, and
{cmd:tarvik} reports it under the reasons for no results.

{pstd}The same in traditional units (1 mmol/min/kPa is 2.986 mL/min/mmHg):{p_end}
{phang2}{cmd:. generate dlco = tlco * 2.986}{p_end}
{phang2}{cmd:. generate kcotr = kco * 2.986}{p_end}
{phang2}{cmd:. tarvik age sex height dlco kcotr va, equations(2017) traditional prefix(tr_)}{p_end}

{pstd}Corrected for a haemoglobin of 13.5 g/dL, with the grades and flags
({cmd:hb_kco_low} is missing: the first TLCO is not low):{p_end}
{phang2}{cmd:. generate hb = 13.5}{p_end}
{phang2}{cmd:. tarvik age sex height tlco kco va, equations(2017) interpret flags hb(hb) prefix(hb_)}{p_end}
{phang2}{cmd:. list hb_tlco_hbcorr hb_tlco_z hb_tlco_high hb_kco_low in 1}{p_end}

{pstd}2021 lung-volume equations. A man aged 35, 180 cm, TLC 7.0 l, FRC 3.6 l, RV 1.9 l, RV/TLC 27.1 percent:{p_end}
{phang2}{cmd:. clear}{p_end}
{phang2}{cmd:. input age sex height tlc frc rv rvtlc}{p_end}
{phang2}{cmd:  35.0 1 180 7.0 3.6 1.9 27.1}{p_end}
{phang2}{cmd:  end}{p_end}
{phang2}{cmd:. tarvik age sex height tlc frc rv rvtlc, equations(2021)}{p_end}
{phang2}{cmd:. list tlc_pred tlc_z tlc_lln tlc_uln in 1}{p_end}

{pstd}
The results are, to four decimals: TLC 7.3575, -0.4103, 5.9316, 8.8021; FRC
3.4128, 0.2454, 2.3210, 4.7977; RV 1.5983, 0.5393, 0.8147, 2.5832; RV/TLC
21.5773, 0.9166, 12.1632, 31.6009.

{pstd}All seven lung volumes, with percent predicted:{p_end}
{phang2}{cmd:. generate erv = frc - rv}{p_end}
{phang2}{cmd:. generate ic = tlc - frc}{p_end}
{phang2}{cmd:. generate vc = tlc - rv}{p_end}
{phang2}{cmd:. tarvik age sex height tlc frc rv rvtlc, equations(2021) erv(erv) ic(ic) vc(vc) pctpred prefix(all_)}{p_end}

{pstd}The grades, the high flags and the findings of TLC and RV/TLC:{p_end}
{phang2}{cmd:. tarvik age sex height tlc frc rv rvtlc, equations(2021) interpret flags prefix(f_)}{p_end}
{phang2}{cmd:. list f_tlc_grade f_restriction f_hyperinflation f_air_trapping in 1}{p_end}

{pstd}The flows, FEV0.75 and percent predicted, 2012 equations:{p_end}
{phang2}{cmd:. clear}{p_end}
{phang2}{cmd:. input age sex height ethnic fev1 fvc ratio fef f75 fev075 r075}{p_end}
{phang2}{cmd:   4.5 1 104 1 0.9 1.0 0.9 1.3 0.8 0.85 0.88}{p_end}
{phang2}{cmd:  38.7 1 179 4 4.0 5.0 0.8 3.5 1.55 . .}{p_end}
{phang2}{cmd:  end}{p_end}
{phang2}{cmd:. tarvik age sex height ethnic fev1 fvc ratio, fef2575(fef) fef75(f75) pctpred}{p_end}
{phang2}{cmd:. list fef2575_pred fef2575_z fef2575_pctpred}{p_end}
{phang2}{cmd:. tarvik age sex height ethnic fev1 fvc ratio if age < 8, fev075(fev075) fev075fvc(r075) prefix(c_)}{p_end}

{pstd}The grades, the pattern and the bronchodilator response, 2022 equations,
from post-bronchodilator values made up for the example ({cmd:r()} is read
before {cmd:tabulate} replaces it):{p_end}
{phang2}{cmd:. generate fev1_post = fev1 * 1.12}{p_end}
{phang2}{cmd:. generate fvc_post = fvc * 1.05}{p_end}
{phang2}{cmd:. tarvik age sex height fev1 fvc ratio, equations(2022) interpret bdr(fev1_post fvc_post) prefix(i_)}{p_end}
{phang2}{cmd:. display r(N_pattern_obstruction)}{p_end}
{phang2}{cmd:. tabulate i_spiro_pattern i_bdr_response, missing}{p_end}

{pstd}Both sets in one dataset, with a string sex, a height in metres and a ratio in percent:{p_end}
{phang2}{cmd:. generate str6 gender = cond(sex == 1, "male", "female")}{p_end}
{phang2}{cmd:. generate height_m = height / 100}{p_end}
{phang2}{cmd:. generate ratio_pct = ratio * 100}{p_end}
{phang2}{cmd:. tarvik age gender height_m ethnic fev1 fvc ratio_pct, heightmetres ratiopercent prefix(e12_)}{p_end}
{phang2}{cmd:. tarvik age gender height_m fev1 fvc ratio_pct, equations(2022) heightmetres ratiopercent prefix(e22_)}{p_end}
{phang2}{cmd:. summarize e12_fev1_z e22_fev1_z}{p_end}

{pstd}The age from the dates of birth and of the test:{p_end}
{phang2}{cmd:. generate born = mdy(6, 15, 1985)}{p_end}
{phang2}{cmd:. generate tested = born + round(age * 365.25)}{p_end}
{phang2}{cmd:. format born tested %td}{p_end}
{phang2}{cmd:. tarvik sex height ethnic fev1 fvc ratio, birthdate(born) testdate(tested) prefix(d_)}{p_end}

{pstd}An ethnic group with a value label in words, read by them:{p_end}
{phang2}{cmd:. label define groups 1 "White" 2 "Black" 3 "North-East Asian" 4 "South-East Asian" 5 "Mixed"}{p_end}
{phang2}{cmd:. label values ethnic groups}{p_end}
{phang2}{cmd:. tarvik age sex height ethnic fev1 fvc ratio, prefix(g_)}{p_end}

{pstd}Sex coded 0 and 1 and an age in months:{p_end}
{phang2}{cmd:. generate byte male = sex == 1}{p_end}
{phang2}{cmd:. generate age_months = age * 12}{p_end}
{phang2}{cmd:. tarvik age_months male height ethnic fev1 fvc ratio, agemonths male(1) female(0) prefix(m_)}{p_end}

{pstd}Spirometry, lung volumes and the transfer factor in one run, with the
pattern of spirometry and TLC:{p_end}
{phang2}{cmd:. clear}{p_end}
{phang2}{cmd:. input age sex height fev1 fvc ratio tlc frc rv rvtlc tlco kcosi va}{p_end}
{phang2}{cmd:  35.0 1 180 4.2 5.3 0.79 7.0 3.6 1.9 27.1 9.5 1.45 6.6}{p_end}
{phang2}{cmd:  end}{p_end}
{phang2}{cmd:. tarvik age sex height fev1 fvc ratio tlc frc rv rvtlc tlco kcosi va, equations(2022 2021 2017) interpret flags replace}{p_end}
{phang2}{cmd:. tabulate lung_pattern spiro_pattern}{p_end}

{pstd}What the change from the 2012 to the 2022 equations does to the
diagnoses:{p_end}
{phang2}{cmd:. generate ethnic = 1}{p_end}
{phang2}{cmd:. tarvik age sex height ethnic fev1 fvc ratio, equations(2012 2022) interpret reclassify replace}{p_end}
{phang2}{cmd:. matrix list r(reclassify)}{p_end}

{pstd}The three sets again, with the report, one page per observation, each
named by its id:{p_end}
{phang2}{cmd:. generate id = _n}{p_end}
{phang2}{cmd:. tarvik age sex height fev1 fvc ratio tlc frc rv rvtlc tlco kcosi va, equations(2022 2021 2017) interpret flags replace report(lungfunction) id(id)}{p_end}

{pstd}Change over time: a second test of the same subject two years later,
compared with the first:{p_end}
{phang2}{cmd:. expand 2}{p_end}
{phang2}{cmd:. replace age = age + 2 in 2}{p_end}
{phang2}{cmd:. replace fev1 = fev1 - 0.08 in 2}{p_end}
{phang2}{cmd:. tarvik age sex height fev1 fvc ratio, equations(2022) change(id) prefix(c_)}{p_end}
{phang2}{cmd:. list id age c_change_interval c_fev1_dz c_fev1_ml_per_year}{p_end}


{marker stored}{...}
{title:Stored results}

{pstd}
{cmd:tarvik} stores the following in {cmd:r()}. With several sets in
{opt equations()} it stores {cmd:r(N)}, {cmd:r(N_sample)}, each
{cmd:r(N_}{it:s}{cmd:)}, {cmd:r(equations)}, {cmd:r(varlist)},
{cmd:r(version)}, {cmd:r(cmdline)} and {cmd:r(reclassify)}; the counts by
measure, pattern and response, {cmd:r(measures)} and {cmd:r(arguments)}
are those of a run of one set (each set's run shows its counts).

{synoptset 22 tabbed}{...}
{p2col 5 22 26 2: Scalars}{p_end}
{synopt:{cmd:r(N)}}observations with results{p_end}
{synopt:{cmd:r(N_sample)}}observations selected by {it:if} and {it:in}{p_end}
{synopt:{cmd:r(N_compared)}}with {opt change()}: tests compared with the previous test of their id{p_end}
{synopt:{cmd:r(N_}{it:s}{cmd:)}}with several sets: observations with results under each set {it:s} ({cmd:r(N)} is the first set's){p_end}
{synopt:{cmd:r(N_}{it:m}{cmd:)}}observations with results for measure {it:m}, for each measure{p_end}
{synopt:{cmd:r(N_pattern_normal)}}with {opt interpret} under 2012 and 2022: observations with pattern 1, normal{p_end}
{synopt:{cmd:r(N_pattern_obstruction)}}pattern 2, obstruction{p_end}
{synopt:{cmd:r(N_pattern_obstruction_lowfvc)}}pattern 3, obstruction with low FVC{p_end}
{synopt:{cmd:r(N_pattern_prism)}}pattern 4, PRISm{p_end}
{synopt:{cmd:r(N_pattern_lowfvc)}}pattern 5, low FVC{p_end}
{synopt:{cmd:r(N_pattern_none)}}with results but no pattern (a z-score missing){p_end}
{synopt:{cmd:r(N_bdr_yes)}}with {opt bdr()}: observations with a bronchodilator response{p_end}
{synopt:{cmd:r(N_bdr_no)}}with {opt bdr()}: observations without one{p_end}
{synopt:{cmd:r(N_bdr_unknown)}}with results but no response (a value missing){p_end}

{p2col 5 22 26 2: Macros}{p_end}
{synopt:{cmd:r(equations)}}the equation set, {cmd:2012}, {cmd:2017}, {cmd:2021} or {cmd:2022}{p_end}
{synopt:{cmd:r(measures)}}the measures computed, for example {cmd:fev1 fvc fev1fvc fef2575}{p_end}
{synopt:{cmd:r(varlist)}}the names of the new variables{p_end}
{synopt:{cmd:r(version)}}the version of the package, for example {cmd:0.3.0}{p_end}
{synopt:{cmd:r(cmdline)}}the command as typed{p_end}
{synopt:{cmd:r(arguments)}}under one set, the arguments the module was called with{p_end}

{p2col 5 22 26 2: Matrices}{p_end}
{synopt:{cmd:r(reclassify)}}with {opt reclassify}: a row per pair (what, from, to) that occurs, columns from, to, count (none where no pair occurs: an empty sample under {opt allowempty}){p_end}
{p2colreset}{...}


{marker errors}{...}
{title:Error codes}

{p2colset 5 12 14 2}{...}
{p2col:102, 103}too few or too many variables for the equation set{p_end}
{p2col:109}an input other than {it:sex} is a string variable, or the id of {opt id()} or {opt change()} is a strL{p_end}
{p2col:110}an output variable exists already (specify {opt replace}){p_end}
{p2col:198}an invalid option: an unknown set, a measure the set lacks, {opt male()} without {opt female()}, {opt birthdate()} without {opt testdate()} or a date that is not a daily date, {opt agemonths} with {opt birthdate()}, {opt traditional} or {opt ethnicnolabel} under a set they do nothing for, a prefix too long, an output variable that is one of the inputs (with {opt replace}); or one the plugin refuses, with its reason: {opt bdr()} under a set without FEV1 and FVC, {opt flags} without {opt interpret}, {opt hb()} under a set without TLCO, DLCO or KCO, {opt ratiopercent} under 2017 or 2021; {opt id()} or {opt reportall} without {opt report()}; {opt reclassify} without two spirometry sets; {opt change()} or {opt tlcz()} with several sets; a set named twice; a report folder that exists already, or more than 1,000 report pages without {opt reportall}{p_end}
{p2col:459}the checks found values no subject can have, or unknown codes (see {help tarvik##checks:Checks}), an ethnic value label that does not name the group of each code 1 to 5 (see {help tarvik##inputs:Inputs}), a test date before the birth date, or with {opt change()} two tests of one id at the same time{p_end}
{p2col:603}the report's folder cannot be written{p_end}
{p2col:498}the loaded plugin is not the package's version (see {help tarvik##installing:Installing and updating}){p_end}
{p2col:2000}no observation of the sample has results (see {opt allowempty}){p_end}
{p2col:other}the plugin could not be loaded, or failed: its return code{p_end}
{p2colreset}{...}


{marker installing}{...}
{title:Installing and updating}

{pstd}
{cmd:tarvik} requires Stata 16 or newer on 64-bit Windows, Linux or macOS
(Apple silicon or Intel); {cmd:net install} puts the plugin for your
platform next to {cmd:tarvik.ado}. {cmd:adoupdate tarvik, update} updates an
installed copy from where it came.

{pstd}
After updating the package, restart Stata: a plugin, once loaded, stays
loaded until Stata exits, so the new one is used only in a new session. On
Windows the loaded file is locked and cannot be replaced: start a fresh
Stata, update the package ({cmd:adoupdate tarvik, update} or
{cmd:net install tarvik, from(...) replace}) before running {cmd:tarvik},
then run it.

{pstd}
Before it touches the data, {cmd:tarvik} asks the loaded plugin for its
version, and stops with error 498 when the plugin is of another release
than the command (one from before 0.3.0 does not answer): a command and a
plugin of different versions could otherwise give wrong results. Exit Stata
and start it again; if the message remains, install the package again with
option {cmd:replace}, then restart.

{pstd}
When the plugin cannot be loaded, {cmd:tarvik} shows Stata's own message,
where the file is installed, {cmd:c(os)} and {cmd:c(machine_type)}, the
platforms the package carries and their minimums (Linux with glibc 2.17 or
newer, macOS 11 or newer), and only then suggests installing it again.

{pstd}
The package installs {cmd:tarvik_cert.do}, which certifies an installation
against known answers: after installing or updating, in a fresh Stata,

{phang2}{cmd:. findfile tarvik_cert.do}{p_end}
{phang2}{cmd:. do "`r(fn)'"}{p_end}

{pstd}
It ends with "tarvik: certified", or stops at the first result that
differs; the data in memory are left as they were.


{marker references}{...}
{title:References}

{phang}
The 2012 multi-ethnic equations: all-age spirometry reference equations for
ages 3 to 95, with terms for four ethnic groups and a fifth for other or
mixed origin, published in 2012, with FEF25-75 and FEF75 (ages 3 to 90) and
FEV0.75 and FEV0.75/FVC (ages 3 to 7, Caucasian reference group).{p_end}

{phang}
The 2022 race-neutral equations: all-age spirometry reference equations
without an ethnic term, one set for everyone, published in 2022, with the
method and age grid of the 2012 equations.{p_end}

{phang}
The 2017 transfer-factor equations: all-age reference equations for TLCO
(DLCO), KCO and VA, ages 5 to 85, built on people of European ancestry,
published in 2017 and corrected in 2020; the corrected coefficients and
tables are used.{p_end}

{phang}
The 2021 static lung-volume equations: all-age reference equations for FRC,
TLC, RV, RV/TLC, ERV, IC and VC, ages 5 to 80, built on people of European
ancestry, published in 2021.{p_end}

{phang}
The 2022 technical standard on interpreting lung-function tests, which
recommends z-scores and the limits of normal from race-neutral reference
equations, and from which the grades of the z-scores, the spirometric
patterns and the bronchodilator response (a change above 10% of the
predicted value) are taken; the exact boundaries are this package's (see
{help tarvik##interpretation:Interpretation}).{p_end}


{marker citation}{...}
{title:Citation}

{pstd}
Cite the equations you used (see {help tarvik##references:References}) and
the program as: the Tarvik developers, {cmd:tarvik}: lung-function reference
values for Stata, version 0.3.0; {cmd:which tarvik} shows the version
installed and each result's characteristic {cmd:[tarvik_version]} the one
that made it.


{marker authors}{...}
{title:Authors}

{pstd}
The Tarvik developers. Report problems with the data that show them, the
command you typed and the output of {cmd:which tarvik}.


{title:Also see}

{psee}
Online: {helpb plugin}, {helpb char}, {helpb adoupdate}, {helpb label}
{p_end}
