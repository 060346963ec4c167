// The passes of the styles step, each over the pending edits of one kind; the step runs them in this order.
// A pass with no pending edit of its kind leaves the step exactly as it found it.
#pragma once

#include "vm/state.h"
#include "writer/styles.h"

namespace vantrel {

// Each cell with a pending number format gets a format differing from its current one only in numFmtId;
// new codes become custom formats from id 164 on.
void number_format_pass(const Vm& vm, StylesStep& step);
// Each cell with a pending style edit gets the format the edit builds on top of its current one.
void cell_style_pass(const Vm& vm, StylesStep& step);
// Each copy destination takes its source's format as it stands before the pass (copies never chain).
void copy_style_pass(const Vm& vm, StylesStep& step);
// Row, then column, default styles built on each row's or column's loaded style.
void row_col_style_pass(const Vm& vm, StylesStep& step);
// Each cell holding a date in a format without a number format gets that format with the short date (14),
// as Excel formats a cell when a date is entered in it or a formula gives one; else it would show the
// serial number. A cell still holding the date and time it was given gets the date and time (22), one
// holding a time of day h:mm:ss (21), one holding a duration [h]:mm:ss (46).
void date_format_pass(const Vm& vm, StylesStep& step);

}  // namespace vantrel
