// Vm methods on data-validation rules: add one, list them as dicts, remove one by index.
// Every address, bound, text, word and length is checked before the sheet is resolved, and all before the rules
// change.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/formula_limits.h"
#include "python/address.h"
#include "python/text_args.h"
#include "python/vm_object.h"
#include "types/text_length.h"
#include "vm/data_validations.h"

namespace vantrel::py {
namespace {

// An unset text becomes None, so every key of a rule dict is present.
PyRef optional_text_object(const std::optional<std::string>& text) { return text ? py_text(*text) : py_none(); }

// PyDict_SetItemString keeps its own reference; the PyRef passed in still releases the caller's
// one.
void set_item(PyObject* dict, const char* key, const PyRef& value) {
    check_status(PyDict_SetItemString(dict, key, value.get()));
}

// Gives the same keys for every rule. show_input_message and show_error_message are not among
// them.
PyRef rule_dict(const DataValidation& rule) {
    PyRef dict = checked(PyDict_New());
    set_item(dict.get(), "validation_type", py_text(rule.validation_type));
    set_item(dict.get(), "operator", optional_text_object(rule.operator_));
    set_item(dict.get(), "formula1", optional_text_object(rule.formula1));
    set_item(dict.get(), "formula2", optional_text_object(rule.formula2));
    set_item(dict.get(), "allow_blank", PyRef::borrow(rule.allow_blank ? Py_True : Py_False));
    set_item(dict.get(), "prompt_title", optional_text_object(rule.prompt_title));
    set_item(dict.get(), "prompt", optional_text_object(rule.prompt));
    set_item(dict.get(), "error_style", optional_text_object(rule.error_style));
    set_item(dict.get(), "error_title", optional_text_object(rule.error_title));
    set_item(dict.get(), "error", optional_text_object(rule.error));
    // The list is created at its final size, and every slot is filled below before the list is
    // used.
    PyRef areas = checked(PyList_New(static_cast<Py_ssize_t>(rule.sqref.size())));
    for (std::size_t i = 0; i < rule.sqref.size(); ++i) {
        // PyList_SET_ITEM steals the reference, so release() gives the new text's ownership to the
        // list. Each area is formatted alone through a one-element span, so sqref "A1:A10 C1"
        // reads as ["A1:A10", "C1"].
        PyList_SET_ITEM(areas.get(), static_cast<Py_ssize_t>(i),
                        py_text(format_sqref(std::span(&rule.sqref[i], 1))).release());
    }
    set_item(dict.get(), "sqref", areas);
    return dict;
}

// The rule's areas: at least one, each inside the grid.
std::vector<CellRect> validation_areas(const std::string& sqref) {
    // An empty result, such as from blank text, is refused on the next line, so a rule always has
    // at least one area.
    std::vector<CellRect> areas = parse_sqref_areas(sqref);
    if (areas.empty()) fail("sqref must not be empty: {}", sqref);
    for (const CellRect& area : areas) {
        // Each area's last row and last column are compared with kMaxRows and kMaxCols. The
        // message reports the area's last row and column.
        if (area.last_row > kMaxRows || area.last_col > kMaxCols) {
            fail("sqref area exceeds sheet bounds (max row {}, max col {}), got row {}, col {}", kMaxRows, kMaxCols,
                 area.last_row, area.last_col);
        }
    }
    return areas;
}

// Runs before check_words and check_lengths, so texts that are not valid XML fail first.
void check_xml_texts(const DataValidation& rule) {
    check_xml_text("validation_type", rule.validation_type);
    // A table of argument names and field pointers gives the eight optional texts one shared loop,
    // and each keeps its own name for messages.
    const std::pair<const char*, const std::optional<std::string>*> optional_texts[] = {
        {"operator", &rule.operator_},     {"formula1", &rule.formula1},       {"formula2", &rule.formula2},
        {"prompt_title", &rule.prompt_title}, {"prompt", &rule.prompt},        {"error_style", &rule.error_style},
        {"error_title", &rule.error_title}, {"error", &rule.error}};
    for (const auto& [name, text] : optional_texts) {
        // An unset field is skipped; only given texts are checked.
        if (*text) check_xml_text(name, **text);
    }
}

// Excel's limits on the texts of a rule: it refuses to open a file whose rule goes beyond one.
void check_lengths(const DataValidation& rule) {
    // The byte size is a quick upper bound on the UTF-16 length. A 20-character title of "é" is 40
    // bytes, more than the 32 of kMaxValidationTitle, so it is counted: it is 20 units and passes.
    // A 30-byte title is never counted at all.
    const auto check = [](const char* name, const std::optional<std::string>& text, std::size_t limit) {
        if (!text || text->size() <= limit) return;  // UTF-8 never takes fewer bytes than UTF-16 units
        // Length is measured in UTF-16 units, which is the length the limits are written in.
        const std::size_t length = utf16_length(*text);
        if (length > limit) fail("{} is {} characters long, more than the {} Excel takes", name, length, limit);
    };
    check("prompt_title", rule.prompt_title, kMaxValidationTitle);
    check("prompt", rule.prompt, kMaxValidationPrompt);
    check("error_title", rule.error_title, kMaxValidationTitle);
    check("error", rule.error, kMaxValidationError);
    // A list typed into the rule, one quoted text ("Yes,No"), rather than a reference or a formula.
    if (rule.validation_type != "list" || !rule.formula1 || !rule.formula1->starts_with('"')) return;
    // Only a typed list, that is a list rule whose formula1 begins with a quote, is held to
    // kMaxValidationList. A reference such as $A$1:$A$9 is not.
    const std::size_t length = quoted_text_length(*rule.formula1);
    if (length > kMaxValidationList) {
        fail("formula1 is a typed list of {} characters, more than the {} Excel takes", length, kMaxValidationList);
    }
}

void check_words(const DataValidation& rule) {
    // validation_type is always checked against its word list; operator and error_style are
    // checked only when given.
    check_word("validation_type", kValidationTypes, rule.validation_type);
    if (rule.operator_) check_word("operator", kValidationOperators, *rule.operator_);
    if (rule.error_style) check_word("error_style", kValidationErrorStyles, *rule.error_style);
}

PyObject* add_data_validation(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Only sqref and validation_type have no default, which matches the docstring signature.
    static constexpr Params params{"Vm.add_data_validation()",
                                   {"sqref", "validation_type", "operator", "formula1", "formula2", "allow_blank",
                                    "prompt_title", "prompt", "error_style", "error_title", "error", "sheet"},
                                   2};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        const std::string sqref = a.text(0);
        DataValidation rule;
        rule.validation_type = a.text(1);
        rule.operator_ = a.opt_text(2);
        rule.formula1 = a.opt_text(3);
        rule.formula2 = a.opt_text(4);
        // With allow_blank not passed, the rule allows blanks.
        rule.allow_blank = a.flag_or(5, true);
        rule.prompt_title = a.opt_text(6);
        rule.prompt = a.opt_text(7);
        rule.error_style = a.opt_text(8);
        rule.error_title = a.opt_text(9);
        rule.error = a.opt_text(10);
        const std::optional<std::string> sheet = a.opt_text(11);
        // The areas are parsed and bounded before any text check, so a bad sqref is the first
        // failure reported.
        rule.sqref = validation_areas(sqref);
        check_xml_texts(rule);
        check_words(rule);
        check_lengths(rule);
        // The input message is marked shown exactly when a prompt title or a prompt was given. The
        // error message is always marked shown.
        rule.show_input_message = rule.prompt_title.has_value() || rule.prompt.has_value();
        rule.show_error_message = true;
        // The sheet is resolved after all checks, and nothing is added before this point.
        const std::string key = vm.resolve_sheet_key(sheet);
        // The index returned by vantrel::add_data_validation is passed back as a Python int. It is
        // the same index that remove_data_validation takes.
        return checked(PyLong_FromSize_t(vantrel::add_data_validation(vm, key, std::move(rule))));
    });
}

PyObject* data_validations(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.data_validations()", {"sheet"}, 0};
    return vm_query(self, params, args, nargs, kwnames, [](const Vm& vm, const Args& a) {
        // With no sheet given, resolve_sheet_key chooses it, as in the other query methods.
        const std::string& key = vm.resolve_sheet_key(a.opt_text(0));
        PyRef list = checked(PyList_New(0));
        const auto found = vm.data_validations.find(key);
        // A sheet with no rules gives an empty list rather than an error.
        if (found == vm.data_validations.end()) return list;
        // Rules are listed in stored order, so a rule's position in this list is its index.
        for (const DataValidation& rule : found->second) check_status(PyList_Append(list.get(), rule_dict(rule).get()));
        return list;
    });
}

PyObject* remove_data_validation(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr Params params{"Vm.remove_data_validation()", {"index", "sheet"}, 1};
    return vm_edit(self, params, args, nargs, kwnames, [](Vm& vm, const Args& a) {
        // Only the conversion to an unsigned 64-bit number happens here; this lambda does not
        // check the index against the number of rules.
        const std::uint64_t index = a.u64(0);
        const std::optional<std::string> sheet = a.opt_text(1);
        const std::string key = vm.resolve_sheet_key(sheet);
        vantrel::remove_data_validation(vm, key, index);
        return py_none();
    });
}

// Each docstring opens with the "name(signature)\n--\n\n" form that CPython reads as the method's
// text signature.
const PyMethodDef methods[] = {
    fast_method("add_data_validation", add_data_validation,
                "add_data_validation($self, sqref, validation_type, operator=None, formula1=None, formula2=None, "
                "allow_blank=True, prompt_title=None, prompt=None, error_style=None, error_title=None, error=None, "
                "sheet=None)\n--\n\n"
                "Appends a data-validation rule over the areas of sqref (ranges separated by white space, such "
                "as \"A1:A10 C1\") and returns its index. The rule is written into saved files for the "
                "spreadsheet application to enforce; no cell is checked or changed. validation_type, operator "
                "and error_style take the file format's words only. Formulas are raw text: a literal list is "
                "one quoted text such as '\"Yes,No\"'. Excel's limits hold: titles of 32 characters, a prompt of 255, "
                "an error of 225, a literal list of 255."),
    fast_method("data_validations", data_validations,
                "data_validations($self, sheet=None)\n--\n\n"
                "The data-validation rules of a sheet as dicts, in index order."),
    fast_method("remove_data_validation", remove_data_validation,
                "remove_data_validation($self, index, sheet=None)\n--\n\n"
                "Removes the rule at index; the later rules move down one place."),
};

}  // namespace

// The span covers all three entries of the array above.
std::span<const PyMethodDef> vm_validation_methods() { return methods; }

}  // namespace vantrel::py
