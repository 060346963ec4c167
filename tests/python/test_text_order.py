"""Texts order as Excel orders them: accented letters beside their base letter, case ignored, hyphens and
apostrophes skipped; one order for comparisons, lookups, criteria, SORT and filters, while "=" and VBA's own
comparisons keep theirs."""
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
    ('=("a-c"<"ac")<>("ac"<"a-c")', True),
    ('=("É"<"é")<>("é"<"É")', True),
    ('=AND("A"<="a","a"<="A")', True),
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
    ('=TEXTJOIN(",",TRUE,SORT(H1:H4))', "co-op,Coop,coop,cop"),  # texts the order ties keep their order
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
    ],
)
def test_vba_comparisons_keep_character_codes(expr, expected):
    assert evaluate(expr) == expected
