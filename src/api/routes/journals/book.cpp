// Booking a transaction, the main road: the company, the base-currency conversion, the
// duplicate warning, then the posting with its approval gate in one database transaction (a
// booking is never live without the approval a hard rule demands), then the checks, the
// approvers' mail and the reply.

#include "api/app_state.h"
#include "approvals/engine.h"
#include "api/extract.h"
#include "api/identity.h"
#include "api/routes/journals/duplicates.h"
#include "api/routes/journals/handlers.h"
#include "checks/check.h"
#include "currency/base_currency.h"
#include "journal/service.h"
#include "json/shared_records.h"

namespace brevanto::api {
namespace {

struct BookQuery {
  bool force = false;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::BookQuery> {
  using T = api::BookQuery;
  static constexpr QueryMember members[] = {query_field<&T::force>("force", kDefaulted)};
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

Reply duplicate_reply(const std::vector<DuplicateCandidate>& candidates) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("duplicate_warning");
  w.key("candidates");
  w.begin_array();
  for (const DuplicateCandidate& candidate : candidates) write_duplicate_candidate(w, candidate);
  w.end_array();
  w.key("message");
  w.string("Lijkt op een eerdere boeking \u2014 bevestig om toch op te slaan");
  w.end_object();
  return Reply::json(200, w.take());
}

Reply created_reply(std::int64_t id, const std::vector<checks::Warning>& warnings, const approvals::CreateResult& approval) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("created");
  w.key("id");
  w.integer(id);
  w.key("warnings");
  checks::write_warnings(w, warnings);
  w.key("approval");
  approvals::write_create_result(w, approval);
  w.end_object();
  return Reply::json(200, w.take());
}

// The posting and its approval requests as one unit. The connection goes back to the pool
// before the checks and the mail take theirs.
approvals::BookingApproval post_with_approval(const storage::SqliteStorage& storage, core::Transaction& tx) {
  storage::DbTransaction db = storage.begin();
  tx.id = journal::JournalService(storage).post_transaction(tx, &db);
  approvals::BookingApproval approval = approvals::open_booking_approval(storage, tx.company_id, tx.id, tx, &db);
  db.commit();
  return approval;
}

}  // namespace

Reply book_journal_entry(RequestContext& ctx) {
  const auto options = query<BookQuery>(ctx);
  auto tx = json_body<core::Transaction>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;

  tx.company_id = request_company_context(ctx.request.headers, tx.company_id, storage);
  currency::convert_to_base_currency(storage, tx);
  if (!options.force) {
    const auto candidates = find_duplicate_candidates(storage, tx);
    if (!candidates.empty()) return duplicate_reply(candidates);
  }

  const approvals::BookingApproval approval = post_with_approval(storage, tx);
  const auto warnings = checks::run_booking_checks(storage, tx.company_id, tx.id, tx);
  approvals::notify_booking_approvers(storage, approval);
  return created_reply(tx.id, warnings, approval.result);
}

}  // namespace brevanto::api
