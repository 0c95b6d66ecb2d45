// Taking a booking out of the books: deleting it for good (with "booking.delete" in the
// request's company, never in a closed period), or booking its reversal dated today, which
// repeats its lines with the sides swapped and names it in reverses_id.
//
// A booking can be reversed once: the checks and the posting share the write lock, so two
// requests cannot both find the booking unreversed, and the unique index on (company_id,
// reverses_id) refuses a second reversal from any road. A reversal cannot be reversed, and
// neither can a booking that a hard approval rule holds unposted (its reversal would take out
// of the books what never entered them).

#include <chrono>

#include "access/store.h"
#include "api/app_state.h"
#include "approvals/engine.h"
#include "audit/writer.h"
#include "api/extract.h"
#include "api/identity.h"
#include "api/permissions/checks.h"
#include "api/routes/journals/handlers.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "journal/service.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"

namespace brevanto::api {
namespace {

struct ReverseBody {
  json::OptText company_id;
  std::int64_t id = 0;
  json::OptText reason;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::ReverseBody> {
  using T = api::ReverseBody;
  static constexpr std::string_view name = "ReverseBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      field<&T::reason>("reason"),
  };
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

constexpr std::string_view kIsPosted = "SELECT is_posted FROM transactions WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kCountReversals =
    "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND reverses_id = ?2";

// The caller's session user when it holds the key in the company. An API key is no session.
void require_session_key(const AppState& state, const Headers& headers, const std::string& company_id,
                         std::string_view key) {
  const auto token = session_token(headers);
  if (!token) throw core::DomainError::auth_failed("error.auth.no_session");
  const auto user = access::current_session_user(state.storage, *token);
  if (!user) throw core::DomainError::auth_failed("error.auth.invalid_session");
  if (!has_permission(state.storage, company_id, *user, key)) {
    throw core::DomainError::access_denied("error.access_denied.admin_only");
  }
}

core::Date utc_today() {
  return core::Date::from_days(std::chrono::floor<std::chrono::days>(core::now()).time_since_epoch().count());
}

core::Transaction build_reversal(const core::Transaction& original, const std::optional<std::string>& reason) {
  core::Transaction reversal;
  reversal.company_id = original.company_id;
  reversal.journal_id = original.journal_id;
  reversal.description = reason && !core::is_blank(*reason) ? *reason
                                                            : "Storno van boeking #" + std::to_string(original.id);
  reversal.date = utc_today();
  reversal.fiscal_year = static_cast<std::int32_t>(reversal.date.year());
  reversal.period_number = static_cast<std::uint8_t>(reversal.date.month());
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
  std::optional<std::int64_t> posted;
  storage::query(conn, kIsPosted, [&](const storage::Row& row) { posted = row.integer_at(0); }, company_id, id);
  if (!posted) throw core::DomainError::not_found("Transaction", std::to_string(id));
  if (*posted == 0) throw core::DomainError::validation("error.cannot_reverse_unposted");
  if (storage::query_int(conn, kCountReversals, company_id, id) > 0) {
    throw core::DomainError::validation("error.already_reversed");
  }
}

// Checks, posts the reversal and opens its approval requests as one unit.
approvals::BookingApproval post_reversal(const storage::SqliteStorage& storage, core::Transaction& reversal) {
  storage::DbTransaction db = storage.begin();
  check_reversible(db.conn(), reversal.company_id, *reversal.reverses_id);
  reversal.id = journal::JournalService(storage).post_transaction(reversal, &db);
  approvals::BookingApproval approval = approvals::open_booking_approval(storage, reversal.company_id, reversal.id, reversal, &db);
  db.commit();
  return approval;
}

}  // namespace

Reply delete_booking(RequestContext& ctx) {
  const auto item = query<json::IdCompanyQuery<std::optional<std::int64_t>>>(ctx);
  require_session_key(ctx.app(), ctx.request.headers, ctx.company, "booking.delete");
  journal::JournalService(ctx.app().storage).delete_transaction(ctx.company, item.id.value_or(0));
  return Reply::status_json("deleted");
}

Reply reverse_booking(RequestContext& ctx) {
  const auto body = json_body<ReverseBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string company = request_company_context(ctx.request.headers, body.company_id, storage);
  const auto original = storage.get_transaction(company, body.id);
  if (!original) throw core::DomainError::not_found("Transaction", std::to_string(body.id));
  if (original->reverses_id) throw core::DomainError::validation("error.cannot_reverse_reversal");

  core::Transaction reversal = build_reversal(*original, body.reason);
  const approvals::BookingApproval approval = post_reversal(storage, reversal);
  approvals::notify_booking_approvers(storage, approval);

  const std::string original_id = std::to_string(original->id);
  const std::string reversal_id = std::to_string(reversal.id);
  audit::insert_audit_log(storage, company, "reverse", "transaction", original_id,
                   "Storno geboekt als #" + reversal_id + ": " + reversal.description);
  audit::insert_audit_log(storage, company, "reversed_from", "transaction", reversal_id,
                   "Draait boeking #" + original_id + " terug");

  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("reversed");
  w.key("original_id");
  w.integer(original->id);
  w.key("reversal_id");
  w.integer(reversal.id);
  w.key("date");
  w.date(reversal.date);
  w.key("reason");
  w.string(reversal.description);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
