#pragma once
// The ledger integrity check: per company, the debit and credit totals of every stored
// transaction line, with the outcome kept in the company's settings "integrity_last_check"
// and "integrity_off_amount". Run once a day for every company by the integrity loop, and on
// request for one company.

#include <string>

#include <vector>

#include "core/decimal.h"
#include "storage/account_totals.h"
#include "storage/sqlite_storage.h"

namespace brevanto::anomalies {

struct LedgerBalance {
  core::Decimal debit;
  core::Decimal credit;
  core::Decimal difference;  // debit minus credit
  // Where the account totals the database keeps differ from the lines, each one logged.
  std::vector<storage::KeptTotalDifference> totals_differences;
};

// Sums the company's lines (an amount that is no decimal counts as zero), compares the account
// totals the database keeps with them (each difference logged as a warning), writes the time of
// the check, then the difference, each with one upsert that keeps a row's description, and
// logs a warning when the difference is not zero. Reads without a write transaction. Throws
// DomainError::storage when the read or a write fails (a company that does not exist fails on
// the first write, and nothing is written), and core's overflow error when a total leaves the
// decimal range (nothing is written then either).
LedgerBalance check_ledger_balance(const storage::SqliteStorage& storage, const std::string& company_id);

// One round of the integrity loop: every company, "default", "system" and scenarios included,
// in the order the database lists them. A company whose check fails is logged and skipped; a
// failing company list is logged and ends the round. Never throws.
void run_integrity_round(const storage::SqliteStorage& storage);

struct IntegrityStatus {
  std::string company_id;
  std::string last_check;  // empty when never checked
  std::string off_amount;  // as stored, "0" when never checked
  bool balanced = true;    // off_amount is zero, or is no decimal at all
};

// The stored outcome, with the fallback of company "default" for a setting the company lacks.
IntegrityStatus integrity_status(const storage::SqliteStorage& storage, const std::string& company_id);

}  // namespace brevanto::anomalies
