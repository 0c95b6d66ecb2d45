#include "annual_report/report_data.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "annual_report/fields.h"
#include "annual_report/layout_store.h"
#include "annual_report/report_store.h"
#include "core/clock.h"
#include "core/error.h"
#include "ledger/store.h"

namespace brevanto::annual_report {
namespace {

using core::Decimal;

// Liabilities, revenue and financial items read credit minus debit, the other areas debit minus
// credit.
enum class SignRule { DebitPositive, CreditPositive };

// One area's sections with their accounts and totals, and the exact totals.
struct SectionTree {
  ReportGroup tree;
  Decimal current;
  Decimal previous;
  // The lines of accounts whose section the automatic assignment guessed, with the section.
  std::vector<GuessedLine> guessed;
};

ResultPair result_pair(const Decimal& current, const Decimal& previous) {
  return {report_amount(current), report_amount(previous)};
}

BalanceCheck balance_check(const ReportGroup& assets, const ReportGroup& liabilities) {
  const Decimal diff_current = exact_sub(assets.total_current, liabilities.total_current);
  const Decimal diff_previous = exact_sub(assets.total_previous, liabilities.total_previous);
  const Decimal cent = Decimal::parse("0.01");
  return {report_amount(assets.total_current),
          report_amount(liabilities.total_current),
          report_amount(assets.total_previous),
          report_amount(liabilities.total_previous),
          report_amount(diff_current),
          report_amount(diff_previous),
          diff_current.abs() < cent,
          diff_previous.abs() < cent};
}

// The sections of the parent by sort_order, then id; each ordinary section with one line per
// mapped account (posted balance of each year, signed by the rule), a calculated one with "0"
// totals and no lines, left out of the area's totals.
SectionTree build_section_tree(const storage::SqliteStorage& storage, const std::string& company_id,
                               std::string_view parent, std::int32_t fiscal_year, std::int32_t previous_year,
                               SignRule sign) {
  const std::vector<AnnualReportSection> sections =
      list_section_rows(*storage.acquire(), company_id, std::string(parent));
  const auto signed_balance = [&](const std::string& account_id, std::int32_t year) {
    const core::AccountBalance b = ledger::account_balance(storage, company_id, account_id, year, std::nullopt);
    return std::pair(sign == SignRule::CreditPositive ? -b.balance : b.balance, b.description);
  };

  SectionTree out;
  out.tree.parent = parent;
  for (const AnnualReportSection& s : sections) {
    Decimal current;
    Decimal previous;
    std::vector<AccountLine> lines;
    if (!s.calculated) {
      for (const SectionAccount& m : list_mapping_rows(*storage.acquire(), company_id, s.id)) {
        auto [line_current, description] = signed_balance(m.account_id, fiscal_year);
        const Decimal line_previous = signed_balance(m.account_id, previous_year).first;
        current = exact_add(current, line_current);
        previous = exact_add(previous, line_previous);
        AccountLine line{m.account_id, std::move(description), m.sub_label, report_amount(line_current),
                         report_amount(line_previous)};
        if (m.guessed) out.guessed.push_back({line.account_id, line.description, line.current, line.previous, s.label});
        lines.push_back(std::move(line));
      }
      out.current = exact_add(out.current, current);
      out.previous = exact_add(out.previous, previous);
    }
    out.tree.sections.push_back({s.id, s.label, s.show_detail, s.calculated, report_amount(current),
                                 report_amount(previous), std::move(lines), std::nullopt, std::nullopt});
  }
  out.tree.total_current = report_amount(out.current);
  out.tree.total_previous = report_amount(out.previous);
  return out;
}

// The accounts whose lines the report shows: those of the ordinary sections of the trees.
std::set<std::string> shown_accounts(std::initializer_list<const SectionTree*> trees) {
  std::set<std::string> shown;
  for (const SectionTree* t : trees) {
    for (const ReportSection& section : t->tree.sections) {
      for (const AccountLine& line : section.accounts) shown.insert(line.account_id);
    }
  }
  return shown;
}

// What the year's close has booked out of the shown result onto shown equity without the
// report seeing it leave: credit minus debit of the close's result-entry lines on accounts the
// report does not show (such as a result account left out of every section). Zero before the
// close, and zero when the report shows both accounts of the result entry.
Decimal closed_result_beside_report(storage::Connection& conn, const std::string& company_id,
                                    std::int32_t fiscal_year, const std::string& memo_journal,
                                    const std::set<std::string>& shown) {
  Decimal debit;
  Decimal credit;
  for (const auto& [account, side, amount] : closing_entry_lines(conn, company_id, fiscal_year, memo_journal)) {
    if (shown.contains(account)) continue;
    if (side == "Debit") debit = exact_add(debit, stored_amount(amount));
    if (side == "Credit") credit = exact_add(credit, stored_amount(amount));
  }
  return exact_sub(credit, debit);
}

// The accounts with a balance in either year that no section shows, in id order, each balance
// debit minus credit.
UnmappedAccounts unmapped_accounts(const storage::SqliteStorage& storage, const std::string& company_id,
                             std::int32_t fiscal_year, std::int32_t previous_year,
                             const std::set<std::string>& shown) {
  std::map<std::string, std::pair<Decimal, Decimal>> balances;
  const auto collect = [&](std::int32_t year, Decimal std::pair<Decimal, Decimal>::*column) {
    for (const ledger::AccountTotals& t : ledger::year_totals(storage, company_id, year)) {
      if (shown.contains(t.account_id)) continue;
      const Decimal balance = exact_sub(t.debit, t.credit);
      if (!balance.is_zero()) balances[t.account_id].*column = balance;
    }
  };
  collect(fiscal_year, &std::pair<Decimal, Decimal>::first);
  collect(previous_year, &std::pair<Decimal, Decimal>::second);

  UnmappedAccounts out;
  Decimal total_current;
  Decimal total_previous;
  for (const auto& [account_id, balance] : balances) {
    const std::optional<core::LedgerAccount> account = ledger::get_account(storage, company_id, account_id);
    out.accounts.push_back({account_id, account ? account->description : account_id, report_amount(balance.first),
                            report_amount(balance.second)});
    total_current = exact_add(total_current, balance.first);
    total_previous = exact_add(total_previous, balance.second);
  }
  out.total_current = report_amount(total_current);
  out.total_previous = report_amount(total_previous);
  return out;
}

}  // namespace

Decimal report_amount(const Decimal& value) { return value.round_dp(2); }

AnnualReportData build_annual_report_data(const storage::SqliteStorage& storage, const std::string& company_id,
                                          std::int32_t fiscal_year, bool post_result_destination,
                                          bool exclude_result_accounts) {
  // The year before the first 32-bit year is no fiscal year: refused rather than wrapped.
  const std::int64_t previous_year = std::int64_t{fiscal_year} - 1;
  if (previous_year < std::numeric_limits<std::int32_t>::min()) {
    throw core::DomainError::validation("error.invalid_date|year=" + std::to_string(previous_year) +
                                        "&month=1&day=1");
  }
  const auto previous = static_cast<std::int32_t>(previous_year);

  CompanyHeader header;
  ReportTexts texts;
  {
    auto conn = storage.acquire();
    header = company_header(*conn, company_id);
    texts.texts = list_text_rows(*conn, company_id);
  }
  const auto legal_form = std::ranges::find(texts.texts, "legal_form", &ReportText::key);
  const std::string company_size = storage::get_setting(storage, company_id, "company_size", "klein");

  const auto tree = [&](std::string_view parent, SignRule sign) {
    return build_section_tree(storage, company_id, parent, fiscal_year, previous, sign);
  };
  SectionTree assets = tree("balance_assets", SignRule::DebitPositive);
  SectionTree liabilities = tree("balance_liabilities", SignRule::CreditPositive);
  SectionTree revenue = tree("pl_revenue", SignRule::CreditPositive);
  SectionTree cost_of_sales = tree("pl_cost_of_sales", SignRule::DebitPositive);
  SectionTree expenses = tree("pl_expenses", SignRule::DebitPositive);
  SectionTree financial = tree("pl_financial", SignRule::CreditPositive);
  const std::initializer_list<const SectionTree*> all_trees = {&assets,        &liabilities, &revenue,
                                                               &cost_of_sales, &expenses,    &financial};
  UnmappedAccounts unmapped = unmapped_accounts(storage, company_id, fiscal_year, previous, shown_accounts(all_trees));
  GuessedAccounts guessed;
  for (const SectionTree* t : all_trees) {
    guessed.accounts.insert(guessed.accounts.end(), t->guessed.begin(), t->guessed.end());
  }

  if (exclude_result_accounts) {
    const std::vector<ExclusionRule> rules = load_exclusion_rules(*storage.acquire(), company_id);
    for (SectionTree* t : {&revenue, &cost_of_sales, &expenses, &financial}) {
      strip_result_accounts(t->tree, rules);
      t->current = t->tree.total_current;
      t->previous = t->tree.total_previous;
    }
  }
  const auto result_of = [&](Decimal SectionTree::*year) {
    const Decimal gross_margin = exact_sub(revenue.*year, cost_of_sales.*year);
    const Decimal operating_result = exact_sub(gross_margin, expenses.*year);
    return std::tuple(gross_margin, operating_result, exact_add(operating_result, financial.*year));
  };
  const auto [gross_current, operating_current, result_current] = result_of(&SectionTree::current);
  const auto [gross_previous, operating_previous, result_previous] = result_of(&SectionTree::previous);
  const ResultPair result_before_tax = result_pair(result_current, result_previous);
  {
    // The year's result stands in equity whether or not it is appropriated, so that a balance
    // sheet whose accounts are all mapped balances: the result as the statement shows it, so
    // that the balance agrees with the page, less what the year's close has already put into
    // the equity shown, so that a closed year's result is counted once.
    const std::set<std::string> shown = shown_accounts(all_trees);
    const std::string memo_journal = storage::get_setting(storage, company_id, "memo_journal", "MEMO");
    auto conn = storage.acquire();
    const Decimal closed_current = closed_result_beside_report(*conn, company_id, fiscal_year, memo_journal, shown);
    const Decimal closed_previous = closed_result_beside_report(*conn, company_id, previous, memo_journal, shown);
    post_result_to_equity(liabilities.tree, exact_add(result_before_tax.current, closed_current),
                          exact_add(result_before_tax.previous, closed_previous), post_result_destination);
  }

  AnnualReportData doc;
  doc.company_id = company_id;
  doc.company_name = std::move(header.name);
  doc.company_city = std::move(header.city);
  doc.legal_form = legal_form == texts.texts.end() ? "" : legal_form->value;
  doc.company_size = company_size;
  doc.fiscal_year = fiscal_year;
  doc.previous_year = previous_year;
  doc.balance.check = balance_check(assets.tree, liabilities.tree);
  doc.balance.assets = std::move(assets.tree);
  doc.balance.liabilities = std::move(liabilities.tree);
  doc.balance.post_result_destination = post_result_destination;
  doc.profit_loss = {std::move(revenue.tree),
                     std::move(cost_of_sales.tree),
                     result_pair(gross_current, gross_previous),
                     std::move(expenses.tree),
                     result_pair(operating_current, operating_previous),
                     std::move(financial.tree),
                     result_before_tax};
  doc.texts = std::move(texts);
  doc.stakeholders = build_stakeholder_capital(storage, company_id, fiscal_year, result_current);
  doc.fixed_assets = build_fixed_asset_schedule(storage, company_id, fiscal_year);
  doc.unmapped_accounts = std::move(unmapped);
  doc.guessed_accounts = std::move(guessed);
  doc.generated_at = core::format_rfc3339_local(core::now());  // stamped last, when the data set is complete
  return doc;
}

}  // namespace brevanto::annual_report
