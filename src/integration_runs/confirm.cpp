#include "integration_runs/confirm.h"

#include <spdlog/spdlog.h>

#include "approvals/engine.h"
#include "core/error.h"
#include "integrations/drafts.h"
#include "integrations/error.h"
#include "integrations/log.h"
#include "integrations/store.h"
#include "integrations/suggested_booking_wire.h"
#include "journal/service.h"
#include "journal/store.h"

namespace brevanto::integration_runs {
namespace {

using integrations::IntegrationError;
using integrations::storage_failure;

constexpr std::string_view kLoadDraft =
    "SELECT integration_id, suggested_lines_json, match_status FROM integration_events "
    "WHERE id = ?1 AND company_id = ?2";
constexpr std::string_view kSyncJournal = "SELECT sync_journal_id FROM integrations WHERE id = ?1";
// The claim: only a draft still waiting changes, so a second confirmation of the same draft
// changes no row and its posting is rolled back.
constexpr std::string_view kClaimDraft =
    "UPDATE integration_events SET match_status = ?1, transaction_id = ?2 "
    "WHERE id = ?3 AND company_id = ?4 AND match_status = 'pending_review'";

constexpr std::string_view kNotPending = "draft not in pending_review state";

struct Draft {
  std::string integration_id;
  std::optional<std::string> suggestion;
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
    return {row.text("integration_id"), row.opt_text("suggested_lines_json")};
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

}  // namespace

ConfirmedDraft confirm_integration_event(const storage::SqliteStorage& storage, const std::string& draft_id,
                                         const std::string& company_id,
                                         const std::optional<std::string>& journal_id, bool auto_confirm) {
  const Draft draft = load_pending_draft(storage, draft_id, company_id);
  const integrations::SuggestedBooking suggestion = proposal_step(
      [&] { return integrations::bookable_suggestion(integrations::stored_suggestion(draft.suggestion)); });
  core::Transaction tx;
  tx.company_id = company_id;
  tx.journal_id = journal_id ? *journal_id : sync_journal_of(storage, draft.integration_id);
  tx.description = suggestion.description;
  integrations::SuggestionEntry entry = proposal_step([&] { return integrations::suggestion_entry(suggestion); });
  tx.date = entry.date;
  tx.lines = std::move(entry.lines);

  approvals::BookingApproval approval;
  try {
    storage::DbTransaction db = storage.begin();
    const journal::PeriodKey period = journal::period_of_date(storage, company_id, tx.date, &db);
    tx.fiscal_year = period.fiscal_year;
    tx.period_number = period.period_number;
    try {
      tx.id = journal::JournalService(storage).post_transaction(tx, &db);
    } catch (const core::DomainError& e) {
      throw posting_failure(e);
    }
    // The gate runs inside the posting's transaction: when it cannot evaluate the rules, the
    // booking goes back with it rather than going live unchecked.
    approval = approvals::open_booking_approval(storage, company_id, tx.id, tx, &db);
    const std::string_view status = auto_confirm ? integrations::kDraftAutoBooked : integrations::kDraftConfirmed;
    storage::execute(db.conn(), kClaimDraft, status, std::to_string(tx.id), draft_id, company_id);
    if (db.conn().changes() != 1) throw IntegrationError::config(std::string(kNotPending));
    db.commit();
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
  approvals::notify_booking_approvers(storage, approval);
  return {draft_id, tx.id};
}

}  // namespace brevanto::integration_runs
