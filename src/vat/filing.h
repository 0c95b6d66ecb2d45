#pragma once
// Which VAT returns a company has filed. A row means filed, no row means draft; the mark
// locks nothing. Every call is scoped to one company and throws core::DomainError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite_storage.h"
#include "vat/model.h"

namespace brevanto::vat {

// Throws Validation "error.invalid_period_type" unless the text is exactly "month", "quarter"
// or "year".
void require_period_type(std::string_view period_type);

// The filed returns of the fiscal year: months, then quarters, then the year, each by number.
std::vector<FiledReturn> filed_returns(const storage::SqliteStorage& storage, const std::string& company_id,
                                       std::int32_t fiscal_year);

// Marks the return filed now, by the user (none when no session user is known), with the
// reference. A return already filed gets the new time, user and reference: an absent
// reference drops the one stored before.
void mark_filed(const storage::SqliteStorage& storage, const std::string& company_id, const ReturnPeriod& period,
                const std::optional<std::string>& filed_by, const std::optional<std::string>& reference);

// Takes the mark back; a return that is not marked is no error.
void unmark_filed(const storage::SqliteStorage& storage, const std::string& company_id, const ReturnPeriod& period);

}  // namespace brevanto::vat
