// The VBA statement tree: 60 kinds of statement in one tagged union, plus the object, With, loop and
// Case records they hold. Plain data for the interpreter; nothing here parses or runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "parser/expr.h"
#include "parser/token.h"

namespace vantrel {

struct SpannedVbaStmt;
using StmtList = std::vector<SpannedVbaStmt>;

// The steps from a range to another: `.Offset(r, c)`, `.Resize(h, w)`, `.Cells(r, c)` and `.Range("a")`,
// the last two counted from the range's first cell (a sheet's from A1), `.End(direction)`, `.Rows(n)`
// and `.Columns(n)` (a sheet's whole row or column, a range's n-th), and `.EntireRow` and
// `.EntireColumn`, which take no argument.
enum class RangeStep : std::uint8_t { Offset, Resize, Cells, Range, End, Rows, Columns, EntireRow, EntireColumn };

// The object expressions of Set, With, Union items and the range statements and reads built on them.
// Addresses are upper-cased.
struct ObjectExpr {
    struct Range { std::string address; };
    struct Variable { std::string name; };
    struct Union { std::vector<ObjectExpr> items; };
    struct Areas { std::unique_ptr<ObjectExpr> object; ExprPtr index; };  // object never null
    struct SpecialCellsVisible { std::unique_ptr<ObjectExpr> object; };  // object never null
    struct Cells { ExprPtr row, col; };                                  // of the active sheet
    // object never null; first and second are optional (`.Resize(, 2)`, `.Offset(1)`). A Range step
    // holds its address as a Str in first, an End step its direction in first, Rows and Columns their
    // index in first.
    struct Step { RangeStep step; std::unique_ptr<ObjectExpr> object; ExprPtr first, second; };
    struct ActiveCell {};
    struct Selection {};
    struct WithObject {};            // the object of the innermost With: `.Offset(1, 0)`
    struct Sheet { ExprPtr sheet; };  // Worksheets(x), Sheets(x)
    // `Application`, or its `WorksheetFunction` (`Application.WorksheetFunction`, `WorksheetFunction`).
    struct Application { bool worksheet_function = false; };

    using Node = std::variant<Range, Variable, Union, Areas, SpecialCellsVisible, Cells, Step, ActiveCell, Selection,
                              WithObject, Sheet, Application>;
    Node node;
};

// One argument of a method statement (`.Sort Key1:=Range("B1"), Order1:=xlDescending`), as written. Its
// text is read both as a value and, where it names one, as an object (`Range("B1")`, `ws.Range("A1")`,
// `Cells(1, 2)`, a variable): the method takes whichever its parameter wants. One of the two is set, unless
// the argument was left out (`Sort Range("A1"), , Range("B1")`).
struct MethodArg {
    std::string name;  // lower-case; empty for an argument given by its place
    ExprPtr value;
    std::unique_ptr<ObjectExpr> object;
};
using MethodArgs = std::vector<MethodArg>;  // in the order written

// The target of `With <target>` when it is not a named worksheet.
struct WithTargetExpr {
    struct Object { ObjectExpr object; };
    struct Cells { ExprPtr row, col; };
    struct Variable { std::string name; };
    struct Unmodeled {};

    using Node = std::variant<Object, Cells, Variable, Unmodeled>;
    Node node;
};

struct VbaLoopCondition {
    bool until = false;  // Until rather than While
    ExprPtr condition;
};

struct VbaCaseTest {
    struct Equals { ExprPtr value; };
    struct Between { ExprPtr low, high; };
    struct Compare { VbaBinaryOp op; ExprPtr value; };  // op is one of Eq..Ge

    using Node = std::variant<Equals, Between, Compare>;
    Node node;
};

struct VbaCaseArm {
    std::vector<VbaCaseTest> tests;  // the arm matches when any test does
    StmtList body;
};

// One array dimension as written: `5` has no lower bound (Option Base applies), `1 To 5` has one.
struct BoundPair {
    ExprPtr upper;
    ExprPtr lower;  // optional
};

enum class StmtKind : std::uint8_t {
    Assign, CellsWrite, SetCalculation, ApplicationSet, RangeWrite, RangeCopy, ObjectCopy, Set, RangePaste,
    SheetProtect, RangeClear, RangeOffsetWrite, RangeDelete, RangeInsert, RowsColumnsDelete,
    RowsColumnsInsert, RangeSort, RangeAutoFilter, SheetCellsWrite, SheetRangeWrite, WithSheet,
    WorksheetsAdd, SheetDelete, SheetActivate, For, ForEach, If, DoLoop, SelectCase, ExitFor, ExitDo, ExitSub,
    ExitFunction, OnError, OnErrorGoTo, ErrClear, ErrRaise, Label, GoTo, Resume, CallProcedure, Nop, Dim, DimArray,
    ReDim, ArrayAssign, Erase, WithObject, MsgBox, MemberAssign, DimUserType, DimUserTypeArray,
    DimList, MemberPathAssign, IndexedMemberAssign, Notice, End, Static, ObjectAction, Calculate,
};

// Names, labels and members are lower-case; addresses are as written unless marked upper-cased.
// Optional expressions are null when absent. The statements acting on a range or a sheet (Paste, Sort,
// Delete, Insert, AutoFilter) take it as the object it is written as: `range` may be `Range("a")`, a
// sheet's range, a variable, Selection, the object of a With or any step from one of these.
struct VbaStmt {
    struct Assign { std::string name; ExprPtr value; bool constant = false; };  // constant: from Const
    struct CellsWrite { ExprPtr row, col, value; };
    struct SetCalculation { ExprPtr mode; };  // an XlCalculation value
    struct ApplicationSet { std::string property; ExprPtr value; };
    struct RangeWrite { std::string address; ExprPtr value; bool formula; };
    struct RangeCopy { std::string address; std::optional<std::string> destination; };
    struct ObjectCopy { std::string variable; std::optional<std::string> destination; };
    struct Set { std::string name; ObjectExpr object; };
    // PasteSpecial (special) onto a range, with its arguments, or Paste onto a range or a sheet (a sheet's
    // with its Destination).
    struct RangePaste { ObjectExpr range; bool special = false; MethodArgs args = {}; };
    struct SheetProtect { ExprPtr sheet; MethodArgs args; bool protect; };
    struct RangeClear { std::string address; bool contents_only; };
    struct RangeOffsetWrite { std::string address; ExprPtr row_offset, col_offset, value; };  // upper-cased
    // Delete of whole rows or columns, or of cells with the rest moved in by Shift; of a sheet, the sheet.
    struct RangeDelete { ObjectExpr range; MethodArgs args = {}; };
    struct RangeInsert { ObjectExpr range; MethodArgs args = {}; };
    struct RowsColumnsDelete { ExprPtr index; bool columns; MethodArgs args = {}; };
    struct RowsColumnsInsert { ExprPtr index; bool columns; MethodArgs args = {}; };
    struct RangeSort { ObjectExpr range; MethodArgs args; };
    struct RangeAutoFilter { ObjectExpr range; MethodArgs args; };
    struct SheetCellsWrite { ExprPtr sheet, row, col, value; };
    struct SheetRangeWrite { ExprPtr sheet; std::string address; ExprPtr value; bool formula; };
    struct WithSheet { std::string sheet; StmtList body; };  // sheet name as written
    // Worksheets.Add, with `Set v = ` before it (variable) or `.Name = e` after it (name, optional), and
    // the sheet it goes before or after (each optional, a sheet reference as in Sheet).
    struct WorksheetsAdd { std::string variable = {}; ExprPtr name = {}, before = {}, after = {}; };
    struct SheetDelete { ExprPtr sheet; };
    struct SheetActivate { ExprPtr sheet; };  // Activate and Select alike
    struct For { std::string variable; ExprPtr start, end, step; StmtList body; };  // step optional
    // address upper-cased; object, when not null, is the range gone through instead of the address; sheets:
    // the loop goes through the workbook's sheets instead (`For Each ws In Worksheets`).
    struct ForEach {
        std::string variable;
        std::string address;
        StmtList body;
        std::unique_ptr<ObjectExpr> object = {};
        bool sheets = false;
    };
    // An ElseIf is an If standing alone in else_body.
    struct If { ExprPtr condition; StmtList then_body, else_body; };
    struct DoLoop { std::optional<VbaLoopCondition> pre, post; StmtList body; };
    struct SelectCase { ExprPtr selector; std::vector<VbaCaseArm> arms; StmtList else_body; };
    struct ExitFor {};
    struct ExitDo {};
    struct ExitSub {};
    struct ExitFunction {};
    struct OnError { bool resume_next; };
    struct OnErrorGoTo { std::string label; };
    struct ErrClear { bool ends_handler = false; };  // ends_handler: On Error GoTo -1 ends a running handler too
    struct ErrRaise { ExprPtr number, source, description, help_file, help_context; };  // all but number optional
    struct Label { std::string name; };
    struct GoTo { std::string label; };
    struct Resume { bool next; };
    // by_reference: as in VbaExpr::Call.
    struct CallProcedure { std::string name; ExprList args; std::vector<bool> by_reference = {}; };
    struct Nop {};
    // type_name: the built-in type after As, lower-case; empty when there is none.
    struct Dim { std::string name; std::string type_name = {}; };
    struct DimArray { std::string name; std::vector<BoundPair> bounds; std::string type_name = {}; };
    struct ReDim { std::string name; std::vector<BoundPair> bounds; bool preserve; std::string type_name = {}; };
    struct ArrayAssign { std::string name; ExprList indices; ExprPtr value; };
    struct Erase { std::string name; };
    struct WithObject { WithTargetExpr target; StmtList body; };
    struct MsgBox { ExprPtr prompt; };
    struct MemberAssign { std::string name, member; ExprPtr value; };
    struct DimUserType { std::string name, type_name; };
    struct DimUserTypeArray { std::string name; ExprList bounds; std::string type_name; };  // upper bounds
    struct DimList { std::vector<VbaStmt> declarations; };
    struct MemberPathAssign { std::string name; std::vector<std::string> members; ExprPtr value; };
    struct IndexedMemberAssign { std::string name; ExprList indices; std::string member; ExprPtr value; };
    // A shape read but not modelled. A harmless one (Debug.Print, DoEvents) has no effect on the
    // results and is reported after the run; any other fails with its text when run.
    struct Notice { std::string text; bool harmless = false; };
    // `object.m1.m2 = value`, or the method `object.m args` when value is null, on the object (a range, a
    // sheet, Application, the With object); destination (optional): the range of `object.Copy destination`.
    struct ObjectAction {
        ObjectExpr object;
        std::vector<std::string> members;
        ExprPtr value;
        std::unique_ptr<ObjectExpr> destination = {};
        MethodArgs args = {};
    };
    struct End {};  // ends the whole run, keeping what it wrote
    // Declarators (Dim shapes) whose variables keep their values from one call of the procedure to the next.
    struct Static { std::vector<VbaStmt> declarations; };
    // Calculate and Application.Calculate (sheet null: every sheet), Worksheets(s).Calculate and
    // Range(a).Calculate (the range's sheet).
    struct Calculate { ExprPtr sheet; };

    // Alternatives in StmtKind order.
    using Node = std::variant<Assign, CellsWrite, SetCalculation, ApplicationSet, RangeWrite, RangeCopy, ObjectCopy,
                              Set, RangePaste, SheetProtect, RangeClear, RangeOffsetWrite, RangeDelete,
                              RangeInsert, RowsColumnsDelete, RowsColumnsInsert, RangeSort, RangeAutoFilter,
                              SheetCellsWrite, SheetRangeWrite, WithSheet, WorksheetsAdd, SheetDelete,
                              SheetActivate, For, ForEach, If, DoLoop, SelectCase, ExitFor, ExitDo, ExitSub,
                              ExitFunction, OnError, OnErrorGoTo, ErrClear, ErrRaise, Label, GoTo, Resume,
                              CallProcedure, Nop, Dim, DimArray, ReDim, ArrayAssign, Erase, WithObject,
                              MsgBox, MemberAssign, DimUserType, DimUserTypeArray, DimList,
                              MemberPathAssign, IndexedMemberAssign, Notice, End, Static, ObjectAction,
                              Calculate>;
    Node node;

    template <typename Kind>
        requires(!std::is_same_v<Kind, VbaStmt>)
    VbaStmt(Kind kind) : node(std::move(kind)) {}
    VbaStmt(VbaStmt&&) noexcept = default;
    VbaStmt& operator=(VbaStmt&&) noexcept = default;
    VbaStmt(const VbaStmt&) = delete;
    VbaStmt& operator=(const VbaStmt&) = delete;

    StmtKind kind() const { return static_cast<StmtKind>(node.index()); }
    template <typename Kind>
    const Kind* as() const { return std::get_if<Kind>(&node); }
    template <typename Kind>
    Kind* as() { return std::get_if<Kind>(&node); }
};

static_assert(std::variant_size_v<VbaStmt::Node> == 60);

// The variable a Dim-shaped declarator (Dim, DimArray, DimUserType, DimUserTypeArray) declares; null
// for any other statement.
inline const std::string* vba_declarator_name(const VbaStmt& stmt) {
    if (const auto* dim = stmt.as<VbaStmt::Dim>()) return &dim->name;
    if (const auto* dim = stmt.as<VbaStmt::DimArray>()) return &dim->name;
    if (const auto* dim = stmt.as<VbaStmt::DimUserType>()) return &dim->name;
    if (const auto* dim = stmt.as<VbaStmt::DimUserTypeArray>()) return &dim->name;
    return nullptr;
}

// span.start: the statement's first token; span.end: the token the cursor stands on after the
// statement and its terminator.
struct SpannedVbaStmt {
    VbaStmt stmt;
    SourceSpan span;
};

}  // namespace vantrel
