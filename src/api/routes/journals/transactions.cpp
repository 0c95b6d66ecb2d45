// The read routes of bookings: the paged, filtered and sorted list (unposted bookings
// included) and one booking with its review state.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/routes/journals/handlers.h"
#include "core/error.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"

namespace brevanto::api {
namespace {

struct TransactionListQuery {
  json::OptText company_id;
  json::OptText journal_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::uint8_t> period_number;
  json::OptText search;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  json::OptText sort_by;
  json::OptText sort_dir;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::TransactionListQuery> {
  using T = api::TransactionListQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"), query_field<&T::journal_id>("journal_id"),
      query_field<&T::fiscal_year>("fiscal_year"), query_field<&T::period_number>("period_number"),
      query_field<&T::search>("search"),         query_field<&T::page>("page"),
      query_field<&T::per_page>("per_page"),     query_field<&T::sort_by>("sort_by"),
      query_field<&T::sort_dir>("sort_dir"),
  };
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

constexpr std::string_view kReviewState =
    "SELECT t.review_status, t.review_note, t.reviewed_at, t.reviewed_by, u.display_name AS reviewer_display_name, "
    "u.username AS reviewer_username FROM transactions t LEFT JOIN users u ON u.id = t.reviewed_by "
    "WHERE t.company_id = ?1 AND t.id = ?2";

struct ReviewState {
  std::string status;
  std::optional<std::string> note, reviewed_at, reviewed_by, reviewer_name;
};

// Nothing when the statement finds no row or fails: the booking is then answered alone.
std::optional<ReviewState> review_state(const storage::SqliteStorage& storage, const std::string& company_id,
                                        std::int64_t id) {
  std::optional<ReviewState> state;
  try {
    storage::query(
        *storage.acquire(), kReviewState,
        [&](const storage::Row& row) {
          ReviewState s{row.opt_text("review_status").value_or("open"), row.opt_text("review_note"),
                        row.opt_text("reviewed_at"), row.opt_text("reviewed_by"),
                        row.opt_text("reviewer_display_name")};
          if (!s.reviewer_name) s.reviewer_name = row.opt_text("reviewer_username");
          if (!s.reviewer_name) s.reviewer_name = s.reviewed_by;
          state = std::move(s);
        },
        company_id, id);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return state;
}

void text_or_null(json::Writer& w, std::string_view key, const std::optional<std::string>& text) {
  w.key(key);
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

}  // namespace

Reply transaction_list(RequestContext& ctx) {
  const auto q = query<TransactionListQuery>(ctx);
  storage::TransactionFilter filter;
  filter.journal_id = q.journal_id;
  filter.search = q.search;
  filter.fiscal_year = q.fiscal_year;
  filter.period_number = q.period_number;
  core::ListParams params{q.sort_by, q.sort_dir, q.page.value_or(1), q.per_page.value_or(50)};
  return Reply::json(200, json::to_json(ctx.app().storage.list_transactions(ctx.company, filter, params)));
}

Reply transaction_detail(RequestContext& ctx) {
  const auto item = query<json::IdCompanyQuery<std::optional<std::int64_t>>>(ctx);
  const std::int64_t id = item.id.value_or(0);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const auto tx = storage.get_transaction(ctx.company, id);
  if (!tx) throw core::DomainError::not_found("Transaction", std::to_string(id));

  json::Writer w;
  w.begin_object();
  json::write_members(w, json::JsonRecord<core::Transaction>::members, &*tx);
  if (const auto review = review_state(storage, ctx.company, id)) {
    w.key("review_status");
    w.string(review->status);
    text_or_null(w, "review_note", review->note);
    text_or_null(w, "reviewed_at", review->reviewed_at);
    text_or_null(w, "reviewed_by", review->reviewed_by);
    text_or_null(w, "reviewed_by_name", review->reviewer_name);
  }
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
