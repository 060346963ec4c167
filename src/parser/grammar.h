// The grammar rules of the VBA parser, shared between its translation units; not for other layers.
// Every rule starts at the cursor, throws Failure with the parser's message and never recovers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/cursor.h"
#include "parser/expr.h"
#include "parser/stmt.h"

namespace vantrel {

// ---- expressions.cc
ExprPtr parse_vba_expr(VbaParser& p);
ExprList parse_vba_argument_list(VbaParser& p);  // after "(", up to (not including) ")"
// The same, marking in by_reference each argument written bare: a variable, an array element or an object.
ExprList parse_vba_argument_list(VbaParser& p, std::vector<bool>& by_reference);
// One argument of a list, marked as above.
ExprPtr parse_vba_argument(VbaParser& p, std::vector<bool>& by_reference);
BoundPair parse_vba_bound_pair(VbaParser& p);
std::vector<std::string> parse_vba_member_path(VbaParser& p);
// (column, row) of an A1 cell text, or nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_vba_a1_literal(std::string_view text);

// ---- statements.cc
// One statement; the caller has skipped line breaks, so the cursor is not on Newline or Eof.
VbaStmt parse_vba_statement(VbaParser& p);
VbaStmt parse_vba_ident_statement(VbaParser& p);

// ---- control_flow.cc
enum class BlockEnd : std::uint8_t { Loop, Next, EndWith, Case, Else, EndIf, Wend };
StmtList parse_block(VbaParser& p, BlockEnd end);  // leaves the closing keyword (or Eof) unconsumed
VbaStmt parse_if_statement(VbaParser& p);
VbaStmt parse_for_statement(VbaParser& p);
VbaStmt parse_for_each_statement(VbaParser& p);
VbaStmt parse_do_statement(VbaParser& p);
VbaStmt parse_while_statement(VbaParser& p);
VbaStmt parse_select_statement(VbaParser& p);

// ---- declarations.cc
bool is_vba_builtin_type(std::string_view name);
VbaStmt parse_dim_statement(VbaParser& p);
// The declarators after Dim, Static, Private or Public: one statement, or a DimList of several.
VbaStmt parse_dim_declarators(VbaParser& p);
VbaStmt parse_redim_statement(VbaParser& p);
VbaStmt parse_const_statement(VbaParser& p);
// `Const a = 1, b = 2`: one assignment per constant, in order.
std::vector<VbaStmt> parse_const_list(VbaParser& p);
VbaStmt parse_erase_statement(VbaParser& p);

// ---- range_shapes.cc
VbaStmt parse_range_statement(VbaParser& p);
// The destination after Copy, `Destination:=Range("d")` or `Range("d")`: the address as written; none
// when the statement ends there.
std::optional<std::string> parse_copy_destination(VbaParser& p);
// Whether what follows Copy is nothing or such a destination on the active sheet.
bool at_plain_copy_destination(const VbaParser& p);
VbaStmt parse_cells_statement(VbaParser& p);
VbaStmt parse_rows_columns_statement(VbaParser& p, std::string_view keyword, bool columns);
ExprPtr parse_vba_range_expr(VbaParser& p);
ExprPtr parse_cells_expr(VbaParser& p);
ExprPtr parse_count_property(VbaParser& p, std::string_view keyword, ExprPtr result);
std::optional<ObjectExpr> parse_object_expr(VbaParser& p);
// A method with arguments after a range object that no shape reads (`.Find("x")`): fails naming it,
// "Range(...).find(...) is not supported".
[[noreturn]] void reject_range_method(std::string_view method);
// Where the token `dot` ahead is the dot of `Workbooks.Member` (Workbooks.Open, Workbooks.Add): fails
// naming the member; elsewhere nothing.
void reject_workbooks_member(const VbaParser& p, std::size_t dot);
// Whether the dot `dot` tokens ahead begins a step from a range object: `.Offset(`, `.Rows(`, `.Areas(`,
// `.SpecialCells(`, `.EntireRow`. Statements and reads ask the same question, so a step one takes the
// other takes too.
bool at_object_step(const VbaParser& p, std::size_t dot);
// On the dot of `name.` followed by a step (`.Offset(`, `.EntireRow`), `.Value2`, a range method
// (`.Select`, `.Sort`) or a sheet's Protect or Unprotect.
bool at_object_member_statement(const VbaParser& p);
// Whether the method takes its range or sheet as an object and arguments of its own: Sort, Paste,
// PasteSpecial, Delete, Insert and AutoFilter.
bool is_receiver_method(std::string_view name);
// After such a method of the object: its arguments and the statement.
VbaStmt parse_range_method(VbaParser& p, ObjectExpr range, std::string_view method);
// A range object, its members and `= value` or nothing: `r.Offset(1, 0).Value = x`, `ActiveCell.Select`.
VbaStmt parse_object_statement(VbaParser& p);
// The same after the object variable's name, the cursor on the dot.
VbaStmt parse_variable_object_statement(VbaParser& p, std::string name);
// A range object and its members in an expression: `ActiveCell.Row`, `r.Resize(2, 2).Value`.
ExprPtr parse_object_read_expr(VbaParser& p);
// The steps and members after an object already read, the cursor on the dot: `Worksheets("S")` then
// `.Cells(r, c).End(xlUp).Row`.
ExprPtr parse_object_read_after(VbaParser& p, ObjectExpr object);
// The same for a statement: the members and `= value`, or a method and its arguments.
VbaStmt parse_object_statement_after(VbaParser& p, ObjectExpr object);
// On the dot of `.Range("a").Value` or `.Cells(r, c).Value` and nothing more (in a statement: then "=",
// and `.Formula` too after Range): the plain shapes of a sheet's cells.
bool at_plain_sheet_member(const VbaParser& p, bool statement);

// ---- method_args.cc
// The arguments after a method's name up to the end of the statement (an Else of a single-line If ends
// them too): by place, then by name (`Key1:=...`), any of them left out by place (`, ,`).
MethodArgs parse_method_arguments(VbaParser& p);
// The name before `:=` at the cursor, consumed with it; empty for an argument by place.
std::string parse_argument_name(VbaParser& p);

// ---- sheet_shapes.cc
ExprPtr parse_vba_sheet_reference(VbaParser& p);
VbaStmt parse_sheets_statement(VbaParser& p);
// After `Worksheets.Add` (or `Sheets.Add`): its arguments, and `.Name = e` unless a Set takes the sheet
// into `variable`.
VbaStmt parse_worksheets_add(VbaParser& p, std::string variable);
VbaStmt parse_sheet_method_statement(VbaParser& p, ExprPtr sheet);
ExprPtr parse_worksheets_expr(VbaParser& p);
ExprPtr parse_sheet_member_expr(VbaParser& p, ExprPtr sheet);
ExprPtr parse_workbooks_expr(VbaParser& p);
VbaStmt parse_workbooks_statement(VbaParser& p);
VbaStmt parse_application_statement(VbaParser& p);
ExprPtr parse_application_worksheetfunction(VbaParser& p);
ExprPtr parse_worksheetfunction_call(VbaParser& p);
VbaStmt parse_worksheetfunction_statement(VbaParser& p);

// ---- with_blocks.cc
VbaStmt parse_with_statement(VbaParser& p);
VbaStmt parse_with_dotted_statement(VbaParser& p);

}  // namespace vantrel
