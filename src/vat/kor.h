#pragma once
// The small-business VAT scheme (KOR): whether a company uses it, since when, and the yearly
// turnover limit it must stay under. Its state is three settings of the company,
// "kor_enabled" ("true" means on; default "false"), "kor_start_date" (default none) and
// "kor_threshold" (default "20000.00"); the turnover is computed on each call. Nothing is
// booked. Every call is scoped to one company and throws core::DomainError.

#include <cstdint>
#include <optional>
#include <string>

#include "storage/sqlite_storage.h"
#include "vat/model.h"

namespace brevanto::vat {

// The scheme against the turnover of the fiscal year: credit minus debit of the posted lines
// on the company's ledger accounts whose id begins with "8" (a line on an id missing from the
// chart does not count). A stored threshold that is no decimal counts as 20000.00. The warning
// level rises at 50, 80 and 100 percent, and stays "none" while the scheme is off.
KorStatus kor_status(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year);

// Switches the scheme on from the start date (absent: today in UTC; else read by core::book_date
// and kept as Date::to_string writes it) with the threshold (absent: "20000.00"; else read by
// core::read_book_amount and kept in cents). Throws their refusals, naming "start_date" and
// "threshold", before anything is written; the three settings are written in one database
// transaction, so a failing write leaves all three as they were.
KorSettings enable_kor(const storage::SqliteStorage& storage, const std::string& company_id,
                       const std::optional<std::string>& start_date, const std::optional<std::string>& threshold);

// Switches the scheme off; the start date and threshold stay for the status to show.
void disable_kor(const storage::SqliteStorage& storage, const std::string& company_id);

}  // namespace brevanto::vat
