"""A short tour of vantrel: what works so far."""
import vantrel

print(vantrel.hello())
print("module names:", ", ".join(vantrel.__all__))

na = vantrel.ExcelError("#N/A")
print("an error value:", repr(na), "->", str(na))
print("equal by code:", na == vantrel.ExcelError("#N/A"), "| never equal to its text:", na == "#N/A")
print("distinct errors in a set:", len({vantrel.ExcelError(c) for c in ["#N/A", "#VALUE!", "#N/A"]}))

# A workbook in memory: write cells, a block and rows, then read them back.
vm = vantrel.Vm()
vm.set_cell(1, 1, "Item")
vm.set_cell(1, 2, "Price")
vm.set_range("A2:B3", [["apple", 0.5], ["pear", 0.75]])
row = vm.append_row(["plum", 1.25])
print(f"appended row {row}; used range {vm.calculate_dimension()}")
print("B3 holds", vm.get_cell(3, 2), "| A1:B2 reads", vm.get_range("A1:B2"))
print("rows:", vm.iter_rows(min_row=2))
print("non-empty cells:", len(vm.cells()))
try:
    print(vm.cells_df())
except ImportError as missing:
    print(missing)
