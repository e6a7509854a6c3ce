#!/usr/bin/env python3
"""Expected results for the reference tests, computed independently of the C++ code.

Everything here is recomputed from the sources, not from the code under test:
  - the offset tables: the project's copies of the published tables,
    data/2012/age_offsets.csv and data/2012/offsets_2012_flows.csv (2012
    multi-ethnic equations), data/2022/offsets_2022.csv (2022 race-neutral
    equations), data/2017/offsets_2017_transfer.csv (2017 transfer-factor
    equations, as corrected in 2020) and data/2021/offsets_2021_volumes.csv
    (2021 lung-volume equations), read as decimal text, E-notation included;
  - the coefficients: typed below from the published equations (2012: with the
    African-American S coefficient of female FEV1/FVC +0.03072; 2021: the male
    RV S slope -0.007032);
  - the arithmetic: Python's decimal module at 40 significant digits (exact
    interpolation, correctly rounded ln and exp), so the expected values carry
    none of the double rounding of the code; the tests allow 1e-12 relative.

Subjects: off-grid ages, exact grid ages and their neighbouring doubles, 95
and above, every group (2012), both sexes, heights around a growth curve and
measured values around each subject's prediction. Deterministic (fixed seed).

Writes oracle_2012.csv and oracle_2022.csv beside this script: the seven inputs
as the shortest decimals that read back as the same doubles, then the twelve
results to 17 significant digits; and oracle_2012_indices.csv and
oracle_2022_indices.csv (and oracle_2017_indices.csv, oracle_2021_indices.csv
for the transfer-factor and lung-volume sets): one line per subject and index,
every index of the set across its coverage (for female FEF75 a sweep of ages 78.3 to 78.5, where
its L crosses 0), with the five results of the index, percent predicted
included.

Usage: python3 tests/reference/oracle/make_oracle.py
"""
import csv
import math
import random
from decimal import Decimal, getcontext
from pathlib import Path

getcontext().prec = 40
HERE = Path(__file__).resolve().parent
DATA = HERE.parent.parent.parent / "data"
LIMIT_Z = Decimal("1.644853627")
MEASURES = ["fev1", "fvc", "ratio"]

# 2012: per sex and measure, M: (constant, ln height, ln age, [AA, NEA, SEA, other]),
# S: (constant, ln age, [AA, NEA, SEA, other]), L: (constant, ln age, has L offset).
EQ_2012 = {
    ("male", "fev1"): (("-10.342", "2.2196", "0.0574", ["-0.1589", "-0.0351", "-0.0881", "-0.0708"]),
                       ("-2.3268", "0.0798", ["0.1096", "-0.3973", "0.0327", "0.0114"]),
                       ("0.8866", "0.085", False)),
    ("male", "fvc"): (("-11.2281", "2.4135", "0.0865", ["-0.1684", "-0.0405", "-0.1177", "-0.0825"]),
                      ("-2.2963", "0.0718", ["0.0794", "-0.46", "0.0325", "-0.0503"]),
                      ("0.9481", "0", False)),
    ("male", "ratio"): (("0.7403", "-0.1595", "-0.0366", ["0.0079", "0.0055", "0.0283", "0.0106"]),
                        ("-2.9595", "0.1156", ["-0.0381", "-0.2227", "-0.1414", "-0.086"]),
                        ("4.7101", "-0.6774", True)),
    ("female", "fev1"): (("-9.6987", "2.1211", "-0.027", ["-0.1484", "-0.0149", "-0.1208", "-0.0708"]),
                         ("-2.3765", "0.0972", ["0.1016", "-0.0109", "0.0733", "0.0114"]),
                         ("1.154", "0", False)),
    ("female", "fvc"): (("-10.403", "2.2633", "0.0234", ["-0.1555", "-0.0262", "-0.1516", "-0.0833"]),
                        ("-2.3549", "0.1017", ["0.081", "-0.1809", "0.0459", "-0.0503"]),
                        ("0.8236", "0", False)),
    ("female", "ratio"): (("0.55056", "-0.10781", "-0.05442", ["0.00549", "0.00882", "0.02854", "0.0106"]),
                          ("-3.23948", "0.18503", ["0.03072", "-0.16403", "-0.15209", "-0.086"]),
                          ("7.032", "-1.197", False)),
}

# 2022: per sex and measure, (a0, a1 ln height, a2 ln age, p0, p1 ln age, q0, q1 ln age).
EQ_2022 = {
    ("male", "fev1"): ("-11.399108", "2.462664", "-0.011394", "-2.256278", "0.080729", "1.22703", "0"),
    ("female", "fev1"): ("-10.901689", "2.385928", "-0.076386", "-2.364047", "0.129402", "1.21388", "0"),
    ("male", "fvc"): ("-12.629131", "2.727421", "0.009174", "-2.195595", "0.068466", "0.9346", "0"),
    ("female", "fvc"): ("-12.055901", "2.621579", "-0.035975", "-2.310148", "0.120428", "0.899", "0"),
    ("male", "ratio"): ("1.022608", "-0.218592", "-0.027586", "-2.882025", "0.068889", "3.8243", "-0.3328"),
    ("female", "ratio"): ("0.9189568", "-0.1840671", "-0.0461306", "-3.171582", "0.144358", "6.6490", "-0.9920"),
}


def read_table(name):
    with (DATA / name).open(newline="") as f:
        rows = list(csv.reader(f))
    header = rows[0]
    return {col: [Decimal(r[i]) for r in rows[1:]] for i, col in enumerate(header)}


T2012 = read_table("2012/age_offsets.csv")
T2022 = read_table("2022/offsets_2022.csv")
TFLOWS = read_table("2012/offsets_2012_flows.csv")


def offset(table, column, age):
    """The column at an exact age: row 368 at 95 and above, else linear interpolation."""
    values = table[column]
    if age >= 95:
        return values[368]
    k = int((age - 3) * 4)  # floor: age >= 3 here
    g0 = Decimal(3) + Decimal("0.25") * k
    return values[k] + (values[k + 1] - values[k]) * (age - g0) / Decimal("0.25")


def lms_2012(sex, measure, age, height, group):
    (mc, mh, ma, mg), (sc, sa, sg), (lc, la, l_off) = EQ_2012[(sex, measure)]
    g = [Decimal(0)] * 4
    if 2 <= group <= 5:
        g[group - 2] = Decimal(1)
    la_, lh = age.ln(), height.ln()
    m_sum = (Decimal(mc) + Decimal(mh) * lh + Decimal(ma) * la_ + sum(f * Decimal(c) for f, c in zip(g, mg))
             + offset(T2012, f"{sex}_{measure}_m", age))
    s_sum = (Decimal(sc) + Decimal(sa) * la_ + sum(f * Decimal(c) for f, c in zip(g, sg))
             + offset(T2012, f"{sex}_{measure}_s", age))
    l = Decimal(lc) + Decimal(la) * la_ + (offset(T2012, f"{sex}_{measure}_l", age) if l_off else 0)
    return l, m_sum.exp(), s_sum.exp()


def lms_2022(sex, measure, age, height, _group):
    a0, a1, a2, p0, p1, q0, q1 = (Decimal(v) for v in EQ_2022[(sex, measure)])
    la_, lh = age.ln(), height.ln()
    m = (a0 + a1 * lh + a2 * la_ + offset(T2022, f"{sex}_{measure}_m", age)).exp()
    s = (p0 + p1 * la_ + offset(T2022, f"{sex}_{measure}_s", age)).exp()
    return q0 + q1 * la_, m, s


def results(l, m, s, observed):
    z = ((observed / m) ** l - 1) / (l * s)
    spread = LIMIT_Z * l * s
    lln = (m.ln() + (1 - spread).ln() / l).exp()
    uln = (m.ln() + (1 + spread).ln() / l).exp()
    return [m, z, lln, uln]


def typical_height(age, sex, rng):
    adult = 176.0 if sex == "male" else 163.0
    if age >= 18:
        h = adult - (age - 50) * 0.1 if age > 50 else adult
    else:
        h = 95.0 + (adult - 95.0) * (age - 3.0) / 15.0
    return round(h + rng.uniform(-12, 12), 1)


def ages(rng):
    out = [round(rng.uniform(3, 95), rng.choice([1, 2, 4])) for _ in range(150)]
    out += [3 + rng.uniform(0, 92) for _ in range(30)]  # full-precision doubles
    for k in sorted(rng.sample(range(369), 30)) + [0, 148, 149, 367, 368]:
        g = 3 + 0.25 * k
        out += [g, math.nextafter(g, 0), math.nextafter(g, 200)]
    out = [a for a in out if a >= 3.0]  # the neighbour below 3.0 has no results
    out += [95.5, 101.0, 120.0, 150.0]
    return out


def write(name, lms, groups, seed):
    rng = random.Random(seed)
    rows = []
    for i, age in enumerate(ages(rng)):
        sex_value = 1 + i % 2
        sex = "male" if sex_value == 1 else "female"
        group = groups[i % len(groups)]
        height = typical_height(age, sex, rng)
        a, h = Decimal(age), Decimal(height)
        observed, out = [], []
        for measure in MEASURES:
            l, m, s = lms(sex, measure, a, h, int(group) if group >= 1 else 0)
            spread = (0.7, 1.12) if measure == "ratio" else (0.6, 1.35)
            obs = round(float(m) * rng.uniform(*spread), 3)
            observed.append(obs)
            out += results(l, m, s, Decimal(obs))
        rows.append([repr(age), repr(float(sex_value)), repr(height), repr(float(group))]
                    + [repr(o) for o in observed] + [f"{v:.17e}" for v in out])
    header = ["age", "sex", "height", "ethnic", "fev1", "fvc", "fev1_fvc",
              "fev1_pred", "fev1_z", "fev1_lln", "fev1_uln", "fvc_pred", "fvc_z", "fvc_lln", "fvc_uln",
              "fev1fvc_pred", "fev1fvc_z", "fev1fvc_lln", "fev1fvc_uln"]
    with (HERE / name).open("w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        w.writerows(rows)


# The other 2012 indices, typed from the published coefficients (4 decimals as
# displayed; the male FEV0.75/FVC L is 2.797). FEF25-75 and FEF75: M (a0, a1 ln h,
# a2 ln a, [AA, NEA, SEA, other]), S (p0, p1 ln a, [AA, NEA, SEA, other]),
# L (q0, q1 ln a); the offsets from offsets_2012_flows.csv, L offset for female
# FEF75 only. FEV0.75: M (a0, a1 ln h, a2 age), S (p0, p1 age), L q0. FEV0.75/FVC:
# M (a0, a1 ln h, a2 ln a), S p0, L q0. No table for the last two.
EQ_FLOWS = {
    ("male", "fef2575"): ("-6.9189 1.6895 -0.1425 -0.1384 -0.0327 -0.0094 -0.0531",
                          "-2.1034 0.2463 0.1625 -0.1413 -0.1039 0.0057", "0.4986 0"),
    ("female", "fef2575"): ("-5.1682 1.4066 -0.2618 -0.1244 -0.0799 -0.0398 -0.0531",
                            "-2.2968 0.2847 0.1869 -0.0114 -0.0473 0.0057", "1.2172 -0.1781"),
    ("male", "fef75"): ("-9.1978 2.1023 -0.3656 -0.2879 0.1142 0.1364 -0.0272",
                        "-1.5769 0.1959 0.1205 -0.2037 -0.1664 -0.0381", "0.6289 -0.1342"),
    ("female", "fef75"): ("-8.2711 2.0092 -0.5252 -0.3004 0.0496 0.0704 -0.0272",
                          "4.1543 -1.8154 0.133 -0.1515 -0.0367 -0.0381", "0.7088 -0.1462"),
}
EQ_FEV075 = {"male": ("-9.2847", "1.9527", "0.0295", "-1.7947", "-0.0666", "1"),
             "female": ("-10.0239", "2.1123", "0.0194", "-1.6265", "-0.0828", "1")}
EQ_FEV075FVC = {"male": ("0.5174", "-0.094", "-0.1324", "-2.457", "2.797"),
                "female": ("0.4599", "-0.0891", "-0.1", "-2.545", "3.564")}


def flow_offset(column, age):
    """The flows table (ages 3 to 90): row 348 at 90, else linear interpolation."""
    values = TFLOWS[column]
    if age >= 90:
        return values[348]
    k = int((age - 3) * 4)
    g0 = Decimal(3) + Decimal("0.25") * k
    return values[k] + (values[k + 1] - values[k]) * (age - g0) / Decimal("0.25")


def lms_other(sex, measure, age, height, group):
    la_, lh = age.ln(), height.ln()
    if measure in ("fef2575", "fef75"):
        m, s, l = (tuple(Decimal(v) for v in part.split()) for part in EQ_FLOWS[(sex, measure)])
        g = [Decimal(0)] * 4
        if 2 <= group <= 5:
            g[group - 2] = Decimal(1)
        m_sum = m[0] + m[1] * lh + m[2] * la_ + sum(f * c for f, c in zip(g, m[3:])) + flow_offset(
            f"{sex}_{measure}_m", age)
        s_sum = s[0] + s[1] * la_ + sum(f * c for f, c in zip(g, s[2:])) + flow_offset(f"{sex}_{measure}_s", age)
        l_sum = l[0] + l[1] * la_
        if sex == "female" and measure == "fef75":
            l_sum += flow_offset("female_fef75_l", age)
        return l_sum, m_sum.exp(), s_sum.exp()
    if measure == "fev075":
        a0, a1, a2, p0, p1, q0 = (Decimal(v) for v in EQ_FEV075[sex])
        return q0, (a0 + a1 * lh + a2 * age).exp(), (p0 + p1 * age).exp()
    a0, a1, a2, p0, q0 = (Decimal(v) for v in EQ_FEV075FVC[sex])
    return q0, (a0 + a1 * lh + a2 * la_).exp(), p0.exp()


def lms_any(set_name, sex, measure, age, height, group):
    if set_name == "2017":
        return lms_2017(sex, measure, age, height, group)
    if set_name == "2021":
        return lms_2021(sex, measure, age, height, group)
    if set_name == "2022":
        return lms_2022(sex, {"fev1fvc": "ratio"}.get(measure, measure), age, height, group)
    if measure in ("fev1", "fvc", "fev1fvc"):
        return lms_2012(sex, {"fev1fvc": "ratio"}.get(measure, measure), age, height, group)
    return lms_other(sex, measure, age, height, group)


# Per index: the ages it covers and the groups (2012) it was published for.
COVERAGE = {
    "fev1": (3, 120, [1, 2, 3, 4, 5]), "fvc": (3, 120, [1, 2, 3, 4, 5]), "fev1fvc": (3, 120, [1, 2, 3, 4, 5]),
    "fef2575": (3, 90, [1, 2, 3, 4, 5]), "fef75": (3, 90, [1, 2, 3, 4, 5]),
    "fev075": (3, 7, [1]), "fev075fvc": (3, 7, [1]),
}


# The 2017 transfer-factor equations (corrected 2020), the published table:
# sex, index, a0, a1 (ln h), a2 (ln a), p0, p1 (ln a), q0. M = exp(a0 + a1 ln h +
# a2 ln a + M offset), S = exp(p0 + p1 ln a + S offset), L = q0.
EQ_2017 = """
male tlco -8.129189 2.018368 -0.012425 -1.98996 0.03536 0.39482
male dlco -7.03492 2.018368 -0.012425 -1.98996 0.03536 0.39482
male kcosi 2.994137 -0.415334 -0.113166 -1.98186 0.0146 0.6733
male kcotr 4.088408 -0.415334 -0.113166 -1.98186 0.0146 0.6733
male va -11.086573 2.430021 0.097047 -2.20953 0.01937 0.62559
female tlco -6.25372 1.618697 -0.01539 -1.82905 -0.01815 0.2416
female dlco -5.159451 1.618697 -0.01539 -1.82905 -0.01815 0.2416
female kcosi 4.037222 -0.645656 -0.097395 -1.63787 -0.07757 0.48963
female kcotr 5.131492 -0.645656 -0.097395 -1.63787 -0.07757 0.48963
female va -9.87397 2.182316 0.082868 -2.08839 -0.01334 0.51919
"""

# The 2021 lung-volume equations, the published table: sex, index, a0, b, c,
# p0, p1, L; M = exp(a0 + b x + c y + M offset), S = exp(p0 + p1 t [+ S
# offset]), L constant, with x, y, t per index as in FORMS_2021.
EQ_2021 = """
male frc -13.4898 0.1111 2.7634 -1.60197 0.01513 0.3416
male tlc -10.5861 0.1433 2.3155 -2.0616143 -0.0008534 0.9337
male rv -2.37211 0.01346 0.01307 -0.878572 -0.007032 0.5931
male rvtlc 2.634 0.01302 -0.00008862 -0.96804 -0.01004 0.8646
male erv -17.32865 -0.006288 3.478116 -1.307616 0.009177 0.5517
male ic -10.121688 0.001265 2.188801 -1.856546 0.002008 1.146
male vc -10.134371 -0.003532 2.30798 -2.1367411 0.0009367 0.8611
female frc -12.7674 0.1251 2.6049 -1.4831 -0.03372 0.2898
female tlc -10.1128 0.1062 2.2259 -2.0999321 0.0001564 0.4636
female rv -2.50593 0.01307 0.01379 -0.90255 -0.006005 0.4197
female rvtlc 2.666 0.01411 -0.00003689 -0.976602 -0.009679 0.8037
female erv -14.145513 -0.009573 2.871446 -1.54992 0.01409 0.5326
female ic -9.4438787 -0.0002484 2.0312769 -1.775276 0.002673 0.9726
female vc -9.2306 -0.005517 2.116822 -2.22026 0.002956 1.038
"""
# x, y, t of each index (a age, la ln age, h height, lh ln height) and whether S has an offset.
FORMS_2021 = {"frc": ("la", "lh", "la", True), "tlc": ("la", "lh", "a", True), "rv": ("a", "h", "a", True),
              "rvtlc": ("a", "h", "a", True), "erv": ("a", "lh", "a", False), "ic": ("a", "lh", "a", False),
              "vc": ("a", "lh", "a", False)}


def typed(text):
    return {(f[0], f[1]): [Decimal(v) for v in f[2:]] for f in (line.split() for line in text.strip().splitlines())}


C2017, C2021 = typed(EQ_2017), typed(EQ_2021)
T2017 = read_table("2017/offsets_2017_transfer.csv")
T2021 = read_table("2021/offsets_2021_volumes.csv")


def grid_offset(table, column, age):
    """A table on a quarter-year grid from its first age: the last row at and above
    its last age, else linear interpolation."""
    ages, values = table["age"], table[column]
    if age >= ages[-1]:
        return values[-1]
    k = int((age - ages[0]) * 4)
    return values[k] + (values[k + 1] - values[k]) * (age - ages[k]) / Decimal("0.25")


def lms_2017(sex, measure, age, height, _group):
    a0, a1, a2, p0, p1, q0 = C2017[(sex, measure)]
    m = (a0 + a1 * height.ln() + a2 * age.ln() + grid_offset(T2017, f"{sex}_{measure}_m", age)).exp()
    s = (p0 + p1 * age.ln() + grid_offset(T2017, f"{sex}_{measure}_s", age)).exp()
    return q0, m, s


def lms_2021(sex, measure, age, height, _group):
    a0, b, c, p0, p1, l = C2021[(sex, measure)]
    v = {"a": age, "la": age.ln(), "h": height, "lh": height.ln()}
    x, y, t_, s_offset = FORMS_2021[measure]
    m = (a0 + b * v[x] + c * v[y] + grid_offset(T2021, f"{sex}_{measure}_m", age)).exp()
    s_sum = p0 + p1 * v[t_] + (grid_offset(T2021, f"{sex}_{measure}_s", age) if s_offset else 0)
    return l, m, s_sum.exp()


COVERAGE.update({m: (5, 85, [1]) for m in ("tlco", "dlco", "kcosi", "kcotr", "va")})
COVERAGE.update({m: (5, 80, [1]) for m in FORMS_2021})


def index_ages(rng, low, high, measure):
    out = [round(rng.uniform(low, high), rng.choice([1, 2, 4])) for _ in range(40)]
    out += [low + rng.uniform(0, high - low) for _ in range(10)]
    out += [float(low), float(high), low + 0.25, high - 0.25, math.nextafter(float(high), 0)]
    if measure == "fef75":
        # female L crosses 0 near 78.4 years: a fine sweep across it
        out += [78.3 + 0.005 * k for k in range(41)]
    return out


def write_indices(name, set_name, measures, seed):
    """One line per subject and index: every index of the set, with percent predicted."""
    rng = random.Random(seed)
    rows = []
    for measure in measures:
        low, high, groups = COVERAGE[measure]
        if set_name == "2022":
            high = min(high, 120)
        for i, age in enumerate(index_ages(rng, low, high, measure)):
            sex_value = 2 if (measure == "fef75" and 78.3 <= age <= 78.5) else 1 + i % 2
            sex = "male" if sex_value == 1 else "female"
            group = groups[i % len(groups)]
            if set_name in ("2017", "2021"):
                group = [1, 0, 3, 5, 9][i % 5]  # not used: it varies so that the test shows it
            height = typical_height(age, sex, rng)
            a, h = Decimal(age), Decimal(height)
            l, m, s = lms_any(set_name, sex, measure, a, h, group)
            spread = (0.7, 1.12) if measure.endswith("fvc") else (0.6, 1.35)
            obs = round(float(m) * rng.uniform(*spread), 3)
            x = Decimal(obs)
            out = results(l, m, s, x) + [100 * x / m]
            rows.append([measure, repr(age), repr(float(sex_value)), repr(height), repr(float(group)), repr(obs)]
                        + [f"{v:.17e}" for v in out])
    header = ["measure", "age", "sex", "height", "ethnic", "measured", "pred", "z", "lln", "uln", "pctpred"]
    with (HERE / name).open("w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        w.writerows(rows)


if __name__ == "__main__":
    # 2012: groups 1-5, plus codes that count as group 1 (0, 6) and 5.5 as group 5.
    write("oracle_2012.csv", lms_2012, [1, 2, 3, 4, 5, 0, 6, 5.5], 2012)
    # 2022: the ethnic value is not used; it varies so that the test shows it.
    write("oracle_2022.csv", lms_2022, [1, 2, 3, 4, 5, 9], 2022)
    # Every index of each set, one per line, with percent predicted.
    write_indices("oracle_2012_indices.csv", "2012",
                  ["fev1", "fvc", "fev1fvc", "fef2575", "fef75", "fev075", "fev075fvc"], 2017)
    write_indices("oracle_2022_indices.csv", "2022", ["fev1", "fvc", "fev1fvc"], 2023)
    write_indices("oracle_2017_indices.csv", "2017", ["tlco", "dlco", "kcosi", "kcotr", "va"], 2018)
    write_indices("oracle_2021_indices.csv", "2021", ["frc", "tlc", "rv", "rvtlc", "erv", "ic", "vc"], 2024)
