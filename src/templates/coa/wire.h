#pragma once
// The JSON forms of chart-of-accounts templates: the template document as read (the strict
// record reader: exact member names, duplicates and wrong types refused, unknown members
// skipped, the array form accepted) and written back (absent optional members left out), the
// summary of the catalogue list, and the apply body, result and reply.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "json/shared_replies.h"
#include "templates/coa/model.h"

namespace brevanto::coa {

// One document as a Template; throws json::JsonError with the reason and where reading
// stopped. A byte-order mark or anything but white space after the value is refused.
Template read_template(std::string_view text);

// One entry of the catalogue list; a template without icon or minimum tax year has null there.
struct TemplateSummary {
  std::string id;
  I18nString name;
  I18nString description;
  OptText icon;
  std::string country;
  std::optional<std::int32_t> tax_year_min;
  std::vector<std::string> branches;
  std::uint64_t account_count = 0;
  std::uint64_t journal_count = 0;
};

TemplateSummary summary_of(const Template& t);

// POST /coa-templates/apply. Absent or null selected_account_ids applies every account; a
// list (an empty one included) only the accounts it names.
struct ApplyBody {
  OptText company_id;
  std::string template_id;
  std::optional<std::vector<std::string>> selected_account_ids;

  friend bool operator==(const ApplyBody&, const ApplyBody&) = default;
};

using TemplateSummaryList = json::Items<TemplateSummary, "CoaTemplateList">;  // GET /coa-templates

// POST /coa-templates/apply: {"status":"applied", ...}.
struct TemplateApplied {
  std::string template_id;
  ApplyResult result;
};

}  // namespace brevanto::coa

namespace brevanto::json {

template <>
struct JsonRecord<coa::I18nString> {
  using T = coa::I18nString;
  static constexpr std::string_view name = "I18nString";
  static constexpr MemberDesc members[] = {
      field<&T::nl>("nl"),
      field<&T::en>("en", kDefaulted | kOmitWhenAbsent),
      field<&T::de>("de", kDefaulted | kOmitWhenAbsent),
      field<&T::fr>("fr", kDefaulted | kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<coa::TemplateAccount> {
  using T = coa::TemplateAccount;
  static constexpr std::string_view name = "TemplateAccount";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::description>("description"),
      field<&T::account_type>("account_type"),
      field<&T::default_vat_code>("default_vat_code", kDefaulted | kOmitWhenAbsent),
      field<&T::rgs_code>("rgs_code", kDefaulted | kOmitWhenAbsent),
      field<&T::category>("category", kDefaulted | kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<coa::TemplateJournal> {
  using T = coa::TemplateJournal;
  static constexpr std::string_view name = "TemplateJournal";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::description>("description"),
      field<&T::journal_type>("journal_type"),
  };
};

template <>
struct JsonRecord<coa::Template> {
  using T = coa::Template;
  static constexpr std::string_view name = "Template";
  static constexpr std::string_view component = "CoaTemplate";
  static constexpr MemberDesc members[] = {
      field<&T::schema_version>("schema_version"),
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::icon>("icon", kOmitWhenAbsent),
      field<&T::country>("country"),
      field<&T::tax_year_min>("tax_year_min", kOmitWhenAbsent),
      field<&T::branches>("branches", kDefaulted),
      field<&T::accounts>("accounts"),
      field<&T::journals>("journals"),
      field<&T::default_widgets>("default_widgets", kDefaulted),
      field<&T::extends>("extends", kDefaulted | kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<coa::TemplateSummary> {
  using T = coa::TemplateSummary;
  static constexpr std::string_view name = "TemplateSummary";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::icon>("icon"),
      field<&T::country>("country"),
      field<&T::tax_year_min>("tax_year_min"),
      field<&T::branches>("branches"),
      field<&T::account_count>("account_count"),
      field<&T::journal_count>("journal_count"),
  };
};

template <>
struct JsonRecord<coa::ApplyBody> {
  using T = coa::ApplyBody;
  static constexpr std::string_view name = "ApplyBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::template_id>("template_id"),
      field<&T::selected_account_ids>("selected_account_ids"),
  };
};

template <>
struct JsonRecord<coa::ApplyResult> {
  using T = coa::ApplyResult;
  static constexpr std::string_view name = "ApplyResult";
  static constexpr MemberDesc members[] = {
      field<&T::accounts_created>("accounts_created"),
      field<&T::accounts_skipped_existing>("accounts_skipped_existing"),
      field<&T::journals_created>("journals_created"),
      field<&T::journals_skipped_existing>("journals_skipped_existing"),
      field<&T::default_widgets>("default_widgets"),
  };
};

template <>
struct JsonRecord<coa::TemplateApplied> {
  using T = coa::TemplateApplied;
  static constexpr std::string_view name = "TemplateApplied";
  static constexpr MemberDesc members[] = {
      constant<"applied">("status"),
      written<&T::template_id>("template_id"),
      written<&T::result>("result"),
  };
};

}  // namespace brevanto::json
