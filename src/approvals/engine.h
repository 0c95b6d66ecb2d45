#pragma once
// The booking approval gate. Every enabled rule whose trigger matches a freshly posted
// booking opens one pending request; when one of them is hard, the booking is held out of
// the books (is_posted = 0) until its hard requests are approved. The approvers of every
// matching rule are mailed once the requests are committed.
//
// The booking road writes the requests and the held state in the same database transaction
// as the posting, so a booking is never live without the approval it needs, and mails after
// the commit:
//
//   storage::DbTransaction db = storage.begin();
//   const std::int64_t id = journal.post_transaction(tx, &db);
//   const BookingApproval approval = open_booking_approval(storage, company_id, id, posted, &db);
//   db.commit();
//   ... warnings = checks::run_booking_checks(storage, company_id, id, posted);
//   notify_booking_approvers(storage, approval);
//   ... reply {"status":"created","id":id,"warnings":[...],"approval":{"count":..,"hard_locked":..}}
//
// A failure throws DomainError::storage with the failed step ("load rules: ", "begin tx: ",
// "insert request: ", "lock tx: ", "commit: " and the database's message) and is logged at
// error level as "approval engine error on tx <id>: <text>"; the caller's transaction must
// then be abandoned, so the posting goes with it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "approvals/rules.h"
#include "storage/sqlite_storage.h"

namespace brevanto::approvals {

struct CreateResult {
  std::int64_t count = 0;    // requests opened, one per matching rule
  bool hard_locked = false;  // a hard rule matched: the booking is held

  friend bool operator==(const CreateResult&, const CreateResult&) = default;
};

// What the gate opened for one booking, kept for the mail after the commit.
struct BookingApproval {
  CreateResult result;
  std::string company_id;
  std::int64_t transaction_id = 0;
  std::string journal_id;
  std::string description;
  std::vector<ApprovalRule> rules;  // the matching rules, in rule order
};

// Loads the company's rules and opens the requests of the matching ones: inside the
// caller's transaction when db is given, else in one of its own (none is opened when no
// rule matches). Sends no mail. maker, the user who made the booking, is recorded on each
// request as who asked, and may not decide it (decide.h); none for the system's own bookings.
BookingApproval open_booking_approval(const storage::SqliteStorage& storage, const std::string& company_id,
                                      std::int64_t transaction_id, const core::Transaction& tx,
                                      storage::DbTransaction* db = nullptr,
                                      const std::optional<std::string>& maker = std::nullopt);

// Mails the approvers of each matching rule, rule after rule; never fails.
void notify_booking_approvers(const storage::SqliteStorage& storage, const BookingApproval& approval);

// The whole gate for roads that have committed the booking already: the requests in a
// transaction of their own, then the mail.
CreateResult evaluate_approval_rules(const storage::SqliteStorage& storage, const std::string& company_id,
                                     std::int64_t transaction_id, const core::Transaction& tx);

}  // namespace brevanto::approvals
