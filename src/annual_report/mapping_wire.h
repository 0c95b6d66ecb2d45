/*
 * Describes how the results of the mapping tools and the multi-year overview become JSON. Most
 * types get a JsonRecord table that pairs a struct member with its JSON name. The proposals are
 * the exception: their member names are account ids known only at run time, so a JsonCustom writes
 * the outer object by hand and hands each proposal to its own record.
 */
#pragma once
// The wire forms of the mapping tools and the multi-year overview, as answered.

#include <string_view>
#include <vector>

#include "annual_report/mapping_tools.h"
#include "annual_report/multi_year.h"
#include "json/record.h"

namespace brevanto::annual_report {

// GET /annual-report/suggest-mappings: one object, each proposal under its account's id.
struct MappingProposals {
  // Account ids must be distinct here, since each becomes a member name; suggest_mappings gives at
  // most one proposal per account.
  std::vector<MappingSuggestion> proposals;
};

}  // namespace brevanto::annual_report

namespace brevanto::json {

// A proposal without its account, whose id is the member name it stands under.
template <>
struct JsonRecord<annual_report::MappingSuggestion> {
  using T = annual_report::MappingSuggestion;
  static constexpr std::string_view name = "MappingSuggestion";
  // These four names are repeated by hand in the schema of MappingProposals below, so a change
  // here has to be made there too. The account id is left out because it is already the key.
  static constexpr MemberDesc members[] = {
      written<&T::section_id>("section_id"),
      written<&T::section_label>("section_label"),
      written<&T::confidence>("confidence"),
      written<&T::reason>("reason"),
  };
};

template <>
struct JsonCustom<annual_report::MappingProposals> {
  // The keys cannot be listed ahead, so additionalProperties describes the value under whatever
  // account id occurs. The enum holds the three confidence words that suggest_one gives out.
  static constexpr std::string_view schema =
      R"({"type":"object","additionalProperties":{"type":"object","properties":{)"
      R"("section_id":{"type":"integer"},"section_label":{"type":"string"},)"
      R"("confidence":{"type":"string","enum":["high","medium","low"]},"reason":{"type":"string"}},)"
      R"("required":["section_id","section_label","confidence","reason"]}})";
  // A proposal for account 8000 in section 12 comes out as a member "8000" whose object starts
  // with section_id 12; with no proposals the answer is an empty object.
  static void write(Writer& w, const annual_report::MappingProposals& all) {
    w.begin_object();
    for (const annual_report::MappingSuggestion& s : all.proposals) {
      w.key(s.account_id);
      write_value(w, s);
    }
    w.end_object();
  }
};

template <>
struct JsonRecord<annual_report::AutoAssignResult> {
  using T = annual_report::AutoAssignResult;
  static constexpr std::string_view name = "AutoAssignResult";
  // The status has no member in the struct: a run that fails throws before there is a result to
  // write.
  static constexpr MemberDesc members[] = {
      constant<"ok">("status"),
      field<&T::added>("added"),
      field<&T::skipped_already_mapped>("skipped_already_mapped"),
      field<&T::skipped_no_match>("skipped_no_match"),
  };
};

template <>
struct JsonRecord<annual_report::ReclassificationItem> {
  using T = annual_report::ReclassificationItem;
  static constexpr std::string_view name = "ReclassificationItem";
  // Both current_ members are empty together when the account is unmapped. net_balance keeps its
  // sign while net_abs is what the list is sorted by: a net of -1250 has a net_abs of 1250.
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::description>("description"),
      field<&T::account_type>("account_type"),
      field<&T::net_balance>("net_balance"),
      field<&T::net_abs>("net_abs"),
      field<&T::current_section_id>("current_section_id"),
      field<&T::current_section_label>("current_section_label"),
      field<&T::suggested_section_id>("suggested_section_id"),
      field<&T::suggested_section_label>("suggested_section_label"),
      field<&T::suggested_section_parent>("suggested_section_parent"),
      field<&T::matched_keyword>("matched_keyword"),
  };
};

template <>
struct JsonRecord<annual_report::ReclassificationReport> {
  using T = annual_report::ReclassificationReport;
  static constexpr std::string_view name = "ReclassificationReport";
  // fiscal_year is the year actually used, also when the request named none.
  static constexpr MemberDesc members[] = {
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::count>("count"),
      field<&T::items>("items"),
  };
};

template <>
struct JsonRecord<annual_report::MultiYearSection> {
  using T = annual_report::MultiYearSection;
  static constexpr std::string_view name = "MultiYearSection";
  static constexpr MemberDesc members[] = {
      field<&T::label>("label"),
      field<&T::values>("values"),
  };
};

template <>
struct JsonRecord<annual_report::MultiYearParent> {
  using T = annual_report::MultiYearParent;
  static constexpr std::string_view name = "MultiYearParent";
  static constexpr MemberDesc members[] = {
      field<&T::parent>("parent"),
      field<&T::label>("label"),
      field<&T::sections>("sections"),
      field<&T::totals_per_year>("totals_per_year"),
  };
};

template <>
struct JsonRecord<annual_report::MultiYearReport> {
  using T = annual_report::MultiYearReport;
  static constexpr std::string_view name = "MultiYearReport";
  // fiscal_years is the axis for the arrays in the parents: index i in values and totals_per_year
  // belongs to fiscal_years[i], oldest year first.
  static constexpr MemberDesc members[] = {
      field<&T::fiscal_years>("fiscal_years"),
      field<&T::parents>("parents"),
  };
};

}  // namespace brevanto::json
