#pragma once
// Creating and deleting analysis dimensions and their values, and changing a value; the other
// reads and writes are the store's calls as they stand (analysis/store.h).

#include <string>

#include "analysis/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::analysis {

// Stores the dimension with its code and name trimmed (Unicode white space) under a new id,
// "dim_" and 32 hexadecimal digits, and returns the id. A code or name that is blank is
// refused with Validation "error.analysis.dimension.code_or_name_empty"; a code the company
// has already fails on the unique key.
std::string add_dimension(const storage::SqliteStorage& storage, const std::string& company_id,
                          DimensionPayload dimension);
// NotFound "AnalysisDimension" when the company has no such dimension.
void remove_dimension(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);

// As add_dimension for a value, with the id "av_" and 32 hexadecimal digits and the refusal
// "error.analysis.value.code_or_name_empty"; a code the dimension has already fails on the
// unique key. The dates given are read by core::book_date and the budget by
// core::read_book_amount (stored in cents), named by their members.
std::string add_value(const storage::SqliteStorage& storage, const std::string& company_id, ValuePayload value);
// The store's update_value, after the dates and the budget given are held as add_value holds them.
void change_value(const storage::SqliteStorage& storage, const std::string& company_id, UpdateValuePayload change);
// Refused with Validation "error.analysis.value.in_use" while any line carries the value, and
// NotFound "AnalysisValue" when the company has no such value. Its children keep their parent_id.
void remove_value(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);

}  // namespace brevanto::analysis
