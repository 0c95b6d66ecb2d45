#pragma once
// One stored booking printed as an A4 PDF with Dutch labels.

#include <cstdint>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::journal {

// The PDF bytes of the company's booking id, headed by the company's name (its id when the
// company has no row) and stamped with the local time of now(). Every line is printed, 39 to
// a page, each page under the same heading; the totals of all lines follow the last one.
// Refused with NotFound ("Transaction") when there is no such booking.
std::string booking_pdf(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id);

}  // namespace brevanto::journal
