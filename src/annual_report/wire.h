#pragma once
// Request bodies of the annual-report routes. The configuration import and the section
// reorder carry free JSON values that the routes read themselves.
//
// Includes the full JSON library: include this only where such a body is read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/free_value.h"
#include "json/record.h"
#include "json/shared_bodies.h"

namespace brevanto::annual_report {

using OptText = std::optional<std::string>;

using json::FreeValue;

struct AutoAssignBodyName {
  static constexpr std::string_view value = "AutoAssignBody";
};

using AutoAssignBody = json::CompanyOnlyBody<AutoAssignBodyName>;  // POST /annual-report/auto-assign-mappings

struct CreateSectionBody {  // POST /annual-report/sections
  OptText company_id;
  std::string parent;  // the fixed parent section key
  std::string label;
  std::optional<std::int64_t> sort_order;
  std::optional<bool> show_detail;
  std::optional<bool> calculated;
  OptText calculated_formula;

  friend bool operator==(const CreateSectionBody&, const CreateSectionBody&) = default;
};

struct UpdateSectionBody {  // PUT /annual-report/sections/update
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

struct BookCorrectionBody {  // POST /annual-report/capital-mutations/book-correction
  OptText company_id;
  std::int32_t fiscal_year = 0;
  std::string stakeholder_id;
  std::string target_opening_balance;  // decimal text
  OptText target_account_id;
  std::string offset_account_id;
  OptText description;
  OptText journal_id;

  friend bool operator==(const BookCorrectionBody&, const BookCorrectionBody&) = default;
};

// One annual-report section and its new position.
struct ReorderItem {
  std::optional<std::int64_t> id;
  FreeValue sort_order;

  friend bool operator==(const ReorderItem&, const ReorderItem&) = default;
};

struct ConfigImportKind {  // POST /annual-report/config/import: data is the exported configuration
  static constexpr std::string_view name = "ConfigImportBody";
  using Data = FreeValue;
};
struct ReorderKind {  // POST /annual-report/sections/reorder
  static constexpr std::string_view name = "ReorderBody";
  using Item = ReorderItem;
};

using ConfigImportBody = json::ModeDataBody<ConfigImportKind>;
using ReorderBody = json::ItemsBody<ReorderKind>;

}  // namespace brevanto::annual_report

namespace brevanto::json {

template <>
struct JsonRecord<annual_report::CreateSectionBody> {
  using T = annual_report::CreateSectionBody;
  static constexpr std::string_view name = "CreateSectionBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::parent>("parent"),
      field<&T::label>("label"),
      field<&T::sort_order>("sort_order"),
      field<&T::show_detail>("show_detail"),
      field<&T::calculated>("calculated"),
      field<&T::calculated_formula>("calculated_formula"),
  };
};

template <>
struct JsonRecord<annual_report::UpdateSectionBody> {
  using T = annual_report::UpdateSectionBody;
  static constexpr std::string_view name = "UpdateSectionBody";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::parent>("parent"),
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
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::stakeholder_id>("stakeholder_id"),
      field<&T::target_opening_balance>("target_opening_balance"),
      field<&T::target_account_id>("target_account_id"),
      field<&T::offset_account_id>("offset_account_id"),
      field<&T::description>("description"),
      field<&T::journal_id>("journal_id"),
  };
};

template <>
struct JsonRecord<annual_report::ReorderItem> {
  using T = annual_report::ReorderItem;
  static constexpr std::string_view name = "ReorderItem";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id", kDefaulted),
      field<&T::sort_order>("sort_order", kDefaulted),
  };
};

}  // namespace brevanto::json
