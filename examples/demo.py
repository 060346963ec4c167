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

# Loading a file: a workbook written by openpyxl, read into a new Vm.
import datetime
import os
import tempfile

import openpyxl

book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Orders"
sheet.append(["Item", "Qty", "Shipped"])
sheet.append(["apple", 3, datetime.date(2024, 3, 1)])
sheet.append(["pear", 10, True])
notes = book.create_sheet("Notes")
notes["A1"] = "kept in a second sheet"
book.defined_names["FirstQty"] = openpyxl.workbook.defined_name.DefinedName("FirstQty", attr_text="Orders!$B$2")
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "orders.xlsx")
    book.save(path)
    loaded = vantrel.load_workbook(path)
    print("loaded rows:", loaded.iter_rows(), "(a date arrives as the serial number the file stores)")
    print("second sheet:", loaded.get_sheet("Notes"), "| defined names:", loaded.defined_names())
    print("opened at Notes:", vantrel.load_workbook(path, sheet="notes").cells())
    try:
        vantrel.load_workbook(os.path.join(folder, "orders.csv"))
    except OSError as refused:
        print("refused:", refused)
