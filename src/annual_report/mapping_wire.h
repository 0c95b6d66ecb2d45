#pragma once
// The wire forms of the mapping tools and the multi-year overview, as answered.

#include <string_view>

#include "annual_report/mapping_tools.h"
#include "annual_report/multi_year.h"
#include "json/record.h"

namespace brevanto::json {

template <>
struct JsonRecord<annual_report::AutoAssignResult> {
  using T = annual_report::AutoAssignResult;
  static constexpr std::string_view name = "AutoAssignResult";
  static constexpr MemberDesc members[] = {
      field<&T::status>("status"),
      field<&T::added>("added"),
      field<&T::skipped_already_mapped>("skipped_already_mapped"),
      field<&T::skipped_no_match>("skipped_no_match"),
  };
};

template <>
struct JsonRecord<annual_report::ReclassificationItem> {
  using T = annual_report::ReclassificationItem;
  static constexpr std::string_view name = "ReclassificationItem";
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
  static constexpr MemberDesc members[] = {
      field<&T::fiscal_years>("fiscal_years"),
      field<&T::parents>("parents"),
  };
};

}  // namespace brevanto::json
