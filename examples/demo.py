"""A short tour of vantrel: what works so far."""
import datetime
import os
import tempfile

import openpyxl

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

# Formulas are evaluated when written, and again, in dependency order, on recalculate().
vm.set_cell_formula_batch({(5, 1): '="Total"', (5, 2): "=B2+B3+B4", (6, 2): "=B5/0"})
print("total:", vm.get_cell(5, 2), "| an error value is a value:", repr(vm.get_cell(6, 2)))
vm.set_cell(2, 2, 2.5)
vm.recalculate()
print("after a price change and recalculate():", vm.get_cell(5, 2))
try:
    vm.set_cell_formula(7, 2, '=B5+"ten"')
except ValueError as failure:
    print("a failing formula stores nothing:", failure)

# Sheets and layout: sort rows by a column (each row moves whole, formulas included), merge, hide, copy.
vm.sort_range("A1:B4", 2, descending=True, header=True)
print("sorted by price, header kept:", vm.get_range("A1:B4"))
vm.merge_cells("A5:A6")
vm.set_row_hidden(6)
vm.copy_sheet("sheet1", "Backup")
print("sheets:", vm.sheet_names(), "| merges of the copy:", vm.merged_cells("backup"),
      "| hidden rows:", vm.hidden_rows("backup"))
vm.set_sheet("backup")
vm.delete_sheet("backup")
print("deleting the active sheet activates its neighbour:", vm.active_sheet())

# Loading a file: a workbook written by openpyxl, read into a new Vm.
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

    # Saving: .xlsx regenerates the workbook and sheet parts and carries the rest of the source over (theme,
    # document properties, defined names); .ods keeps the values. Both load again.
    loaded.set_cell(4, 1, "plum")
    loaded.set_cell(4, 2, 7)
    saved_xlsx = os.path.join(folder, "orders-saved.xlsx")
    saved_ods = os.path.join(folder, "orders-saved.ods")
    loaded.save_workbook(saved_xlsx)
    loaded.save_workbook(saved_ods)
    again = vantrel.load_workbook(saved_xlsx)
    print("saved .xlsx loads again:", again.iter_rows(), "| defined names:", again.defined_names())
    from_ods = vantrel.load_workbook(saved_ods, sheet="orders")
    print("saved .ods loads again:", from_ods.sheet_names(), from_ods.iter_rows())
    print("openpyxl reads the saved .xlsx:", openpyxl.load_workbook(saved_xlsx).sheetnames)

# VBA: a macro fills a small table in a loop, totals it with a formula, and the results are read back.
MACRO = """
Type Line
    Item As String
    Qty As Long
End Type

Function Price(qty)
    Price = qty * 1.5
End Function

Sub FillTable()
    Dim lines(2) As Line
    lines(0).Item = "apple": lines(0).Qty = 4
    lines(1).Item = "pear": lines(1).Qty = 2
    lines(2).Item = "plum": lines(2).Qty = 6
    Range("A1").Value = "Item": Range("B1").Value = "Qty": Range("C1").Value = "Price"
    For i = 0 To 2
        Cells(i + 2, 1).Value = lines(i).Item
        Cells(i + 2, 2).Value = lines(i).Qty
        Cells(i + 2, 3).Value = Price(lines(i).Qty)
    Next i
    Range("A5").Value = "Total"
    Range("B5:C5").Formula = "=SUM(B2:B4)"
    Range("C5").Formula = "=SUM(C2:C4)"
    On Error Resume Next
    Cells(0, 1).Value = "never"
    problem = Err.Description
End Sub
"""
table = vantrel.run_macro(MACRO, "FillTable")
print("macro table:", [[table.get((r, c)) for c in range(1, 4)] for r in range(1, 6)])
vm = vantrel.Vm()
vm.run(MACRO, "FillTable")
print("totals:", vm.get_range("B5:C5"), "| a trapped run-time error:", vm.variables()["problem"])
try:
    vm.run("Sub Broken()\n    x = 1 / 0\nEnd Sub", "Broken")
except RuntimeError as failure:
    print("an untrapped run-time error:", failure)

# Streaming: rows written into the file as they come and put in place on close, then read back row by row.
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "big.xlsx")
    with vantrel.create_stream(path) as writer:
        for n in range(1, 100_001):
            writer.append([n, n * 0.5, f"row {n}"])
    with vantrel.open_stream(path, include_row_numbers=True) as rows:
        first = next(rows)
        total = first[1][0] + sum(values[0] for _, values in rows)
    print("streamed rows: first", first, "| sum of column A:", total)
