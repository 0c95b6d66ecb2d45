// The partners: stakeholders and their profit shares (changed with "report.custom", the
// annual-report configuration), the capital statement of a year, and the two corrections
// (booked with "booking.create", judged for an API key by the groups of the key's user).

#include <optional>
#include <string>
#include <string_view>

#include "annual_report/capital.h"
#include "annual_report/partner_wire.h"
#include "annual_report/partners.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/annual_report/handlers.h"
#include "json/shared_queries.h"

namespace brevanto::api::annual_report_handlers {
namespace {

namespace ar = brevanto::annual_report;

constexpr std::string_view kManagePartners = "report.custom";
constexpr std::string_view kBook = "booking.create";

void optional_decimal(json::Writer& w, std::string_view key, const std::optional<core::Decimal>& value) {
  w.key(key);
  if (value) {
    w.decimal(*value);
  } else {
    w.null();
  }
}

// Amounts of the statement: half to even to at most two decimals; a shorter value stays as it is.
void amount(json::Writer& w, std::string_view key, const core::Decimal& value) {
  w.key(key);
  w.decimal(value.round_dp(2));
}

// booked: the id, the measured and target balances, the difference and the two accounts;
// no-op: the balances and "0".
Reply correction_reply(const ar::CorrectionOutcome& out, std::string_view current_key, std::string_view target_key,
                       std::string_view account_key, std::string_view counter_key) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  if (!out.transaction_id) {
    w.string("no-op");
    optional_decimal(w, current_key, out.current);
    optional_decimal(w, target_key, out.target);
    w.key("correction_amount");
    w.string("0");
    w.end_object();
    return Reply::json(200, w.take());
  }
  w.string("booked");
  w.key("transaction_id");
  w.integer(*out.transaction_id);
  optional_decimal(w, std::string(current_key) + "_before", out.current);
  optional_decimal(w, target_key, out.target);
  w.key("correction_amount");
  w.decimal(out.difference);
  w.key(account_key);
  w.string(out.account_id);
  w.key(counter_key);
  w.string(out.counter_account_id);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace

Reply list_stakeholders(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return Reply::json(200, json::to_json(ar::list_stakeholders(storage_of(ctx), ctx.company)));
}

Reply create_stakeholder(RequestContext& ctx) {
  const auto body = json_body<ar::CreateStakeholderBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kManagePartners);
  return status_reply("created", ar::create_stakeholder(storage_of(ctx), company, body));
}

Reply update_stakeholder(RequestContext& ctx) {
  const auto body = json_body<ar::UpdateStakeholderBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kManagePartners);
  ar::update_stakeholder(storage_of(ctx), company, body);
  return status_reply("updated", body.id);
}

Reply delete_stakeholder(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<std::string>>(ctx);
  require_caller_permission(ctx, ctx.company, kManagePartners);
  ar::delete_stakeholder(storage_of(ctx), ctx.company, q.id);
  return status_reply("deleted");
}

Reply list_profit_shares(RequestContext& ctx) {
  const auto q = query<json::FiscalYearQuery<std::optional<std::int32_t>>>(ctx);
  return Reply::json(200, "{\"items\":" +
                              json::to_json(ar::list_profit_shares(storage_of(ctx), ctx.company, q.fiscal_year)) + "}");
}

Reply save_profit_share(RequestContext& ctx) {
  const auto body = json_body<ar::ProfitShareRow>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kManagePartners);
  const std::int64_t id = ar::save_profit_share(storage_of(ctx), company, body);
  json::Writer w;
  w.begin_object();
  w.key("id");
  w.integer(id);
  w.key("status");
  w.string("saved");
  w.end_object();
  return Reply::json(200, w.take());
}

Reply delete_profit_share(RequestContext& ctx) {
  const auto q = query<json::IdQuery<std::int64_t>>(ctx);
  require_caller_permission(ctx, ctx.company, kManagePartners);
  ar::delete_profit_share(storage_of(ctx), ctx.company, q.id);
  return status_reply("deleted");
}

Reply compute_profit_shares(RequestContext& ctx) {
  const auto q = query<json::FiscalYearQuery<>>(ctx);
  const ar::CapitalStatement statement = ar::capital_statement(storage_of(ctx), ctx.company, q.fiscal_year);
  json::Writer w;
  w.begin_object();
  w.key("fiscal_year");
  w.integer(statement.fiscal_year);
  w.key("net_result");
  w.decimal(statement.net_result);
  w.key("partners");
  w.begin_array();
  for (const ar::PartnerCapital& p : statement.partners) {
    w.begin_object();
    w.key("stakeholder_id");
    w.string(p.stakeholder_id);
    w.key("name");
    w.string(p.name);
    w.key("role");
    w.string(p.role);
    w.key("share_pct");
    w.decimal(p.share_pct);
    if (p.error) {
      w.key("error");
      w.string(*p.error);
    } else {
      w.key("account_ids");
      w.begin_array();
      for (const std::string& id : p.account_ids) w.string(id);
      w.end_array();
      amount(w, "opening_balance", p.movements.opening_balance);
      amount(w, "withdrawals", p.movements.withdrawals);
      amount(w, "contributions", p.movements.contributions);
      amount(w, "interest_allowance", p.interest_allowance);
      amount(w, "profit_share_amount", p.profit_share_amount);
      amount(w, "closing_balance", p.closing_balance);
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

Reply book_capital_correction(RequestContext& ctx) {
  const auto body = json_body<ar::BookCorrectionBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kBook);
  return correction_reply(ar::book_capital_correction(storage_of(ctx), company, body, caller_user(ctx)),
                          "current_opening_balance", "target_opening_balance", "target_account_id",
                          "offset_account_id");
}

Reply book_stock_mutation(RequestContext& ctx) {
  const auto body = json_body<ar::BookVoorraadMutationBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kBook);
  return correction_reply(ar::book_stock_mutation(storage_of(ctx), company, body, caller_user(ctx)),
                          "current_closing_balance", "target_closing_balance", "voorraad_account_id",
                          "kostprijs_account_id");
}

}  // namespace brevanto::api::annual_report_handlers
