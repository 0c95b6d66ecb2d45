/*
 * Defines what the annual-report routes accept and answer, and ties each struct to its JSON keys
 * or query parameters through compile-time tables. Types that are read from a request, and the
 * layout records, list their members with field or query_field; types that are only answered use
 * written, and constant for a fixed status text. Where documented_as wraps a member, the struct
 * keeps its plain type and the documentation shows another, so checking the text is left to the
 * route. A struct and its table have to be changed together.
 */
#pragma once
// Request bodies and queries of the annual-report routes, and the layout records and the
// replies of the layout routes as they are answered. The configuration import carries a free
// JSON value that its route reads itself.
//
// Includes the full JSON library: include this only where such a body is read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/default_layout.h"
#include "annual_report/layout_model.h"
#include "json/free_value.h"
#include "json/query.h"
#include "json/record.h"
#include "json/shared_bodies.h"
#include "json/shared_replies.h"

namespace brevanto::annual_report {

using json::FreeValue;

// Carries a string as a type, because the shared body template takes its documented name as a
// template argument. The body's members come from the template; this gives the name alone.
struct AutoAssignBodyName {
  static constexpr std::string_view value = "AutoAssignBody";
};

using AutoAssignBody = json::CompanyOnlyBody<AutoAssignBodyName>;  // POST /annual-report/auto-assign-mappings

struct BookCorrectionBody {  // POST /annual-report/capital-mutations/book-correction
  OptText company_id;
  // Not optional, so a 0 in the struct by itself does not show whether the body named a year.
  std::int32_t fiscal_year = 0;
  std::string stakeholder_id;
  // Kept as a string so that the digits do not pass through binary floating point. The struct
  // accepts whatever text it is given; the code that books the correction has to parse it.
  std::string target_opening_balance;  // decimal text
  OptText target_account_id;
  // A plain string, while the target account above is optional: the offset account has no "not
  // given" state of its own.
  std::string offset_account_id;
  OptText description;
  OptText journal_id;

  // Defaulted, so it compares member by member and takes in a new member without an edit, as long
  // as that member's type can be compared.
  friend bool operator==(const BookCorrectionBody&, const BookCorrectionBody&) = default;
};

// A traits type for the shared mode-and-data body: it supplies the documented name and the type of
// the data member. FreeValue leaves the inner structure open, so its shape is checked where the
// route reads it.
struct ConfigImportKind {  // POST /annual-report/config/import: data is the exported configuration
  static constexpr std::string_view name = "ConfigImportBody";
  using Data = FreeValue;
};
// The same pattern for a body that holds a list: Item sets the element type, which is described by
// the ReorderItem table below.
struct ReorderKind {  // POST /annual-report/sections/reorder
  static constexpr std::string_view name = "ReorderBody";
  using Item = ReorderItem;
};

using ConfigImportBody = json::ModeDataBody<ConfigImportKind>;
using ReorderBody = json::ItemsBody<ReorderKind>;

// GET /annual-report/sections: no parent lists every parent.
struct SectionListQuery {
  OptText company_id;
  // Stays empty when the parameter is left out, which keeps "every parent" apart from a parent
  // given as an empty text.
  OptText parent;
};

// GET /annual-report/sections/accounts
struct SectionQuery {
  // 64 bits wide, like the section ids in the replies below, so an id goes from a reply into a
  // query without narrowing.
  std::int64_t section_id = 0;
  OptText company_id;
};

// DELETE /annual-report/sections/accounts/delete
struct SectionAccountQuery {
  // Section and account are needed together: the account id alone does not say which section's
  // mapping is meant.
  std::int64_t section_id = 0;
  std::string account_id;
  OptText company_id;
};

// GET /annual-report/text-defaults: any text reads, the empty one too; the route judges it.
struct LegalFormQuery {
  std::string legal_form;
};

// POST /annual-report/apply-template. company_id is the request's company; it is declared so
// that naming it twice is refused like any member.
struct ApplyTemplateQuery {
  std::string legal_form;
  OptText company_id;
};

// Texts the routes judge, documented as their lists: a report parent (kReportParents) and a
// legal form (kLegalForms).
enum class ReportParent {};
// Like ReportParent, it has no enumerators and is not used to hold a value. It is a tag for
// documented_as, and its JsonEnum specialization below supplies the list of texts.
enum class LegalForm {};

// The replies.

// {"status":"updated","id": the stakeholder's or fixed asset's id}
struct IdUpdated {
  std::string id;
};

// {"status": Status, "id": the section's id}
template <json::detail::FixedText Status>
struct SectionStatus {
  // The status is part of the type and takes no room in the object. SectionStatus<"deleted"> with
  // id 7 is answered as {"status":"deleted","id":7}.
  std::int64_t id = 0;
};

struct SectionsReordered {  // POST /annual-report/sections/reorder
  std::size_t count = 0;
};

struct SectionAccountAdded {  // POST /annual-report/sections/accounts
  std::int64_t section_id = 0;
  std::string account_id;
};

struct MappingsApplied {  // POST /annual-report/sections/accounts/bulk
  std::size_t count = 0;
};

struct TextSaved {  // POST /annual-report/texts
  std::string key;
};

struct TemplateApplied {  // POST /annual-report/apply-template
  std::string legal_form;
  // Nested here but flattened in the reply; see the spread in its table.
  AppliedTemplate applied;
};

struct ConfigImported {  // POST /annual-report/config/import
  std::string target_company_id;
  std::string mode;
};

}  // namespace brevanto::annual_report

namespace brevanto::json {

// Refers to the layout's own list and does not copy it, so a parent added to kReportParents shows
// up in the documentation without a change here.
template <>
struct JsonEnum<annual_report::ReportParent> {
  static constexpr auto& texts = annual_report::kReportParents;
};

template <>
struct JsonEnum<annual_report::LegalForm> {
  static constexpr auto& texts = annual_report::kLegalForms;
};

// A stored layout section as it is answered. It has the eight keys of UpdateSectionBody, with
// sort_order and label the other way round.
template <>
struct JsonRecord<annual_report::AnnualReportSection> {
  using T = annual_report::AnnualReportSection;
  static constexpr std::string_view name = "AnnualReportSection";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      documented_as<annual_report::ReportParent>(field<&T::parent>("parent")),
      field<&T::sort_order>("sort_order"),
      field<&T::label>("label"),
      field<&T::show_detail>("show_detail"),
      field<&T::calculated>("calculated"),
      field<&T::calculated_formula>("calculated_formula"),
  };
};

// One account's mapping to a section. Adding and bulk mapping below use the same five keys, so a
// key renamed here should be renamed there as well.
template <>
struct JsonRecord<annual_report::SectionAccount> {
  using T = annual_report::SectionAccount;
  static constexpr std::string_view name = "SectionAccount";
  static constexpr MemberDesc members[] = {
      field<&T::section_id>("section_id"),
      field<&T::company_id>("company_id"),
      field<&T::account_id>("account_id"),
      field<&T::sub_label>("sub_label"),
      field<&T::sort_order>("sort_order"),
  };
};

// Has no id, as the section does not exist yet; the id comes back in the reply.
template <>
struct JsonRecord<annual_report::CreateSectionBody> {
  using T = annual_report::CreateSectionBody;
  static constexpr std::string_view name = "CreateSectionBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      documented_as<annual_report::ReportParent>(field<&T::parent>("parent")),
      field<&T::label>("label"),
      field<&T::sort_order>("sort_order"),
      field<&T::show_detail>("show_detail"),
      field<&T::calculated>("calculated"),
      field<&T::calculated_formula>("calculated_formula"),
  };
};

// The keys of CreateSectionBody plus the id that picks the section. The two tables are separate,
// so a new section property has to be entered in both, and in AnnualReportSection to be answered.
template <>
struct JsonRecord<annual_report::UpdateSectionBody> {
  using T = annual_report::UpdateSectionBody;
  static constexpr std::string_view name = "UpdateSectionBody";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      documented_as<annual_report::ReportParent>(field<&T::parent>("parent")),
      field<&T::label>("label"),
      field<&T::sort_order>("sort_order"),
      field<&T::show_detail>("show_detail"),
      field<&T::calculated>("calculated"),
      field<&T::calculated_formula>("calculated_formula"),
  };
};

template <>
struct JsonRecord<annual_report::BookCorrectionBody> {
  using T = annual_report::BookCorrectionBody;
  static constexpr std::string_view name = "BookCorrectionBody";
  // Only target_opening_balance is wrapped: it is a string in the struct and is documented as a
  // decimal. The year stays an integer and the remaining members are plain or optional texts.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::stakeholder_id>("stakeholder_id"),
      documented_as<core::Decimal>(field<&T::target_opening_balance>("target_opening_balance")),
      field<&T::target_account_id>("target_account_id"),
      field<&T::offset_account_id>("offset_account_id"),
      field<&T::description>("description"),
      field<&T::journal_id>("journal_id"),
  };
};

// Pairs a section with its new position. The positions come from the client as they are, so
// nothing at this level rules out two items with the same sort_order.
template <>
struct JsonRecord<annual_report::ReorderItem> {
  using T = annual_report::ReorderItem;
  static constexpr std::string_view name = "ReorderItem";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::sort_order>("sort_order"),
  };
};

template <>
struct JsonRecord<annual_report::AddSectionAccountBody> {
  using T = annual_report::AddSectionAccountBody;
  static constexpr std::string_view name = "AddSectionAccountBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::section_id>("section_id"),
      field<&T::account_id>("account_id"),
      field<&T::sub_label>("sub_label"),
      field<&T::sort_order>("sort_order"),
  };
};

// Carries its own company_id although the enclosing body has one too. This table does not compare
// them, so the route decides which one counts.
template <>
struct JsonRecord<annual_report::BulkMappingItem> {
  using T = annual_report::BulkMappingItem;
  static constexpr std::string_view name = "BulkMappingItem";
  static constexpr MemberDesc members[] = {
      field<&T::section_id>("section_id"),
      field<&T::company_id>("company_id"),
      field<&T::account_id>("account_id"),
      field<&T::sub_label>("sub_label"),
      field<&T::sort_order>("sort_order"),
  };
};

// The company at the top applies to the request and the mappings list holds the items. Reading an
// item relies on the BulkMappingItem table above, which therefore has to come first.
template <>
struct JsonRecord<annual_report::BulkMappingBody> {
  using T = annual_report::BulkMappingBody;
  static constexpr std::string_view name = "BulkMappingBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::mappings>("mappings"),
  };
};

// Key and value are free text here; which keys have a meaning is not settled by this table.
template <>
struct JsonRecord<annual_report::UpsertTextBody> {
  using T = annual_report::UpsertTextBody;
  static constexpr std::string_view name = "UpsertTextBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::key>("key"),
      field<&T::value>("value"),
  };
};

template <>
struct QueryRecord<annual_report::SectionListQuery> {
  using T = annual_report::SectionListQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      documented_as<annual_report::ReportParent>(query_field<&T::parent>("parent"))};
};

template <>
struct QueryRecord<annual_report::SectionQuery> {
  using T = annual_report::SectionQuery;
  static constexpr QueryMember members[] = {query_field<&T::section_id>("section_id"),
                                            query_field<&T::company_id>("company_id")};
};

// Three separate parameters name the mapping to delete, as the route takes its input from the
// query and not from a body.
template <>
struct QueryRecord<annual_report::SectionAccountQuery> {
  using T = annual_report::SectionAccountQuery;
  static constexpr QueryMember members[] = {query_field<&T::section_id>("section_id"),
                                            query_field<&T::account_id>("account_id"),
                                            query_field<&T::company_id>("company_id")};
};

// The documentation shows the list of legal forms, while the member takes any string. A form
// outside the list therefore still arrives at the route, which has to answer for it.
template <>
struct QueryRecord<annual_report::LegalFormQuery> {
  using T = annual_report::LegalFormQuery;
  static constexpr QueryMember members[] = {
      documented_as<annual_report::LegalForm>(query_field<&T::legal_form>("legal_form"))};
};

template <>
struct QueryRecord<annual_report::ApplyTemplateQuery> {
  using T = annual_report::ApplyTemplateQuery;
  static constexpr QueryMember members[] = {
      documented_as<annual_report::LegalForm>(query_field<&T::legal_form>("legal_form")),
      query_field<&T::company_id>("company_id")};
};

template <>
struct JsonRecord<annual_report::IdUpdated> {
  using T = annual_report::IdUpdated;
  static constexpr std::string_view name = "IdUpdated";
  // "status" has no member behind it: the text is fixed at compile time and the struct holds the
  // id alone.
  static constexpr MemberDesc members[] = {constant<"updated">("status"), written<&T::id>("id")};
};

// A partial specialization that serves every status text. The documented name is put together from
// "Section" and the status, so that two statuses do not share one schema name.
template <detail::FixedText Status>
struct JsonRecord<annual_report::SectionStatus<Status>> {
  using T = annual_report::SectionStatus<Status>;
  static constexpr std::string_view name = detail::CamelName<"Section", Status>::view;
  static constexpr MemberDesc members[] = {constant<Status>("status"), written<&T::id>("id")};
};

template <>
struct JsonRecord<annual_report::SectionsReordered> {
  using T = annual_report::SectionsReordered;
  static constexpr std::string_view name = "SectionsReordered";
  // The count is whatever the route stored in it; the table does not derive it from the request.
  static constexpr MemberDesc members[] = {constant<"reordered">("status"), written<&T::count>("count")};
};

// Echoes the section and account that were linked, so the client can match the reply to its
// request.
template <>
struct JsonRecord<annual_report::SectionAccountAdded> {
  using T = annual_report::SectionAccountAdded;
  static constexpr std::string_view name = "SectionAccountAdded";
  static constexpr MemberDesc members[] = {constant<"added">("status"), written<&T::section_id>("section_id"),
                                           written<&T::account_id>("account_id")};
};

template <>
struct JsonRecord<annual_report::MappingsApplied> {
  using T = annual_report::MappingsApplied;
  static constexpr std::string_view name = "MappingsApplied";
  static constexpr MemberDesc members[] = {constant<"applied">("status"), written<&T::count>("count")};
};

template <>
struct JsonRecord<annual_report::TextSaved> {
  using T = annual_report::TextSaved;
  // Another name than the C++ type's: documented names share one space, and this one says which
  // text is meant.
  static constexpr std::string_view name = "ReportTextSaved";
  static constexpr MemberDesc members[] = {constant<"saved">("status"), written<&T::key>("key")};
};

// Described as a record of its own so that the reply below can take over its two members.
template <>
struct JsonRecord<annual_report::AppliedTemplate> {
  using T = annual_report::AppliedTemplate;
  static constexpr std::string_view name = "AppliedTemplate";
  static constexpr MemberDesc members[] = {written<&T::sections_created>("sections_created"),
                                           written<&T::texts_created>("texts_created")};
};

template <>
struct JsonRecord<annual_report::TemplateApplied> {
  using T = annual_report::TemplateApplied;
  static constexpr std::string_view name = "AnnualReportTemplateApplied";
  // The spread puts the counts beside the other keys and not under "applied". With 12 sections and
  // 5 texts created, the reply ends in "sections_created":12,"texts_created":5. A member added to
  // AppliedTemplate must not reuse "status" or "legal_form".
  static constexpr MemberDesc members[] = {
      constant<"applied">("status"),
      documented_as<annual_report::LegalForm>(written<&T::legal_form>("legal_form")),
      spread<&T::applied>(),
  };
};

// Names the company that received the configuration and the mode that was used, both as plain text
// set by the route.
template <>
struct JsonRecord<annual_report::ConfigImported> {
  using T = annual_report::ConfigImported;
  static constexpr std::string_view name = "ConfigImported";
  static constexpr MemberDesc members[] = {constant<"imported">("status"),
                                           written<&T::target_company_id>("target_company_id"),
                                           written<&T::mode>("mode")};
};

}  // namespace brevanto::json
