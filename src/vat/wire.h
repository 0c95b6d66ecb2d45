/*
 * Declares the shapes of the VAT requests and replies and, in the json namespace, the description
 * that gives each its JSON form. A description ties every key to a struct member or to a fixed
 * text, so keys and schema names are changed there and not in the structs. Some enums and one
 * empty struct hold no data of a reply: they only describe which texts a member may carry.
 */
#pragma once
// Wire forms of the VAT records, the request bodies of the box mapping, the filing status and
// the small-business scheme, and the replies of the VAT routes. The VAT code and the new rate
// period are shared records (json/shared_records.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "json/shared_replies.h"
#include "vat/model.h"

namespace brevanto::vat {

// The accounts one box shall consist of (none: the box goes).
struct SaveObMappingBody {
  // Optional here, while the mapping calls need a definite company, so the id must be settled
  // before they are called.
  std::optional<std::string> company_id;
  std::string rubriek;
  // A repeated account fits this type; it is the insert that refuses it, and the box then keeps
  // its old accounts.
  std::vector<std::string> account_ids;
  std::optional<std::string> description;  // absent: the empty text
};

// Names one return by year, kind and number. The kind is a plain text and the number a plain
// integer, so the type itself would hold a quarter 7.
struct MarkFiledBody {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::string period_type;
  std::int64_t period_number = 0;
  std::optional<std::string> reference;
};

// The texts of a return's period_type (require_period_type), for the reference.
enum class PeriodType { Month, Quarter, Year };

// The bodies that switch the small-business scheme; every member may be absent or null.
struct EnableBody {
  std::optional<std::string> company_id;
  // Both values stay optional so that an absent one can be passed on as absent and enable_kor
  // picks its default. A default set here would look like the client's own choice.
  std::optional<core::Date> start_date;
  std::optional<core::Decimal> threshold;
};

// The texts the KOR names for a start date or threshold that does not read.
inline std::string kor_invalid_date(std::string_view) { return "error.kor.invalid_date"; }
// Like its counterpart for dates, this ignores the rejected text and returns a fixed key, so the
// client's input is not echoed. The shared signature lets EnableBody's description take either
// function as a template argument.
inline std::string kor_invalid_threshold(std::string_view) { return "error.kor.invalid_threshold"; }

struct DisableBody {
  std::optional<std::string> company_id;
  std::optional<std::string> reason;
};

// The replies.
using RatePeriodList = json::Items<RatePeriodRow, "VatRatePeriodList">;  // GET /vat/rates
using ObRubriekList = json::Items<ObRubriek, "ObRubriekList">;          // GET /vat/ob-mapping

// GET /vat/rates/effective: the rate of the period that covers the date ...
struct PeriodRate {
  std::string vat_code_id;
  // The day that was asked about, not a bound of the period.
  core::Date date;
  std::string rate;
  core::Date valid_from;
  // Empty for a period without an end. That is still a period's rate, so an absent end must not be
  // taken for the fallback.
  std::optional<core::Date> valid_to;
};

// ... or the code's own, which a client tells by valid_from "fallback".
struct FallbackRate {
  // There is no start date member here: the description below writes the fixed text under that
  // key, so no caller can set it differently.
  std::string vat_code_id;
  core::Date date;
  std::string rate;
};

// The first day of a rate period, for the reference: a date, never "fallback".
struct PeriodStart {};

struct ObMappingSaved {  // POST /vat/ob-mapping
  std::string rubriek;
  // A count, where the request carries the accounts themselves; 0 fits a box that was just
  // removed.
  std::size_t accounts = 0;
};

// The year stands once for the whole reply because a FiledReturn does not carry it.
struct FiledReturns {  // GET /vat/return-status
  std::int32_t fiscal_year = 0;
  std::vector<FiledReturn> filed;
};

// The warning levels of the small-business scheme's status (KorStatus::warning_level).
enum class KorWarningLevel { None, Notice, Warning, Exceeded };

}  // namespace brevanto::vat

namespace brevanto::json {

// Texts and enumerators correspond by position: Month is "month" at 0, Year is "year" at 2. A
// value added to one list must take the same place in the other.
template <>
struct JsonEnum<vat::PeriodType> {
  static constexpr std::string_view texts[] = {"month", "quarter", "year"};
};

template <>
struct JsonRecord<vat::RatePeriodRow> {
  using T = vat::RatePeriodRow;
  static constexpr std::string_view name = "VatRatePeriodRow";
  // The rate is a text member, so a stored "9.0" goes out with its digits as they are.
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
  // ob_mapping builds a box only from a row, so account_ids holds at least one entry in its
  // results.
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
  // period_type is a text in the struct; the enum is named only to document it and does not change
  // the member's type.
  static constexpr MemberDesc members[] = {
      documented_as<vat::PeriodType>(field<&T::period_type>("period_type")),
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
  // Only company_id and description can express absence in the struct. An empty account list is a
  // real instruction, since it removes the box, so it must not stand in for a forgotten one.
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
  // total is sent from its own member; the description adds nothing up, so whoever fills the item
  // sets all three amounts.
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
  // The date and the threshold each name a refusal function, so a value that does not read is
  // answered with the scheme's own text instead of a general one.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      date_field<&T::start_date, &vat::kor_invalid_date>("start_date"),
      amount_field<&T::threshold, &vat::kor_invalid_threshold>("threshold"),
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
  // Same order as the enumerators. A turnover of 16000.00 against a threshold of 20000.00 is 80
  // percent, which is "warning", the third text.
  static constexpr std::string_view texts[] = {"none", "notice", "warning", "exceeded"};
};

template <>
struct JsonRecord<vat::KorStatus> {
  using T = vat::KorStatus;
  static constexpr std::string_view name = "KorStatus";
  // kor_status fills this record and it is only sent, hence written in place of the field used for
  // request bodies. warning_level is a text in the struct, so a new level has to be added to
  // KorWarningLevel by hand.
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
  // The schema name differs from the struct's, so renaming the struct does not change what clients
  // see.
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
      documented_as<vat::PeriodType>(field<&T::period_type>("period_type")),
      field<&T::period_number>("period_number"),
      field<&T::reference>("reference"),
  };
};

template <>
struct JsonEnum<vat::IcpRelationIncomplete::Issue> {
  // Unlike the period and level enums, this one is the type of a real member, so the texts are
  // sent and not just documented. Swapping them would report a missing country as a missing VAT
  // number.
  static constexpr std::string_view texts[] = {"missing_country", "missing_vat_number"};
};

template <>
struct JsonRecord<vat::IcpLineWithoutRelation> {
  using T = vat::IcpLineWithoutRelation;
  static constexpr std::string_view name = "IcpLineWithoutRelation";
  // The three warning records share the key "issue" with differing texts, which is how a client
  // tells them apart; here the text is fixed because the type has a single cause.
  static constexpr MemberDesc members[] = {written<&T::account_id>("account_id"), constant<"no_relation">("issue")};
};

template <>
struct JsonRecord<vat::IcpRelationIncomplete> {
  using T = vat::IcpRelationIncomplete;
  static constexpr std::string_view name = "IcpRelationIncomplete";
  // The issue comes from the member, as one type covers two causes.
  static constexpr MemberDesc members[] = {written<&T::relation_id>("relation_id"), written<&T::issue>("issue")};
};

template <>
struct JsonRecord<vat::IcpVatPrefixMismatch> {
  using T = vat::IcpVatPrefixMismatch;
  static constexpr std::string_view name = "IcpVatPrefixMismatch";
  // For a German customer whose cleaned number is 123456789, expected is "DE" and got is
  // "123456789". No other warning carries these two keys.
  static constexpr MemberDesc members[] = {
      written<&T::relation_id>("relation_id"),
      constant<"vat_prefix_mismatch">("issue"),
      written<&T::expected>("expected"),
      written<&T::got>("got"),
  };
};

template <>
struct JsonRecord<vat::IcpListing> {
  using T = vat::IcpListing;
  static constexpr std::string_view name = "IcpListing";
  // Each warning takes the form of the variant alternative it holds. The descriptions of the items
  // and warnings stand above this one because a specialization must be declared before the first
  // use that would instantiate it.
  static constexpr MemberDesc members[] = {
      written<&T::year>("year"),
      written<&T::quarter>("quarter"),
      written<&T::period_from>("period_from"),
      written<&T::period_to>("period_to"),
      written<&T::items>("items"),
      written<&T::warnings>("warnings"),
      written<&T::total_goods>("total_goods"),
      written<&T::total_services>("total_services"),
      written<&T::grand_total>("grand_total"),
  };
};

template <>
struct JsonCustom<vat::PeriodStart> {
  // The exclusion is spelled out because many schema validators treat "format" as a mere note and
  // would let the text "fallback" pass. With it, such a reply fits only FallbackRate.
  static constexpr std::string_view schema = R"({"type":"string","format":"date","not":{"const":"fallback"}})";
};

template <>
struct JsonRecord<vat::PeriodRate> {
  using T = vat::PeriodRate;
  static constexpr std::string_view name = "PeriodRate";
  // valid_from is written from the member as a date; PeriodStart only replaces its schema, keeping
  // the two rate replies distinct.
  static constexpr MemberDesc members[] = {
      written<&T::vat_code_id>("vat_code_id"),
      written<&T::date>("date"),
      written<&T::rate>("rate"),
      documented_as<vat::PeriodStart>(written<&T::valid_from>("valid_from")),
      written<&T::valid_to>("valid_to"),
  };
};

template <>
struct JsonRecord<vat::FallbackRate> {
  using T = vat::FallbackRate;
  static constexpr std::string_view name = "FallbackRate";
  // valid_from is a constant and valid_to is left out, matching what effective_rate_json writes
  // when there is no period.
  static constexpr MemberDesc members[] = {
      written<&T::vat_code_id>("vat_code_id"),
      written<&T::date>("date"),
      written<&T::rate>("rate"),
      constant<"fallback">("valid_from"),
  };
};

template <>
struct JsonRecord<vat::ObMappingSaved> {
  using T = vat::ObMappingSaved;
  static constexpr std::string_view name = "ObMappingSaved";
  static constexpr MemberDesc members[] = {
      constant<"saved">("status"),
      written<&T::rubriek>("rubriek"),
      written<&T::accounts>("accounts"),
  };
};

template <>
struct JsonRecord<vat::FiledReturns> {
  using T = vat::FiledReturns;
  static constexpr std::string_view name = "FiledReturns";
  // Each entry of filed uses the FiledReturn description above; an empty list means no return is
  // reported as filed for the year.
  static constexpr MemberDesc members[] = {written<&T::fiscal_year>("fiscal_year"), written<&T::filed>("filed")};
};

}  // namespace brevanto::json
