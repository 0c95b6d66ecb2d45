#include "journal/reversal.h"

#include <utility>

#include "approvals/engine.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "journal/booking.h"
#include "journal/period_rule.h"
#include "journal/service.h"
#include "journal/store.h"

namespace brevanto::journal {
namespace {

core::Transaction build_reversal(const core::Transaction& original, const std::optional<std::string>& reason) {
  core::Transaction reversal;
  reversal.company_id = original.company_id;
  reversal.journal_id = original.journal_id;
  reversal.description = reason && !core::is_blank(*reason) ? *reason
                                                            : "Storno van boeking #" + std::to_string(original.id);
  reversal.date = core::today_utc();
  reversal.currency = original.currency;
  reversal.exchange_rate = original.exchange_rate;
  reversal.reverses_id = original.id;
  for (const core::TransactionLine& line : original.lines) {
    core::TransactionLine swapped = line;
    swapped.debit_credit =
        line.debit_credit == core::DebitCredit::Debit ? core::DebitCredit::Credit : core::DebitCredit::Debit;
    swapped.description = "Storno \u2014 " + line.description;
    swapped.effective_date = reversal.date;
    reversal.lines.push_back(std::move(swapped));
  }
  return reversal;
}

// Under the write lock, so nothing can change between the checks and the posting: a booking
// held unposted and a booking reversed already are refused.
void check_reversible(storage::Connection& conn, const std::string& company_id, std::int64_t id) {
  const std::optional<bool> posted = is_posted(conn, company_id, id);
  if (!posted) throw core::DomainError::not_found("Transaction", std::to_string(id));
  if (!*posted) throw core::DomainError::validation("error.cannot_reverse_unposted");
  if (count_reversals(conn, company_id, id) > 0) throw core::DomainError::validation("error.already_reversed");
}

// Reads the original, checks, posts the reversal in the period of its date and opens its
// approval requests as one unit, so the reversal mirrors the booking as it stands at the
// commit; the connection goes back to the pool before the mail takes one.
approvals::BookingApproval post_reversal(const storage::SqliteStorage& storage, const std::string& company_id,
                                         std::int64_t id, const std::optional<std::string>& reason,
                                         const std::optional<std::string>& maker, core::Transaction& reversal) {
  storage::DbTransaction db = storage.begin();
  const auto original = get_transaction(storage, company_id, id);
  if (!original) throw core::DomainError::not_found("Transaction", std::to_string(id));
  if (original->reverses_id) throw core::DomainError::validation("error.cannot_reverse_reversal");
  reversal = build_reversal(*original, reason);
  check_reversible(db.conn(), company_id, id);
  fill_period_labels(db.conn(), reversal, kLabelsFromDate);
  approvals::BookingApproval approval = post_with_approval(storage, reversal, db, core::Balance::required, maker);
  db.commit();
  return approval;
}

}  // namespace

void delete_booking(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id) {
  JournalService(storage).delete_transaction(company_id, id);
}

Reversal reverse(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id,
                 const std::optional<std::string>& reason, const std::optional<std::string>& maker) {
  core::Transaction reversal;
  const approvals::BookingApproval approval = post_reversal(storage, company_id, id, reason, maker, reversal);
  approvals::notify_booking_approvers(storage, approval);
  return Reversal{id, reversal.id, reversal.date, std::move(reversal.description)};
}

}  // namespace brevanto::journal
