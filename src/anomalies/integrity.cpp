/*
 * Adds up the debit and credit lines of a company, keeps the time and the difference as two
 * settings, and logs what does not match. A round first collects the company ids, then runs the
 * same check for each, so one failing company does not stop the others. The status function runs
 * no check: it reads the two settings back and derives the balanced flag from the stored text.
 */
#include "anomalies/integrity.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "core/money.h"

namespace brevanto::anomalies {
namespace {

constexpr std::string_view kSelectLines = "SELECT debit_credit, amount FROM transaction_lines WHERE company_id = ?1";
// Not a scenario still being copied: its settings are copied after it is made.
constexpr std::string_view kListCompanies =
    "SELECT id FROM companies WHERE id NOT IN (SELECT company_id FROM scenario_copies)";
// The description is only written when the row is first inserted; on a conflict the update touches
// the value alone.
constexpr std::string_view kWriteLastCheck =
    "INSERT INTO settings (company_id, key, value, description) "
    "VALUES (?1, 'integrity_last_check', ?2, 'Last DB integrity check (ISO timestamp)') "
    "ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kWriteOffAmount =
    "INSERT INTO settings (company_id, key, value, description) "
    "VALUES (?1, 'integrity_off_amount', ?2, 'Imbalance debit-credit over all transaction lines (0 = balanced)') "
    "ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value";

std::shared_ptr<spdlog::logger> log() { return core::module_logger("brevanto"); }

}  // namespace

LedgerBalance check_ledger_balance(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<std::pair<std::string, std::string>> rows;
  {
    // The inner block gives the connection back once the rows are copied out, before the totals
    // are computed and a connection is acquired again for the writes.
    auto conn = storage.acquire();
    storage::query(
        *conn, kSelectLines,
        [&](const storage::Row& row) { rows.emplace_back(row.text_at(0).value_or(""), row.text_at(1).value_or("")); },
        company_id);
  }
  // The column only holds "Debit" and "Credit" (a check constraint), so the two totals cover
  // every line.
  const auto [debit, credit] = core::sum_debit_credit(rows);
  // The sign tells the side: debit 100.00 against credit 99.50 gives 0.50, the reverse gives
  // -0.50, and either one logs a warning.
  const core::Decimal difference = debit - credit;

  auto conn = storage.acquire();
  storage::execute(*conn, kWriteLastCheck, company_id, core::format_rfc3339_utc(core::now()));
  storage::execute(*conn, kWriteOffAmount, company_id, difference.to_string());
  if (!difference.is_zero()) {
    log()->warn("DB-integrity check: company '{}' off by {} (debit {} vs credit {})", company_id,
                difference.to_string(), debit.to_string(), credit.to_string());
  }
  std::vector<storage::KeptTotalDifference> kept = storage::compare_kept_totals(storage, company_id);
  for (const storage::KeptTotalDifference& d : kept) {
    log()->warn("DB-integrity check: company '{}' account '{}' year {} period {}{}: kept totals {}, lines {}",
                company_id, d.account_id, d.fiscal_year, d.period_number, d.posted ? "" : " (not posted)", d.kept,
                d.lines);
  }
  return {debit, credit, difference, std::move(kept)};
}

void run_integrity_round(const storage::SqliteStorage& storage) {
  std::vector<std::string> companies;
  try {
    auto conn = storage.acquire();
    storage::query(*conn, kListCompanies, [&](const storage::Row& row) { companies.push_back(row.text_at(0).value_or("")); });
  } catch (const std::exception& e) {
    log()->warn("Integrity check: failed to list companies: {}", e.what());
    return;
  }
  // The try block sits inside the loop, so an exception ends the check of one company and the loop
  // goes on with the next.
  for (const std::string& company : companies) {
    try {
      check_ledger_balance(storage, company);
    } catch (const std::exception& e) {
      log()->warn("Integrity check failed for company '{}': {}", company, e.what());
    }
  }
}

IntegrityStatus integrity_status(const storage::SqliteStorage& storage, const std::string& company_id) {
  IntegrityStatus status{company_id, storage::get_setting(storage, company_id, "integrity_last_check", ""),
                         storage::get_setting(storage, company_id, "integrity_off_amount", "0")};
  const std::optional<core::Decimal> off = core::Decimal::try_parse(status.off_amount);
  // Text that does not parse gives an empty optional and counts as balanced, so a true flag alone
  // does not prove that the totals matched.
  status.balanced = !off || off->is_zero();
  return status;
}

}  // namespace brevanto::anomalies
