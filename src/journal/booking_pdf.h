#pragma once
// One stored booking printed as a one-page A4 PDF with Dutch labels.

#include <cstdint>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::journal {

// The PDF bytes of the company's booking id, headed by the company's name (its id when the
// company has no row) and stamped with the local time of now(). Shows at most 39 lines,
// and totals only those. Refused with NotFound ("Transaction") when there is no such booking.
std::string booking_pdf(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id);

}  // namespace brevanto::journal
