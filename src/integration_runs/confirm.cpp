#include "integration_runs/confirm.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <charconv>

#include "approvals/engine.h"
#include "core/error.h"
#include "integrations/drafts.h"
#include "integrations/error.h"
#include "integrations/log.h"
#include "integrations/providers/payments/settlements.h"
#include "integrations/providers/stripe/provider.h"
#include "integrations/store.h"
#include "integrations/suggested_booking_wire.h"
#include "journal/booking.h"
#include "journal/store.h"
#include "ledger/relation_accounts.h"

namespace brevanto::integration_runs {
namespace {

using integrations::IntegrationError;
using integrations::storage_failure;

constexpr std::string_view kLoadDraft =
    "SELECT integration_id, suggested_lines_json, match_status, event_type, payload_json, bank_staging_line_id "
    "FROM integration_events WHERE id = ?1 AND company_id = ?2";
constexpr std::string_view kSyncJournal = "SELECT sync_journal_id FROM integrations WHERE id = ?1";
// The claim: only a draft still waiting changes, so a second confirmation of the same draft
// changes no row and its posting is rolled back.
constexpr std::string_view kClaimDraft =
    "UPDATE integration_events SET match_status = ?1, transaction_id = ?2 "
    "WHERE id = ?3 AND company_id = ?4 AND match_status = 'pending_review'";

// The debtor line of a matched booking whose invoice a payment settles: a debit line with an
// invoice reference, on the paying line's own account before any other debtor account.
constexpr std::string_view kMatchedDebtorLine =
    "SELECT account_id, invoice_ref, relation_id FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2 "
    "AND debit_credit = 'Debit' AND invoice_ref IS NOT NULL AND invoice_ref <> '' "
    "AND (account_id = ?3 OR account_id IN (SELECT value FROM json_each(?4))) ORDER BY account_id = ?3 DESC, line_nr "
    "LIMIT 1";
// Only a line still waiting in the inbox is taken: one that was booked from the inbox (or put
// aside there) keeps the payout's money from being booked a second time.
constexpr std::string_view kClaimBankLine =
    "UPDATE bank_staging_lines SET status = 'booked', booked_transaction_id = ?1, booked_at = datetime('now') "
    "WHERE id = ?2 AND company_id = ?3 AND status = 'unbooked'";

constexpr std::string_view kNotPending = "draft not in pending_review state";
constexpr std::string_view kBankLineTaken = "bank line already booked or dismissed";

struct Draft {
  std::string integration_id;
  std::optional<std::string> suggestion;
  std::string event_type;
  std::string payload;
  std::optional<std::int64_t> bank_line;  // the payout's staged bank line, when matching found one
};

Draft load_pending_draft(const storage::SqliteStorage& storage, const std::string& draft_id,
                         const std::string& company_id) {
  try {
    auto conn = storage.acquire();
    storage::Statement st = conn->prepare(kLoadDraft);
    st.bind_all(draft_id, company_id);
    if (!st.step()) throw IntegrationError::not_found(draft_id);
    const storage::Row row = st.row();
    if (row.type("match_status") != storage::ColumnType::Text ||
        row.text("match_status") != integrations::kDraftPendingReview) {
      throw IntegrationError::config(std::string(kNotPending));
    }
    return {row.text("integration_id"), row.opt_text("suggested_lines_json"), row.text("event_type"),
            row.opt_text("payload_json").value_or(""), row.opt_integer("bank_staging_line_id")};
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
}

std::string sync_journal_of(const storage::SqliteStorage& storage, const std::string& integration_id) {
  std::optional<std::string> journal;
  try {
    auto conn = storage.acquire();
    storage::query(
        *conn, kSyncJournal, [&](const storage::Row& row) { journal = row.opt_text("sync_journal_id"); },
        integration_id);
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
  if (!journal) throw IntegrationError::config("no journal configured");
  return *journal;
}

// A refused posting as the confirmation reports it.
IntegrationError posting_failure(const core::DomainError& e) {
  integrations::log()->warn("confirm_draft journal error: {}", e.what());
  switch (e.kind()) {
    case core::DomainError::Kind::Validation:
      return IntegrationError::config(e.text());
    case core::DomainError::Kind::PeriodClosed:
      return IntegrationError::config("period closed");
    case core::DomainError::Kind::NotBalanced:
      return IntegrationError::config("transaction not balanced");
    default:
      return IntegrationError::storage(e.what());
  }
}

// Reads a proposal step (the reading, the issues, the date, the lines) whose refusals are
// Validation texts as the confirmation's Config refusals.
template <class F>
auto proposal_step(F&& step) {
  try {
    return step();
  } catch (const core::DomainError& e) {
    throw IntegrationError::config(e.text());
  }
}

std::optional<std::int64_t> transaction_number(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A line that settles a matched booking carries that booking's debtor account, invoice
// reference and relation, as its debtor line has them, so that the invoice and its payment net
// to nothing in the open items (a draft proposed before the account came from the invoice
// names an account of its own). A matched booking without an invoice reference on a debtor
// line is referred to by its number, as the line already is.
void settle_matched_invoices(const storage::SqliteStorage& storage, const std::string& company_id,
                             const integrations::SuggestedBooking& suggestion, std::vector<core::TransactionLine>& lines) {
  std::optional<std::string> debtors;
  for (std::size_t i = 0; i < suggestion.lines.size() && i < lines.size(); ++i) {
    const std::optional<std::string>& matched = suggestion.lines[i].matched_transaction_id;
    const std::optional<std::int64_t> booking = matched ? transaction_number(*matched) : std::nullopt;
    if (!booking) continue;
    if (!debtors) debtors = ledger::relation_accounts(storage, company_id, ledger::RelationSide::Debtors).json();
    core::TransactionLine& line = lines[i];
    const std::string proposed = line.account_id;
    storage::query(*storage.acquire(), kMatchedDebtorLine, [&](const storage::Row& row) {
      line.account_id = row.text("account_id");
      line.invoice_ref = row.text("invoice_ref");
      line.relation_id = row.opt_text("relation_id");
    }, company_id, *booking, proposed, *debtors);
  }
}

// The staged bank line on which a payout's money arrived: the one its matching kept, or, for a
// draft matched before lines were kept, the one the matching finds now. Payment and other
// drafts have none.
std::optional<std::int64_t> payout_line_of(const storage::SqliteStorage& storage, const std::string& company_id,
                                           const Draft& draft) {
  if (draft.bank_line) return draft.bank_line;
  using integrations::providers::PayoutKind;
  for (const PayoutKind* kind : {&integrations::providers::kMollieSettlements, &integrations::providers::kStripePayouts}) {
    if (draft.event_type != kind->event_type) continue;
    const integrations::providers::SettlementFacts facts =
        kind->facts(nlohmann::ordered_json::parse(draft.payload, nullptr, false));
    const std::optional<std::int64_t> line =
        integrations::providers::payout_bank_line(storage, company_id, facts.reference, facts.amount);
    if (!line) throw IntegrationError::config(std::string(kBankLineTaken));
    return line;
  }
  return std::nullopt;
}

}  // namespace

ConfirmedDraft confirm_integration_event(const storage::SqliteStorage& storage, const std::string& draft_id,
                                         const std::string& company_id,
                                         const std::optional<std::string>& journal_id, bool auto_confirm,
                                         const std::optional<std::string>& maker) {
  core::Transaction tx;
  approvals::BookingApproval approval;
  try {
    // The draft, its journal and everything the posting checks are read inside the posting's
    // transaction: what they say cannot change before it commits.
    storage::DbTransaction db = storage.begin();
    const Draft draft = load_pending_draft(storage, draft_id, company_id);
    const integrations::SuggestedBooking suggestion = proposal_step(
        [&] { return integrations::bookable_suggestion(integrations::stored_suggestion(draft.suggestion)); });
    tx.company_id = company_id;
    tx.journal_id = journal_id ? *journal_id : sync_journal_of(storage, draft.integration_id);
    tx.description = suggestion.description;
    integrations::SuggestionEntry entry = proposal_step([&] { return integrations::suggestion_entry(suggestion); });
    tx.date = entry.date;
    tx.lines = std::move(entry.lines);
    const journal::PeriodKey period = journal::period_of_date(storage, company_id, tx.date, &db);
    tx.fiscal_year = period.fiscal_year;
    tx.period_number = period.period_number;
    settle_matched_invoices(storage, company_id, suggestion, tx.lines);
    const std::optional<std::int64_t> bank_line = payout_line_of(storage, company_id, draft);
    // The gate runs inside the posting's transaction: when it cannot evaluate the rules, the
    // booking goes back with it rather than going live unchecked.
    try {
      approval = journal::post_with_approval(storage, tx, db, core::Balance::required, maker);
    } catch (const core::DomainError& e) {
      throw posting_failure(e);
    }
    const std::string_view status = auto_confirm ? integrations::kDraftAutoBooked : integrations::kDraftConfirmed;
    storage::execute(db.conn(), kClaimDraft, status, std::to_string(tx.id), draft_id, company_id);
    if (db.conn().changes() != 1) throw IntegrationError::config(std::string(kNotPending));
    if (bank_line) {
      storage::execute(db.conn(), kClaimBankLine, tx.id, *bank_line, company_id);
      if (db.conn().changes() != 1) throw IntegrationError::config(std::string(kBankLineTaken));
    }
    db.commit();
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
  approvals::notify_booking_approvers(storage, approval);
  return {draft_id, tx.id};
}

}  // namespace brevanto::integration_runs
