/*
 * Keeps the filed marks as rows of vat_return_status: marking writes a row, unmarking deletes it,
 * and listing reads those of one fiscal year. Each function runs a single statement, so none opens
 * a transaction. The marking functions do not check the period type themselves;
 * require_period_type is there to be called first.
 */
#include "vat/filing.h"

#include "core/error.h"

namespace brevanto::vat {
namespace {

// "month" < "quarter" < "year" in byte order.
constexpr std::string_view kFiledReturns =
    "SELECT period_type, period_number, filed_at, filed_by, reference FROM vat_return_status "
    "WHERE company_id = ?1 AND fiscal_year = ?2 ORDER BY period_type, period_number";
// The unique index on company, year, type and number turns a second mark into a replacement.
constexpr std::string_view kMarkFiled =
    "INSERT OR REPLACE INTO vat_return_status "
    "(company_id, fiscal_year, period_type, period_number, filed_at, filed_by, reference) "
    "VALUES (?1, ?2, ?3, ?4, datetime('now'), ?5, ?6)";
// Names the same four columns that identify a mark, so one return is unmarked and the others of
// that year stay.
constexpr std::string_view kUnmarkFiled =
    "DELETE FROM vat_return_status "
    "WHERE company_id = ?1 AND fiscal_year = ?2 AND period_type = ?3 AND period_number = ?4";

}  // namespace

void require_period_type(std::string_view period_type) {
  // The comparison is case-sensitive: "Quarter" is refused.
  if (period_type != "month" && period_type != "quarter" && period_type != "year") {
    throw core::DomainError::validation("error.invalid_period_type");
  }
}

std::vector<FiledReturn> filed_returns(const storage::SqliteStorage& storage, const std::string& company_id,
                                       std::int32_t fiscal_year) {
  std::vector<FiledReturn> filed;
  // The acquired connection is a temporary that lives until the end of this statement, so it is
  // held while the rows are read.
  storage::query(
      *storage.acquire(), kFiledReturns,
      [&](const storage::Row& row) {
        filed.push_back({row.text("period_type"), row.integer("period_number"), row.text("filed_at"),
                         row.opt_text("filed_by"), row.opt_text("reference")});
      },
      company_id, fiscal_year);
  return filed;
}

void mark_filed(const storage::SqliteStorage& storage, const std::string& company_id, const ReturnPeriod& period,
                const std::optional<std::string>& filed_by, const std::optional<std::string>& reference) {
  // The arguments bind by position, ?1 to ?6. The filing time is not among them: SQLite fills it
  // in, in UTC.
  storage::execute(*storage.acquire(), kMarkFiled, company_id, period.fiscal_year,
                   period.period_type, period.period_number, filed_by, reference);
}

void unmark_filed(const storage::SqliteStorage& storage, const std::string& company_id, const ReturnPeriod& period) {
  storage::execute(*storage.acquire(), kUnmarkFiled, company_id, period.fiscal_year,
                   period.period_type, period.period_number);
}

}  // namespace brevanto::vat
