"""Texts order as Excel orders them: accented letters beside their base letter, case ignored, hyphens and
apostrophes skipped, the ties of that broken one way (the text with the hyphen last); one order for
comparisons, lookups, criteria, SORT, the sheet's sort and filters. Texts that differ only in the case of
any letter are the same text to "=" and every exact search, while EXACT and VBA's own comparisons tell case
apart."""
import pytest

from formula_cases import cases, check, fill
from vantrel import Vm
from vba_helpers import evaluate

# Names in A (unsorted) with amounts in B; the same names sorted in D; texts that differ only in case and
# hyphens in H.
SHEET = {
    "A1": "Zoe", "A2": "Émile", "A3": "Mia", "A4": "adam",
    "B1": 1, "B2": 2, "B3": 4, "B4": 8,
    "D1": "adam", "D2": "Émile", "D3": "Mia", "D4": "Zoe",
    "H1": "co-op", "H2": "cop", "H3": "Coop", "H4": "coop",
}


@pytest.fixture(scope="module")
def vm():
    return fill(Vm(), SHEET)


@cases(
    ('="Émile"<"Zoe"', True),
    ('="Émile">"adam"', True),
    ('="é">"e"', True),  # the accent counts only after the letters
    ('="é"<"f"', True),
    ('="éclair"<"Eclairs"', True),
    ('="a-c">"ab"', True),  # the hyphen counts for nothing
    ('="co\'op"<"cop"', True),
    ('="a b"<"ab"', True),  # a space does count, before every letter
    ('="a"<"B"', True),
    ('="10"<"9"', True),  # texts, however they read
    # "=" keeps telling apart what the order ties, and then the texts order one way only.
    ('="a-c"="ac"', False),
    ('="é"="e"', False),
    ('="A"="a"', True),
    ('="ac"<"a-c"', True),  # of texts the same but for a hyphen, the one with it goes last
    ('="AB100"<"AB-100"', True),
    ('="obrien"<"o\'brien"', True),
    ('=AND("É"<="é","é"<="É")', True),
)
def test_comparisons(vm, formula, expected):
    check(vm, formula, expected)


@cases(
    ('=COUNTIF(A1:A4,"<M")', 2),
    ('=SUMIF(A1:A4,">=E",B1:B4)', 7),
    ('=COUNTIFS(A1:A4,">a",A1:A4,"<n")', 3),
    ('=DCOUNTA(A1:A4,1,F1:F2)', 2),
    ('=MATCH("F",D1:D4,1)', 2),
    ('=MATCH("é",D1:D4,1)', 1),
    ('=LOOKUP("F",D1:D4)', "Émile"),
    ('=VLOOKUP("F",D1:D4,1,TRUE)', "Émile"),
    ('=XLOOKUP("F",D1:D4,D1:D4,"none",-1)', "Émile"),
    ('=XLOOKUP("F",D1:D4,D1:D4,"none",-1,2)', "Émile"),
    ('=XMATCH("F",D1:D4,1)', 3),
    ('=XMATCH("F",D1:D4,1,2)', 3),
    ('=TEXTJOIN(",",TRUE,SORT(A1:A4))', "adam,Émile,Mia,Zoe"),
    ('=TEXTJOIN(",",TRUE,SORTBY(B1:B4,A1:A4,-1))', "1,4,2,8"),
    # The same text in other letters keeps its place; the one with a hyphen goes after it.
    ('=TEXTJOIN(",",TRUE,SORT(H1:H4))', "Coop,coop,co-op,cop"),
)
def test_functions(vm, formula, expected):
    vm.set_range("F1:F2", [["Zoe"], ["<M"]])  # the database criteria
    check(vm, formula, expected)


def test_many_lookups_into_one_sorted_line_agree_with_one():
    # A recalculation indexes a line that many formulas search; the index orders as a lone search does.
    vm = fill(Vm(), {f"A{k}": name for k, name in enumerate(["adam", "Bea", "Émile", "éva", "Mia", "Zoe"], 1)})
    lookups = ["azz", "ea", "Ez", "f", "zz", "É"]
    for k, text in enumerate(lookups, 1):
        vm.set_cell(k, 3, text)
        vm.set_cell_formula(k, 4, f"=MATCH(C{k},$A$1:$A$6,1)")
    vm.recalculate()
    assert [vm.get_cell(k, 4) for k in range(1, 7)] == [1, 2, 4, 4, 6, 2]


def test_a_custom_filter_orders_texts_as_a_sort():
    vm = Vm()
    vm.set_range("A1:A5", [["name"], ["Zoe"], ["Émile"], ["Mia"], ["a-z"]])
    vm.add_autofilter("A1:A5")
    vm.set_custom_filter(0, "lessThan", "M")
    assert vm.hidden_rows() == [2, 4]
    vm.set_custom_filter(0, "greaterThan", "Ea")
    assert vm.hidden_rows() == [5]  # "a-z" orders as "az"


@pytest.mark.parametrize(
    "expr, expected",
    [
        ('"Émile" < "Zoe"', False),  # VBA compares character codes (Option Compare Binary)
        ('StrComp("a-c", "ab")', -1),
        ('"a" < "B"', False),
        ('"Émile" = "émile"', False),
        ('StrComp("Émile", "émile")', -1),
    ],
)
def test_vba_comparisons_keep_character_codes(expr, expected):
    assert evaluate(expr) == expected


# ---- letter case is ignored for every letter

# Accented names, a database of them (A6:B8) and its criteria (D6:D7), names in several cases (E1:E4).
NAMES = {
    "A1": "Émile", "A2": "éric", "A3": "Zoé", "A4": "ÆSOP",
    "B1": 1, "B2": 2, "B3": 4, "B4": 8,
    "E1": "Émile", "E2": "émile", "E3": "ÉMILE", "E4": "Zoé",
    "A6": "Prénom", "B6": "Somme", "A7": "Émile", "B7": 5, "A8": "Zoé", "B8": 7,
    "D6": "PRÉNOM", "D7": "émile",
}


@pytest.fixture(scope="module")
def names():
    return fill(Vm(), NAMES)


@cases(
    ('="Émile"="émile"', True),
    ('="ΣΟΦΟΣ"="σοφος"', True),
    ('="STRASSE"="straße"', True),
    ('="Émile"<>"ÉMILE"', False),
    ('="é"="e"', False),
    ('=EXACT("Émile","émile")', False),
    ('=COUNTIF(A1:A4,"émile")', 1),
    ('=COUNTIF(A1:A4,"<>ÉMILE")', 3),
    ('=COUNTIF(A1:A4,"émil?")', 1),
    ('=SUMIF(A1:A4,"ÉRIC",B1:B4)', 2),
    ('=SUMIFS(B1:B4,A1:A4,"zoÉ")', 4),
    ('=MATCH("émile",A1:A4,0)', 1),
    ('=VLOOKUP("ÉRIC",A1:B4,2,FALSE)', 2),
    ('=HLOOKUP("ÉRIC",A2:B3,2,FALSE)', "Zoé"),
    ('=XLOOKUP("æsop",A1:A4,B1:B4)', 8),
    ('=XMATCH("ZOÉ",A1:A4)', 3),
    ('=TEXTJOIN(",",TRUE,UNIQUE(E1:E4))', "Émile,Zoé"),
    ('=SUM(FILTER(B1:B4,A1:A4="ÉRIC"))', 2),
    ('=DSUM(A6:B8,"SOMME",D6:D7)', 5),
    ('=DGET(A6:B8,"prénom",D6:D7)', "Émile"),
    ('=SWITCH("ÉRIC","éric",1,2)', 1),
)
def test_case_ignored_for_every_letter(names, formula, expected):
    check(names, formula, expected)


def test_lookups_a_recalculation_indexes_ignore_case_as_one_lookup():
    vm = fill(Vm(), {f"A{k}": name for k, name in enumerate(["Émile", "éric", "Zoé", "Ødegaard"], 1)})
    for k, key in enumerate(["ÉMILE", "ÉRIC", "zoé", "ødegaard"], 1):
        vm.set_cell(k, 3, key)
        vm.set_cell_formula(k, 4, f"=MATCH(C{k},$A$1:$A$4,0)")
    vm.recalculate()
    assert [vm.get_cell(k, 4) for k in range(1, 5)] == [1, 2, 3, 4]


def test_filters_ignore_case_of_every_letter():
    vm = Vm()
    vm.set_range("A1:A5", [["name"], ["Émile"], ["émile"], ["Zoé"], ["ÉRIC"]])
    vm.add_autofilter("A1:A5")
    vm.set_equality_filter(0, ["ÉMILE"])
    assert vm.hidden_rows() == [4, 5]
    vm.set_equality_filter(0, [f"x{k}" for k in range(9)] + ["éric"])  # a long list, looked up through a set
    assert vm.hidden_rows() == [2, 3, 4]
    vm.set_custom_filter(0, "equal", "zoÉ")
    assert vm.hidden_rows() == [2, 3, 5]


# ---- one order: a column sorted by one is sorted for all

KEYS = ["AB-100", "AB100", "AB-050", "AB050", "o'brien", "obrien"]
SORTED = ["AB050", "AB-050", "AB100", "AB-100", "obrien", "o'brien"]


def test_a_sorted_column_is_sorted_for_every_user_of_the_order():
    vm = Vm()
    vm.set_range("A1:B6", [[key, k] for k, key in enumerate(KEYS)])
    vm.sort_range("A1:B6", 1)
    assert [row[0] for row in vm.get_range("A1:A6")] == SORTED
    for k, key in enumerate(SORTED, 1):
        # Each key's own row, approximately and exactly, and the order of "<" down the column.
        vm.set_cell_formula(k, 4, f'=VLOOKUP("{key}",$A$1:$B$6,2,TRUE)')
        vm.set_cell_formula(k, 5, f'=MATCH("{key}",$A$1:$A$6,1)')
        vm.set_cell_formula(k, 6, f"=A{k}<A{min(k + 1, 6)}")
    assert [vm.get_cell(k, 4) for k in range(1, 7)] == [KEYS.index(key) for key in SORTED]
    assert [vm.get_cell(k, 5) for k in range(1, 7)] == [1, 2, 3, 4, 5, 6]
    assert [vm.get_cell(k, 6) for k in range(1, 7)] == [True] * 5 + [False]
    vm.set_range("H1:H6", [[key] for key in KEYS])
    vm.set_cell_formula(1, 9, '=TEXTJOIN(",",TRUE,SORT(H1:H6))')
    assert vm.get_cell(1, 9) == ",".join(SORTED)
