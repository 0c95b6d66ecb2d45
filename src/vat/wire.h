#pragma once
// Wire forms of the VAT records and the request bodies of the box mapping, the filing status
// and the small-business scheme. The VAT code and the new rate period are shared records
// (json/shared_records.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "vat/model.h"

namespace brevanto::vat {

// The accounts one box shall consist of (none: the box goes).
struct SaveObMappingBody {
  std::optional<std::string> company_id;
  std::string rubriek;
  std::vector<std::string> account_ids;
  std::optional<std::string> description;  // absent: the empty text
};

struct MarkFiledBody {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::string period_type;
  std::int64_t period_number = 0;
  std::optional<std::string> reference;
};

// The bodies that switch the small-business scheme; every member may be absent or null.
struct EnableBody {
  std::optional<std::string> company_id;
  std::optional<std::string> start_date;
  std::optional<std::string> threshold;
};

struct DisableBody {
  std::optional<std::string> company_id;
  std::optional<std::string> reason;
};

// {"vat_code_id":..,"date":..,"rate":..,"valid_from":..,"valid_to":..}; for the code's own rate
// valid_from is "fallback" and valid_to is left out.
std::string effective_rate_json(std::string_view vat_code_id, std::string_view date, const EffectiveRate& rate);

// {"year","quarter","period_from","period_to","items","warnings","total_goods","total_services",
// "grand_total"}; a warning is {"account_id","issue"} without relation, else {"relation_id",
// "issue"} and, for a prefix mismatch, "expected" and "got".
std::string icp_listing_json(const IcpListing& listing);

// The warning levels of the small-business scheme's status (KorStatus::warning_level).
enum class KorWarningLevel { None, Notice, Warning, Exceeded };

}  // namespace brevanto::vat

namespace brevanto::json {

template <>
struct JsonRecord<vat::RatePeriodRow> {
  using T = vat::RatePeriodRow;
  static constexpr std::string_view name = "VatRatePeriodRow";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::vat_code_id>("vat_code_id"),
      field<&T::rate>("rate"),
      field<&T::valid_from>("valid_from"),
      field<&T::valid_to>("valid_to"),
      field<&T::description>("description"),
  };
};

template <>
struct JsonRecord<vat::ObRubriek> {
  using T = vat::ObRubriek;
  static constexpr std::string_view name = "ObRubriek";
  static constexpr MemberDesc members[] = {
      field<&T::rubriek>("rubriek"),
      field<&T::account_ids>("account_ids"),
      field<&T::description>("description"),
  };
};

template <>
struct JsonRecord<vat::FiledReturn> {
  using T = vat::FiledReturn;
  static constexpr std::string_view name = "FiledReturn";
  static constexpr MemberDesc members[] = {
      field<&T::period_type>("period_type"),
      field<&T::period_number>("period_number"),
      field<&T::filed_at>("filed_at"),
      field<&T::filed_by>("filed_by"),
      field<&T::reference>("reference"),
  };
};

template <>
struct JsonRecord<vat::SaveObMappingBody> {
  using T = vat::SaveObMappingBody;
  static constexpr std::string_view name = "SaveObMappingBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::rubriek>("rubriek"),
      field<&T::account_ids>("account_ids"),
      field<&T::description>("description"),
  };
};

template <>
struct JsonRecord<vat::IcpItem> {
  using T = vat::IcpItem;
  static constexpr std::string_view name = "IcpItem";
  static constexpr MemberDesc members[] = {
      field<&T::relation_id>("relation_id"),
      field<&T::relation_name>("relation_name"),
      field<&T::country_code>("country_code"),
      field<&T::vat_number>("vat_number"),
      field<&T::amount_goods>("amount_goods"),
      field<&T::amount_services>("amount_services"),
      field<&T::total>("total"),
  };
};

template <>
struct JsonRecord<vat::EnableBody> {
  using T = vat::EnableBody;
  static constexpr std::string_view name = "EnableBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::start_date>("start_date"),
      field<&T::threshold>("threshold"),
  };
};

template <>
struct JsonRecord<vat::DisableBody> {
  using T = vat::DisableBody;
  static constexpr std::string_view name = "DisableBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::reason>("reason"),
  };
};

template <>
struct JsonEnum<vat::KorWarningLevel> {
  static constexpr std::string_view texts[] = {"none", "notice", "warning", "exceeded"};
};

template <>
struct JsonRecord<vat::KorStatus> {
  using T = vat::KorStatus;
  static constexpr std::string_view name = "KorStatus";
  static constexpr MemberDesc members[] = {
      written<&T::enabled>("enabled"),
      written<&T::start_date>("start_date"),
      written<&T::threshold>("threshold"),
      written<&T::year>("year"),
      written<&T::ytd_revenue>("ytd_revenue"),
      written<&T::pct_of_threshold>("pct_of_threshold"),
      written<&T::remaining>("remaining"),
      documented_as<vat::KorWarningLevel>(written<&T::warning_level>("warning_level")),
  };
};

// POST /kor/enable: the two values the scheme was switched on with.
template <>
struct JsonRecord<vat::KorSettings> {
  using T = vat::KorSettings;
  static constexpr std::string_view name = "KorEnabled";
  static constexpr MemberDesc members[] = {
      constant<"enabled">("status"),
      written<&T::start_date>("start_date"),
      written<&T::threshold>("threshold"),
  };
};

template <>
struct JsonRecord<vat::MarkFiledBody> {
  using T = vat::MarkFiledBody;
  static constexpr std::string_view name = "MarkFiledBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::period_type>("period_type"),
      field<&T::period_number>("period_number"),
      field<&T::reference>("reference"),
  };
};

}  // namespace brevanto::json
