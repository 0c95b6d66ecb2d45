#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "account_rules/rules.h"
#include "annual_report/asset_store.h"
#include "annual_report/config_transfer.h"
#include "annual_report/layout_store.h"
#include "annual_report/partner_store.h"
#include "core/error.h"
#include "core/uuid.h"
#include "core/validation.h"

namespace brevanto::annual_report {
namespace {

using Doc = nlohmann::ordered_json;
using storage::Connection;

// A member that is absent, null or of another JSON type than asked for counts as absent; so
// does every member of an element that is no object.
const Doc* member(const Doc& element, std::string_view name) {
  if (!element.is_object()) return nullptr;
  const auto it = element.find(name);
  return it == element.end() ? nullptr : &*it;
}

OptText text_of(const Doc& element, std::string_view name) {
  const Doc* v = member(element, name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> whole_of(const Doc& element, std::string_view name) {
  const Doc* v = member(element, name);
  if (v == nullptr) return std::nullopt;
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  }
  return std::nullopt;
}

std::optional<bool> flag_of(const Doc& element, std::string_view name) {
  const Doc* v = member(element, name);
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// The elements of a list member; an absent list or one that is no array has none.
const Doc& list_of(const Doc& document, std::string_view name) {
  static const Doc kNone = Doc::array();
  const Doc* v = member(document, name);
  return v != nullptr && v->is_array() ? *v : kNone;
}

// The member under its own name, else under the name older documents give it.
template <class Read>
auto either(Read read, const Doc& element, std::string_view own, std::string_view other) {
  auto value = read(element, own);
  return value ? value : read(element, other);
}

bool present(const OptText& text) { return text && !text->empty(); }

// The document's ids stand for the target's rows: a section's local id for the section found
// or made for it, a stakeholder's id for the stakeholder found or made for it.
struct IdMaps {
  std::map<std::int64_t, std::int64_t> sections;
  std::map<std::string, std::string> stakeholders;
};

// Documents write the section's key as local_id, or as id.
void import_sections(Connection& conn, const std::string& company, const Doc& document, IdMaps& ids) {
  for (const Doc& element : list_of(document, "sections")) {
    const std::int64_t local_id = either(whole_of, element, "local_id", "id").value_or(0);
    const std::string parent = text_of(element, "parent").value_or("");
    const std::string label = text_of(element, "label").value_or("");
    std::optional<std::int64_t> id = find_section_by_label(conn, company, parent, label);
    if (!id) {
      id = insert_section(conn, AnnualReportSection{0, company, parent, whole_of(element, "sort_order").value_or(0),
                                                    label, flag_of(element, "show_detail").value_or(true),
                                                    flag_of(element, "calculated").value_or(false),
                                                    text_of(element, "calculated_formula")});
    }
    ids.sections[local_id] = *id;
  }
}

// A mapping names its section by section_local_id (or section_id), else by section_parent and
// section_label (or parent and label) of a section the target has.
void import_mappings(Connection& conn, const std::string& company, const Doc& document, const IdMaps& ids) {
  for (const Doc& element : list_of(document, "section_accounts")) {
    const std::optional<std::int64_t> local_id = either(whole_of, element, "section_local_id", "section_id");
    std::optional<std::int64_t> section;
    if (local_id) {
      if (const auto it = ids.sections.find(*local_id); it != ids.sections.end()) section = it->second;
    }
    if (!section) {
      const OptText parent = either(text_of, element, "section_parent", "parent");
      const OptText label = either(text_of, element, "section_label", "label");
      if (parent && label) section = find_section_by_label(conn, company, *parent, *label);
    }
    const std::string account = text_of(element, "account_id").value_or("");
    if (!section || account.empty()) continue;
    put_mapping(conn, SectionAccount{*section, company, account, text_of(element, "sub_label"),
                                     whole_of(element, "sort_order").value_or(0), false});
  }
}

void import_texts(Connection& conn, const std::string& company, const Doc& document) {
  for (const Doc& element : list_of(document, "texts")) {
    const OptText key = text_of(element, "key");
    if (!present(key)) continue;
    upsert_text(conn, company, *key, text_of(element, "value").value_or(""));
  }
}

// A stakeholder of the same name is reused as it is; any other gets a new id, so that a copy
// never takes over the id of another company's stakeholder.
void import_stakeholders(Connection& conn, const std::string& company, const Doc& document, IdMaps& ids) {
  for (const Doc& element : list_of(document, "stakeholders")) {
    const OptText doc_id = text_of(element, "id");
    if (!present(doc_id)) continue;
    const std::string name = text_of(element, "name").value_or("");
    std::optional<std::string> id = find_stakeholder_by_name(conn, company, name);
    if (!id) {
      id = core::new_uuid();
      insert_stakeholder(conn, Stakeholder{*id, company, name, text_of(element, "role").value_or("partner"),
                                           text_of(element, "share_pct").value_or("100.00"),
                                           text_of(element, "capital_account_id"),
                                           text_of(element, "current_account_id"),
                                           text_of(element, "interest_rate_pct").value_or("0"),
                                           whole_of(element, "sort_order").value_or(0)});
    }
    ids.stakeholders[*doc_id] = *id;
  }
}

// A share whose stakeholder is not in the document is taken as given only when that id is one
// of the target's stakeholders: the foreign key alone would let it hang on another company's
// stakeholder, whose deletion would then take this company's share with it.
void import_profit_shares(Connection& conn, const std::string& company, const Doc& document, const IdMaps& ids) {
  std::size_t index = 0;
  for (const Doc& element : list_of(document, "profit_shares")) {
    const std::string at = "profit_shares[" + std::to_string(index++) + "]";
    const OptText doc_id = text_of(element, "stakeholder_id");
    const auto year = static_cast<std::int32_t>(whole_of(element, "fiscal_year").value_or(0));
    if (!present(doc_id) || year == 0) continue;
    std::string stakeholder = *doc_id;
    if (const auto it = ids.stakeholders.find(*doc_id); it != ids.stakeholders.end()) {
      stakeholder = it->second;
    } else if (!find_stakeholder(conn, company, stakeholder)) {
      throw core::DomainError::storage("FOREIGN KEY constraint failed");
    }
    upsert_profit_share(conn, company,
                        ProfitShareRow{std::nullopt, company, stakeholder, year,
                                       text_of(element, "share_pct").value_or("0"),
                                       core::read_book_amount(text_of(element, "fixed_interest_amount").value_or("0"),
                                                              at + ".fixed_interest_amount")
                                           .to_string(),
                                       text_of(element, "notes")});
  }
}

// Amounts and dates as the register holds them; a negative purchase price is refused, as the
// register refuses it.
void import_assets(Connection& conn, const std::string& company, const Doc& document) {
  std::size_t index = 0;
  for (const Doc& element : list_of(document, "fixed_assets")) {
    const std::string at = "fixed_assets[" + std::to_string(index++) + "]";
    const OptText id = text_of(element, "id");
    if (!present(id)) continue;
    const core::Decimal price =
        core::read_book_amount(text_of(element, "purchase_price").value_or("0"), at + ".purchase_price");
    core::require_not_negative(price, at + ".purchase_price");
    const std::string purchase_date =
        core::book_date(text_of(element, "purchase_date").value_or(""), at + ".purchase_date").to_string();
    OptText disposed_date = text_of(element, "disposed_date");
    if (disposed_date) disposed_date = core::book_date(*disposed_date, at + ".disposed_date").to_string();
    const core::Decimal residual =
        core::read_book_amount(text_of(element, "residual_value").value_or("0"), at + ".residual_value");
    insert_asset_if_new(conn, FixedAsset{*id,
                                         company,
                                         text_of(element, "description").value_or(""),
                                         text_of(element, "category"),
                                         purchase_date,
                                         price.to_string(),
                                         text_of(element, "depreciation_method").value_or("linear"),
                                         whole_of(element, "depreciation_years").value_or(5),
                                         text_of(element, "asset_account_id"),
                                         text_of(element, "accumulated_depreciation_account_id"),
                                         text_of(element, "expense_account_id"),
                                         disposed_date,
                                         residual.to_string(),
                                         text_of(element, "notes")});
  }
}

// A company rule goes to the target; a global one (none when the caller may not write global
// rules) to no company; any other scope is left to the table, which refuses it.
struct RuleTarget {
  const std::string& company;
  bool write_global;

  // Whether to import a rule of this scope, and under which company.
  std::optional<OptText> of(const std::string& scope) const {
    if (scope == "global" && !write_global) return std::nullopt;
    return scope == "company" ? OptText(company) : OptText();
  }
};

void import_rules(Connection& conn, const RuleTarget& target, const Doc& document) {
  for (const Doc& element : list_of(document, "suggestion_rules")) {
    const account_rules::SuggestionRuleDto rule{std::nullopt,
                                                text_of(element, "scope").value_or("company"),
                                                std::nullopt,
                                                text_of(element, "prefix").value_or(""),
                                                text_of(element, "account_type").value_or("any"),
                                                text_of(element, "section_label").value_or(""),
                                                whole_of(element, "priority").value_or(0),
                                                text_of(element, "notes")};
    const std::optional<OptText> company = target.of(rule.scope);
    if (rule.prefix.empty() || rule.section_label.empty() || !company) continue;
    account_rules::import_suggestion_rule(conn, rule, *company);
  }
  for (const Doc& element : list_of(document, "exclusion_rules")) {
    const account_rules::ExclusionRuleDto rule{std::nullopt,
                                               text_of(element, "scope").value_or("company"),
                                               std::nullopt,
                                               text_of(element, "match_type").value_or("prefix"),
                                               text_of(element, "pattern").value_or(""),
                                               text_of(element, "target_scope").value_or("pl_all"),
                                               text_of(element, "notes")};
    const std::optional<OptText> company = target.of(rule.scope);
    if (rule.pattern.empty() || !company) continue;
    account_rules::import_exclusion_rule(conn, rule, *company);
  }
}

}  // namespace

void import_config(const storage::SqliteStorage& storage, const ConfigImport& request) {
  // Checked before the transaction: in replace mode a document that is no object would clear
  // the configuration and put nothing back.
  if (!request.data.is_object()) throw core::DomainError::validation("error.annual_report.config_not_object");
  const std::string& company = request.target_company_id;
  const Doc& document = request.data;

  storage::DbTransaction tx = storage.begin();
  Connection& conn = tx.conn();
  if (request.mode == "replace") {
    clear_layout(conn, company);
    clear_partners(conn, company);
    clear_assets(conn, company);
    account_rules::clear_company_rules(conn, company);
  }
  // Mappings need the sections' ids, profit shares the stakeholders'.
  IdMaps ids;
  import_sections(conn, company, document, ids);
  import_mappings(conn, company, document, ids);
  import_texts(conn, company, document);
  import_stakeholders(conn, company, document, ids);
  import_profit_shares(conn, company, document, ids);
  import_assets(conn, company, document);
  import_rules(conn, RuleTarget{company, request.write_global_rules}, document);
  tx.commit();
}

}  // namespace brevanto::annual_report
