/*
 * Keeps dated rates per VAT code and answers which rate applies on a day. Listing, adding and
 * deleting work on the period table directly; the lookup first asks that table for the covering
 * period and reads the code's own record through the store only when none matches. Overlapping
 * periods are accepted, so the sort order of the covering query alone settles which one wins.
 */
#include "vat/rates.h"

#include "core/error.h"
#include "core/validation.h"
#include "storage/references.h"
#include "storage/row_readers.h"
#include "vat/store.h"

namespace brevanto::vat {
namespace {

// ?2 is 1 when a code is named, 0 for every code.
constexpr std::string_view kListPeriods =
    "SELECT * FROM vat_rate_periods WHERE company_id = ?1 AND (?2 = 0 OR vat_code_id = ?3) "
    "ORDER BY vat_code_id, valid_from DESC, id DESC";
constexpr std::string_view kInsertPeriod =
    "INSERT INTO vat_rate_periods (company_id, vat_code_id, rate, valid_from, valid_to, description) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kCodeExists = "SELECT 1 FROM vat_codes WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kDeletePeriod = "DELETE FROM vat_rate_periods WHERE company_id = ?1 AND id = ?2";
// Dates compare as text. Of two periods with the same start the later added wins: it is the
// one a correction adds.
constexpr std::string_view kCoveringPeriod =
    "SELECT rate, valid_from, valid_to FROM vat_rate_periods "
    "WHERE company_id = ?1 AND vat_code_id = ?2 AND valid_from <= ?3 AND (valid_to IS NULL OR valid_to >= ?3) "
    "ORDER BY valid_from DESC, id DESC LIMIT 1";

}  // namespace

std::vector<RatePeriodRow> list_rate_periods(const storage::SqliteStorage& storage, const std::string& company_id,
                                             const std::optional<std::string>& vat_code_id) {
  std::vector<RatePeriodRow> periods;
  // Presence and text are bound separately: an absent code and an empty one both give an empty ?3,
  // and only ?2 tells "list all" from "list the empty code".
  storage::query(
      *storage.acquire(), kListPeriods,
      [&](const storage::Row& row) {
        periods.push_back({row.integer("id"), row.text("company_id"), row.text("vat_code_id"), row.text("rate"),
                           storage::stored_date(row, "valid_from"), storage::stored_opt_date(row, "valid_to"),
                           row.opt_text("description")});
      },
      company_id, vat_code_id.has_value(), vat_code_id.value_or(""));
  return periods;
}

void add_rate_period(const storage::SqliteStorage& storage, const core::VatRatePeriod& period) {
  core::require_book_date(period.valid_from, "valid_from");
  if (period.valid_to) core::require_book_date(*period.valid_to, "valid_to");
  auto conn = storage.acquire();
  // kCodeExists matches company and code together, so another company's code with the same id does
  // not satisfy the reference.
  storage::naming_references(*conn, period.company_id, {{"vat_code_id", period.vat_code_id, kCodeExists}}, [&] {
    storage::execute(*conn, kInsertPeriod, period.company_id, period.vat_code_id, period.rate, period.valid_from,
                     period.valid_to, period.description);
  });
}

void delete_rate_period(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id) {
  auto conn = storage.acquire();
  storage::execute(*conn, kDeletePeriod, company_id, id);
  // A delete that matches no row is no error in SQL, so the count of changed rows has to tell. It
  // belongs to the connection, which is why conn is held across both calls.
  if (conn->changes() == 0) throw core::DomainError::not_found("VatRatePeriod", std::to_string(id));
}

std::optional<EffectiveRate> effective_rate(const storage::SqliteStorage& storage, const std::string& company_id,
                                            const std::string& vat_code_id, std::string_view date) {
  std::optional<EffectiveRate> found;
  // With one period from 2024-01-01 without an end and one from 2024-07-01 to 2024-12-31, the date
  // 2024-08-15 matches both and takes the later start; 2025-01-01 matches only the first.
  storage::query(
      *storage.acquire(), kCoveringPeriod,
      [&](const storage::Row& row) {
        found = EffectiveRate{row.text("rate"), EffectiveRate::Period{storage::stored_date(row, "valid_from"),
                                                                   storage::stored_opt_date(row, "valid_to")}};
      },
      company_id, vat_code_id, date);
  if (found) return found;
  if (auto code = get_code(storage, company_id, vat_code_id)) return EffectiveRate{code->rate.to_string(), std::nullopt};
  return std::nullopt;
}

}  // namespace brevanto::vat
