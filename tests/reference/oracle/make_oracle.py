#!/usr/bin/env python3
"""Expected results for the reference tests, computed independently of the C++ code.

Everything here is recomputed from the sources, not from the code under test:
  - the offset tables: the project's copies of the published tables,
    data/2012/age_offsets.csv and data/2012/offsets_2012_flows.csv (2012
    multi-ethnic equations) and data/2022/offsets_2022.csv (2022 race-neutral
    equations), read as decimal text;
  - the coefficients: typed below from the published equations (2012: with the
    African-American S coefficient of female FEV1/FVC +0.03072);
  - the arithmetic: Python's decimal module at 40 significant digits (exact
    interpolation, correctly rounded ln and exp), so the expected values carry
    none of the double rounding of the code; the tests allow 1e-12 relative.

Subjects: off-grid ages, exact grid ages and their neighbouring doubles, 95
and above, every group (2012), both sexes, heights around a growth curve and
measured values around each subject's prediction. Deterministic (fixed seed).

Writes oracle_2012.csv and oracle_2022.csv beside this script: the seven inputs
as the shortest decimals that read back as the same doubles, then the twelve
results to 17 significant digits; and oracle_2012_indices.csv and
oracle_2022_indices.csv: one line per subject and index, every index of the
set across its coverage (for female FEF75 a sweep of ages 78.3 to 78.5, where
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
