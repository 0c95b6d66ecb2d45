// The chart of accounts: list, read, create, change and delete accounts, and the balance of
// one account. The writes need "ledger.manage" and pass the approval gate for master-data
// changes; an account that transaction lines use cannot be deleted.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/ledger/handlers.h"
#include "api/routes/ledger/master_data.h"
#include "api/routes/ledger/queries.h"
#include "core/error.h"
#include "json/shared_records.h"
#include "json/shared_replies.h"
#include "ledger/add_account.h"
#include "ledger/store.h"

namespace brevanto::api::ledger_handlers {
namespace {

constexpr std::string_view kManageLedger = "ledger.manage";

// "Balance"/"B" and "ProfitLoss"/"P"; any other text filters nothing.
std::optional<core::AccountType> type_filter(const std::optional<std::string>& text) {
  if (text == "Balance" || text == "B") return core::AccountType::Balance;
  if (text == "ProfitLoss" || text == "P") return core::AccountType::ProfitLoss;
  return std::nullopt;
}

core::LedgerAccount existing_account(const RequestContext& ctx, const std::string& id) {
  std::optional<core::LedgerAccount> account = ledger::get_account(ctx.app().storage, ctx.company, id);
  if (!account) throw core::DomainError::not_found("LedgerAccount", id);
  return *account;
}

// The body's account, in a company the caller may use and holds the key in.
core::LedgerAccount permitted_account(const RequestContext& ctx) {
  auto account = json_body<core::LedgerAccount>(ctx);
  account.company_id = body_company(ctx, account.company_id);
  require_caller_permission(ctx, account.company_id, kManageLedger);
  return account;
}

}  // namespace

Reply list_accounts(RequestContext& ctx) {
  const auto q = query<json::LedgerListQuery>(ctx);
  const std::uint32_t page = q.page.value_or(1);
  const std::uint32_t per_page = q.per_page.value_or(kDefaultPerPage);
  const ledger::AccountFilter filter{q.search, type_filter(q.account_type), q.category};
  // Page 0 lies before the first row: it answers the count alone.
  const core::ListParams params{q.sort_by, q.sort_dir, page, page == 0 ? 0 : per_page};
  auto result = ledger::list_accounts(ctx.app().storage, ctx.company, filter, params);
  result.per_page = per_page;
  return json_reply(result);
}

Reply get_account(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<json::OptText>>(ctx);
  return json_reply(existing_account(ctx, q.id.value_or("")));
}

Reply create_account(RequestContext& ctx) {
  const core::LedgerAccount account = permitted_account(ctx);
  if (auto held = master_data::held_by_gate(ctx, account.company_id, "ledger_account", "create", std::nullopt,
                                            json::to_json(account))) {
    return *held;
  }
  ledger::add_account(ctx.app().storage, account);
  return Reply::created(account.id);
}

Reply update_account(RequestContext& ctx) {
  const core::LedgerAccount account = permitted_account(ctx);
  if (auto held = master_data::held_by_gate(ctx, account.company_id, "ledger_account", "update", account.id,
                                            json::to_json(account))) {
    return *held;
  }
  ledger::update_account(ctx.app().storage, account);
  return json_reply(json::StatusReply<"updated">{});
}

Reply delete_account(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<json::OptText>>(ctx);
  const std::string id = q.id.value_or("");
  require_caller_permission(ctx, ctx.company, kManageLedger);
  const core::LedgerAccount account = existing_account(ctx, id);
  if (auto held = master_data::held_by_gate(ctx, ctx.company, "ledger_account", "delete", id, json::to_json(account))) {
    return *held;
  }
  // Counts the referencing lines and deletes under one write lock.
  ledger::delete_account(ctx.app().storage, ctx.company, id);
  return json_reply(json::StatusReply<"deleted">{});
}

Reply get_account_balance(RequestContext& ctx) {
  const auto q = query<AccountBalanceQuery>(ctx);
  const core::AccountBalance balance = ledger::account_balance(
      ctx.app().storage, ctx.company, q.id.value_or(""), q.fiscal_year.value_or(kDefaultFiscalYear), q.up_to_period);
  return json_reply(balance);
}

}  // namespace brevanto::api::ledger_handlers
