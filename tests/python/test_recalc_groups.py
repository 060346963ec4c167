"""A formula copied down a column is parsed once per pass and its copies shifted from it; a pass must answer
exactly as it does when every formula is read on its own. Each sheet is built twice: once with the copies'
texts exactly as filling down writes them, and once with the spacing varied from row to row, so that no
formula copies another; both go through the same edits and must agree on every value."""
import pytest

from vantrel import Vm, load_workbook
from package_files import worksheet, write_xlsx

ROWS = 30

# Each template is filled down column B from row 1; {r} is the row, {p} the row before (or the row itself
# on row 1), {s} the spacing that differs per row in the unshared sheet.
TEMPLATES = [
    "=A{r}+1",
    "=A{r}{s}*$A$1",
    "=SUM(A$1:A{r}){s}-A{r}",
    "=IF(A{r}>10,$A{r},A$2)",
    "=B{p}+A{r}",
    "=VLOOKUP(A{r},$A$1:$C$40,3,FALSE)",
    "=MATCH(A{r}{s}+0.5,$A$1:$A$40,1)",
    "=SUM(A{r}:C{r},A{r}:A{r})&\"x\"",
    "=AVERAGE(A{r}:A{r}{s})+COUNT(C{r}:C99)",
    "=IFERROR(A{r}/(A{r}-5),\"div\")",
]


def build(template, grouped):
    vm = Vm()
    for r in range(1, 41):
        vm.set_cell(r, 1, r)
        vm.set_cell(r, 3, r * r if r % 7 else f"t{r}")
    formulas = {}
    for r in range(1, ROWS + 1):
        spacing = "" if grouped else " " * (r % 3)
        text = template.format(r=r, p=max(1, r - 1), s=spacing)
        if "B{p}" in template and r == 1:
            text = "=A1"
        formulas[(r, 2)] = text
    vm.set_cell_formula_batch(formulas)
    return vm


EDITS = {
    "none": lambda vm: None,
    "insert rows": lambda vm: vm.insert_rows(10, 3),
    "delete rows": lambda vm: vm.delete_rows(5, 4),
    "move": lambda vm: vm.move_range("B5:B12", rows=15, cols=2),
    "insert cols": lambda vm: vm.insert_cols(2, 1),
    "delete cols": lambda vm: vm.delete_cols(3, 1),
    "sort": lambda vm: vm.sort_range("A1:C40", 1, descending=True),
    "edit inside": lambda vm: vm.set_cell_formula(15, 2, "=A15*100"),
    "edit, then value": lambda vm: (vm.set_cell_formula(15, 2, "=A15*100"), vm.recalculate(), vm.set_cell(15, 1, 3)),
    "value inside": lambda vm: vm.set_cell(8, 2, 7),
    "table changed": lambda vm: vm.set_cell(3, 1, "three"),
}


def values(vm):
    return vm.get_range("A1:G45")


def assert_every_edit_agrees(build_sheet):
    """build_sheet(grouped) gives a sheet of copied formulas, or of the same formulas written apart."""
    for name, edit in EDITS.items():
        grouped, alone, fresh = build_sheet(True), build_sheet(False), build_sheet(True)
        for vm in (grouped, alone, fresh):
            # The fresh sheet is first recalculated after the edit: nothing read before it can linger.
            if vm is not fresh:
                vm.recalculate()
            edit(vm)
            vm.set_cell(2, 1, 17)
            vm.recalculate()
        assert values(grouped) == values(alone) == values(fresh), name


@pytest.mark.parametrize("template", TEMPLATES)
def test_copies_answer_as_formulas_read_alone(template):
    assert_every_edit_agrees(lambda grouped: build(template, grouped))


def build_block(grouped):
    """A block B1:F12 filled right and down: each cell reads its left neighbour, on odd rows through a
    call, on even ones in plain arithmetic."""
    vm = Vm()
    for r in range(1, 41):
        vm.set_cell(r, 1, r % 9)
    formulas = {}
    for r in range(1, 13):
        for c in range(2, 7):
            left = chr(ord("A") + c - 2)
            spacing = "" if grouped else " " * ((r + c) % 3)
            call = f"=MAX({left}{r},1){spacing}*2+$A{r}-{left}$1"
            plain = f"={left}{r}{spacing}*2-{left}$1"
            formulas[(r, c)] = call if r % 2 else plain
    vm.set_cell_formula_batch(formulas)
    return vm


def test_a_block_copied_right_and_down_answers_as_formulas_read_alone():
    assert_every_edit_agrees(build_block)


def test_shared_formulas_loaded_answer_as_formulas_read_alone(tmp_path):
    rows = []
    for r in range(1, 21):
        cells = f'<c r="A{r}"><v>{r * 3 % 11}</v></c>'
        if r == 1:
            cells += '<c r="B1"><f t="shared" ref="B1:B20" si="0">A1*2+$A$1+SUM(A$1:A1)</f><v>0</v></c>'
            cells += '<c r="C1"><f t="shared" ref="C1:C20" si="1">VLOOKUP(A1,$A$1:$B$20,2,FALSE)</f><v>0</v></c>'
            # Copied right rather than down.
            cells += '<c r="D1"><f t="shared" ref="D1:H1" si="2">A1*2+$A1+A$2</f><v>0</v></c>'
            cells += "".join(f'<c r="{c}1"><f t="shared" si="2"/><v>0</v></c>' for c in "EFGH")
        else:
            cells += f'<c r="B{r}"><f t="shared" si="0"/><v>0</v></c><c r="C{r}"><f t="shared" si="1"/><v>0</v></c>'
        rows.append(f'<row r="{r}">{cells}</row>')
    loaded = load_workbook(write_xlsx(tmp_path / "shared.xlsx", [("S", worksheet("".join(rows)))]))
    alone = Vm()
    for r in range(1, 21):
        alone.set_cell(r, 1, r * 3 % 11)
    for r in range(1, 21):
        alone.set_cell_formula(r, 2, f"=A{r} *2+$A$1+SUM(A$1:A{r})" if r % 2 else f"=A{r}*2+$A$1+SUM(A$1:A{r})")
    for r in range(1, 21):
        alone.set_cell_formula(r, 3, f"=VLOOKUP(A{r}, $A$1:$B$20,2,FALSE)")
    for c, letter in enumerate("ABCDE", start=4):
        alone.set_cell_formula(1, c, f"={letter}1*2+ $A1+{letter}$2")
    for vm in (loaded, alone):
        vm.recalculate()
        vm.insert_rows(7, 2)
        vm.set_cell(1, 1, 4)
        vm.recalculate()
        vm.set_cell_formula(12, 2, "=A12-1")
        vm.set_cell(3, 1, 9)
        vm.recalculate()
    assert loaded.get_range("A1:H22") == alone.get_range("A1:H22")
