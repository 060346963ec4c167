"""recalculate keeps a sheet's parsed formulas and their order from one pass to the next: every way a sheet's
formulas change must show in the next pass, and arithmetic formulas (run as flat programs in a pass) must
answer exactly as when they are stored."""
import pytest

from vantrel import ExcelError, Vm


def chain(vm, rows):
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula(1, 2, "=A1+1")
    for r in range(2, rows + 1):
        vm.set_cell_formula(r, 2, f"=B{r - 1}+1")


def test_values_changed_between_passes_are_read():
    vm = Vm()
    chain(vm, 50)
    vm.recalculate()
    vm.set_cell(1, 1, 100)
    vm.recalculate()
    assert vm.get_cell(50, 2) == 150
    vm.recalculate()  # nothing changed: the same answers
    assert vm.get_cell(50, 2) == 150


def test_formula_edits_between_passes_show_in_the_next():
    vm = Vm()
    chain(vm, 20)
    vm.recalculate()
    # A changed text reorders: B10 now reads B20, which comes after it in the sheet.
    vm.set_cell_formula(10, 2, "=B20*0+1000")
    vm.set_cell_formula(20, 2, "=A1*7")
    vm.recalculate()
    assert [vm.get_cell(r, 2) for r in (10, 11, 19, 20)] == [1000, 1001, 1009, 7]
    # A formula turned into a value keeps it and is not evaluated; a new formula cell joins the pass.
    vm.set_cell(5, 2, 50)
    vm.set_cell_formula(1, 4, "=B20+B5")
    vm.set_cell(1, 1, 2)
    vm.recalculate()
    assert [vm.get_cell(5, 2), vm.get_cell(6, 2), vm.get_cell(20, 2), vm.get_cell(1, 4)] == [50, 51, 14, 64]
    # A formula cell emptied leaves the pass.
    vm.set_cell(1, 4, None)
    vm.recalculate()
    assert vm.get_cell(1, 4) is None


def test_row_inserts_and_sheet_switches_rebuild_the_pass():
    vm = Vm()
    chain(vm, 10)
    vm.recalculate()
    vm.insert_rows(5, 2)  # the formulas below move and their references follow
    vm.set_cell(1, 1, 10)
    vm.recalculate()
    assert vm.get_cell(12, 2) == 20
    vm.set_sheet("Other")
    vm.set_cell(1, 1, 3)
    vm.set_cell_formula(1, 2, "=A1*2")
    vm.set_cell(1, 1, 4)
    vm.recalculate()
    assert vm.get_cell(1, 2) == 8
    vm.set_sheet("sheet1")
    vm.set_cell(1, 1, 0)
    vm.recalculate()
    assert vm.get_cell(12, 2) == 10


@pytest.mark.parametrize(
    "formula",
    [
        "=A1+1", "=A1-B1", "=A1*B1", "=A1/B1", "=B1/A1", "=A1/E1", "=E1/A1", "=E1+E1", "=-A1+B1",
        "=A1+B1*C1-D1/2", "=(A1+B1)*(C1-D1)", "=C1*1E308*10", "=C1*1E308*10+1/0", "=1/0+C1*1E308*10",
        "=D1-D1", "=D1*0*-1", "=0.1+0.2", "=C1/3", "=9223372036854775807+A1", "=F1+1", "=G1+1", "=H1*2",
        "=1/E1*0", "=A1^2", "=A1&B1", "=A1>B1", "=I1+1", "=J1+1",
    ],
)
def test_pass_answers_as_storing_does(formula):
    """The value a pass stores is the value the formula got when it was stored, whatever its operands."""
    vm = Vm()
    cells = {(1, 1): 6, (1, 2): -4, (1, 3): 2.5, (1, 4): 1e300, (1, 6): "7", (1, 7): True,
             (1, 8): ExcelError("#N/A"), (1, 10): -0.0}
    for (row, col), value in cells.items():
        vm.set_cell(row, col, value)
    vm.set_cell(1, 9, 2**62)
    try:
        vm.set_cell_formula(3, 1, formula)
    except ValueError:
        with pytest.raises(ValueError):
            vm.set_cell_formula(3, 2, formula)
        return
    stored = vm.get_cell(3, 1)
    for _ in range(2):  # the pass that builds the plan and one that reuses it
        vm.recalculate()
        again = vm.get_cell(3, 1)
        assert type(again) is type(stored)
        assert again == stored


def test_marks_that_trade_places_with_one_text_show_in_the_next_pass():
    """Two cells hold one text, one typed (arrays everywhere), one set through VBA's .Formula (implicit
    intersection); a sort carries each mark with its cell, so the texts stand where they stood but the
    marks have swapped. The pass must answer as a sheet built in the sorted order does."""
    formula = "=SUM($A$1:$A$3*2)+$A$1:$A$3"

    def build(typed_row, vba_row):
        vm = Vm()
        for r in (1, 2, 3):
            vm.set_cell(r, 1, r)
        vm.set_cell_formula(typed_row, 2, formula)
        vm.run(f'Sub T()\n Range("B{vba_row}").Formula = "{formula}"\nEnd Sub', "T")
        vm.set_cell(typed_row, 3, 2)
        vm.set_cell(vba_row, 3, 1)
        return vm

    sorted_vm, built = build(5, 6), build(6, 5)
    sorted_vm.recalculate()
    sorted_vm.sort_range("B5:C6", 3)
    for vm in (sorted_vm, built):
        vm.set_cell(2, 1, 5)
        vm.recalculate()
    assert sorted_vm.get_range("B5:C6") == built.get_range("B5:C6")
