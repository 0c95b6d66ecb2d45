#include "account_rules/rules.h"
#include "annual_report/asset_store.h"
#include "annual_report/config_transfer.h"
#include "annual_report/layout_store.h"
#include "annual_report/partner_store.h"
#include "core/clock.h"
#include "json/writer.h"

namespace brevanto::annual_report {
namespace {

using json::Writer;

void text_or_null(Writer& w, std::string_view key, const OptText& value) {
  w.key(key);
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

void text(Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

void integer(Writer& w, std::string_view key, std::int64_t value) {
  w.key(key);
  w.integer(value);
}

void flag(Writer& w, std::string_view key, bool value) {
  w.key(key);
  w.boolean(value);
}

// The element lists: every element an object with all its members, in this order.

void write_section(Writer& w, const AnnualReportSection& s) {
  w.begin_object();
  integer(w, "local_id", s.id);
  text(w, "parent", s.parent);
  integer(w, "sort_order", s.sort_order);
  text(w, "label", s.label);
  flag(w, "show_detail", s.show_detail);
  flag(w, "calculated", s.calculated);
  text_or_null(w, "calculated_formula", s.calculated_formula);
  w.end_object();
}

void write_mapping(Writer& w, const LabelledMapping& m) {
  w.begin_object();
  integer(w, "section_local_id", m.mapping.section_id);
  text(w, "section_parent", m.section_parent);
  text(w, "section_label", m.section_label);
  text(w, "account_id", m.mapping.account_id);
  text_or_null(w, "sub_label", m.mapping.sub_label);
  integer(w, "sort_order", m.mapping.sort_order);
  w.end_object();
}

void write_text(Writer& w, const ReportText& t) {
  w.begin_object();
  text(w, "key", t.key);
  text(w, "value", t.value);
  w.end_object();
}

void write_stakeholder(Writer& w, const Stakeholder& s) {
  w.begin_object();
  text(w, "id", s.id);
  text(w, "name", s.name);
  text(w, "role", s.role);
  text(w, "share_pct", s.share_pct);
  text_or_null(w, "capital_account_id", s.capital_account_id);
  text_or_null(w, "current_account_id", s.current_account_id);
  text_or_null(w, "interest_rate_pct", s.interest_rate_pct);
  integer(w, "sort_order", s.sort_order);
  w.end_object();
}

void write_profit_share(Writer& w, const ProfitShareRow& p) {
  w.begin_object();
  text(w, "stakeholder_id", p.stakeholder_id);
  integer(w, "fiscal_year", p.fiscal_year);
  text(w, "share_pct", p.share_pct);
  text(w, "fixed_interest_amount", p.fixed_interest_amount);
  text_or_null(w, "notes", p.notes);
  w.end_object();
}

void write_asset(Writer& w, const FixedAsset& a) {
  w.begin_object();
  text(w, "id", a.id);
  text(w, "description", a.description);
  text_or_null(w, "category", a.category);
  text(w, "purchase_date", a.purchase_date);
  text(w, "purchase_price", a.purchase_price);
  text(w, "depreciation_method", a.depreciation_method);
  integer(w, "depreciation_years", a.depreciation_years);
  text_or_null(w, "asset_account_id", a.asset_account_id);
  text_or_null(w, "accumulated_depreciation_account_id", a.accumulated_depreciation_account_id);
  text_or_null(w, "expense_account_id", a.expense_account_id);
  text_or_null(w, "disposed_date", a.disposed_date);
  text(w, "residual_value", a.residual_value);
  text_or_null(w, "notes", a.notes);
  w.end_object();
}

void write_suggestion(Writer& w, const account_rules::SuggestionRuleDto& r) {
  w.begin_object();
  text(w, "scope", r.scope);
  text(w, "prefix", r.prefix);
  text(w, "account_type", r.account_type);
  text(w, "section_label", r.section_label);
  integer(w, "priority", r.priority);
  text_or_null(w, "notes", r.notes);
  w.end_object();
}

void write_exclusion(Writer& w, const account_rules::ExclusionRuleDto& r) {
  w.begin_object();
  text(w, "scope", r.scope);
  text(w, "match_type", r.match_type);
  text(w, "pattern", r.pattern);
  text(w, "target_scope", r.target_scope);
  text_or_null(w, "notes", r.notes);
  w.end_object();
}

template <class Row, class Write>
void list(Writer& w, std::string_view key, const std::vector<Row>& rows, Write write) {
  w.key(key);
  w.begin_array();
  for (const Row& row : rows) write(w, row);
  w.end_array();
}

}  // namespace

std::string export_config(const storage::SqliteStorage& storage, const std::string& company_id,
                          bool include_global_rules) {
  // Every row is read before anything is written, so a failing read sends no half document.
  std::vector<AnnualReportSection> sections;
  std::vector<LabelledMapping> mappings;
  std::vector<ReportText> texts;
  std::vector<Stakeholder> stakeholders;
  std::vector<ProfitShareRow> shares;
  {
    auto conn = storage.acquire();
    sections = list_section_rows(*conn, company_id, std::nullopt);
    mappings = list_labelled_mappings(*conn, company_id);
    texts = list_text_rows(*conn, company_id);
    stakeholders = list_stakeholder_rows(*conn, company_id);
    shares = list_profit_share_rows(*conn, company_id, std::nullopt);
  }
  const std::vector<FixedAsset> assets = list_assets(storage, company_id, AssetFilter{});
  const account_rules::ImportData rules =
      account_rules::export_rules(storage, company_id, "both", include_global_rules);

  Writer w;
  w.begin_object();
  integer(w, "version", 1);
  text(w, "exported_at", core::format_rfc3339_utc(core::now()));
  text(w, "source_company_id", company_id);
  flag(w, "include_global_rules", include_global_rules);
  list(w, "sections", sections, write_section);
  list(w, "section_accounts", mappings, write_mapping);
  list(w, "texts", texts, write_text);
  list(w, "stakeholders", stakeholders, write_stakeholder);
  list(w, "profit_shares", shares, write_profit_share);
  list(w, "fixed_assets", assets, write_asset);
  list(w, "suggestion_rules", rules.suggestions, write_suggestion);
  list(w, "exclusion_rules", rules.exclusions, write_exclusion);
  w.end_object();
  return w.take();
}

}  // namespace brevanto::annual_report
