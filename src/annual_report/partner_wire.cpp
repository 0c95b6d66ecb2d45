/*
 * Turns a computed capital statement into its reply, keeping the partners in their order and
 * choosing the form of each entry.
 */
#include "annual_report/partner_wire.h"

namespace brevanto::annual_report {

CapitalStatementReply statement_reply(const CapitalStatement& statement) {
  const auto amount = [](const core::Decimal& value) { return value.round_dp(2); };
  CapitalStatementReply reply{statement.fiscal_year, statement.net_result, {}};
  reply.partners.reserve(statement.partners.size());
  for (const PartnerCapital& p : statement.partners) {
    // An error means the partner's figures were never filled in, so the short form is sent rather
    // than zeros that would look like real balances.
    if (p.error) {
      reply.partners.emplace_back(PartnerWithoutAccounts{p.stakeholder_id, p.name, p.role, p.share_pct, *p.error});
      continue;
    }
    reply.partners.emplace_back(PartnerCapitalLine{
        p.stakeholder_id, p.name, p.role, p.share_pct, p.account_ids, amount(p.movements.opening_balance),
        amount(p.movements.withdrawals), amount(p.movements.contributions), amount(p.interest_allowance),
        amount(p.profit_share_amount), amount(p.closing_balance)});
  }
  return reply;
}

}  // namespace brevanto::annual_report
