// The Python dict of one stored filter column, shared by Vm.autofilter and the table listing.
// Builds new objects only; never changes the column.
#pragma once

#include "python/py_ref.h"
#include "records/autofilter.h"

namespace vantrel::py {

// {"col_offset", "type", then the keys of the criteria kind}, in that insertion order.
PyRef filter_column_to_dict(const FilterColumn& column);

}  // namespace vantrel::py
