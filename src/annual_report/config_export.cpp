/*
 * Gathers a company's annual report configuration into one document that can be imported
 * elsewhere. Rows are read per subject and passed through the to_config overloads, which keep the
 * fields a document needs and drop the owning company. Ids stay where other elements refer to
 * them, so an import can link those again.
 */
#include "account_rules/rules.h"
#include "annual_report/asset_store.h"
#include "annual_report/config_transfer.h"
#include "annual_report/layout_store.h"
#include "annual_report/partner_store.h"
#include "core/clock.h"

namespace brevanto::annual_report {
namespace {

// The fields are filled by position, so a change in the order of ConfigSection's members must be
// followed here. The id is what the section mappings refer to.
ConfigSection to_config(const AnnualReportSection& s) {
  return {s.id, s.parent, s.sort_order, s.label, s.show_detail, s.calculated, s.calculated_formula};
}

// Carries the section's parent and label beside its id, so that an import can still find the
// section when the id leads nowhere.
ConfigSectionAccount to_config(const LabelledMapping& m) {
  return {m.mapping.section_id, m.section_parent, m.section_label, m.mapping.account_id, m.mapping.sub_label,
          m.mapping.sort_order};
}

ConfigStakeholder to_config(const Stakeholder& s) {
  return {s.id,  s.name, s.role, s.share_pct, s.capital_account_id, s.current_account_id, s.interest_rate_pct,
          s.sort_order};
}

// The share is tied to its partner by the stakeholder id, which must match an exported
// stakeholder's id.
ConfigProfitShare to_config(const ProfitShareRow& p) {
  return {p.stakeholder_id, p.fiscal_year, p.share_pct, p.fixed_interest_amount, p.notes};
}

ConfigFixedAsset to_config(const FixedAsset& a) {
  return {a.id,
          a.description,
          a.category,
          a.purchase_date,
          a.purchase_price,
          a.depreciation_method,
          a.depreciation_years,
          a.asset_account_id,
          a.accumulated_depreciation_account_id,
          a.expense_account_id,
          a.disposed_date,
          a.residual_value,
          a.notes};
}

// The scope tells an import whether the rule is global or belongs to the target company.
ConfigSuggestionRule to_config(const account_rules::SuggestionRuleDto& r) {
  return {r.scope, r.prefix, r.account_type, r.section_label, r.priority, r.notes};
}

ConfigExclusionRule to_config(const account_rules::ExclusionRuleDto& r) {
  return {r.scope, r.match_type, r.pattern, r.target_scope, r.notes};
}

// The element of each row, in the rows' order.
template <class Row>
auto to_config(const std::vector<Row>& rows) {
  // The element type comes from the overload chosen for Row. The call inside decltype is not
  // evaluated, so an empty list does no harm. Overloads for further row types must stand above
  // this template to be found.
  std::vector<decltype(to_config(rows.front()))> out;
  out.reserve(rows.size());
  for (const Row& row : rows) out.push_back(to_config(row));
  return out;
}

}  // namespace

AnnualReportConfigDocument export_config(const storage::SqliteStorage& storage, const std::string& company_id,
                                         bool include_global_rules) {
  AnnualReportConfigDocument doc;
  {
    // The block ends the use of this connection before the calls below, which take the storage
    // itself.
    auto conn = storage.acquire();
    doc.sections = to_config(list_section_rows(*conn, company_id, std::nullopt));
    doc.section_accounts = to_config(list_labelled_mappings(*conn, company_id));
    doc.texts = list_text_rows(*conn, company_id);
    doc.stakeholders = to_config(list_stakeholder_rows(*conn, company_id));
    // No year is given, so the shares of all years go along.
    doc.profit_shares = to_config(list_profit_share_rows(*conn, company_id, std::nullopt));
  }
  doc.fixed_assets = to_config(list_assets(storage, company_id, AssetFilter{}));
  const account_rules::ImportData rules =
      account_rules::export_rules(storage, company_id, "both", include_global_rules);
  doc.suggestion_rules = to_config(rules.suggestions);
  doc.exclusion_rules = to_config(rules.exclusions);
  doc.exported_at = core::format_rfc3339_utc(core::now());
  doc.source_company_id = company_id;
  doc.include_global_rules = include_global_rules;
  return doc;
}

}  // namespace brevanto::annual_report
