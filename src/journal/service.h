#pragma once
// JournalService: how the booking features post, change and delete bookings under the
// closed-period rule. Nothing is stored unless the booking is valid, its labels name the
// period of its date and that period is not closed (its own period row closed, or its whole
// year: period_rule.h, companies/fiscal_year.h); a successful posting returns the number the
// booking was stored under.
//
// Every operation can run inside a database transaction that the caller already holds, so
// that claiming an item (a draft, a template date, a bank line, an approval) and booking it
// are one unit: either both are stored or neither, and a retry or a race never books twice.
//
//   storage::DbTransaction db = storage.begin();        // BEGIN IMMEDIATE: the write lock
//   claim_the_item(db.conn());                            // the caller's own statements
//   const std::int64_t id = journal.post_transaction(tx, &db);
//   db.commit();                                          // nothing stays if anything threw
//
// Inside a caller's transaction the checks read through the caller's connection and the
// number is drawn there too, so the whole unit commits or rolls back together (the number
// of a rolled-back unit is handed out again). A refusal, or a failed statement such as a
// constraint, takes back only the operation's own rows; the caller decides about the rest.
// Without a transaction each operation is a unit of its own: it checks and writes under one
// write lock, so nothing it checked can change before it writes.

#include <cstdint>
#include <string>

#include "core/types.h"
#include "core/validation.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

class JournalService {
 public:
  explicit JournalService(storage::SqliteStorage storage);

  // Validates, refuses a journal or a line account the company does not have (Validation
  // "error.booking.journal_missing|..." or "error.booking.account_missing|...", references.h),
  // refuses labels that contradict the date ("error.booking.period_mismatch|...") and a closed
  // period (PeriodClosed, period_rule.h), stores header and lines; returns the new
  // transaction number (the id carried by tx is not used). The lines are stored with their
  // amounts in their currency's decimals (core::in_book_decimals). balance: see core::Balance.
  std::int64_t post_transaction(const core::Transaction& tx, storage::DbTransaction* db = nullptr,
                                core::Balance balance = core::Balance::required) const;

  // Replaces the stored booking with the same company and id, refused as a posting is for
  // a journal or account the company lacks or labels that contradict the date. Refused with
  // PeriodClosed when the stored booking's period (by its labels or its date) or the new
  // period is closed, so a booking can be neither changed inside nor moved out of a closed
  // period.
  void update_transaction(const core::Transaction& tx, storage::DbTransaction* db = nullptr) const;

  // Refused with PeriodClosed when the stored booking's period (by its labels or its date) is
  // closed; deleting a number that does not exist succeeds.
  void delete_transaction(const std::string& company_id, std::int64_t id,
                          storage::DbTransaction* db = nullptr) const;

 private:
  storage::SqliteStorage storage_;
};

}  // namespace brevanto::journal
