#include "templates/coa/chart_defaults.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "core/decimal.h"
#include "ledger/account_settings.h"
#include "ledger/journals.h"
#include "ledger/store.h"
#include "vat/store.h"

namespace brevanto::coa {
namespace {

// The chart accounts that can fill a setting's role (ledger/account_settings.h), best first;
// the built-in charts share their numbering, so one list serves them all.
using Candidates = std::array<std::string_view, 3>;

struct ChartRole {
  std::string_view key;
  std::string_view account_type;
  Candidates accounts;
};

constexpr ChartRole kChartRoles[] = {
    {"result_account", "Balance", {"99998"}},
    {"capital_account", "Balance", {"99997"}},
    {"private_drawings_account", "Balance", {"21000"}},
    // Bank lines that nothing matches wait on the suspense account, where they are neither
    // taxed nor counted as result until someone knows what they are.
    {"suspense_account", "Balance", {"12000"}},
    // The draft of a received e-invoice: its lines to the other costs, its VAT to claim.
    {"default_debit_account", "ProfitLoss", {"47990"}},
    {"default_vat_input_account", "Balance", {"15200"}},
    {"default_creditor_account", "Balance", {"16000"}},
    // A margin good waits in stock, its cost goes to the purchases, and the VAT on its margin
    // is owed at the high rate.
    {"margin_stock_account", "Balance", {"14000"}},
    {"margin_purchase_account", "ProfitLoss", {"40000"}},
    {"margin_sales_account", "ProfitLoss", {"80000"}},
    {"margin_vat_account", "Balance", {"15010"}},
    // The depreciation of the chart's first group of fixed assets.
    {"depreciation_expense_account", "ProfitLoss", {"48000"}},
    {"depreciation_accumulated_account", "Balance", {"02100", "04100", "01100"}},
};

// Sales to customers in other EU countries; in these charts they are services (advice,
// transport, creative work), which the ICP listing reports apart from goods.
constexpr Candidates kEuRevenue = {"80003"};
constexpr std::string_view kServicesCharts[] = {"creatief", "transport", "zzp-dienst"};

constexpr std::int64_t kHighRate = 21;
constexpr Candidates kPayHigh = {"15010"};
constexpr Candidates kPayLow = {"15020", "15010"};  // a chart with one account to pay keeps both rates there
constexpr Candidates kClaimHigh = {"15200"};
constexpr Candidates kClaimLow = {"15220", "15200"};
constexpr Candidates kReverseCharged = {"15620"};

struct CodeShape {
  std::int64_t rate = 0;
  std::string description;
  const Candidates* pay = nullptr;  // the accounts of VAT to pay, where the code has any
  const Candidates* claim = nullptr;
};

// "21uit" is 21% on sales, "9in" 9% on purchases, "0uit" a sale without VAT; under "verlegd"
// the buyer owes the high rate and claims it back in the same return. Other ids tell no rate.
std::optional<CodeShape> shape_of(std::string_view id) {
  if (id == "verlegd") return CodeShape{kHighRate, "BTW verlegd", &kReverseCharged, &kClaimHigh};
  const bool sales = id.ends_with("uit");
  if (!sales && !id.ends_with("in")) return std::nullopt;
  const std::string_view digits = id.substr(0, id.size() - (sales ? 3 : 2));
  std::int64_t rate = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), rate);
  if (digits.empty() || digits.size() > 2 || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  CodeShape shape{rate, "BTW " + std::string(digits) + "% " + (sales ? "verkoop" : "inkoop"), nullptr, nullptr};
  if (rate == 0) return shape;  // nothing to book
  const bool high = rate >= kHighRate;
  if (sales) {
    shape.pay = high ? &kPayHigh : &kPayLow;
  } else {
    shape.claim = high ? &kClaimHigh : &kClaimLow;
  }
  return shape;
}

// The first candidate that the chart has with the role's type and the company has now.
std::optional<std::string> chart_account(const storage::SqliteStorage& storage, const std::string& company_id,
                                         const Template& t, const Candidates& candidates,
                                         std::string_view account_type) {
  for (std::string_view id : candidates) {
    if (id.empty()) break;
    const bool in_chart = std::any_of(t.accounts.begin(), t.accounts.end(), [&](const TemplateAccount& a) {
      return a.id == id && a.account_type == account_type;
    });
    if (in_chart && ledger::account_exists(storage, company_id, std::string(id))) return std::string(id);
  }
  return std::nullopt;
}

void add_vat_codes(const storage::SqliteStorage& storage, const std::string& company_id, const Template& t,
                   const std::optional<std::set<std::string>>& selection) {
  std::set<std::string> seen;
  for (const TemplateAccount& a : t.accounts) {
    if (!a.default_vat_code || (selection && !selection->contains(a.id))) continue;
    const std::string& id = *a.default_vat_code;
    if (!seen.insert(id).second || vat::get_code(storage, company_id, id)) continue;
    const std::optional<CodeShape> shape = shape_of(id);
    if (!shape) continue;
    core::VatCode code{company_id, id, shape->description, core::Decimal(shape->rate), std::nullopt, std::nullopt};
    if (shape->pay && !(code.to_pay_account_id = chart_account(storage, company_id, t, *shape->pay, "Balance"))) {
      continue;
    }
    if (shape->claim && !(code.to_claim_account_id = chart_account(storage, company_id, t, *shape->claim, "Balance"))) {
      continue;
    }
    vat::create_code(storage, code);
  }
}

}  // namespace

void apply_chart_defaults(const storage::SqliteStorage& storage, storage::Connection& conn,
                          const std::string& company_id, const Template& t,
                          const std::optional<std::set<std::string>>& selection) {
  add_vat_codes(storage, company_id, t, selection);

  const auto has_account = [&](const std::string& id) { return ledger::account_exists(storage, company_id, id); };
  for (const ChartRole& role : kChartRoles) {
    if (auto account = chart_account(storage, company_id, t, role.accounts, role.account_type)) {
      ledger::settle_setting(storage, conn, company_id, role.key, ledger::account_setting_fallback(role.key),
                             *account, has_account);
    }
  }
  const auto has_journal = [&](const std::string& id) {
    return ledger::get_journal(storage, company_id, id).has_value();
  };
  for (const ledger::JournalSetting& s : ledger::journal_settings()) {
    const auto journal = std::find_if(t.journals.begin(), t.journals.end(), [&](const TemplateJournal& j) {
      return j.journal_type == core::to_string(s.type);
    });
    if (journal != t.journals.end()) {
      ledger::settle_setting(storage, conn, company_id, s.key, s.fallback, journal->id, has_journal);
    }
  }

  // Without an EU revenue account the listing has nothing to read, whatever it names.
  const std::optional<std::string> eu = chart_account(storage, company_id, t, kEuRevenue, "ProfitLoss");
  if (!eu) return;
  const bool services =
      std::find(std::begin(kServicesCharts), std::end(kServicesCharts), t.id) != std::end(kServicesCharts);
  // The split is this chart's, whatever another company's chart made of the installation's.
  const auto chart_split = [](const std::string&) { return false; };
  ledger::settle_setting(storage, conn, company_id, "icp_goods_accounts", "80003", services ? "" : *eu, chart_split);
  ledger::settle_setting(storage, conn, company_id, "icp_services_accounts", "", services ? *eu : "", chart_split);
}

}  // namespace brevanto::coa
