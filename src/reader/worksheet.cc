// The worksheet reader's event pass and the reader's A1 address functions.
// One pass, no lookahead; per cell it allocates nothing beyond the value (and the formula text) it stores.
#include "reader/worksheet.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "formula/function_prefixes.h"
#include "reader/cell_values.h"
#include "types/a1.h"
#include "types/failure.h"
#include "types/shared_work.h"
#include "types/unicode.h"
#include "types/value.h"
#include "xml/xml_escape.h"
#include "xml/xml_namespaces.h"
#include "xml/xml_reader.h"
#include "xml/xml_text.h"

namespace vantrel {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The SpreadsheetML elements the pass reacts to, told apart by local name; Root stands for the document's
// own element, Other for every element of another namespace or name.
enum class Tag : std::uint8_t { Other, Root, C, V, F, Is, T, Row, Col, Cols, Phonetic, MergeCell, Dimension, SheetData };

Tag classify(std::string_view local) {
    switch (local.size()) {
        case 1:
            switch (local[0]) {
                case 'c': return Tag::C;
                case 'v': return Tag::V;
                case 'f': return Tag::F;
                case 't': return Tag::T;
                default: return Tag::Other;
            }
        case 2:
            return local == "is" ? Tag::Is : Tag::Other;
        case 3:
            if (local == "row") return Tag::Row;
            if (local == "col") return Tag::Col;
            if (local == "rPh") return Tag::Phonetic;
            return Tag::Other;
        case 4:
            return local == "cols" ? Tag::Cols : Tag::Other;
        case 9:
            if (local == "mergeCell") return Tag::MergeCell;
            if (local == "dimension") return Tag::Dimension;
            if (local == "sheetData") return Tag::SheetData;
            return Tag::Other;
        default:
            return Tag::Other;
    }
}

std::optional<std::uint32_t> parse_u32_attr(const XmlEvent& event, std::string_view name) {
    const auto value = event.attribute(name);
    return value ? parse_xml_u32(*value) : std::nullopt;
}

std::optional<double> parse_decimal_attr(const XmlEvent& event, std::string_view name) {
    const auto value = event.attribute(name);
    return value ? parse_xml_decimal(*value) : std::nullopt;
}

// A cell as a row of events gave it, on its way to the cell map: an Empty value means no value was stored.
struct PendingCell {
    CellPos pos;
    Cell cell;
};
using CellBatch = std::vector<PendingCell>;

// Prefetching a window of slots first lets their cache misses overlap, which is most of the cost of filling
// a map of millions of cells.
void insert_batch(CellMap& cells, CellBatch& batch) {
    constexpr std::size_t kWindow = 64;
    for (std::size_t start = 0; start < batch.size(); start += kWindow) {
        const std::size_t end = std::min(batch.size(), start + kWindow);
        for (std::size_t i = start; i < end; ++i) cells.prefetch(batch[i].pos);
        for (std::size_t i = start; i < end; ++i) {
            PendingCell& pending = batch[i];
            auto [it, inserted] = cells.try_emplace(pending.pos, std::move(pending.cell));
            if (inserted) continue;
            // A cell the part wrote twice: the later value and formula each replace the earlier one.
            if (!pending.cell.value.is_empty()) it->second.value = std::move(pending.cell.value);
            if (pending.cell.has_formula()) it->second.set_formula(std::string(pending.cell.formula()));
        }
    }
    batch.clear();
}

// Fills a sheet's cell map from batches in document order. For a large part a thread of its own does it
// while the pass reads on; the map is the pass's again once `finish` returns.
class CellInserter {
public:
    CellInserter(CellMap& cells, bool threaded) : cells_(cells), threaded_(threaded) {}
    CellInserter(const CellInserter&) = delete;
    CellInserter& operator=(const CellInserter&) = delete;
    ~CellInserter() { stop(true); }

    // Whether the map is still as it was before the pass: no batch has been handed over.
    bool untouched() const { return untouched_; }

    // Takes the batch's cells, leaving it empty to be filled again.
    void hand_over(CellBatch& batch) {
        untouched_ = false;
        if (threaded_ && !worker_.joinable()) threaded_ = start_prepared_thread(worker_, [this] { work(); });
        if (!threaded_) {
            insert_batch(cells_, batch);
            return;
        }
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return queue_.size() < kQueued; });
        queue_.push_back(std::move(batch));
        batch.clear();
        if (!spares_.empty()) {
            batch = std::move(spares_.back());
            spares_.pop_back();
        }
        lock.unlock();
        queued_.notify_one();
    }

    // Puts the last batch in and waits for the map to be whole; fails as filling the map failed.
    void finish(CellBatch& batch) {
        if (!worker_.joinable()) {
            // All in one batch: no thread is worth starting for it.
            untouched_ = false;
            insert_batch(cells_, batch);
            return;
        }
        if (!batch.empty()) hand_over(batch);
        stop(false);
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    static constexpr std::size_t kQueued = 4;  // batches waiting, at most: bounds the memory in flight

    void work() {
        std::unique_lock lock(mutex_);
        while (true) {
            queued_.wait(lock, [&] { return !queue_.empty() || closed_; });
            if (queue_.empty()) return;
            CellBatch batch = std::move(queue_.front());
            queue_.pop_front();
            const bool skip = abandoned_ || failure_ != nullptr;
            lock.unlock();
            room_.notify_one();
            std::exception_ptr failure;
            if (!skip) {
                try {
                    insert_batch(cells_, batch);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            batch.clear();
            lock.lock();
            if (failure && !failure_) failure_ = failure;
            try {
                spares_.push_back(std::move(batch));
            } catch (const std::bad_alloc&) {
                // Not kept for reuse: the pass makes a new batch instead.
            }
        }
    }

    // Ends the worker once it has taken every batch; an abandoned pass has the rest dropped.
    void stop(bool abandon) {
        if (!worker_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            abandoned_ = abandon;
        }
        queued_.notify_one();
        worker_.join();
    }

    CellMap& cells_;
    bool threaded_;
    bool untouched_ = true;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable room_;
    std::deque<CellBatch> queue_;
    std::vector<CellBatch> spares_;
    bool closed_ = false;
    bool abandoned_ = false;
    std::exception_ptr failure_;
};

class WorksheetPass {
public:
    WorksheetPass(std::string_view xml, std::span<const std::string> shared_strings,
                  std::span<const std::optional<std::uint32_t>> xf_num_fmt_ids, CellTextBudget& budget,
                  std::string_view part_name, const RichStringItems* rich_strings, GrowingText* growing)
        : xml_(xml),
          growing_(growing),
          shared_strings_(shared_strings),
          rich_strings_(rich_strings != nullptr && !rich_strings->empty() ? rich_strings : nullptr),
          xf_num_fmt_ids_(xf_num_fmt_ids),
          budget_(budget),
          part_name_(part_name),
          inserter_(data_.cells, growing != nullptr) {}

    WorksheetData run() {
        XmlReader reader(xml_);
        std::string_view written = xml_.substr(0, 0);
        if (growing_ != nullptr) {
            reader.cursor = written;
            reader.more = true;
        }
        XmlEvent event;
        while (true) {
            event_start_ = reader.cursor.data();
            if (!(growing_ != nullptr ? xml_next_event(reader, event, *growing_, written) : xml_next_event(reader, event))) break;
            event_end_ = reader.cursor.data();
            switch (event.kind) {
                case XmlEventKind::Text: on_text(event.text); break;
                case XmlEventKind::Start: on_start(event, false); break;
                case XmlEventKind::Empty:
                    on_start(event, true);
                    leave();
                    break;
                case XmlEventKind::End: on_end(leave()); break;
            }
        }
        inserter_.finish(batch_);
        fit_cells();
        if (run_open_) data_.hidden_rows.push_back({run_start_, previous_row_});
        return std::move(data_);
    }

private:
    CellPos pos() const { return {row_, col_}; }

    // The element just closed, out of the stack of open ones.
    Tag leave() {
        scope_.leave();
        if (open_.empty()) return Tag::Other;
        const Tag tag = open_.back();
        open_.pop_back();
        return tag;
    }

    // Only a SpreadsheetML element in its place counts: a form control's anchor holds <xdr:row> and
    // <xdr:col>, an extension may hold elements of our names in its own namespace.
    Tag enter(const XmlEvent& event) {
        const XmlElementNamespace ns = scope_.enter(event);
        const Tag parent = open_.empty() ? Tag::Other : open_.back();
        Tag tag = open_.empty() ? Tag::Root : is_spreadsheet_element(ns) ? classify(event.local_name()) : Tag::Other;
        switch (tag) {
            case Tag::Row: check_place(event, parent, Tag::SheetData, "sheetData"); break;
            case Tag::C: check_place(event, parent, Tag::Row, "row"); break;
            case Tag::V:
            case Tag::F:
            case Tag::Is:
                if (parent != Tag::C) tag = Tag::Other;
                break;
            case Tag::Col:
                if (parent != Tag::Cols) tag = Tag::Other;
                break;
            case Tag::SheetData:
                if (parent != Tag::Root) tag = Tag::Other;
                break;
            default: break;
        }
        open_.push_back(tag);
        return tag;
    }

    // A save writes sheetData from the cells and carries the rest of the part as it stands: a row or cell
    // elsewhere would come back as a second copy, or as a cell that no reader places.
    void check_place(const XmlEvent& event, Tag parent, Tag wanted, std::string_view wanted_name) const {
        if (parent == wanted) return;
        if (!in_sheet_data_) fail("{}: <{}> stands outside <sheetData>", part_name_, event.name);
        fail("{}: <{}> is not a child of <{}>", part_name_, event.name, wanted_name);
    }

    void on_start(const XmlEvent& event, bool empty) {
        const Tag tag = enter(event);
        if (inline_start_ != nullptr) {
            // Runs under a prefix would lose their namespace in the shared strings part; such a text stays plain.
            const std::string_view local = event.local_name();
            inline_prefixed_ = inline_prefixed_ || event.name.size() != local.size();
            inline_runs_ = inline_runs_ || local == "r" || local == "rPh" || local == "phoneticPr";
        }
        switch (tag) {
            case Tag::SheetData: in_sheet_data_ = !empty; break;
            case Tag::C: start_cell(event, empty); break;
            case Tag::V:
                if (in_cell_) {
                    value_pending_ = true;
                    preserve_space_ = event.attribute("xml:space") == "preserve";
                    if (empty) end_value();
                }
                // A text result written <v/> is the empty text, as <v></v> is.
                if (in_cell_ && empty && type_ == CellType::Str) store(Value(std::string()));
                break;
            case Tag::F: start_formula(event, empty); break;
            case Tag::Is:
                if (in_cell_ && !empty) {
                    inline_start_ = event_end_;
                    inline_runs_ = false;
                    inline_prefixed_ = false;
                }
                break;
            case Tag::T:
                if (in_cell_) saw_text_ = true;
                if (in_cell_ && !empty) in_text_ = true;
                break;
            case Tag::Phonetic:
                if (in_cell_ && !empty) ++phonetic_depth_;
                break;
            case Tag::Row: start_row(event); break;
            case Tag::Col: read_col(event); break;
            case Tag::MergeCell:
                if (const auto ref = event.attribute("ref")) {
                    if (const auto rect = parse_xml_range_ref(*ref)) data_.merges.push_back(*rect);
                }
                break;
            case Tag::Dimension: reserve_cells(event); break;
            default: break;
        }
    }

    void on_end(Tag tag) {
        switch (tag) {
            case Tag::SheetData: in_sheet_data_ = false; break;
            case Tag::C:
                // An inline string with an empty text is the empty text, as an empty shared string is.
                if (in_cell_ && type_ == CellType::InlineStr && saw_text_) {
                    store(Value(decoded_cell_text(inline_text_)));
                }
                // A formula whose result is text says so even when the text is empty and no value follows.
                if (in_cell_ && type_ == CellType::Str) store_empty_text_result();
                if (in_cell_ && (!marks_.empty() || rich_text_ || !data_table_.empty() || formula_ca_)) keep_marks();
                in_cell_ = false;
                break;
            case Tag::V: end_value(); break;
            case Tag::F: end_formula(); break;
            case Tag::Is:
                // An inline text with runs or phonetic guides keeps them as a shared string item does: the save
                // writes it as one.
                if (inline_start_ != nullptr && inline_runs_ && !inline_prefixed_ && type_ == CellType::InlineStr) {
                    rich_text_ = std::make_shared<const std::string>(inline_start_, event_start_);
                }
                inline_start_ = nullptr;
                break;
            case Tag::T: in_text_ = false; break;
            case Tag::Phonetic:
                if (phonetic_depth_ > 0) --phonetic_depth_;
                break;
            default: break;
        }
    }

    void on_text(std::string_view text) {
        if (!in_cell_) return;
        if (value_pending_) {
            // A formula's text result is kept as written; only numbers and the like are read without the
            // blanks around them.
            store_value_text(preserve_space_ || type_ == CellType::Str ? text : xml_trim(text));
            value_pending_ = false;
        } else if (in_formula_) {
            formula_.append(text);
        } else if (in_text_ && phonetic_depth_ == 0) {
            inline_text_.append(text);
        }
    }

    // The end of a v element; one without text is the empty text, or false.
    void end_value() {
        if (value_pending_ && in_cell_) {
            if (type_ == CellType::Str || type_ == CellType::Error) store(Value(std::string()));
            if (type_ == CellType::Bool) store(Value(false));
        }
        value_pending_ = false;
    }

    void store_empty_text_result() {
        if (!formula_element_) return;
        Cell& cell = batch_entry().cell;
        if (cell.value.is_empty()) cell.value = Value(std::string());
    }

    void start_cell(const XmlEvent& event, bool empty) {
        std::optional<std::string_view> r, s, t;
        marks_.clear();
        formula_ca_ = false;
        formula_element_ = false;
        rich_text_.reset();
        data_table_.clear();
        cell_cm_.clear();
        for (const XmlAttribute& a : event.attributes) {
            const std::string_view local = xml_local_name(a.name);
            if (!r && local == "r") r = a.value;
            if (!s && local == "s") s = a.value;
            if (!t && local == "t") t = a.value;
            if ((local == "vm" || local == "cm") && local.size() == a.name.size() && parse_xml_u32(a.value)) {
                marks_ += ' ';
                marks_ += local;
                marks_ += "=\"";
                marks_ += xml_trim(a.value);
                marks_ += '"';
            }
            if (local == "cm") cell_cm_ = a.value;
        }
        type_ = t ? cell_type(*t) : CellType::Number;
        place_cell(r);
        formula_.clear();
        inline_text_.clear();
        inline_start_ = nullptr;
        saw_text_ = false;
        value_pending_ = false;
        in_formula_ = false;
        in_text_ = false;
        phonetic_depth_ = 0;
        in_cell_ = !empty;
        if (!s) return;
        const auto style = parse_xml_u64(*s);
        if (!style) return;
        data_.cell_styles.insert_or_assign(pos(), static_cast<std::uint32_t>(*style));
        if (*style < xf_num_fmt_ids_.size()) {
            const auto& id = xf_num_fmt_ids_[static_cast<std::size_t>(*style)];
            if (id && *id != 0) data_.cell_num_fmt_ids.insert_or_assign(pos(), *id);
        }
    }

    void start_formula(const XmlEvent& event, bool empty) {
        if (!in_cell_) return;
        const auto t = event.attribute("t");
        formula_shared_ = t && *t == "shared";
        array_mark_.reset();
        formula_ca_ = event.attribute_is_true("ca");
        if (t && *t == "dataTable") {
            // The cells of a data table hold values only; the table is kept with its first cell.
            for (const XmlAttribute& a : event.attributes) {
                if (a.name.find(':') != std::string_view::npos) continue;
                data_table_ += ' ';
                data_table_ += a.name;
                data_table_ += "=\"";
                append_xml_escaped(data_table_, a.value);
                data_table_ += '"';
            }
            return;
        }
        formula_element_ = true;
        if (t && *t == "array") {
            // Kept as written, with the cell's dynamic-array mark, for the save to write back.
            ArrayFormulaMark mark;
            mark.loaded = true;
            if (const auto aca = event.attribute("aca")) mark.aca = std::string(*aca);
            mark.cm = cell_cm_;
            array_ref_.reset();
            if (const auto ref = event.attribute("ref")) {
                array_ref_ = parse_xml_range_ref(*ref);
                if (!array_ref_) {
                    if (const auto one = parse_xml_cell_ref(*ref)) array_ref_ = CellRect{one->row, one->col, one->row, one->col};
                }
            }
            array_mark_ = std::move(mark);
        }
        formula_si_ = formula_shared_ ? parse_u32_attr(event, "si") : std::nullopt;
        formula_ref_.reset();
        if (formula_si_) {
            if (const auto ref = event.attribute("ref")) {
                formula_ref_ = parse_xml_range_ref(*ref);
                if (!formula_ref_) {
                    if (const auto one = parse_xml_cell_ref(*ref)) formula_ref_ = CellRect{one->row, one->col, one->row, one->col};
                }
            }
        }
        if (empty) {
            if (formula_si_) add_to_group(*formula_si_, "");
            return;
        }
        formula_.clear();
        in_formula_ = true;
    }

    void end_formula() {
        if (in_formula_) {
            // Newer functions are stored with a prefix; without it they evaluate, and the writer restores it.
            // Characters XML cannot carry are escaped in formulas as in cell texts.
            if (formula_.find('_') != std::string::npos) {
                decode_ooxml_escapes_in_place(formula_);
                formula_ = strip_function_prefixes(formula_);
            }
            if (!formula_.empty()) store_formula();
            if (!formula_.empty() && array_mark_) store_array_formula();
            if (formula_si_) add_to_group(*formula_si_, formula_);
        }
        in_formula_ = false;
    }

    void store_formula() { batch_entry().cell.set_formula(formula_); }

    // An array formula's ref from its own cell is its extent: fixed to it without the dynamic-array mark,
    // the cells a dynamic array filled with it. Another ref (one that starts elsewhere) names no extent.
    void store_array_formula() {
        ArrayFormulaMark& mark = *array_mark_;
        if (array_ref_) {
            const CellRect& ref = *array_ref_;
            const std::uint32_t first_row = std::min(ref.first_row, ref.last_row);
            const std::uint32_t first_col = std::min(ref.first_col, ref.last_col);
            const std::uint32_t rows = std::max(ref.first_row, ref.last_row) - first_row + 1;
            const std::uint32_t cols = std::max(ref.first_col, ref.last_col) - first_col + 1;
            if (CellPos{first_row, first_col} == pos()) {
                if (mark.cm.empty()) {
                    mark.fixed_rows = rows;
                    mark.fixed_cols = cols;
                }
                const ExtentSize size = mark.cm.empty() ? fixed_extent_size(mark) : ExtentSize{rows, cols};
                if (std::uint64_t{size.rows} * size.cols > 1 && std::uint64_t{size.rows} * size.cols <= kMostExtentCells &&
                    std::uint64_t{first_row} + size.rows - 1 <= kMaxRows && std::uint64_t{first_col} + size.cols - 1 <= kMaxCols) {
                    data_.array_extents.insert_or_assign(pos(), AnswerExtent{size.rows, size.cols, mark.fixed(), {}, false});
                }
            }
        }
        data_.array_formulas.insert_or_assign(pos(), std::move(mark));
    }

    // A cell of shared-formula group `si`: the first with formula text is the master; cells without text
    // are its dependents; a later cell with text of its own keeps that text and joins nothing.
    void add_to_group(std::uint32_t si, std::string_view text) {
        auto [slot, inserted] = group_index_.try_emplace(si, data_.shared_formulas.size());
        if (inserted) data_.shared_formulas.push_back(SharedFormula{si, std::nullopt, {}, std::nullopt, {}});
        SharedFormula& group = data_.shared_formulas[slot->second];
        if (text.empty()) {
            group.dependents.push_back(pos());
        } else if (!group.master) {
            group.master = pos();
            group.text = std::string(text);
            group.ref = formula_ref_;
        }
    }

    void store(Value value) { batch_entry().cell.value = std::move(value); }

    // Cells go to the map in batches (see CellInserter); the current cell is the batch's last.
    PendingCell& batch_entry() {
        if (batch_.empty() || batch_.back().pos != pos()) {
            if (batch_.size() >= kBatchSize) inserter_.hand_over(batch_);
            if (batch_.capacity() < kBatchSize) batch_.reserve(kBatchSize);
            batch_.push_back({pos(), Cell()});
        }
        return batch_.back();
    }

    void store_value_text(std::string_view text) {
        if (type_ != CellType::Shared) {
            auto value = cell_value_from_text(type_, text);
            if (!value) return;
            // An ISO date with a time of day is held as its serial number: it keeps its look as a date.
            if (type_ == CellType::Date && value->is(ValueTag::Float) && parse_iso_date_value(text)) {
                data_.date_times.insert_or_assign(pos(), DateTimeMark{value->number()});
            }
            store(std::move(*value));
            return;
        }
        const auto index = parse_xml_u64(text);
        if (!index || *index >= shared_strings_.size()) return;
        const std::string& shared = shared_strings_[static_cast<std::size_t>(*index)];
        budget_.charge(shared.size());
        store(Value(shared));
        if (rich_strings_ != nullptr) {
            if (const auto rich = rich_strings_->find(static_cast<std::uint32_t>(*index)); rich != rich_strings_->end()) {
                rich_text_ = rich->second;
            }
        }
    }

    // A value cell keeps its metadata indexes and rich text; a formula cell its value metadata (its cell
    // metadata is its array formula's) and whether it is calculated always. A cell of a shared formula's
    // group is a formula cell, though its formula comes from the group's first cell after the sheet is read.
    void keep_marks() {
        if (batch_.empty() || batch_.back().pos != pos()) return;
        const Cell& cell = batch_.back().cell;
        if (!cell.has_formula() && !(formula_element_ && formula_si_)) {
            if (cell.value.is_empty()) return;
            data_.cell_marks.insert_or_assign(pos(), CellMarks{cell.value, marks_, std::move(rich_text_), std::move(data_table_), {}});
            return;
        }
        std::string attributes;
        if (const std::size_t at = marks_.find(" vm=\""); at != std::string::npos) {
            attributes = marks_.substr(at, marks_.find('"', at + 5) + 1 - at);
        }
        if (attributes.empty() && !formula_ca_) return;
        data_.cell_marks.insert_or_assign(pos(), CellMarks{cell.value, std::move(attributes), nullptr, {},
                                                           formula_ca_ ? " ca=\"1\"" : ""});
    }

    // The cell's place from its reference, else (SpreadsheetML) the column after the previous cell of its
    // row. A place off the grid fails: what the load took in, a save must be able to write.
    void place_cell(std::optional<std::string_view> r) {
        if (r) {
            const auto ref = parse_xml_cell_ref(*r);
            if (!ref || ref->row == 0 || ref->col == 0) fail("{}: invalid cell reference: {}", part_name_, *r);
            row_ = ref->row;
            col_ = ref->col;
        } else {
            ++col_;  // a cell stands in a row, so row_ is set
        }
        const auto named = [&] { return r ? std::string(*r) : a1_cell_text(row_, col_); };
        if (col_ > kMaxCols) fail("{}: cell column beyond the last column ({}): {}", part_name_, kMaxCols, named());
        if (row_ > kMaxRows) fail("{}: cell row beyond the last row ({}): {}", part_name_, kMaxRows, named());
    }

    void start_row(const XmlEvent& event) {
        if (const auto r = event.attribute("r")) {
            row_ = parse_xml_u32(*r).value_or(0);
            if (row_ == 0) fail("{}: invalid row number: {}", part_name_, *r);
            if (!data_.first_row) data_.first_row = row_;
        } else {
            // SpreadsheetML: a row without a number is the row after the previous one.
            row_ = previous_row_ + 1;
        }
        if (row_ > kMaxRows) fail("{}: row number beyond the last row ({}): {}", part_name_, kMaxRows, row_);
        col_ = 0;
        if (event.attribute_is_true("hidden")) {
            const bool continues = run_open_ && row_ == previous_row_ + 1;
            if (!continues) {
                if (run_open_) data_.hidden_rows.push_back({run_start_, previous_row_});
                run_open_ = true;
                run_start_ = row_;
            }
        } else if (run_open_) {
            data_.hidden_rows.push_back({run_start_, previous_row_});
            run_open_ = false;
        }
        if (event.attribute_is_true("customHeight")) {
            if (const auto height = parse_decimal_attr(event, "ht")) data_.row_heights.insert_or_assign(row_, *height);
        }
        if (event.attribute_is_true("customFormat")) {
            if (const auto style = parse_u32_attr(event, "s")) data_.row_styles.insert_or_assign(row_, *style);
        }
        if (const std::uint32_t outline = outline_of(event)) data_.row_outlines.insert_or_assign(row_, outline);
        keep_row_attributes(event);
        previous_row_ = row_;
    }

    // What the model does not hold of a row goes back as written: a height an application fitted (ht
    // without customHeight), thick borders, phonetics, attributes of other namespaces. A style index
    // counts only with customFormat, which the model holds; without it no application reads one.
    void keep_row_attributes(const XmlEvent& event) {
        const bool custom_height = event.attribute_is_true("customHeight");
        row_text_.clear();
        for (const XmlAttribute& a : event.attributes) {
            const std::string_view name = a.name;
            if (name == "r" || name == "spans" || name == "hidden" || name == "outlineLevel" || name == "collapsed" ||
                name == "s" || name == "customFormat") {
                continue;
            }
            if (custom_height && (name == "ht" || name == "customHeight")) continue;
            row_text_ += ' ';
            row_text_ += name;
            row_text_ += "=\"";
            append_xml_escaped(row_text_, a.value);
            row_text_ += '"';
        }
        if (row_text_.empty()) return;
        // Rows mostly say the same: they share one text.
        if (!last_row_text_ || *last_row_text_ != row_text_) last_row_text_ = std::make_shared<const std::string>(row_text_);
        data_.row_attributes.insert_or_assign(row_, last_row_text_);
    }

    // Column runs are clipped to the grid: a crafted max of 4294967295 must not reach later per-column work.
    void read_col(const XmlEvent& event) {
        const auto min = parse_u32_attr(event, "min");
        const auto max = parse_u32_attr(event, "max");
        if (!min || !max) return;
        const std::uint32_t lo = std::max<std::uint32_t>(*min, 1);
        const std::uint32_t hi = std::min<std::uint32_t>(*max, kMaxCols);
        if (lo > hi) return;
        if (event.attribute_is_true("hidden")) data_.hidden_cols.push_back({lo, hi});
        // A width stands whether or not customWidth says so: applications write it without the flag too.
        if (const auto width = parse_decimal_attr(event, "width")) {
            data_.col_widths.push_back(
                {lo, hi, *width, event.attribute_is_true("customWidth"), event.attribute_is_true("bestFit")});
        }
        if (const std::uint32_t outline = outline_of(event)) {
            data_.col_outlines.push_back(
                {lo, hi, static_cast<std::uint8_t>(outline & 0xFF), (outline & kRowCollapsed) != 0});
        }
        if (const auto style = parse_u32_attr(event, "style")) data_.col_styles.push_back({lo, hi, *style});
    }

    // The declared extent sizes the cell map once, trusted only as far as the part could hold that many cells.
    void reserve_cells(const XmlEvent& event) {
        if (!inserter_.untouched()) return;
        const auto ref = event.attribute("ref");
        const auto rect = ref ? parse_xml_range_ref(*ref) : std::nullopt;
        if (!rect) return;
        const std::uint64_t rows = std::uint64_t{std::max(rect->first_row, rect->last_row)} -
                                   std::min(rect->first_row, rect->last_row) + 1;
        const std::uint64_t cols = std::uint64_t{std::max(rect->first_col, rect->last_col)} -
                                   std::min(rect->first_col, rect->last_col) + 1;
        constexpr std::uint64_t kSmallestCellBytes = 24;  // about <c r="A1"><v>1</v></c>
        const std::uint64_t cap = xml_.size() / kSmallestCellBytes;
        const std::uint64_t wanted = rows > cap / cols ? cap : rows * cols;
        data_.cells.reserve(static_cast<std::size_t>(std::min(wanted, cap)));
    }

    // A large part's text is known only as far as it has inflated, so its declared extent is trusted as far
    // as the size the archive gives the part, which the text need not have. Room that the cells turn out to
    // leave mostly empty is given back: a crafted extent costs memory only while the part is read.
    void fit_cells() {
        CellMap& cells = data_.cells;
        if (cells.capacity() <= kFittedCapacity || cells.size() >= cells.capacity() / 4) return;
        CellMap fitted;
        fitted.reserve(cells.size());
        for (auto& [pos, cell] : cells) fitted.try_emplace(pos, std::move(cell));
        cells = std::move(fitted);
    }

    // The outline level (at most 7, as the grid allows) and kRowCollapsed of a row or col element.
    static std::uint32_t outline_of(const XmlEvent& event) {
        const std::uint32_t level = std::min<std::uint32_t>(parse_u32_attr(event, "outlineLevel").value_or(0), 7);
        return level | (event.attribute_is_true("collapsed") ? kRowCollapsed : 0);
    }

    std::string_view xml_;  // the text, or the buffer the growing text grows in
    GrowingText* growing_;
    std::span<const std::string> shared_strings_;
    const RichStringItems* rich_strings_;  // null when no item has runs
    std::string marks_;                    // the current cell's vm and cm attributes
    bool formula_ca_ = false;              // the current cell's formula is calculated always
    bool formula_element_ = false;         // the current cell has a formula element (a data table's aside)
    std::string row_text_;                 // the current row's attributes the model does not hold
    std::shared_ptr<const std::string> last_row_text_;
    std::shared_ptr<const std::string> rich_text_;
    std::string data_table_;  // the attributes of the current cell's data-table formula element
    const char* event_start_ = nullptr;   // where the current event's text begins in the part
    const char* event_end_ = nullptr;     // and where it ends
    const char* inline_start_ = nullptr;  // the content of the open <is>, while one is open in a cell
    bool inline_runs_ = false;
    bool inline_prefixed_ = false;
    std::span<const std::optional<std::uint32_t>> xf_num_fmt_ids_;
    CellTextBudget& budget_;
    std::string_view part_name_;
    WorksheetData data_;
    CellInserter inserter_;  // fills data_.cells
    XmlNamespaceScope scope_;
    std::vector<Tag> open_;  // the tags of the open elements, the root first

    std::uint32_t row_ = 0;
    std::uint32_t col_ = 0;
    CellType type_ = CellType::Number;
    bool in_sheet_data_ = false;
    bool in_cell_ = false;  // between a c start tag and its end tag: f, v, is and t elsewhere belong to no cell
    bool value_pending_ = false;
    bool preserve_space_ = false;
    bool in_formula_ = false;
    bool in_text_ = false;
    bool saw_text_ = false;  // a t element of an inline string, even an empty one
    int phonetic_depth_ = 0;
    std::string formula_;
    std::string inline_text_;
    bool formula_shared_ = false;
    std::string cell_cm_;                          // the current cell's `cm`
    std::optional<ArrayFormulaMark> array_mark_;  // the current formula's, when it is an array formula
    std::optional<CellRect> array_ref_;           // and its ref, as written
    std::optional<std::uint32_t> formula_si_;
    std::optional<CellRect> formula_ref_;
    HashMap<std::uint32_t, std::size_t> group_index_;
    static constexpr std::size_t kBatchSize = 4096;
    static constexpr std::size_t kFittedCapacity = 1024;  // a map this small is never worth fitting
    CellBatch batch_;

    bool run_open_ = false;
    std::uint32_t run_start_ = 0;
    std::uint32_t previous_row_ = 0;
};


}  // namespace

WorksheetData parse_worksheet_xml(std::string_view xml, std::span<const std::string> shared_strings,
                                  std::span<const std::optional<std::uint32_t>> xf_num_fmt_ids,
                                  CellTextBudget& budget, std::string_view part_name,
                                  const RichStringItems* rich_strings, GrowingText* growing) {
    return WorksheetPass(xml, shared_strings, xf_num_fmt_ids, budget, part_name, rich_strings, growing).run();
}

WorksheetData parse_worksheet_xml(std::string_view xml, std::span<const std::string> shared_strings,
                                  std::span<const std::optional<std::uint32_t>> xf_num_fmt_ids) {
    CellTextBudget budget;
    return parse_worksheet_xml(xml, shared_strings, xf_num_fmt_ids, budget, "worksheet");
}

std::optional<CellPos> parse_xml_cell_ref(std::string_view text) {
    // Fast path: ASCII letters followed by ASCII digits, the form every writer uses.
    std::size_t i = 0;
    std::uint64_t col = 0;
    while (i < text.size() && is_ascii_letter(text[i])) {
        col = col * 26u + static_cast<std::uint64_t>(text[i] & ~0x20) - 64u;
        // A column that does not fit 32 bits is no reference, never one wrapped into the grid.
        if (col > UINT32_MAX) return std::nullopt;
        ++i;
    }
    if (i > 0 && i < text.size()) {
        std::uint64_t row = 0;
        std::size_t j = i;
        for (; j < text.size() && is_ascii_digit(text[j]) && row <= UINT32_MAX; ++j) {
            row = row * 10 + static_cast<std::uint64_t>(text[j] - '0');
        }
        if (j == text.size()) {
            if (row > UINT32_MAX) return std::nullopt;
            return CellPos{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col)};
        }
    }
    // Anything else (white space around it, say) is read as a plain A1 address or not at all.
    const auto cell = parse_a1_cell(text);
    if (!cell) return std::nullopt;
    return CellPos{cell->row, cell->col};
}

std::optional<CellRect> parse_xml_range_ref(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto first = parse_xml_cell_ref(text.substr(0, colon));
    const auto last = parse_xml_cell_ref(text.substr(colon + 1));
    if (!first || !last) return std::nullopt;
    return CellRect{first->row, first->col, last->row, last->col};
}

}  // namespace vantrel
