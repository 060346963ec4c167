// Python value conversion: the fast paths for the exact built-in types first, then the general steps in
// their fixed order. A failed step never leaks its exception: it is discarded before the next.
#include "python/convert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include <datetime.h>
#include <fmt/format.h>

#include "python/excel_error.h"
#include "types/calendar.h"
#include "types/date_text.h"
#include "types/key_sort.h"
#include "types/text_length.h"
#include "types/vba_array.h"
#include "vm/cell_window.h"

namespace vantrel::py {
namespace {

ErrorKind error_kind_of_code(std::string_view code) {
    // The constructor keeps only Excel's error texts, so every instance names its kind.
    return parse_error_kind(code).value_or(ErrorKind::Value);
}

void import_datetime() {
    if (PyDateTimeAPI != nullptr) return;
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) throw PyErrorSet{};
}

std::string place_text(const CellPlace& place) {
    if (!place.index) return std::string(place.name);
    if (place.column) return fmt::format("column {}", *place.index + 1);
    return fmt::format("{}[{}]", place.name, *place.index);
}

[[noreturn]] void refuse(PyObject* type, const CellPlace& place, std::string_view why) {
    raise(type, fmt::format("{}: {}", place_text(place), why));
}

// "a bytes", "an int": the type as CPython's own messages name it.
[[noreturn]] void refuse_type(const CellPlace& place, PyObject* object) {
    const std::string_view name = Py_TYPE(object)->tp_name;
    const bool vowel = !name.empty() && std::string_view("aeiouAEIOU").find(name.front()) != std::string_view::npos;
    refuse(PyExc_TypeError, place, fmt::format("{} {} is not a cell value", vowel ? "an" : "a", name));
}

// The marker's name as users spell it, or nothing. pandas' types are matched by their name alone (a heap
// type's tp_name holds no module), so that no conversion ever imports pandas; NumPy's NaT is the one
// datetime64 or timedelta64 unequal to itself.
std::optional<std::string_view> missing_marker_name(PyObject* object) {
    const std::string_view type = Py_TYPE(object)->tp_name;
    const std::string_view bare = type.substr(type.rfind('.') + 1);  // npos + 1 is 0: the whole name
    if (bare == "NaTType") return "pandas.NaT";
    if (bare == "NAType") return "pandas.NA";
    const bool datetime64 = type == "numpy.datetime64";
    if (!datetime64 && type != "numpy.timedelta64") return std::nullopt;
    PyRef unequal = checked(PyObject_RichCompare(object, object, Py_NE));
    const int truth = PyObject_IsTrue(unequal.get());
    if (truth < 0) throw PyErrorSet{};
    if (truth == 0) return std::nullopt;
    return datetime64 ? "numpy.datetime64('NaT')" : "numpy.timedelta64('NaT')";
}

// pandas, like Excel, holds a date and time without a zone: shifting one silently would give another time.
void refuse_time_zone(PyObject* object, const CellPlace& place, std::string_view kind) {
    PyObject* zone = PyDateTime_Check(object) ? PyDateTime_DATE_GET_TZINFO(object) : PyDateTime_TIME_GET_TZINFO(object);
    if (zone == Py_None) return;
    const PyRef offset = checked(PyObject_CallMethod(object, "utcoffset", nullptr));
    if (offset.get() == Py_None) return;  // a zone that gives no offset leaves the time naive
    refuse(PyExc_ValueError, place,
           fmt::format("a timezone-aware {}: convert it to local time and drop tzinfo", kind));
}

std::int64_t day_micros(std::int64_t hour, std::int64_t minute, std::int64_t second, std::int64_t micro) {
    return ((hour * 60 + minute) * 60 + second) * 1'000'000 + micro;
}

// The day of a datetime.date at `micros` into it: a Date at midnight, else the serial with the time of day
// as the fraction (the number a worksheet holds for a date and time).
CellInput date_time_input(PyObject* date, std::int64_t micros) {
    const std::int64_t serial =
        calendar_day_serial(PyDateTime_GET_YEAR(date), PyDateTime_GET_MONTH(date), PyDateTime_GET_DAY(date));
    if (micros == 0) return {Value(Date{serial})};
    return {Value(static_cast<double>(serial) + static_cast<double>(micros) / 86400e6), DateTimeLook::DateTime};
}

CellInput date_to_input(PyObject* object, const CellPlace& place) {
    if (!PyDateTime_Check(object)) return date_time_input(object, 0);
    refuse_time_zone(object, place, "datetime");
    const std::int64_t micros = day_micros(PyDateTime_DATE_GET_HOUR(object), PyDateTime_DATE_GET_MINUTE(object),
                                           PyDateTime_DATE_GET_SECOND(object), PyDateTime_DATE_GET_MICROSECOND(object));
    return date_time_input(object, micros);
}

CellInput time_to_input(PyObject* object, const CellPlace& place) {
    refuse_time_zone(object, place, "time");
    const std::int64_t micros = day_micros(PyDateTime_TIME_GET_HOUR(object), PyDateTime_TIME_GET_MINUTE(object),
                                           PyDateTime_TIME_GET_SECOND(object), PyDateTime_TIME_GET_MICROSECOND(object));
    return {Value(static_cast<double>(micros) / 86400e6), DateTimeLook::TimeOfDay};
}

CellInput delta_to_input(PyObject* object) {
    const std::int64_t micros =
        std::int64_t{PyDateTime_DELTA_GET_SECONDS(object)} * 1'000'000 + PyDateTime_DELTA_GET_MICROSECONDS(object);
    const double days = static_cast<double>(PyDateTime_DELTA_GET_DAYS(object)) + static_cast<double>(micros) / 86400e6;
    return {Value(days), DateTimeLook::Duration};
}

constexpr double kLongestDelta = 999'999'999;  // days: datetime.timedelta's range, beyond which NumPy's may go

// A NumPy scalar's method called with no argument or one text.
PyRef call_method(PyObject* object, const char* name, const char* text = nullptr) {
    return checked(text == nullptr ? PyObject_CallMethod(object, name, nullptr)
                                   : PyObject_CallMethod(object, name, "s", text));
}

// NumPy's date and time scalars, as the datetime and timedelta of the same instant or length, through their own
// methods (NumPy is loaded whenever one exists): the whole days (floored) and the time within the day, apart,
// so that no count overflows in finer units and a date outside the years 1 to 9999 is refused, never wrapped.
CellInput numpy_time_to_input(PyObject* object, const CellPlace& place, bool datetime64) {
    import_datetime();
    const PyRef days = call_method(object, "astype", datetime64 ? "datetime64[D]" : "timedelta64[D]");
    PyObject* rest = PyNumber_Subtract(object, days.get());
    // A span of months or years has no length in days (NumPy's cast guesses one); NumPy refuses the difference.
    if (rest == nullptr && !datetime64 && PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        refuse(PyExc_ValueError, place,
               "a numpy.timedelta64 of months or years is no fixed number of days: convert it to days first");
    }
    const PyRef within = checked(rest);
    const PyRef micros_within = call_method(call_method(within.get(), "astype", "timedelta64[us]").get(), "item");
    if (!PyDelta_Check(micros_within.get())) refuse_type(place, object);
    const std::int64_t micros = std::int64_t{PyDateTime_DELTA_GET_SECONDS(micros_within.get())} * 1'000'000 +
                                PyDateTime_DELTA_GET_MICROSECONDS(micros_within.get());
    if (!datetime64) {
        const PyRef count = call_method(call_method(days.get(), "astype", "int64").get(), "item");
        const double whole = PyLong_AsDouble(count.get());
        if (whole == -1.0 && PyErr_Occurred()) throw PyErrorSet{};
        if (std::fabs(whole) > kLongestDelta) {
            refuse(PyExc_ValueError, place,
                   "a duration beyond 999999999 days, the longest a timedelta holds, is not a cell value");
        }
        return {Value(whole + static_cast<double>(micros) / 86400e6), DateTimeLook::Duration};
    }
    const PyRef date = call_method(days.get(), "item");
    if (!PyDate_Check(date.get())) {
        // The days since 1970-01-01 of a year before 1 or after 9999.
        const int sign = PyObject_RichCompareBool(date.get(), PyRef(checked(PyLong_FromLong(0))).get(), Py_LT);
        if (sign < 0) throw PyErrorSet{};
        refuse(PyExc_ValueError, place, sign == 1 ? "a date before 1899-12-31 (serial 0) cannot be stored in a cell"
                                                  : "a date after 9999-12-31 cannot be stored in a cell");
    }
    return date_time_input(date.get(), micros);
}

CellInput text_to_input(PyObject* object, const CellPlace& place) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data == nullptr) {
        PyErr_Clear();
        refuse(PyExc_ValueError, place, "a text holding a lone surrogate cannot be stored in a cell");
    }
    const std::string_view text(data, static_cast<std::size_t>(size));
    if (const auto refusal = overlong_cell_text(text)) refuse(PyExc_ValueError, place, *refusal);
    return {Value(std::string(text))};
}

CellInput number_to_input(double x, const CellPlace& place) {
    // pandas reads a missing number as NaN: the same advice as for its other missing-value markers.
    if (std::isnan(x)) refuse(PyExc_ValueError, place, "NaN is not a cell value; write None for an empty cell");
    if (!std::isfinite(x)) refuse(PyExc_ValueError, place, "NaN and infinity cannot be stored in a cell");
    return {Value(x)};
}

// An int beyond 64 bits, as the double nearest it.
CellInput big_int_to_input(PyObject* integer, const CellPlace& place) {
    const double x = PyLong_AsDouble(integer);
    if (x == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        refuse(PyExc_ValueError, place, "an int too large for a cell: the largest number one holds is 1.8e308");
    }
    return {Value(x)};
}

// The steps after the exact built-in types, in their fixed order; a conversion method that fails counts as a
// failed step, its exception discarded.
CellInput general_to_input(PyObject* object, const CellPlace& place) {
    if (is_numpy_bool(object)) {
        const int truth = PyObject_IsTrue(object);
        if (truth >= 0) return {Value(truth != 0)};
        PyErr_Clear();
    }
    // Before the integer step: a timedelta64 is an integer to NumPy, of units the value does not say.
    const std::string_view type = Py_TYPE(object)->tp_name;
    if (type == "numpy.datetime64" || type == "numpy.timedelta64") {
        return numpy_time_to_input(object, place, type == "numpy.datetime64");
    }
    if (PyIndex_Check(object)) {
        PyRef index(PyNumber_Index(object));
        if (index) {
            int overflow = 0;
            const long long n = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
            if (overflow != 0) return big_int_to_input(index.get(), place);
            if (!(n == -1 && PyErr_Occurred())) return {Value(std::int64_t{n})};
        }
        PyErr_Clear();
    }
    // NumPy's complex numbers convert to a float by dropping their imaginary part, with a mere warning.
    if (PyComplex_Check(object) || type.starts_with("numpy.complex")) refuse_type(place, object);
    const double x = PyFloat_AsDouble(object);
    if (!(x == -1.0 && PyErr_Occurred())) return number_to_input(x, place);
    PyErr_Clear();
    if (PyUnicode_Check(object)) return text_to_input(object, place);
    import_datetime();
    if (PyDate_Check(object)) return date_to_input(object, place);
    if (PyTime_Check(object)) return time_to_input(object, place);
    if (PyDelta_Check(object)) return delta_to_input(object);
    PyObject* error_type = excel_error_type();
    if (error_type == nullptr) throw PyErrorSet{};
    if (PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(error_type))) {
        return {Value(error_kind_of_code(reinterpret_cast<ExcelErrorObject*>(object)->code))};
    }
    refuse_type(place, object);
}

CellInput any_to_input(PyObject* object, const CellPlace& place) {
    if (object == Py_None) return {};
    if (PyFloat_CheckExact(object)) return number_to_input(PyFloat_AS_DOUBLE(object), place);
    if (PyLong_CheckExact(object)) {
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(object, &overflow);
        if (overflow == 0) return {Value(std::int64_t{n})};
        return big_int_to_input(object, place);
    }
    if (PyBool_Check(object)) return {Value(object == Py_True)};
    if (PyUnicode_CheckExact(object)) return text_to_input(object, place);
    // The missing-value markers first: NumPy's NaT is a datetime64 like any other to the steps after.
    if (const auto marker = missing_marker_name(object)) {
        refuse(PyExc_ValueError, place, fmt::format("{} is not a cell value; write None for an empty cell", *marker));
    }
    return general_to_input(object, place);
}

// Every serial a worksheet or VBA date can hold is a datetime.date (serial 0, 1900-01-00, is 1899-12-31;
// the phantom 1900-02-29 is 1900-03-01). Only a day outside the years 1 to 9999, which no such date
// reaches, comes back as its text.
PyRef date_to_py(std::int64_t serial) {
    constexpr std::int64_t kFirstSerial = -693594;  // 0001-01-01
    if (serial < kFirstSerial || serial > kLastSheetDateSerial) return py_text(serial_to_date_text(serial));
    const YearMonthDay date = serial_calendar_day(serial);
    import_datetime();
    return checked(PyDate_FromDate(static_cast<int>(date.year), date.month, static_cast<int>(date.day)));
}

// A VBA date and time: the day as date_to_py gives it, the fraction (counted forward from its midnight, as
// VBA counts it before day 0 too) as the time of day to the microsecond; a time on day 0 alone.
PyRef date_time_to_py(double serial) {
    auto day = static_cast<std::int64_t>(serial);
    auto micros = static_cast<std::int64_t>(std::llround(std::fabs(serial - static_cast<double>(day)) * 86400e6));
    if (micros >= std::int64_t{86400} * 1000000) {
        micros -= std::int64_t{86400} * 1000000;
        day += serial < 0 ? -1 : 1;
    }
    constexpr std::int64_t kFirstSerial = -693594;  // 0001-01-01
    if (day < kFirstSerial || day > kLastSheetDateSerial) return checked(PyFloat_FromDouble(serial));
    const std::int64_t seconds = micros / 1000000;
    import_datetime();
    // Day 0 with a time of day is a time alone, as VBA's Time gives one.
    if (day == 0) {
        return checked(PyTime_FromTime(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                                       static_cast<int>(seconds % 60), static_cast<int>(micros % 1000000)));
    }
    const YearMonthDay date = serial_calendar_day(day);
    return checked(PyDateTime_FromDateAndTime(static_cast<int>(date.year), date.month, static_cast<int>(date.day),
                                              static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                                              static_cast<int>(seconds % 60), static_cast<int>(micros % 1000000)));
}

PyRef list_of(const std::vector<Value>& items) {
    PyRef list = checked(PyList_New(static_cast<Py_ssize_t>(items.size())));
    for (std::size_t i = 0; i < items.size(); ++i) {
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), value_to_py(items[i]).release());
    }
    return list;
}

// One nesting level per dimension, the first dimension outermost. The lists are built from the
// innermost dimension outwards, level by level, so that an array of many dimensions costs no stack:
// level k holds one list per subscript prefix of its k outer dimensions.
PyRef vba_array_to_py(const VbaArray& array) {
    const std::size_t dimensions = array.bounds.size();
    if (dimensions == 0) return checked(PyList_New(0));
    std::vector<std::size_t> lengths(dimensions);
    std::vector<std::size_t> lists_at(dimensions + 1, 1);  // lists_at[k]: the lists of level k
    for (std::size_t k = 0; k < dimensions; ++k) {
        lengths[k] = static_cast<std::size_t>(array_bound_len(array.bounds[k]));
        // Arrays are made within the element limit, which also holds every running product of lengths.
        if (__builtin_mul_overflow(lists_at[k], lengths[k], &lists_at[k + 1]) ||
            lists_at[k + 1] > static_cast<std::size_t>(kMaxVbaArrayElements)) {
            throw std::logic_error("VBA array bounds exceed the element limit");
        }
    }
    if (lists_at[dimensions] != array.elements.size()) {
        throw std::logic_error("VBA array bounds do not match its element count");
    }
    std::vector<PyRef> items;
    items.reserve(array.elements.size());
    for (const Value& element : array.elements) items.push_back(value_to_py(element));
    for (std::size_t k = dimensions; k-- > 0;) {
        std::vector<PyRef> lists;
        lists.reserve(lists_at[k]);
        for (std::size_t g = 0; g < lists_at[k]; ++g) {
            PyRef list = checked(PyList_New(static_cast<Py_ssize_t>(lengths[k])));
            for (std::size_t j = 0; j < lengths[k]; ++j) {
                PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(j), items[g * lengths[k] + j].release());
            }
            lists.push_back(std::move(list));
        }
        items.swap(lists);
    }
    return std::move(items.front());
}

PyRef record_to_py(const Record& record) {
    PyRef dict = checked(PyDict_New());
    for (const auto& [name, value] : record.fields) {
        PyRef key = py_text(name);
        PyRef item = value_to_py(value);
        check_status(PyDict_SetItem(dict.get(), key.get(), item.get()));
    }
    return dict;
}

}  // namespace

CellInput py_to_cell_value(PyObject* object, const CellPlace& place, std::int64_t first_day) {
    CellInput input = any_to_input(object, place);
    const Value& value = input.value;
    const bool dated = value.is(ValueTag::Date) || input.look == DateTimeLook::DateTime;
    if (!dated) return input;
    const double serial = value.is(ValueTag::Date) ? static_cast<double>(value.date()) : value.number();
    if (serial < static_cast<double>(first_day)) {
        refuse(PyExc_ValueError, place,
               first_day == 0 ? "a date before 1899-12-31 (serial 0) cannot be stored in a cell"
                              : "a date before 1904-01-01, the first day of this workbook's 1904 date system, "
                                "cannot be stored in a cell");
    }
    if (input.look && first_day != 0) input.value = Value(serial - static_cast<double>(first_day));
    return input;
}

void refuse_data_frame(PyObject* object, std::string_view name, std::string_view advice) {
    if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) return;
    // Subclasses of a DataFrame iterate alike: the whole order of base classes is searched.
    PyObject* bases = Py_TYPE(object)->tp_mro;
    if (bases == nullptr) return;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(bases); ++i) {
        auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(bases, i));
        if (std::string_view(base->tp_name) != "DataFrame") continue;
        const PyRef module = checked(PyObject_GetAttrString(reinterpret_cast<PyObject*>(base), "__module__"));
        if (!PyUnicode_Check(module.get())) continue;
        const char* text = PyUnicode_AsUTF8(module.get());
        if (text == nullptr) throw PyErrorSet{};
        const std::string_view module_name(text);
        if (module_name == "pandas" || module_name.starts_with("pandas.")) {
            raise(PyExc_TypeError, fmt::format("{} is a pandas DataFrame: {}", name, advice));
        }
    }
}

PyRef value_to_py(const Value& value) {
    switch (value.tag()) {
        case ValueTag::Integer: return checked(PyLong_FromLongLong(value.integer()));
        case ValueTag::Float: return checked(PyFloat_FromDouble(value.number()));
        case ValueTag::Str: return py_text(value.text());
        case ValueTag::Boolean: return PyRef::borrow(value.boolean() ? Py_True : Py_False);
        case ValueTag::Date:
            // Compared without the whole days, which a serial past an int64's reach would wrap.
            return value.date_serial() != std::trunc(value.date_serial()) ? date_time_to_py(value.date_serial())
                                                                          : date_to_py(value.date());
        case ValueTag::Error: return new_excel_error(std::string(display_error_kind(value.error())));
        case ValueTag::Empty:
        case ValueTag::Null: return PyRef::borrow(Py_None);
        case ValueTag::Array: return list_of(value.array());
        case ValueTag::VbaArray: return vba_array_to_py(value.vba_array());
        case ValueTag::Record: return record_to_py(value.record());
    }
    return PyRef::borrow(Py_None);
}

namespace {

// Coordinates repeat across a sheet's cells: one int object per distinct small number serves every key
// that holds it.
class CoordinateInts {
public:
    // A new reference.
    PyObject* get(std::uint32_t n) {
        if (n >= kCached) return checked(PyLong_FromUnsignedLong(n)).release();
        if (n >= cache_.size()) cache_.resize(std::size_t{n} + 1);
        if (!cache_[n]) cache_[n] = checked(PyLong_FromUnsignedLong(n));
        Py_INCREF(cache_[n].get());
        return cache_[n].get();
    }

private:
    static constexpr std::uint32_t kCached = 1 << 16;
    std::vector<PyRef> cache_;
};

}  // namespace

PyRef cells_to_py_dict(const CellMap& cells, const AnswerExtents* extents) {
    // The map's order is its hash's, which changes from run to run: the cells are listed row by row, from
    // their positions packed into one integer each (the row above as many bits as the widest column
    // needs, so that a radix sort has few bits to go through). Each value object is made as the walk
    // meets its cell, in the map's own order: read in row order, the cells would be scattered reads.
    struct Entry {
        std::uint64_t key;
        PyObject* value;  // owned until the dict takes it
    };
    std::vector<Entry> order;
    struct Owner {
        std::vector<Entry>& entries;
        ~Owner() {
            for (const Entry& entry : entries) Py_XDECREF(entry.value);
        }
    } owner{order};
    order.reserve(cells.size());
    const bool any_extent = extents != nullptr && !extents->empty();
    const auto whole_answer = [&](const CellPos& pos) -> const Value* {
        if (!any_extent) return nullptr;
        const auto found = extents->find(pos);
        return found != extents->end() && found->second.answer.is(ValueTag::Array) ? &found->second.answer : nullptr;
    };
    std::uint32_t columns = 0;
    for (const auto& [pos, cell] : cells) {
        const Value* answer = whole_answer(pos);
        if (cell.value.is_empty() && answer == nullptr) continue;
        order.push_back({packed_position(pos), nullptr});
        order.back().value = value_to_py(answer != nullptr ? *answer : cell.value).release();
        columns |= pos.col;
    }
    const int col_bits = std::bit_width(columns);
    const std::uint64_t col_mask = (std::uint64_t{1} << col_bits) - 1;
    // Rows packed above only the bits the columns use: the radix sort then reads fewer bytes of each key.
    for (Entry& entry : order) {
        const CellPos pos = unpacked_position(entry.key);
        entry.key = (std::uint64_t{pos.row} << col_bits) | pos.col;
    }
    sort_by_key(order);
    // Presizing (CPython caps it at about 87,000 entries) saves the early resizes of a large dict.
    PyRef dict = checked(_PyDict_NewPresized(static_cast<Py_ssize_t>(order.size())));
    CoordinateInts ints;
    // Keys are made a batch at a time and then inserted together: the inserts, each a few reads scattered
    // over a large table, overlap far better back to back than between allocations (about a fifth less
    // time for a million cells).
    constexpr std::size_t kBatch = 256;
    std::vector<std::pair<PyRef, PyRef>> batch;
    batch.reserve(std::min(order.size(), kBatch));
    const auto insert_batch = [&] {
        for (const auto& [key, item] : batch) check_status(PyDict_SetItem(dict.get(), key.get(), item.get()));
        batch.clear();
    };
    for (Entry& entry : order) {
        PyRef key = checked(PyTuple_New(2));
        PyTuple_SET_ITEM(key.get(), 0, ints.get(static_cast<std::uint32_t>(entry.key >> col_bits)));
        PyTuple_SET_ITEM(key.get(), 1, ints.get(static_cast<std::uint32_t>(entry.key & col_mask)));
        // A pair of ints can never be part of a reference cycle; the collector would find that out
        // itself at its next pass, at a cost for a million keys.
        PyObject_GC_UnTrack(key.get());
        batch.emplace_back(std::move(key), PyRef(std::exchange(entry.value, nullptr)));
        if (batch.size() == kBatch) insert_batch();
    }
    insert_batch();
    return dict;
}

PyRef rect_to_py_lists(const CellMap* cells, const CellRect& rect, GridOrder order, const AnswerExtents* extents) {
    check_window_size(rect);
    if (window_cells(rect) == 0) return checked(PyList_New(0));
    const std::size_t rows = std::size_t{rect.last_row} - rect.first_row + 1;
    const std::size_t cols = std::size_t{rect.last_col} - rect.first_col + 1;
    const bool by_row = order == GridOrder::ByRow;
    const std::size_t outer = by_row ? rows : cols;
    const std::size_t inner = by_row ? cols : rows;
    PyRef grid = checked(PyList_New(static_cast<Py_ssize_t>(outer)));
    for (std::size_t i = 0; i < outer; ++i) {
        PyObject* line = PyList_New(static_cast<Py_ssize_t>(inner));
        if (line == nullptr) throw PyErrorSet{};
        for (std::size_t j = 0; j < inner; ++j) {
            Py_INCREF(Py_None);
            PyList_SET_ITEM(line, static_cast<Py_ssize_t>(j), Py_None);
        }
        PyList_SET_ITEM(grid.get(), static_cast<Py_ssize_t>(i), line);
    }
    if (cells == nullptr) return grid;
    for_each_cell_in(*cells, rect, [&](const CellPos& pos, const Cell& cell) {
        if (cell.value.is_empty() || cell.value.is(ValueTag::Null)) return;
        const std::size_t row = pos.row - rect.first_row;
        const std::size_t col = pos.col - rect.first_col;
        PyObject* line = PyList_GET_ITEM(grid.get(), static_cast<Py_ssize_t>(by_row ? row : col));
        const auto at = static_cast<Py_ssize_t>(by_row ? col : row);
        PyObject* old = PyList_GET_ITEM(line, at);
        PyList_SET_ITEM(line, at, value_to_py(cell.value).release());
        Py_DECREF(old);
    });
    if (extents == nullptr) return grid;
    for (const auto& [anchor, extent] : *extents) {
        if (!extent.answer.is(ValueTag::Array) || anchor.row < rect.first_row || anchor.row > rect.last_row ||
            anchor.col < rect.first_col || anchor.col > rect.last_col || !cells->contains(anchor)) {
            continue;
        }
        const std::size_t row = anchor.row - rect.first_row;
        const std::size_t col = anchor.col - rect.first_col;
        PyObject* line = PyList_GET_ITEM(grid.get(), static_cast<Py_ssize_t>(by_row ? row : col));
        check_status(PyList_SetItem(line, static_cast<Py_ssize_t>(by_row ? col : row), value_to_py(extent.answer).release()));
    }
    return grid;
}

}  // namespace vantrel::py
