#pragma once
// Rate periods of VAT codes and the rate in force on a date. A period gives its code a rate
// from valid_from up to and including valid_to (open-ended without one). Periods of one code
// may overlap, nest or leave gaps; nothing checks the dates against each other. Deleting a
// code deletes its periods. Every call is scoped to one company and throws core::DomainError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "storage/sqlite_storage.h"
#include "vat/model.h"

namespace brevanto::vat {

// The company's periods by code, newest start first (the later added first on the same
// start); only that code's when one is given (an empty text included).
std::vector<RatePeriodRow> list_rate_periods(const storage::SqliteStorage& storage, const std::string& company_id,
                                             const std::optional<std::string>& vat_code_id);

// Stores a new period under period.company_id (its id is ignored; the database numbers it).
// Its dates must pass core::require_book_date ("valid_from", "valid_to"); a code the company
// does not have is refused naming it (storage::invalid_reference, vat_code_id).
void add_rate_period(const storage::SqliteStorage& storage, const core::VatRatePeriod& period);

// Deletes the company's period of that id; another company's period is never touched. An id
// the company does not have throws NotFound "VatRatePeriod".
void delete_rate_period(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id);

// The rate of the code on the date: of the covering period (both bounds included) with the
// latest start, the later added of two with the same start; else the code's own rate.
// Nothing when no period covers the date and the company has no such code. The date is
// compared as text, as sent: "YYYY-MM-DD" texts compare in date order.
//
//   auto rate = vat::effective_rate(storage, company, "H", date.to_string());
//   if (!rate) throw DomainError::not_found("VatCode", "H");
std::optional<EffectiveRate> effective_rate(const storage::SqliteStorage& storage, const std::string& company_id,
                                            const std::string& vat_code_id, std::string_view date);

}  // namespace brevanto::vat
