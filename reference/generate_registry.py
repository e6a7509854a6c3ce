#!/usr/bin/env python3
"""Writes reference/generated/registry.h, the equation sets as C++ constant data,
from the set folders under data/; and the Stata command's two generated
programs, each an ado file of its own that Stata finds by its name:
stata/_tarvik_registry.ado (the sets, their measures, labels and units, as
the command names them) and stata/_tarvik_words.ado (the words for sex and for the ethnic groups, from
data/words/sex.csv and data/words/ethnic.csv).

Each folder data/<set>/ is one equation set:

  set.csv           name, title, ethnic_groups (yes/no), default (yes/no),
                    default_measures (the measures, separated by spaces, a
                    call without a list of measures gets, in the set's order)
  measures.csv      one line per index, in the set's order: measure, label,
                    unit (one of UNITS below), plausible_min and
                    plausible_max (the measured values a real measurement
                    can take, in the unit, inclusive), input (the measured column's default name), age_min,
                    age_max (empty: no upper limit, the last table row held),
                    groups (the ethnic groups covered, e.g. "1 2 3 4 5"; empty
                    for a set without groups), form (power or exact), table
                    (the offset file, empty for none) and stem (offset columns
                    are <sex>_<stem>_<m|s|l>; a part without a column has no
                    offset)
  coefficients.csv  sex, measure, part (M, S, L), term (1, ln_height, height,
                    ln_age, age, group2 to group5), coefficient; M and S are
                    exp of the sum, L the sum itself, each covariate at most
                    once (the engine forms the sum in an order of its own,
                    lms_equations.h), then the group term, then the offset
  *.csv             the offset tables: age, then one column per offset, rows
                    on a quarter-year grid

data/words/sex.csv holds the words for sex: meaning (male, female or
neither), word (lower case; a phrase may hold spaces). data/words/ethnic.csv
holds the words for the ethnic groups: group (1 to 5), word.

data/roles.csv names the measures the interpretation builds on, by role:
role, measures (separated by spaces). Each role of ROLES below is given
once, with as many measures as it takes, each a measure of some set:
pattern (the spirometric pattern's FEV1, FVC and FEV1/FVC, in that order),
bdr (the bronchodilator response's FEV1 and FVC, the order of the
post-bronchodilator inputs), tlc (restriction, hyperinflation and the
lung pattern) and rvtlc (air trapping). They become the constants of
namespace tarvik::roles in the header.

Every number is written as the data file's own decimal text, so the compiler
parses the published digits. Every offset column of a table must be read by
some equation, and every equation must have M, S and L.

Usage:
  python3 reference/generate_registry.py           write the header and the
                                                   two ado files
  python3 reference/generate_registry.py --check   exit 1 when any of them
                                                   differs from what the data
                                                   give
"""
import csv
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DATA = ROOT / "data"
HEADER = ROOT / "reference" / "generated" / "registry.h"
REGISTRY_ADO = ROOT / "stata" / "_tarvik_registry.ado"
WORDS_ADO = ROOT / "stata" / "_tarvik_words.ado"
SEX_WORDS = DATA / "words" / "sex.csv"
ETHNIC_WORDS = DATA / "words" / "ethnic.csv"
ROLES_FILE = DATA / "roles.csv"
# Each role and the number of measures it takes: a list where more than one
# (a std::array), a single name where one (a std::string_view).
ROLES = {"pattern": 3, "bdr": 2, "tlc": 1, "rvtlc": 1}
MEANINGS = ["male", "female", "neither"]

SEXES = ["male", "female"]
PARTS = ["M", "S", "L"]
COVARIATES = {"1": "one", "ln_height": "ln_height", "height": "height", "ln_age": "ln_age", "age": "age"}
# The order of enum class tarvik::covariate.
COVARIATE_ORDER = ["one", "ln_height", "height", "ln_age", "age"]
GROUP_TERMS = {"group2": 1, "group3": 2, "group4": 3, "group5": 4}
# Each unit a measure may have, and its kind: what the unit conversions and
# checks of measured values treat it as.
UNITS = {"L": "volume", "L/s": "flow", "fraction": "fraction", "percent": "percent",
         "mmol/min/kPa": "transfer", "mL/min/mmHg": "transfer",
         "mmol/min/kPa/L": "transfer", "mL/min/mmHg/L": "transfer"}
FORMS = {"power": "power", "exact": "exact"}
# The transfer factors' SI units and the traditional unit of the same
# quantity: with option traditional, the Stata command takes the measure in
# the latter in the varlist in place of the default in the former.
TRADITIONAL = {"mmol/min/kPa": "mL/min/mmHg", "mmol/min/kPa/L": "mL/min/mmHg/L"}
MAX_MEASURES = 8
STEP = 0.25


class DataError(Exception):
    pass


def read_csv(path):
    with path.open(newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    if not rows:
        raise DataError(f"{path}: empty file")
    header, body = rows[0], rows[1:]
    out = []
    for n, row in enumerate(body, start=2):
        if len(row) != len(header):
            raise DataError(f"{path}: line {n}: {len(row)} fields, the header has {len(header)}")
        out.append((n, dict(zip(header, row))))
    return header, out


def number(text, where):
    try:
        value = float(text)
    except ValueError:
        raise DataError(f"{where}: \"{text}\" is not a number") from None
    if value != value or value in (float("inf"), float("-inf")):
        raise DataError(f"{where}: \"{text}\" is not a finite number")
    return value


def yes_no(text, where):
    if text not in ("yes", "no"):
        raise DataError(f"{where}: \"{text}\" is neither yes nor no")
    return text == "yes"


def read_table(path):
    header, body = read_csv(path)
    if header[0] != "age" or len(header) < 2:
        raise DataError(f"{path}: the header must be age, then the offset columns")
    if len(set(header)) != len(header):
        raise DataError(f"{path}: a column name occurs twice")
    first = number(body[0][1]["age"], f"{path}: line 2") if body else None
    if not body or first * 4 != int(first * 4):
        raise DataError(f"{path}: the first age must be a multiple of 0.25")
    for k, (n, row) in enumerate(body):
        age = number(row["age"], f"{path}: line {n}")
        if age != first + STEP * k:
            raise DataError(f"{path}: line {n}: age {row['age']} is not {first} + 0.25 x {k}")
        for col in header[1:]:
            number(row[col], f"{path}: line {n}, column {col}")
    return {"file": path.name, "first": first, "rows": len(body), "columns": header[1:],
            "values": {col: [row[col] for _, row in body] for col in header[1:]}}


def read_set(folder):
    _, set_rows = read_csv(folder / "set.csv")
    if len(set_rows) != 1:
        raise DataError(f"{folder / 'set.csv'}: one line expected after the header")
    n, s = set_rows[0]
    where = f"{folder / 'set.csv'}: line {n}"
    if s["name"] != folder.name:
        raise DataError(f"{where}: the set is named \"{s['name']}\", its folder \"{folder.name}\"")
    the_set = {
        "name": s["name"], "title": s["title"],
        "groups": yes_no(s["ethnic_groups"], where), "default": yes_no(s["default"], where),
        "default_measures": s["default_measures"].split(),
        "tables": {}, "measures": [],
    }
    _, measure_rows = read_csv(folder / "measures.csv")
    names = set()
    for n, m in measure_rows:
        where = f"{folder / 'measures.csv'}: line {n}"
        if m["measure"] in names:
            raise DataError(f"{where}: measure {m['measure']} listed twice")
        names.add(m["measure"])
        if m["unit"] not in UNITS:
            raise DataError(f"{where}: unit \"{m['unit']}\" is not one of {', '.join(UNITS)}")
        if m["form"] not in FORMS:
            raise DataError(f"{where}: form \"{m['form']}\" is not one of {', '.join(FORMS)}")
        plausible_min = number(m["plausible_min"], where)
        plausible_max = number(m["plausible_max"], where)
        if not 0 < plausible_min < plausible_max:
            raise DataError(f"{where}: plausible range {m['plausible_min']} to {m['plausible_max']} "
                            "is not 0 < min < max")
        age_min = number(m["age_min"], where)
        age_max = number(m["age_max"], where) if m["age_max"] else None
        if the_set["groups"]:
            groups = [int(number(g, where)) for g in m["groups"].split()]
            if not groups or any(g < 1 or g > 5 for g in groups):
                raise DataError(f"{where}: groups \"{m['groups']}\" are not codes 1 to 5")
        else:
            if m["groups"]:
                raise DataError(f"{where}: the set has no ethnic groups, but groups are given")
            groups = [1, 2, 3, 4, 5]
        table = None
        if m["table"]:
            file = m["table"]
            if file not in the_set["tables"]:
                the_set["tables"][file] = read_table(folder / file)
            table = the_set["tables"][file]
            last = table["first"] + STEP * (table["rows"] - 1)
            if age_min < table["first"] or (age_max is not None and age_max > last):
                raise DataError(f"{where}: ages {age_min} to {age_max} reach beyond the table {file} "
                                f"({table['first']} to {last})")
        elif m["stem"]:
            raise DataError(f"{where}: a stem without a table")
        the_set["measures"].append({
            "name": m["measure"], "label": m["label"], "unit": m["unit"], "input": m["input"],
            "plausible": (m["plausible_min"], m["plausible_max"]),
            "age_min": m["age_min"], "age_max": m["age_max"], "groups": groups, "form": m["form"],
            "table": table, "stem": m["stem"], "equations": {},
        })
    if not the_set["measures"] or len(the_set["measures"]) > MAX_MEASURES:
        raise DataError(f"{folder / 'measures.csv'}: 1 to {MAX_MEASURES} measures expected")
    defaults = the_set["default_measures"]
    if not defaults or len(set(defaults)) != len(defaults) or any(d not in names for d in defaults):
        raise DataError(f"{folder / 'set.csv'}: default_measures \"{' '.join(defaults)}\" are not "
                        "distinct measures of measures.csv")
    the_set["defaults"] = [next(i for i, m in enumerate(the_set["measures"]) if m["name"] == d)
                           for d in defaults]
    if the_set["defaults"] != sorted(the_set["defaults"]):
        # The Stata command takes the defaults' variables in the set's order.
        raise DataError(f"{folder / 'set.csv'}: default_measures must come in the order of measures.csv")

    by_name = {m["name"]: m for m in the_set["measures"]}
    _, coefficient_rows = read_csv(folder / "coefficients.csv")
    for n, c in coefficient_rows:
        where = f"{folder / 'coefficients.csv'}: line {n}"
        if c["sex"] not in SEXES:
            raise DataError(f"{where}: sex \"{c['sex']}\" is neither male nor female")
        if c["measure"] not in by_name:
            raise DataError(f"{where}: measure \"{c['measure']}\" is not in measures.csv")
        if c["part"] not in PARTS:
            raise DataError(f"{where}: part \"{c['part']}\" is not M, S or L")
        number(c["coefficient"], where)
        eq = by_name[c["measure"]]["equations"].setdefault(c["sex"], {})
        part = eq.setdefault(c["part"], {"terms": [], "groups": ["0.0"] * 5})
        term = c["term"]
        if term in GROUP_TERMS:
            if not the_set["groups"] or c["part"] == "L":
                raise DataError(f"{where}: a group term where the set or the part has none")
            part["groups"][GROUP_TERMS[term]] = c["coefficient"]
        elif term in COVARIATES:
            if any(t == COVARIATES[term] for t, _ in part["terms"]):
                raise DataError(f"{where}: term {term} given twice")
            part["terms"].append((COVARIATES[term], c["coefficient"]))
        else:
            raise DataError(f"{where}: term \"{term}\" is not one of {', '.join(list(COVARIATES) + list(GROUP_TERMS))}")

    used = {file: set() for file in the_set["tables"]}
    for m in the_set["measures"]:
        for sex in SEXES:
            eq = m["equations"].get(sex, {})
            for p in PARTS:
                if p not in eq or not eq[p]["terms"]:
                    raise DataError(f"{folder / 'coefficients.csv'}: no {p} terms for {sex} {m['name']}")
                column = f"{sex}_{m['stem']}_{p.lower()}"
                if m["table"] and column in m["table"]["columns"]:
                    eq[p]["offset"] = column
                    used[m["table"]["file"]].add(column)
                else:
                    eq[p]["offset"] = None
            if m["table"] and eq["M"]["offset"] is None:
                raise DataError(f"{folder / 'measures.csv'}: {m['name']}: the table {m['table']['file']} "
                                f"has no column {sex}_{m['stem']}_m")
    for file, table in the_set["tables"].items():
        unused = [c for c in table["columns"] if c not in used[file]]
        if unused:
            raise DataError(f"{folder / file}: columns no equation reads: {', '.join(unused)}")
    return the_set


def ident(text):
    return "".join(ch if ch.isalnum() else "_" for ch in text)


def cxx_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def literal(text):
    """A coefficient as a C++ double literal with the data's own digits."""
    return text if any(ch in text for ch in ".eE") else text + ".0"


def read_roles(sets):
    """data/roles.csv: each role of ROLES once, with its number of measures,
    each a measure of some set."""
    header, rows = read_csv(ROLES_FILE)
    if header != ["role", "measures"]:
        raise DataError(f"{ROLES_FILE}: the header must be role,measures")
    known = {m["name"] for s in sets for m in s["measures"]}
    roles = {}
    for n, row in rows:
        where = f"{ROLES_FILE}: line {n}"
        role, measures = row["role"], row["measures"].split()
        if role not in ROLES:
            raise DataError(f"{where}: role \"{role}\" is not one of {', '.join(ROLES)}")
        if role in roles:
            raise DataError(f"{where}: role {role} is given twice")
        if len(measures) != ROLES[role] or len(set(measures)) != len(measures):
            raise DataError(f"{where}: role {role} takes {ROLES[role]} distinct measures, "
                            f"\"{row['measures']}\" names {len(measures)}")
        for m in measures:
            if m not in known:
                raise DataError(f"{where}: role {role} names the measure \"{m}\", which no set under "
                                f"{DATA} has (data/<set>/measures.csv)")
        roles[role] = measures
    missing = [r for r in ROLES if r not in roles]
    if missing:
        raise DataError(f"{ROLES_FILE}: no line for the role {', '.join(missing)}")
    return roles


def write_roles(roles):
    out = ["// The measures the interpretation builds on, by role (data/roles.csv): the",
           "// spirometric pattern's FEV1, FVC and FEV1/FVC; the bronchodilator",
           "// response's FEV1 and FVC, in the order of the post-bronchodilator inputs;",
           "// TLC (restriction, hyperinflation, the lung pattern); RV/TLC (air trapping).",
           "namespace roles {"]
    for role in ROLES:
        names = roles[role]
        if ROLES[role] == 1:
            out.append(f"inline constexpr std::string_view {role} = {cxx_string(names[0])};")
        else:
            out.append(f"inline constexpr std::array<std::string_view, {len(names)}> {role} = "
                       f"{{{', '.join(cxx_string(n) for n in names)}}};")
    out += ["}  // namespace roles", ""]
    return out


def write_sets(sets, roles):
    out = [
        "// Generated by reference/generate_registry.py from the set folders under data/.",
        "// Do not edit: change the data and run the script again (a test fails while this",
        "// file differs from what the data give).",
        "#pragma once",
        "",
        "#include <array>",
        "#include <string_view>",
        "",
        '#include "detail/lms_equations.h"',
        "",
        "namespace tarvik {",
        "",
        "namespace tables {",
    ]
    for s in sets:
        for file, t in s["tables"].items():
            name = f"t{ident(s['name'])}_{ident(Path(file).stem)}"
            t["ident"] = name
            out += ["", f"// {s['name']}/{file}: ages {t['first']} to {t['first'] + STEP * (t['rows'] - 1)}, "
                        f"row k at age {t['first']} + 0.25 k; one array per column.",
                    f"inline constexpr double {name}[{len(t['columns'])}][{t['rows']}] = {{"]
            for column in t["columns"]:
                out.append(f"    // {column}")
                out.append("    {")
                values = t["values"][column]
                for i in range(0, len(values), 6):
                    out.append("        " + ", ".join(values[i:i + 6]) + ",")
                out.append("    },")
            out.append("};")
    out += ["", "}  // namespace tables", ""]

    for s in sets:
        sid = ident(s["name"])
        out.append(f"// The {s['name']} {s['title']} equations.")
        out.append(f"inline constexpr measure_definition measures_{sid}[{len(s['measures'])}] = {{")
        for m in s["measures"]:
            t = m["table"]
            grid = f"{{{t['first']}, {t['rows']}}}" if t else "{0.0, 0}"
            mask = sum(1 << (g - 1) for g in m["groups"])
            age_max = literal(m["age_max"]) if m["age_max"] else "detail::no_upper_age"
            out.append("    {")
            out.append(f"        {cxx_string(m['name'])}, {cxx_string(m['label'])}, {cxx_string(m['unit'])}, "
                       f"unit_kind::{UNITS[m['unit']]}, {literal(m['plausible'][0])}, {literal(m['plausible'][1])}, "
                       f"{cxx_string(m['input'])},")
            out.append(f"        {literal(m['age_min'])}, {age_max}, 0x{mask:02x}, lms_form::{FORMS[m['form']]}, {grid},")
            out.append("        {")
            for sex in SEXES:
                eq = m["equations"][sex]
                out.append(f"            // {sex}")
                out.append("            {")
                for p in PARTS:
                    part = eq[p]
                    # One coefficient per covariate, in the covariate order
                    # of the engine; 0.0 where the equation has no such term.
                    by_covariate = dict(part["terms"])
                    terms = ", ".join(literal(by_covariate.get(c, "0.0")) for c in COVARIATE_ORDER)
                    groups = ", ".join(literal(g) for g in part["groups"])
                    column = (f"tables::{t['ident']}[{t['columns'].index(part['offset'])}]"
                              if part["offset"] else "nullptr")
                    comment = f"  // {p}" + (f", offset {part['offset']}" if part["offset"] else "")
                    out.append(f"                {{{{{terms}}}, {{{groups}}}, {column}}},{comment}")
                out.append("            },")
            out.append("        },")
            out.append("    },")
        out.append("};")
        out.append(f"inline constexpr equation_set equations_{sid} = {{")
        out.append(f"    {cxx_string(s['name'])}, {cxx_string(s['title'])}, {'true' if s['groups'] else 'false'}, "
                   f"{len(s['measures'])}, measures_{sid},")
        out.append(f"    {{{len(s['defaults'])}, {{{', '.join(str(i) for i in s['defaults'])}}}}},  "
                   f"// by default: {' '.join(s['default_measures'])}")
        out.append("};")
        out.append("")
    default = [s for s in sets if s["default"]]
    out.append("// Every set, in the order of their names.")
    out.append(f"inline constexpr int equation_set_count = {len(sets)};")
    out.append("inline constexpr const equation_set* equation_sets[equation_set_count] = {"
               + ", ".join(f"&equations_{ident(s['name'])}" for s in sets) + "};")
    out.append("// The set a call names none of.")
    out.append(f"inline constexpr const equation_set& default_equation_set = equations_{ident(default[0]['name'])};")
    out.append("")
    out += write_roles(roles)
    out += ["}  // namespace tarvik", ""]
    return "\n".join(out)


def traditional_defaults(s):
    """The set's default measures with each one in an SI transfer unit
    replaced by the set's measure in the traditional unit (2017: tlco kcosi
    va gives dlco kcotr va); empty when no default is in an SI unit."""
    defaults = [m for m in s["measures"] if m["name"] in s["default_measures"]]
    if not any(m["unit"] in TRADITIONAL for m in defaults):
        return []
    out = []
    for m in defaults:
        if m["unit"] not in TRADITIONAL:
            out.append(m["name"])
            continue
        same = [o for o in s["measures"] if o["unit"] == TRADITIONAL[m["unit"]]]
        if len(same) != 1:
            raise DataError(f"{DATA / s['name'] / 'measures.csv'}: {m['name']} is in {m['unit']}, and the set has "
                            f"{len(same)} measures in {TRADITIONAL[m['unit']]}, not one")
        out.append(same[0]["name"])
    # In the set's order, as the command names the measures to the module.
    order = [m["name"] for m in s["measures"]]
    return sorted(out, key=order.index)


GENERATED = "* Generated by reference/generate_registry.py from {source}; do not edit:"
REGENERATE = "* change the data and run the script again (a test fails while this file differs)."


def stata_registry(sets):
    """_tarvik_registry.ado: a program that returns the sets in r()."""
    default = [s for s in sets if s["default"]][0]["name"]
    extra = []
    for s in sets:
        defaults = s["default_measures"]
        for m in s["measures"]:
            if m["name"] not in defaults and m["name"] not in extra:
                extra.append(m["name"])
    out = [
        GENERATED.format(source="the set folders under data/"),
        REGENERATE,
        "*",
        "* The sets the module knows and, for each, its title, whether it has ethnic",
        "* groups, its measures, the default ones (the varlist's), with option",
        "* traditional the varlist's in traditional units (empty where none), and per",
        "* measure its label, unit and kind (volume, flow, fraction, percent,",
        "* transfer). r(extra) lists the measures named by an option of their own;",
        "* r(options) is the syntax of those options.",
        "program define _tarvik_registry, rclass",
        "    version 16",
        f'    return local sets "{" ".join(s["name"] for s in sets)}"',
        f'    return local default "{default}"',
        f'    return local extra "{" ".join(extra)}"',
        f'    return local options "{" ".join(f"{m}(varname numeric)" for m in extra)}"',
    ]
    for s in sets:
        n = s["name"]
        out.append(f'    return local title_{n} "{s["title"]}"')
        out.append(f'    return local groups_{n} "{"yes" if s["groups"] else "no"}"')
        out.append(f'    return local measures_{n} "{" ".join(m["name"] for m in s["measures"])}"')
        out.append(f'    return local defaults_{n} "{" ".join(s["default_measures"])}"')
        out.append(f'    return local traditional_{n} "{" ".join(traditional_defaults(s))}"')
        for m in s["measures"]:
            k = f"{n}_{m['name']}"
            out.append(f'    return local label_{k} "{m["label"]}"')
            out.append(f'    return local unit_{k} "{m["unit"]}"')
            out.append(f'    return local kind_{k} "{UNITS[m["unit"]]}"')
    out.append("end")
    return "\n".join(out) + "\n"


def read_sex_words():
    """The words of data/words/sex.csv by meaning, in the file's order."""
    header, rows = read_csv(SEX_WORDS)
    if header != ["meaning", "word"]:
        raise DataError(f"{SEX_WORDS}: the header must be meaning,word")
    words = {m: [] for m in MEANINGS}
    seen = set()
    for n, row in rows:
        where = f"{SEX_WORDS}: line {n}"
        meaning, word = row["meaning"], row["word"]
        if meaning not in words:
            raise DataError(f"{where}: meaning \"{meaning}\" is not one of {', '.join(MEANINGS)}")
        if not word or word != word.strip() or word != word.lower() or "  " in word:
            raise DataError(f"{where}: \"{word}\" is not a word in lower case without blanks around it")
        # Held in a Stata compound-quoted list: no quote of either kind, no
        # macro character.
        if any(ch in word for ch in "\"`'$\\"):
            raise DataError(f"{where}: \"{word}\" holds a quote, $ or \\, which a Stata list cannot hold")
        if word in seen:
            raise DataError(f"{where}: \"{word}\" is listed twice")
        seen.add(word)
        words[meaning].append(word)
    for m in MEANINGS:
        if not words[m]:
            raise DataError(f"{SEX_WORDS}: no word for {m}")
    return words


GROUP_BLANKS = " \t-/,_"


def group_words(text):
    """A group's word as it is compared: in lower case, a hyphen, slash,
    comma or underscore read as a blank, the blanks around and between words
    one ("North_East-Asian" is "north east asian"), as the runner compares
    them; the command compares a label made so with these."""
    blanked = "".join(" " if ch in GROUP_BLANKS else ch for ch in text.lower())
    return " ".join(w for w in blanked.split(" ") if w)


def read_ethnic_words():
    """The words of data/words/ethnic.csv by group 1 to 5, each as compared
    (group_words), once, in the file's order."""
    header, rows = read_csv(ETHNIC_WORDS)
    if header != ["group", "word"]:
        raise DataError(f"{ETHNIC_WORDS}: the header must be group,word")
    groups = {g: [] for g in range(1, 6)}
    seen = {}
    for n, row in rows:
        where = f"{ETHNIC_WORDS}: line {n}"
        if row["group"] not in ("1", "2", "3", "4", "5"):
            raise DataError(f"{where}: group \"{row['group']}\" is not a code 1 to 5")
        g = int(row["group"])
        word = group_words(row["word"])
        if not word or any(ch in word for ch in "\"`'$\\"):
            raise DataError(f"{where}: \"{row['word']}\" is empty or holds a quote, $ or \\, "
                            "which a Stata list cannot hold")
        if word in seen and seen[word] != g:
            raise DataError(f"{where}: \"{row['word']}\" is \"{word}\" as compared, "
                            f"which group {seen[word]} has already")
        if word not in seen:
            seen[word] = g
            groups[g].append(word)
    for g in groups:
        if not groups[g]:
            raise DataError(f"{ETHNIC_WORDS}: no word for group {g}")
    return groups


# The messages the command words itself (the module words the rest): of a
# module of another release, and of a sex the command cannot decode.
HOST_MESSAGES = ("module_old", "module_other", "sex_unknown", "sex_unknown_warning", "sex_not_given",
                 "sex_not_given_warning", "sex_words")
MESSAGES = ROOT / "data" / "messages" / "messages.csv"


def read_host_messages():
    """The Stata wording of HOST_MESSAGES from data/messages/messages.csv (the
    runner's where the Stata column is empty)."""
    with open(MESSAGES, newline="", encoding="utf-8") as f:
        rows = {r["key"]: (r["stata"] or r["runner"]) for r in csv.DictReader(f)}
    for key in HOST_MESSAGES:
        if key not in rows:
            raise DataError(f"{MESSAGES}: no message {key}")
        if '"' in rows[key] and "`" in rows[key]:
            raise DataError(f"{MESSAGES}: {key} holds both a double quote and a backquote")
    return {key: rows[key] for key in HOST_MESSAGES}


def stata_words(words, ethnic, messages):
    """_tarvik_words.ado: a program that returns the words for sex and for
    the ethnic groups, and the command's own messages, in r()."""
    def stata_list(items):
        return " ".join(f'"{w}"' if " " in w else w for w in items)
    out = [
        GENERATED.format(source="data/words/sex.csv, data/words/ethnic.csv and data/messages/messages.csv"),
        REGENERATE,
        "*",
        "* The words for sex, in lower case: r(male), r(female), and r(neither), the",
        "* words for neither sex or for \"not known\" (no results). Each is a list; a",
        "* phrase of more than one word is one item, in double quotes. The command",
        "* compares a text with them in lower case, the blanks around it removed.",
        "* r(ethnic_1) to r(ethnic_5): the words for each ethnic group, as the",
        "* command compares a label with them: in lower case, a hyphen, slash,",
        "* comma or underscore read as a blank, one blank between words.",
        "* r(msg_KEY): the messages the command words itself, with {placeholders}",
        "* for it to fill in.",
        "program define _tarvik_words, rclass",
        "    version 16",
    ]
    for m in MEANINGS:
        out.append(f"    return local {m} `\"{stata_list(words[m])}\"'")
    for g, items in ethnic.items():
        out.append(f"    return local ethnic_{g} `\"{stata_list(items)}\"'")
    for key, text in messages.items():
        out.append(f"    return local msg_{key} `\"{text}\"'")
    out.append("end")
    return "\n".join(out) + "\n"


def load_sets():
    folders = sorted(p for p in DATA.iterdir() if p.is_dir() and (p / "set.csv").exists())
    sets = [read_set(f) for f in folders]
    if sum(1 for s in sets if s["default"]) != 1:
        raise DataError(f"{DATA}: exactly one set must be the default")
    return sets


def main(argv):
    check = "--check" in argv[1:]
    try:
        sets = load_sets()
        outputs = [(HEADER, write_sets(sets, read_roles(sets))), (REGISTRY_ADO, stata_registry(sets)),
                   (WORDS_ADO, stata_words(read_sex_words(), read_ethnic_words(), read_host_messages()))]
    except DataError as e:
        print(f"generate_registry.py: {e}", file=sys.stderr)
        return 2
    if check:
        stale = [p for p, want in outputs if not p.exists() or p.read_text(encoding="utf-8") != want]
        for p in stale:
            print(f"generate_registry.py: {p.relative_to(ROOT)} is stale: "
                  "run python3 reference/generate_registry.py", file=sys.stderr)
        return 1 if stale else 0
    for p, text in outputs:
        if not p.exists() or p.read_text(encoding="utf-8") != text:
            p.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
