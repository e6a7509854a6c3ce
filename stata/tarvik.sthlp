{smcl}
{* *! version 0.1.0}{...}
{vieweralsosee "[P] plugin" "help plugin"}{...}
{viewerjumpto "Syntax" "tarvik##syntax"}{...}
{viewerjumpto "Description" "tarvik##description"}{...}
{viewerjumpto "Inputs" "tarvik##inputs"}{...}
{viewerjumpto "Options" "tarvik##options"}{...}
{viewerjumpto "Results" "tarvik##results"}{...}
{viewerjumpto "Missing values and age limits" "tarvik##missing"}{...}
{viewerjumpto "Examples" "tarvik##examples"}{...}
{viewerjumpto "Stored results" "tarvik##stored"}{...}
{title:Title}

{phang}
{bf:tarvik} {hline 2} Spirometry reference values: predicted values, z-scores
and limits of normal for FEV1, FVC and FEV1/FVC


{marker syntax}{...}
{title:Syntax}

{p 8 17 2}
{cmd:tarvik}
{it:age} {it:sex} {it:height} {it:ethnic} {it:fev1} {it:fvc} {it:fev1_fvc}
{ifin}
[{cmd:,} {it:options}]

{synoptset 20 tabbed}{...}
{synopthdr}
{synoptline}
{syntab:Main}
{synopt:{opt pre:fix(name)}}put {it:name} in front of the names of the twelve new variables{p_end}
{synopt:{opt replace}}overwrite output variables that already exist{p_end}
{synoptline}
{p2colreset}{...}

{p 4 6 2}
Exactly seven numeric variables, in the order shown; their names do not
matter, only their order.


{marker description}{...}
{title:Description}

{pstd}
{cmd:tarvik} computes, for each observation, reference values from the 2012
all-age, multi-ethnic spirometry reference equations: for each of FEV1, FVC
and FEV1/FVC, the predicted value, the z-score of the measured value and the
lower and upper limits of normal (the 5th and 95th percentiles). It creates
twelve new variables of type {cmd:double}.

{pstd}
The computation is done by the plugin {cmd:Tarvik_Stata.plugin}, which is
installed with the package and loaded the first time {cmd:tarvik} runs.

{pstd}
When it has run, {cmd:tarvik} displays how many observations received results
and, for those that did not, why (see
{help tarvik##missing:Missing values and age limits}).


{marker inputs}{...}
{title:Inputs}

{p2colset 5 18 20 2}{...}
{p2col:{it:age}}age in years (decimals allowed, for example 7.5){p_end}
{p2col:{it:sex}}1 male, 2 female; the value is rounded down, so 1.9 counts
as male{p_end}
{p2col:{it:height}}standing height in centimetres{p_end}
{p2col:{it:ethnic}}ethnic group, rounded down:{p_end}
{p2col:}1 Caucasian{p_end}
{p2col:}2 African-American{p_end}
{p2col:}3 North-East Asian{p_end}
{p2col:}4 South-East Asian{p_end}
{p2col:}5 other or mixed{p_end}
{p2col:}any other code, and a missing value, is computed as group 1{p_end}
{p2col:{it:fev1}}measured FEV1 in litres{p_end}
{p2col:{it:fvc}}measured FVC in litres{p_end}
{p2col:{it:fev1_fvc}}measured FEV1/FVC as a fraction, not a percentage:
0.78, not 78{p_end}
{p2colreset}{...}


{marker options}{...}
{title:Options}

{phang}
{opt pre:fix(name)} puts {it:name} in front of each of the twelve new
variable names: with {cmd:prefix(ref_)} the first is {cmd:ref_fev1_pred}.
Without it the names are those listed under
{help tarvik##results:Results}. A name, prefix included, may have at most 32
characters.

{phang}
{opt replace} allows the twelve output variables to exist already; they are
dropped and created anew. Without {opt replace}, {cmd:tarvik} refuses to run
if any of them exists. An output variable can never be one of the seven
inputs. The existing variables are dropped only after the plugin has run
successfully.


{marker results}{...}
{title:Results}

{pstd}
Twelve new variables of type {cmd:double}, with these names (after the
prefix, if any) and variable labels:

{p2colset 5 22 24 2}{...}
{p2col:{cmd:fev1_pred}}FEV1 predicted (litres){p_end}
{p2col:{cmd:fev1_z}}FEV1 z-score{p_end}
{p2col:{cmd:fev1_lln}}FEV1 lower limit of normal (litres){p_end}
{p2col:{cmd:fev1_uln}}FEV1 upper limit of normal (litres){p_end}
{p2col:{cmd:fvc_pred}}FVC predicted (litres){p_end}
{p2col:{cmd:fvc_z}}FVC z-score{p_end}
{p2col:{cmd:fvc_lln}}FVC lower limit of normal (litres){p_end}
{p2col:{cmd:fvc_uln}}FVC upper limit of normal (litres){p_end}
{p2col:{cmd:fev1fvc_pred}}FEV1/FVC predicted (a fraction){p_end}
{p2col:{cmd:fev1fvc_z}}FEV1/FVC z-score{p_end}
{p2col:{cmd:fev1fvc_lln}}FEV1/FVC lower limit of normal (a fraction){p_end}
{p2col:{cmd:fev1fvc_uln}}FEV1/FVC upper limit of normal (a fraction){p_end}
{p2colreset}{...}

{pstd}
The lower and upper limits of normal are the 5th and 95th percentiles of the
reference population; a z-score below -1.645 lies below the lower limit.


{marker missing}{...}
{title:Missing values and age limits}

{pstd}
Observations outside {it:if} and {it:in} get missing values in all twelve
variables. (The plugin itself visits every observation; {cmd:tarvik} sets
its results outside {it:if} and {it:in} back to missing.) An observation
with a missing input is not excluded from the sample; the rules below say
what it gets.

{pstd}
An observation gets no results at all (all twelve variables missing) when

{phang2}o its {it:age} or {it:height} is missing,{p_end}
{phang2}o its {it:sex} is not 1 or 2 (after rounding down; missing included), or{p_end}
{phang2}o its {it:age} is below 3 years: the equations do not cover young
children.{p_end}

{pstd}
Ages above 95 years are computed with the table values of age 95, while the
terms of the equations in the logarithm of age use the actual age.

{pstd}
A missing measured value ({it:fev1}, {it:fvc} or {it:fev1_fvc}) gives a
missing z-score for that measure only; its predicted value and limits of
normal are still computed. A missing {it:ethnic} group is computed as group 1.
A result that is not a number (for example the z-score of a negative measured
value) is missing.

{pstd}
The counts that {cmd:tarvik} displays put each observation without results
under the first of the three reasons above that applies to it.


{marker examples}{...}
{title:Examples}

{pstd}A 40-year-old man, 175 cm, Caucasian, FEV1 4.0 l, FVC 5.0 l, ratio 0.8:{p_end}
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

{pstd}A ratio recorded as a percentage must be divided by 100 first:{p_end}
{phang2}{cmd:. generate double ratio_fraction = ratio_percent / 100}{p_end}


{marker stored}{...}
{title:Stored results}

{pstd}
{cmd:tarvik} stores the following in {cmd:r()}:

{synoptset 16 tabbed}{...}
{p2col 5 16 20 2: Scalars}{p_end}
{synopt:{cmd:r(N)}}observations with results{p_end}
{synopt:{cmd:r(N_sample)}}observations selected by {it:if} and {it:in}{p_end}
{synopt:{cmd:r(N_missing)}}no results: age or height missing{p_end}
{synopt:{cmd:r(N_sex)}}no results: sex not 1 or 2{p_end}
{synopt:{cmd:r(N_young)}}no results: age below 3 years{p_end}

{p2col 5 16 20 2: Macros}{p_end}
{synopt:{cmd:r(varlist)}}the names of the twelve new variables{p_end}
{p2colreset}{...}
