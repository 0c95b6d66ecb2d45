#include "annual_report/mapping_tools.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "account_rules/precedence.h"
#include "annual_report/layout_store.h"
#include "annual_report/mapping_rules.h"
#include "annual_report/mapping_store.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "ledger/relation_accounts.h"
#include "reports/account_totals.h"

namespace brevanto::annual_report {
namespace {

// The company's sections by lower-cased label, the lowest id keeping a shared label.
class SectionsByLabel {
 public:
  explicit SectionsByLabel(const std::vector<AnnualReportSection>& sections) {
    for (const AnnualReportSection& s : sections) {
      auto [it, fresh] = by_label_.try_emplace(core::to_lower(s.label), &s);
      if (!fresh && s.id < it->second->id) it->second = &s;
    }
  }
  const AnnualReportSection* find(std::string_view label) const {
    auto it = by_label_.find(core::to_lower(label));
    return it == by_label_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string, const AnnualReportSection*> by_label_;
};

// The trimmed RGS code, none when absent or blank.
std::optional<std::string_view> rgs_code_of(const AccountForMapping& account) {
  if (!account.rgs_code) return std::nullopt;
  const std::string_view code = core::trim(*account.rgs_code);
  if (code.empty()) return std::nullopt;
  return code;
}

constexpr std::string_view kArrow = " \u2192 ";

bool is_balance(const AccountForMapping& account) { return account.account_type == "Balance"; }

// Balance-sheet sections hold balance accounts, profit-and-loss sections the others: a
// balance account among the costs would move the year's result and leave the balance short.
bool fits(const AnnualReportSection& section, const AccountForMapping& account) {
  return section.parent.starts_with(is_balance(account) ? "balance_" : "pl_");
}

// The company's section of the account's class, when it fits the account.
const AnnualReportSection* class_section(const AccountForMapping& account, const SectionsByLabel& sections) {
  const auto label = class_section_label(account.id, is_balance(account), account.category, account.description);
  const AnnualReportSection* s = label ? sections.find(*label) : nullptr;
  return s != nullptr && fits(*s, account) ? s : nullptr;
}

// A description's word names a kind of cost or income, not what the account is: its section
// must fit the account and stand in the area of the account's class ("Huuropbrengst" is
// revenue, not housing).
bool keyword_fits(const AnnualReportSection& section, const AccountForMapping& account,
                  const AnnualReportSection* by_class) {
  return fits(section, account) && (by_class == nullptr || by_class->parent == section.parent);
}

// The company's section that the account's lead names, when it fits the account: its code
// first, else the words of its description. told_by: the lead's text that named it.
const AnnualReportSection* lead_section(const AccountForMapping& account, const SectionsByLabel& sections,
                                        std::string* told_by = nullptr) {
  const auto fitting = [&](std::optional<std::string_view> label,
                           const std::string& text) -> const AnnualReportSection* {
    const AnnualReportSection* s = label ? sections.find(*label) : nullptr;
    if (s == nullptr || !fits(*s, account)) return nullptr;
    if (told_by != nullptr) *told_by = text;
    return s;
  };
  if (account.lead_code) {
    if (const auto* s = fitting(lead_code_section_label(*account.lead_code, is_balance(account)), *account.lead_code)) {
      return s;
    }
  }
  if (!account.lead_description) return nullptr;
  return fitting(word_section_label(*account.lead_description, is_balance(account)), *account.lead_description);
}

// The side of the balance sheet the account's lead reference, else its RGS code, names.
std::optional<BalanceSide> told_side(const AccountForMapping& account) {
  if (!is_balance(account)) return std::nullopt;
  for (const std::optional<std::string>* code : {&account.lead_reference, &account.rgs_code}) {
    if (!*code) continue;
    if (const auto side = reference_side(**code)) return side;
  }
  return std::nullopt;
}

struct Assignment {
  const AnnualReportSection* section = nullptr;  // none: the account stays unmapped
  bool guessed = false;
};

struct RelationKinds {
  ledger::RelationAccounts debtors;
  ledger::RelationAccounts creditors;
};

// A balance account whose side the file tells goes into a section of that side: the side's
// relations for a debtor or creditor account, else what its category or description names
// there, else (a guess within the side) the side's section for other items.
Assignment section_on_side(const AccountForMapping& account, BalanceSide side, const SectionsByLabel& sections,
                           const RelationKinds& relations) {
  const std::string_view parent = side == BalanceSide::Assets ? "balance_assets" : "balance_liabilities";
  const auto on_side = [&](std::optional<std::string_view> label) -> const AnnualReportSection* {
    const AnnualReportSection* s = label ? sections.find(*label) : nullptr;
    return s != nullptr && s->parent == parent ? s : nullptr;
  };
  const bool relation = side == BalanceSide::Assets ? relations.debtors.holds(account.id)
                                                    : relations.creditors.holds(account.id);
  if (relation) {
    if (const AnnualReportSection* s = on_side(relations_section_label(side))) return {s};
  }
  for (const std::optional<std::string_view> label :
       {category_section_label(account.category, account.description), word_section_label(account.description, true)}) {
    if (const AnnualReportSection* s = on_side(label)) return {s};
  }
  return {on_side(other_items_section_label(side)), true};
}

// The section for an unmapped account, from what tells what the account is: its RGS code (or
// the lead reference when that is one), the lead another program files it under, the side of
// the balance sheet its lead reference or RGS code names, a keyword of its description, its
// chart category, the words of its description. An RGS or keyword label that names no section
// of the company leaves the account unmapped; one whose section does not fit passes to the
// next rule. When nothing tells, the first digit of a profit-and-loss account's number is a
// guess, marked as one; a balance account is never put on a side its number alone suggests,
// and stays unmapped for the report to name.
Assignment assigned_section(const AccountForMapping& account, const SectionsByLabel& sections,
                            const RelationKinds& relations) {
  const AnnualReportSection* by_class = class_section(account, sections);
  for (const std::optional<std::string>* code : {&account.rgs_code, &account.lead_reference}) {
    const std::string_view trimmed = *code ? core::trim(**code) : std::string_view();
    const auto label = trimmed.empty() ? std::nullopt : rgs_section_label(trimmed);
    if (!label) continue;
    const AnnualReportSection* s = sections.find(*label);
    if (s == nullptr) return {};
    if (fits(*s, account)) return {s};
    break;
  }
  if (const AnnualReportSection* s = lead_section(account, sections)) return {s};
  if (const auto side = told_side(account)) return section_on_side(account, *side, sections, relations);
  if (!account.description.empty()) {
    if (const auto match = match_section_keyword(account.description)) {
      const AnnualReportSection* s = sections.find(match->label);
      if (s == nullptr) return {};
      if (keyword_fits(*s, account, by_class)) return {s};
    }
  }
  const auto told = [&](std::optional<std::string_view> label) -> const AnnualReportSection* {
    const AnnualReportSection* s = label ? sections.find(*label) : nullptr;
    return s != nullptr && fits(*s, account) ? s : nullptr;
  };
  if (const AnnualReportSection* s = told(category_section_label(account.category, account.description))) return {s};
  if (const AnnualReportSection* s = told(word_section_label(account.description, is_balance(account)))) return {s};
  if (is_balance(account)) return {};
  return {told(digit_section_label(account.id, false)), true};
}

std::optional<MappingSuggestion> suggest_one(const AccountForMapping& account, const SectionsByLabel& sections,
                                             const std::vector<SuggestionRule>& rules) {
  const auto proposal = [&](const AnnualReportSection& s, std::string confidence, std::string reason) {
    return MappingSuggestion{account.id, s.id, s.label, std::move(confidence), std::move(reason)};
  };
  if (const auto code = rgs_code_of(account)) {
    if (const auto label = rgs_section_label(*code)) {
      if (const AnnualReportSection* s = sections.find(*label)) {
        return proposal(*s, "high", "RGS " + std::string(*code) + std::string(kArrow) + s->label);
      }
    }
  }
  std::string lead;
  if (const AnnualReportSection* s = lead_section(account, sections, &lead)) {
    return proposal(*s, "medium", "Lead '" + lead + "'" + std::string(kArrow) + s->label);
  }
  if (account.category) {
    const std::string_view category = core::trim(*account.category);
    if (!category.empty()) {
      if (const AnnualReportSection* s = sections.find(category)) {
        return proposal(*s, "medium", "Categorie '" + std::string(category) + "'");
      }
    }
  }
  const SuggestionRule* rule = account_rules::winning_suggestion_rule(rules, account.id, account.account_type);
  if (rule == nullptr) return std::nullopt;
  const AnnualReportSection* s = sections.find(rule->section_label);
  if (s == nullptr) return std::nullopt;
  return proposal(*s, rule->scope == "company" ? "medium" : "low",
                  "Prefix '" + rule->prefix + "'" + std::string(kArrow) + s->label + " (" + rule->scope + ")");
}

}  // namespace

std::vector<MappingSuggestion> suggest_mappings(const storage::SqliteStorage& storage, const std::string& company_id) {
  auto conn = storage.acquire();
  const std::vector<AnnualReportSection> sections = list_section_rows(*conn, company_id, std::nullopt);
  const std::vector<AccountForMapping> accounts = list_accounts_for_mapping(*conn, company_id);
  const std::vector<SuggestionRule> rules = load_suggestion_rules(*conn, company_id);
  const SectionsByLabel by_label(sections);
  std::vector<MappingSuggestion> suggestions;
  suggestions.reserve(accounts.size());
  for (const AccountForMapping& account : accounts) {
    if (auto s = suggest_one(account, by_label, rules)) suggestions.push_back(std::move(*s));
  }
  return suggestions;
}

AutoAssignResult auto_assign_sections(const storage::SqliteStorage& storage, const std::string& company_id) {
  const RelationKinds relations{ledger::relation_accounts(storage, company_id, ledger::RelationSide::Debtors),
                                ledger::relation_accounts(storage, company_id, ledger::RelationSide::Creditors)};
  // Read under the write lock: an account another request maps meanwhile is already mapped here.
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  std::unordered_set<std::string> mapped;
  for (MappingPair& pair : list_mapping_pairs(conn, company_id)) mapped.insert(std::move(pair.account_id));
  const std::vector<AnnualReportSection> sections = list_section_rows(conn, company_id, std::nullopt);
  if (sections.empty()) throw core::DomainError::validation("error.annual_report.no_sections");
  const SectionsByLabel by_label(sections);

  AutoAssignResult result;
  result.skipped_already_mapped = static_cast<std::int64_t>(mapped.size());
  for (const AccountForMapping& account : list_accounts_for_mapping(conn, company_id)) {
    if (mapped.contains(account.id)) continue;
    const Assignment assignment = assigned_section(account, by_label, relations);
    if (assignment.section == nullptr) {
      ++result.skipped_no_match;
    } else if (insert_mapping_if_absent(conn, company_id, assignment.section->id, account.id, assignment.guessed)) {
      ++result.added;
    }
  }
  db.commit();
  return result;
}

ReclassificationReport suggest_reclassification(const storage::SqliteStorage& storage, const std::string& company_id,
                                                std::optional<std::int32_t> fiscal_year) {
  ReclassificationReport report;
  report.fiscal_year = fiscal_year ? *fiscal_year : static_cast<std::int32_t>(core::today_utc().year());
  std::vector<AnnualReportSection> sections;
  std::vector<MappingPair> pairs;
  std::vector<AccountForMapping> accounts;
  {
    auto conn = storage.acquire();
    sections = list_section_rows(*conn, company_id, std::nullopt);
    pairs = list_mapping_pairs(*conn, company_id);
    accounts = list_accounts_for_mapping(*conn, company_id);
  }
  const SectionsByLabel by_label(sections);
  std::unordered_map<std::int64_t, const AnnualReportSection*> by_id;
  for (const AnnualReportSection& s : sections) by_id.emplace(s.id, &s);
  std::unordered_map<std::string, const AnnualReportSection*> current;
  for (const MappingPair& pair : pairs) {
    if (auto it = by_id.find(pair.section_id); it != by_id.end()) current[pair.account_id] = it->second;
  }
  std::vector<std::string> ids;
  ids.reserve(accounts.size());
  for (const AccountForMapping& account : accounts) ids.push_back(account.id);
  const auto net = reports::load_net_by_account(storage, company_id, report.fiscal_year, ids);

  for (const AccountForMapping& account : accounts) {
    const auto match = match_section_keyword(account.description);
    if (!match) continue;
    const AnnualReportSection* target = by_label.find(match->label);
    if (target == nullptr || !keyword_fits(*target, account, class_section(account, by_label))) continue;
    const auto now = current.find(account.id);
    const AnnualReportSection* mapped = now == current.end() ? nullptr : now->second;
    if (mapped != nullptr && mapped->id == target->id) continue;
    const auto amount = net.find(account.id);
    const core::Decimal balance = amount == net.end() ? core::Decimal() : amount->second;
    report.items.push_back(ReclassificationItem{
        account.id, account.description, account.account_type, balance, balance.abs(),
        mapped ? std::optional(mapped->id) : std::nullopt, mapped ? std::optional(mapped->label) : std::nullopt,
        target->id, target->label, target->parent, std::string(match->keyword)});
  }
  std::stable_sort(report.items.begin(), report.items.end(),
                   [](const ReclassificationItem& a, const ReclassificationItem& b) { return a.net_abs > b.net_abs; });
  report.count = static_cast<std::int64_t>(report.items.size());
  return report;
}

}  // namespace brevanto::annual_report
