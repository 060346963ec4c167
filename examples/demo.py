"""A short tour of vantrel: what works so far."""
import vantrel

print(vantrel.hello())
print("module names:", ", ".join(vantrel.__all__))

na = vantrel.ExcelError("#N/A")
print("an error value:", repr(na), "->", str(na))
print("equal by code:", na == vantrel.ExcelError("#N/A"), "| never equal to its text:", na == "#N/A")
print("distinct errors in a set:", len({vantrel.ExcelError(c) for c in ["#N/A", "#VALUE!", "#N/A"]}))
