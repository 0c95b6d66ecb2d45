#pragma once
// The annual report's layout as a company configures it: report sections under seven fixed
// parents, the ledger accounts mapped to them (one section per account), the narrative texts,
// the request bodies of the routes that keep them, and the two rule views read for mapping
// suggestions and the result-account filter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::annual_report {

using OptText = std::optional<std::string>;

// The areas of the report, in the report's order (the table's CHECK holds the same list).
inline constexpr std::string_view kReportParents[] = {
    "balance_assets", "balance_liabilities", "pl_revenue", "pl_cost_of_sales",
    "pl_expenses",    "pl_financial",        "pl_tax"};

// One row of annual_report_sections, without created_at. Flags: any non-zero value is true.
struct AnnualReportSection {
  std::int64_t id = 0;
  std::string company_id;
  std::string parent;
  std::int64_t sort_order = 0;
  std::string label;
  bool show_detail = true;
  bool calculated = false;
  OptText calculated_formula;  // a computed row's formula over area names; never evaluated here
};

// One row of annual_report_section_accounts: the account is in this section and no other of
// its company.
struct SectionAccount {
  std::int64_t section_id = 0;
  std::string company_id;
  std::string account_id;  // as the user sent it: not trimmed, not checked against the ledger
  OptText sub_label;
  std::int64_t sort_order = 0;
  bool guessed = false;  // placed by the automatic assignment from the account's number alone
};

// A mapping with the parent and label of its section, which find the section again in a
// company where the section has another id.
struct LabelledMapping {
  SectionAccount mapping;
  std::string section_parent;
  std::string section_label;
};

// POST /annual-report/sections: absent sort_order 0, show_detail true, calculated false.
struct CreateSectionBody {
  OptText company_id;
  std::string parent;
  std::string label;
  std::optional<std::int64_t> sort_order;
  std::optional<bool> show_detail;
  std::optional<bool> calculated;
  OptText calculated_formula;

  friend bool operator==(const CreateSectionBody&, const CreateSectionBody&) = default;
};

// PUT /annual-report/sections/update: an absent (or null) member keeps the stored value, so a
// formula cannot be removed here.
struct UpdateSectionBody {
  std::int64_t id = 0;
  OptText company_id;
  OptText parent;
  OptText label;
  std::optional<std::int64_t> sort_order;
  std::optional<bool> show_detail;
  std::optional<bool> calculated;
  OptText calculated_formula;

  friend bool operator==(const UpdateSectionBody&, const UpdateSectionBody&) = default;
};

// One section and its new position (POST /annual-report/sections/reorder).
struct ReorderItem {
  std::int64_t id = 0;
  std::int64_t sort_order = 0;

  friend bool operator==(const ReorderItem&, const ReorderItem&) = default;
};

// POST /annual-report/sections/accounts
struct AddSectionAccountBody {
  OptText company_id;
  std::int64_t section_id = 0;
  std::string account_id;
  OptText sub_label;
  std::optional<std::int64_t> sort_order;

  friend bool operator==(const AddSectionAccountBody&, const AddSectionAccountBody&) = default;
};

// One element of the bulk mapping: the members of AddSectionAccountBody in another order. Its
// own company_id, when given, wins over the body's for this element.
struct BulkMappingItem {
  std::int64_t section_id = 0;
  OptText company_id;
  std::string account_id;
  OptText sub_label;
  std::optional<std::int64_t> sort_order;

  friend bool operator==(const BulkMappingItem&, const BulkMappingItem&) = default;
};

// POST /annual-report/sections/accounts/bulk
struct BulkMappingBody {
  OptText company_id;
  std::vector<BulkMappingItem> mappings;

  friend bool operator==(const BulkMappingBody&, const BulkMappingBody&) = default;
};

// POST /annual-report/texts
struct UpsertTextBody {
  OptText company_id;
  std::string key;
  std::string value;

  friend bool operator==(const UpsertTextBody&, const UpsertTextBody&) = default;
};

// One narrative text of the report.
struct ReportText {
  std::string key;
  std::string value;
};

// The texts as the report answers them: one object, each key a member, in the order given.
struct ReportTexts {
  std::vector<ReportText> texts;
};

// The rule views: global rules and the company's own together, in the table's order.
struct SuggestionRule {
  std::string scope;
  std::string prefix;
  std::string account_type;
  std::string section_label;
  std::int64_t priority = 0;
};

struct ExclusionRule {
  std::string match_type;
  std::string pattern;
  std::string target_scope;
};

}  // namespace brevanto::annual_report
