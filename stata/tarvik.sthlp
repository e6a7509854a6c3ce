{smcl}
{* *! version 0.2.0}{...}
{vieweralsosee "[P] plugin" "help plugin"}{...}
{vieweralsosee "[P] char" "help char"}{...}
{viewerjumpto "Syntax" "tarvik##syntax"}{...}
{viewerjumpto "Description" "tarvik##description"}{...}
{viewerjumpto "Choosing the equations" "tarvik##choosing"}{...}
{viewerjumpto "Measures" "tarvik##measures"}{...}
{viewerjumpto "Inputs" "tarvik##inputs"}{...}
{viewerjumpto "Options" "tarvik##options"}{...}
{viewerjumpto "Results" "tarvik##results"}{...}
{viewerjumpto "Missing values and age limits" "tarvik##missing"}{...}
{viewerjumpto "Units" "tarvik##units"}{...}
{viewerjumpto "Examples" "tarvik##examples"}{...}
{viewerjumpto "Stored results" "tarvik##stored"}{...}
{viewerjumpto "Installing and updating" "tarvik##installing"}{...}
{viewerjumpto "References" "tarvik##references"}{...}
{title:Title}

{phang}
{bf:tarvik} {hline 2} Spirometry reference values: predicted values, z-scores,
limits of normal and percent predicted for FEV1, FVC, FEV1/FVC and the other
indices of the 2012 equations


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

{synoptset 20 tabbed}{...}
{synopthdr}
{synoptline}
{syntab:Main}
{synopt:{opt eq:uations(year)}}the equation set: {cmd:2012} (the default) or {cmd:2022}{p_end}
{synopt:{opt pct:pred}}also percent predicted for each measure{p_end}
{synopt:{opt pre:fix(name)}}put {it:name} in front of the names of the new variables{p_end}
{synopt:{opt replace}}overwrite output variables that already exist{p_end}

{syntab:More measures (2012 equations)}
{synopt:{opt fef2575(varname)}}measured FEF25-75, L/s{p_end}
{synopt:{opt fef75(varname)}}measured FEF75, L/s{p_end}
{synopt:{opt fev075(varname)}}measured FEV0.75, L{p_end}
{synopt:{opt fev075fvc(varname)}}measured FEV0.75/FVC, a fraction{p_end}

{syntab:Units}
{synopt:{opt ratio:percent}}the ratios are percentages: divide them by 100{p_end}
{synopt:{opt height:metres}}{it:height} is in metres: multiply it by 100{p_end}
{synopt:{opt vol:umeml}}volumes are in millilitres, flows in mL/s: divide them by 1000{p_end}
{synopt:{opt nounit:check}}compute even when values look like the wrong unit{p_end}
{synoptline}
{p2colreset}{...}

{p 4 6 2}
Seven variables under the 2012 equations, six under the 2022 equations, in
the order shown; their names do not matter, only their order. All are
numeric except {it:sex}, which may also be a string variable.


{marker description}{...}
{title:Description}

{pstd}
{cmd:tarvik} computes, for each observation, reference values from the
all-age spirometry reference equations, from age 3 years: for each
of FEV1, FVC and FEV1/FVC, and for each other measure named by its option
(FEF25-75, FEF75, FEV0.75 and FEV0.75/FVC, with the 2012 equations), the
predicted value, the z-score of the measured value, the lower and upper
limits of normal (the 5th and 95th percentiles) and, with {opt pctpred}, the
percent predicted. It creates four new variables of type {cmd:double} per
measure (five with {opt pctpred}). Two equation sets are available: the
2012 multi-ethnic equations and the 2022 race-neutral equations (see
{help tarvik##choosing:Choosing the equations}); each measure has the ages
and ethnic groups it was published for (see
{help tarvik##measures:Measures}).

{pstd}
The computation is done by the plugin {cmd:Tarvik_Stata.plugin}, which is
installed with the package and loaded the first time {cmd:tarvik} runs.
{cmd:tarvik} requires Stata 16 or newer on 64-bit Windows, Linux or macOS.

{pstd}
When it has run, {cmd:tarvik} displays how many observations received results
and, for those that did not, why (see
{help tarvik##missing:Missing values and age limits}).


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
equations specific to an ethnic group are wanted.{p_end}

{pstd}
Both sets use the same method (lambda, mu and sigma: the skewness, median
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
other measures of the same observation still get theirs. A missing or
unknown ethnic group counts as group 1.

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
FEV1, FVC and FEV1/FVC are always computed, from the variables of the
varlist; the others when their options name their measured variables. Above
the last age of its table (95 for FEV1, FVC and FEV1/FVC) a measure uses the
table's last values with the subject's own age in its age terms.


{marker inputs}{...}
{title:Inputs}

{p2colset 5 18 20 2}{...}
{p2col:{it:age}}age in years (decimals allowed, for example 7.5){p_end}
{p2col:{it:sex}}male or female, as described below{p_end}
{p2col:{it:height}}standing height in centimetres (see {opt heightmetres}){p_end}
{p2col:{it:ethnic}}ethnic group, 2012 equations only, rounded down:{p_end}
{p2col:}1 Caucasian{p_end}
{p2col:}2 African-American{p_end}
{p2col:}3 North-East Asian{p_end}
{p2col:}4 South-East Asian{p_end}
{p2col:}5 other or mixed{p_end}
{p2col:}any other code, and a missing value, is computed as group 1{p_end}
{p2col:{it:fev1}}measured FEV1 in litres (see {opt volumeml}){p_end}
{p2col:{it:fvc}}measured FVC in litres (see {opt volumeml}){p_end}
{p2col:{it:fev1_fvc}}measured FEV1/FVC as a fraction, not a percentage:
0.78, not 78 (see {opt ratiopercent}){p_end}
{p2col:}the other measures' variables are named by their options, in their
units: FEF25-75 and FEF75 in L/s, FEV0.75 in litres, FEV0.75/FVC as a
fraction{p_end}
{p2colreset}{...}

{pstd}
{it:sex} is read in one of three ways:

{phang2}o A numeric variable without a value label: 1 male, 2 female; the
value is rounded down, so 1.9 counts as male.{p_end}
{phang2}o A numeric variable with a value label: an observation whose value
is labelled {cmd:male}, {cmd:female}, {cmd:m} or {cmd:f} (in any case) is
that sex, whatever its code, so codes such as 0 and 1 labelled
{cmd:female} and {cmd:male}, or 1 labelled {cmd:female}, are read as their
labels say. Any other value, labelled otherwise or not at all, is used as a
number, as above; when the code 1 or 2 carries another label (for example in
another language), {cmd:tarvik} displays a note saying that it is computed
by its value.{p_end}
{phang2}o A string variable: {cmd:M} or {cmd:male} is male, {cmd:F} or
{cmd:female} is female, in any case and with surrounding blanks ignored.{p_end}

{pstd}
Anything else (for example 0, 3, a missing value, or the strings {cmd:"1"}
or {cmd:"x"}) gives no results, and is counted under "sex not male or
female".


{marker options}{...}
{title:Options}

{dlgtab:Main}

{phang}
{opt eq:uations(year)} chooses the equation set: {cmd:equations(2012)}, the
2012 multi-ethnic equations, the default, with seven variables; or
{cmd:equations(2022)}, the 2022 race-neutral equations, with six variables
(no {it:ethnic}). {cmd:tarvik} refuses seven variables under 2022 and six
under 2012, saying why.

{phang}
{opt pct:pred} adds, for each measure, its percent predicted: 100 times the
measured value divided by the predicted value (missing when the measured
value is).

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

{pstd}
Any of them may be given, in any order; the results come in the order of
{help tarvik##measures:Measures}. Under a set that lacks a measure its
option is an error.

{dlgtab:Units}

{phang}
{opt ratio:percent} says that the ratios ({it:fev1_fvc} and
{opt fev075fvc()}) are percentages (78); they are divided by 100 before the
computation. Your variables are not changed.

{phang}
{opt height:metres} says that {it:height} is in metres (1.75); it is
multiplied by 100 before the computation. Your variable is not changed.

{phang}
{opt vol:umeml} says that the volumes ({it:fev1}, {it:fvc},
{opt fev075()}) are in millilitres (4100) and the flows ({opt fef2575()},
{opt fef75()}) in millilitres per second; they are divided by 1000 before
the computation. Your variables are not changed.

{phang}
{opt nounit:check} turns off the check of units described under
{help tarvik##units:Units}, for data that are in the right units although
they look otherwise.


{marker results}{...}
{title:Results}

{pstd}
For each measure {it:m} (see {help tarvik##measures:Measures}), in order,
new variables of type {cmd:double} with these names (after the prefix, if
any):

{p2colset 5 22 24 2}{...}
{p2col:{it:m}{cmd:_pred}}predicted value, in the measure's unit{p_end}
{p2col:{it:m}{cmd:_z}}z-score of the measured value{p_end}
{p2col:{it:m}{cmd:_lln}}lower limit of normal, in the measure's unit{p_end}
{p2col:{it:m}{cmd:_uln}}upper limit of normal, in the measure's unit{p_end}
{p2col:{it:m}{cmd:_pctpred}}percent predicted (with {opt pctpred} only){p_end}
{p2colreset}{...}

{pstd}
FEV1, FVC and FEV1/FVC give {cmd:fev1_pred} ... {cmd:fev1_uln},
{cmd:fvc_pred} ... {cmd:fvc_uln} and {cmd:fev1fvc_pred} ... {cmd:fev1fvc_uln}.
Each variable is labelled with the measure, what it is, the unit (except for
z-scores and percent predicted) and the equation set, for example
"FEF25-75 predicted, L/s, 2012 equations" or "FEV1 z-score, 2022 equations".

{pstd}
Each of the variables also records, in its characteristics (see
{help char}), how it was made:

{p2colset 5 32 34 2}{...}
{p2col:{it:var}{cmd:[tarvik_equations]}}the equation set, {cmd:2012} or {cmd:2022}{p_end}
{p2col:{it:var}{cmd:[tarvik_version]}}the version of the package, for example {cmd:0.2.0}{p_end}
{p2colreset}{...}

{pstd}
For example, {cmd:display "`fev1_z[tarvik_equations]'"} shows the set of
{cmd:fev1_z}.

{pstd}
The lower and upper limits of normal are the 5th and 95th percentiles of the
reference population; a z-score below -1.645 lies below the lower limit.


{marker missing}{...}
{title:Missing values and age limits}

{pstd}
Observations outside {it:if} and {it:in} get missing values in all the new
variables. (The plugin itself visits every observation; {cmd:tarvik} sets
its results outside {it:if} and {it:in} back to missing.) An observation
with a missing input is not excluded from the sample; the rules below say
what it gets. When {it:if} and {it:in} select no observation at all,
{cmd:tarvik} stops with error 2000.

{pstd}
An observation gets no results at all (all the new variables missing) when

{phang2}o its {it:age} or {it:height} is missing,{p_end}
{phang2}o its {it:sex} is not male or female (see {help tarvik##inputs:Inputs};
missing included),{p_end}
{phang2}o its {it:age} is below 3 years: the equations do not cover young
children, or{p_end}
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
for that measure only; its predicted value and limits of
normal are still computed. Under the 2012 equations, a missing {it:ethnic}
group, or a code other than 1 to 5, is computed as group 1; {cmd:tarvik}
says how many observations with results were computed so, and stores the
count in {cmd:r(N_ethnic_default)}. A result that is not a number (for
example the z-score of a negative measured value) is missing.

{pstd}
The counts that {cmd:tarvik} displays come from the results stored: an
observation has results when any measure's predicted value is not missing,
a measure when its own is; with more measures than the first three,
{cmd:tarvik} also shows the count of each measure.
Each observation without results is counted under the first of the four
reasons above that applies to it, and under "other" when none does (a
result too large to be a number, for example from a height of 1e300).


{marker units}{...}
{title:Units}

{pstd}
Values in the wrong unit give results that look plausible and are wrong,
so before computing {cmd:tarvik} checks the sample and stops with error 459
when

{phang2}o any ratio ({it:fev1_fvc}, {opt fev075fvc()}) is above 1.5: it looks
like a percentage (use {opt ratiopercent});{p_end}
{phang2}o any {it:height} is above 0 and below 3: it looks like metres (use
{opt heightmetres});{p_end}
{phang2}o any volume ({it:fev1}, {it:fvc}, {opt fev075()}) or flow
({opt fef2575()}, {opt fef75()}) is above 25: it looks like millilitres
(use {opt volumeml}).{p_end}

{pstd}
The message names the variable, its value and the first observation that
fails the check, and the option that converts it. The check looks at the
values after any conversion asked for. {opt nounitcheck} turns it off.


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
results, and {cmd:tarvik} reports it under "age below 3 years".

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

{pstd}The flows and percent predicted, 2012 equations:{p_end}
{phang2}{cmd:. tarvik age sex height ethnic fev1 fvc ratio, fef2575(fef) fef75(f75) pctpred}{p_end}
{phang2}{cmd:. list fef2575_pred fef2575_z fef2575_pctpred in 1/5}{p_end}

{pstd}Children with FEV0.75:{p_end}
{phang2}{cmd:. tarvik age sex height ethnic fev1 fvc ratio if age < 8, fev075(fev075) fev075fvc(r075)}{p_end}

{pstd}Both sets in one dataset, with a string sex, a height in metres and a ratio in percent:{p_end}
{phang2}{cmd:. tarvik age gender height_m ethnic fev1 fvc ratio_pct, heightmetres ratiopercent prefix(e12_)}{p_end}
{phang2}{cmd:. tarvik age gender height_m fev1 fvc ratio_pct, equations(2022) heightmetres ratiopercent prefix(e22_)}{p_end}
{phang2}{cmd:. summarize e12_fev1_z e22_fev1_z}{p_end}


{marker stored}{...}
{title:Stored results}

{pstd}
{cmd:tarvik} stores the following in {cmd:r()}:

{synoptset 22 tabbed}{...}
{p2col 5 22 26 2: Scalars}{p_end}
{synopt:{cmd:r(N)}}observations with results{p_end}
{synopt:{cmd:r(N_sample)}}observations selected by {it:if} and {it:in}{p_end}
{synopt:{cmd:r(N_missing)}}no results: age or height missing{p_end}
{synopt:{cmd:r(N_sex)}}no results: sex not male or female{p_end}
{synopt:{cmd:r(N_young)}}no results: age below 3 years{p_end}
{synopt:{cmd:r(N_height)}}no results: height not above 0{p_end}
{synopt:{cmd:r(N_other)}}no results: any other reason{p_end}
{synopt:{cmd:r(N_}{it:m}{cmd:)}}observations with results for measure {it:m}, for each measure{p_end}
{synopt:{cmd:r(N_ethnic_default)}}with results, ethnic group missing or not 1 to 5, computed as group 1 (2012 equations only){p_end}

{p2col 5 22 26 2: Macros}{p_end}
{synopt:{cmd:r(equations)}}the equation set, {cmd:2012} or {cmd:2022}{p_end}
{synopt:{cmd:r(measures)}}the measures computed, for example {cmd:fev1 fvc fev1fvc fef2575}{p_end}
{synopt:{cmd:r(varlist)}}the names of the new variables{p_end}
{p2colreset}{...}


{marker installing}{...}
{title:Installing and updating}

{pstd}
{cmd:tarvik} requires Stata 16 or newer on 64-bit Windows, Linux or macOS
(Apple silicon or Intel); {cmd:net install} puts the plugin for your
platform next to {cmd:tarvik.ado}.

{pstd}
After updating the package, restart Stata: a plugin, once loaded, stays
loaded until Stata exits, so the new one is used only in a new session (and
on Windows the old file stays locked while it is loaded).

{pstd}
{cmd:tarvik} calls the plugin with the arguments {it:set} {it:measure} ...
[{cmd:pctpred}], for example {cmd:2012 fev1 fvc fev1fvc fef75 pctpred}: the
set, each measure in the order of its variables, and {cmd:pctpred} for
percent predicted. A plugin that does not know one of them (one older than
the command) refuses the call with return code 198 and stores nothing;
{cmd:tarvik} then says that the plugin is older than the command: restart
Stata after updating, and {cmd:which tarvik} shows the command installed.

{pstd}
When the plugin cannot be loaded, {cmd:tarvik} shows Stata's own message,
where the file is installed, {cmd:c(os)} and {cmd:c(machine_type)}, and the
platforms the package carries.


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
The 2022 interpretation standards for lung function tests, which recommend
z-scores and the limits of normal from race-neutral reference
equations.{p_end}
