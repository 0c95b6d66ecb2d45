#include "annual_report/report_data.h"

#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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
  ReportJson tree;
  Decimal current;
  Decimal previous;
  // The lines of accounts whose section the automatic assignment guessed, with the section.
  ReportJson guessed = ReportJson::array();
};

// A result pair: {"current", "previous"}.
ReportJson result_pair(const Decimal& current, const Decimal& previous) {
  ReportJson pair = ReportJson::object();
  pair["current"] = amount_text(current);
  pair["previous"] = amount_text(previous);
  return pair;
}

ReportJson balance_check(const ReportJson& assets, const ReportJson& liabilities) {
  const Decimal assets_current = amount_member(assets, "total_current");
  const Decimal liabilities_current = amount_member(liabilities, "total_current");
  const Decimal assets_previous = amount_member(assets, "total_previous");
  const Decimal liabilities_previous = amount_member(liabilities, "total_previous");
  const Decimal diff_current = exact_sub(assets_current, liabilities_current);
  const Decimal diff_previous = exact_sub(assets_previous, liabilities_previous);
  const Decimal cent = Decimal::parse("0.01");
  ReportJson check = ReportJson::object();
  check["assets_current"] = amount_text(assets_current);
  check["liabilities_current"] = amount_text(liabilities_current);
  check["assets_previous"] = amount_text(assets_previous);
  check["liabilities_previous"] = amount_text(liabilities_previous);
  check["diff_current"] = amount_text(diff_current);
  check["diff_previous"] = amount_text(diff_previous);
  check["balanced_current"] = diff_current.abs() < cent;
  check["balanced_previous"] = diff_previous.abs() < cent;
  return check;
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

  SectionTree out{ReportJson::object(), {}, {}};
  ReportJson list = ReportJson::array();
  for (const AnnualReportSection& s : sections) {
    Decimal current;
    Decimal previous;
    ReportJson lines = ReportJson::array();
    if (!s.calculated) {
      for (const SectionAccount& m : list_mapping_rows(*storage.acquire(), company_id, s.id)) {
        auto [line_current, description] = signed_balance(m.account_id, fiscal_year);
        const Decimal line_previous = signed_balance(m.account_id, previous_year).first;
        current = exact_add(current, line_current);
        previous = exact_add(previous, line_previous);
        ReportJson line = ReportJson::object();
        line["account_id"] = m.account_id;
        line["description"] = std::move(description);
        line["sub_label"] = m.sub_label ? ReportJson(*m.sub_label) : ReportJson(nullptr);
        line["current"] = amount_text(line_current);
        line["previous"] = amount_text(line_previous);
        if (m.guessed) {
          ReportJson guess = line;
          guess.erase("sub_label");
          guess["section"] = s.label;
          out.guessed.push_back(std::move(guess));
        }
        lines.push_back(std::move(line));
      }
      out.current = exact_add(out.current, current);
      out.previous = exact_add(out.previous, previous);
    }
    ReportJson section = ReportJson::object();
    section["id"] = s.id;
    section["label"] = s.label;
    section["show_detail"] = s.show_detail;
    section["calculated"] = s.calculated;
    section["current_total"] = amount_text(current);
    section["previous_total"] = amount_text(previous);
    section["accounts"] = std::move(lines);
    list.push_back(std::move(section));
  }
  out.tree["parent"] = parent;
  out.tree["sections"] = std::move(list);
  out.tree["total_current"] = amount_text(out.current);
  out.tree["total_previous"] = amount_text(out.previous);
  return out;
}

// The accounts whose lines the report shows: those of the ordinary sections of the trees.
std::set<std::string> shown_accounts(std::initializer_list<const SectionTree*> trees) {
  std::set<std::string> shown;
  for (const SectionTree* t : trees) {
    for (const ReportJson& section : t->tree["sections"]) {
      for (const ReportJson& line : section["accounts"]) shown.insert(line["account_id"].get<std::string>());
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

// The accounts with a balance in either year that no section shows, in id order:
// {"accounts": [{account_id, description, current, previous}], "total_current",
// "total_previous"}, each balance debit minus credit.
ReportJson unmapped_accounts(const storage::SqliteStorage& storage, const std::string& company_id,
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

  ReportJson out = ReportJson::object();
  ReportJson lines = ReportJson::array();
  Decimal total_current;
  Decimal total_previous;
  for (const auto& [account_id, balance] : balances) {
    const std::optional<core::LedgerAccount> account = ledger::get_account(storage, company_id, account_id);
    ReportJson line = ReportJson::object();
    line["account_id"] = account_id;
    line["description"] = account ? account->description : account_id;
    line["current"] = amount_text(balance.first);
    line["previous"] = amount_text(balance.second);
    lines.push_back(std::move(line));
    total_current = exact_add(total_current, balance.first);
    total_previous = exact_add(total_previous, balance.second);
  }
  out["accounts"] = std::move(lines);
  out["total_current"] = amount_text(total_current);
  out["total_previous"] = amount_text(total_previous);
  return out;
}

}  // namespace

std::string amount_text(const Decimal& value) { return value.round_dp(2).to_string(); }

ReportJson build_annual_report_data(const storage::SqliteStorage& storage, const std::string& company_id,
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
  ReportJson texts = ReportJson::object();
  {
    auto conn = storage.acquire();
    header = company_header(*conn, company_id);
    for (ReportText& t : list_text_rows(*conn, company_id)) texts[t.key] = std::move(t.value);
  }
  const std::string legal_form = texts.value("legal_form", "");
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
  ReportJson unmapped = unmapped_accounts(storage, company_id, fiscal_year, previous, shown_accounts(all_trees));
  ReportJson guessed = ReportJson::array();
  for (const SectionTree* t : all_trees) {
    for (const ReportJson& line : t->guessed) guessed.push_back(line);
  }

  if (exclude_result_accounts) {
    const std::vector<ExclusionRule> rules = load_exclusion_rules(*storage.acquire(), company_id);
    for (SectionTree* t : {&revenue, &cost_of_sales, &expenses, &financial}) {
      strip_result_accounts(t->tree, rules);
      t->current = amount_member(t->tree, "total_current");
      t->previous = amount_member(t->tree, "total_previous");
    }
  }
  const auto result_of = [&](Decimal SectionTree::*year) {
    const Decimal gross_margin = exact_sub(revenue.*year, cost_of_sales.*year);
    const Decimal operating_result = exact_sub(gross_margin, expenses.*year);
    return std::tuple(gross_margin, operating_result, exact_add(operating_result, financial.*year));
  };
  const auto [gross_current, operating_current, result_current] = result_of(&SectionTree::current);
  const auto [gross_previous, operating_previous, result_previous] = result_of(&SectionTree::previous);
  ReportJson result_before_tax = result_pair(result_current, result_previous);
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
    post_result_to_equity(liabilities.tree, exact_add(amount_member(result_before_tax, "current"), closed_current),
                          exact_add(amount_member(result_before_tax, "previous"), closed_previous),
                          post_result_destination);
  }

  ReportJson balance = ReportJson::object();
  ReportJson check = balance_check(assets.tree, liabilities.tree);
  balance["assets"] = std::move(assets.tree);
  balance["liabilities"] = std::move(liabilities.tree);
  balance["post_result_destination"] = post_result_destination;
  balance["check"] = std::move(check);
  ReportJson profit_loss = ReportJson::object();
  profit_loss["revenue"] = std::move(revenue.tree);
  profit_loss["cost_of_sales"] = std::move(cost_of_sales.tree);
  profit_loss["gross_margin"] = result_pair(gross_current, gross_previous);
  profit_loss["expenses"] = std::move(expenses.tree);
  profit_loss["operating_result"] = result_pair(operating_current, operating_previous);
  profit_loss["financial"] = std::move(financial.tree);
  profit_loss["result_before_tax"] = std::move(result_before_tax);

  ReportJson doc = ReportJson::object();
  doc["company_id"] = company_id;
  doc["company_name"] = std::move(header.name);
  doc["company_city"] = std::move(header.city);
  doc["legal_form"] = legal_form;
  doc["company_size"] = company_size;
  doc["fiscal_year"] = fiscal_year;
  doc["previous_year"] = previous_year;
  doc["generated_at"] = nullptr;  // stamped last, when the document is complete
  doc["balance"] = std::move(balance);
  doc["profit_loss"] = std::move(profit_loss);
  doc["texts"] = std::move(texts);
  doc["stakeholders"] = build_stakeholder_capital(storage, company_id, fiscal_year, result_current);
  doc["fixed_assets"] = build_fixed_asset_schedule(storage, company_id, fiscal_year);
  doc["unmapped_accounts"] = std::move(unmapped);
  doc["guessed_accounts"] = {{"accounts", std::move(guessed)}};
  doc["generated_at"] = core::format_rfc3339_local(core::now());
  return doc;
}

}  // namespace brevanto::annual_report
