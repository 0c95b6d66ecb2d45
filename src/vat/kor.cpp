/*
 * Measures a company's revenue of a year against its KOR threshold, and switches the scheme on and
 * off. Everything the scheme remembers is in three settings, which enable_kor writes together and
 * kor_status reads back. The revenue is never stored but summed again from the posted lines at
 * each call.
 */
#include "vat/kor.h"

#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/date.h"
#include "core/error.h"
#include "core/money.h"
#include "core/validation.h"
#include "storage/row_readers.h"

namespace brevanto::vat {
namespace {

using core::Decimal;

constexpr std::string_view kDefaultThreshold = "20000.00";

// The posted lines of the year on the company's revenue accounts. "Begins with 8" is the
// byte range ['8', '9'), which the balance index serves, unlike LIKE.
constexpr std::string_view kRevenueLines =
    "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
    "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id "
    "WHERE tl.company_id = ?1 AND tl.tx_fiscal_year = ?2 AND tl.tx_is_posted = 1 "
    "AND tl.account_id >= '8' AND tl.account_id < '9'";

// Takes the percentage after rounding to one decimal, and each bound belongs to the higher level:
// 16000 of 20000 is 80.0 and gives "warning".
std::string warning_level(const Decimal& pct) {
  if (pct >= 100) return "exceeded";
  if (pct >= 80) return "warning";
  if (pct >= 50) return "notice";
  return "none";
}

}  // namespace

KorStatus kor_status(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year) {
  KorStatus status;
  status.enabled = storage::get_setting(storage, company_id, "kor_enabled", "false") == "true";
  // The start date is only reported. It does not narrow the revenue, which covers the whole fiscal
  // year.
  if (std::string start = storage::get_setting(storage, company_id, "kor_start_date", ""); !start.empty()) {
    status.start_date = storage::stored_date(start);
  }
  // A stored threshold that does not parse falls back to the default instead of failing the
  // status.
  status.threshold =
      Decimal::try_parse(storage::get_setting(storage, company_id, "kor_threshold", std::string(kDefaultThreshold)))
          .value_or(Decimal::parse(kDefaultThreshold));
  status.year = year;

  std::vector<std::pair<std::string, std::string>> lines;
  storage::query(
      *storage.acquire(), kRevenueLines,
      [&](const storage::Row& row) { lines.emplace_back(row.view_at(0), row.view_at(1)); }, company_id, year);
  const auto [debit, credit] = core::sum_debit_credit(lines);
  // Revenue is booked on the credit side, so credit notes lower it: 12000 credit and 2000 debit
  // give 10000, which is 50.0 percent of 20000.
  status.ytd_revenue = credit - debit;

  // Decimal all the way: the quotient holds 28 significant digits before it is rounded.
  if (status.threshold.is_positive()) status.pct_of_threshold = status.ytd_revenue * 100 / status.threshold;
  // A threshold of zero or less skips the division above, so no division by zero can occur.
  status.pct_of_threshold = status.pct_of_threshold.with_scale(1);
  // When the scheme is off only the level is silenced; the revenue and the percentage are filled
  // in all the same.
  status.warning_level = status.enabled ? warning_level(status.pct_of_threshold) : "none";
  const Decimal remaining = status.threshold - status.ytd_revenue;
  // Set only while there is room left; at or over the threshold the field keeps its initial value.
  if (remaining.is_positive()) status.remaining = remaining;
  return status;
}

KorSettings enable_kor(const storage::SqliteStorage& storage, const std::string& company_id,
                       const std::optional<std::string>& start_date, const std::optional<std::string>& threshold) {
  // What is not given is stored as today (UTC) and the default threshold: enabling again without
  // arguments replaces earlier values rather than keeping them.
  KorSettings settings{core::today_utc(), Decimal::parse(kDefaultThreshold)};
  if (start_date) settings.start_date = core::book_date(*start_date, "start_date", "error.kor.invalid_date");
  if (threshold) settings.threshold = core::read_book_amount(*threshold, "threshold", "error.kor.invalid_threshold");
  // Both inputs have been read by now, so a refused one changes no setting. One transaction keeps
  // the scheme from being on with an old date or threshold.
  storage::with_transaction(storage, nullptr, [&](storage::Connection& conn) {
    storage::set_setting(conn, company_id, "kor_enabled", "true");
    storage::set_setting(conn, company_id, "kor_start_date", settings.start_date.to_string());
    storage::set_setting(conn, company_id, "kor_threshold", settings.threshold.to_string());
  });
  return settings;
}

void disable_kor(const storage::SqliteStorage& storage, const std::string& company_id) {
  // The start date and threshold stay stored, and kor_status goes on reporting them.
  storage::set_setting(*storage.acquire(), company_id, "kor_enabled", "false");
}

}  // namespace brevanto::vat
