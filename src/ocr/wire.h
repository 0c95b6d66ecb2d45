/*
 * Defines the data that the OCR routes take and give, and ties each struct to its JSON keys or
 * query names. The structs hold plain values; the specialisations at the end list pointers to
 * their members beside the names used outside. Bodies are listed with field, queries with
 * query_field and replies with written, while constant adds a fixed value that no struct member
 * holds. A change to a struct therefore needs a matching change in its list, and for the status
 * and the extraction also in the functions that fill them.
 */
#pragma once
// The request bodies, queries and replies of the OCR routes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/query.h"
#include "json/record.h"
#include "json/shared_replies.h"
#include "ocr/extract.h"

namespace brevanto::ocr {

using OptText = std::optional<std::string>;

// POST /ocr/learn.
struct LearnBody {
  std::string supplier;
  std::string account_id;
  // An empty rate differs from a rate of 0, so test for presence and not for zero. The type holds
  // 0 to 255.
  std::optional<std::uint8_t> vat_rate;
  OptText relation_id;
  OptText company_id;
};

// POST /ocr/rules/dismiss.
struct DismissRuleBody {
  OptText company_id;
  // Unlike the same name in the delete query below, this member is no optional.
  std::string supplier_pattern;
};

// GET /ocr/rules.
struct OcrRulesQuery {
  OptText supplier;
  OptText company_id;
};

// DELETE /ocr/rules.
struct OcrRuleDeleteQuery {
  OptText supplier_pattern;
  OptText company_id;
};

// GET /ocr/status: the tesseract program as the settings name it, and whether it answers.
struct OcrStatus {
  // ocr_status fills this struct by position, so the order of the members matters. binary and
  // languages are both strings, and swapping them would still compile.
  bool enabled = false;
  std::string binary;
  std::string languages;
  bool installed = false;              // the program answered
  std::optional<std::string> version;  // the banner; nothing when the program did not answer
};

// Asks the program for its version; throws ChildrenBusy (ocr/process.h) when too many outside
// programs run.
OcrStatus ocr_status(const storage::SqliteStorage& storage);

// POST /ocr/extract: the reading with the parsed fields, the relation match and the learned
// rule's suggestion in place (null without a rule).
struct ExtractionReply {
  std::string filename;
  std::string source;
  std::optional<core::Date> date;
  std::optional<core::Decimal> total;
  std::optional<core::Decimal> vat_amount;
  // This rate comes from the parsed text, while suggested_vat_rate comes from the learned rule.
  // Both are sent, and they can differ.
  std::optional<std::uint8_t> vat_rate;
  // A list beside the single rate and amount above; it may be empty.
  std::vector<VatLine> vat_lines;
  std::optional<core::Decimal> subtotal;
  // The supplier as parsed from the text. supplier_match is taken from the extraction itself and
  // can be empty while this is set.
  OptText supplier_guess;
  std::optional<SupplierMatch> supplier_match;
  ReceiptValidation validation;
  std::string raw_text;
  // From here to confidence the fields are filled together from one rule, or all stay empty.
  OptText suggested_account_id;
  std::optional<std::uint8_t> suggested_vat_rate;
  OptText suggested_relation_id;
  OptText matched_pattern;
  std::optional<std::int64_t> match_times_used;
  OptText match_kind;
  OptText confidence;
};

// Copies from the extraction and leaves it unchanged, so the reply stays valid after the
// extraction is gone.
ExtractionReply extraction_reply(const Extraction& extraction);

using SupplierRuleList = json::Items<SupplierRule, "SupplierRuleList">;  // GET /ocr/rules

// Holds only the part of the reply that varies; the fixed status is added by its JsonRecord below.
struct SupplierRuleLearned {  // POST /ocr/learn
  std::string supplier_pattern;
};

struct SupplierRuleDismissed {  // POST /ocr/rules/dismiss
  std::string dismissed_at;
};

}  // namespace brevanto::ocr

namespace brevanto::json {

// A specialisation must be declared before the first use that would instantiate the template for
// the same type, which is why these stand in the header beside the structs.
template <>
struct JsonRecord<ocr::LearnBody> {
  using T = ocr::LearnBody;
  static constexpr std::string_view name = "LearnBody";
  // Each entry pairs a member with its key. The key is a separate string, so renaming the C++
  // member does not change the JSON.
  static constexpr MemberDesc members[] = {
      field<&T::supplier>("supplier"),       field<&T::account_id>("account_id"),
      field<&T::vat_rate>("vat_rate"),       field<&T::relation_id>("relation_id"),
      field<&T::company_id>("company_id"),
  };
};

// The keys equal the member names here, but nothing ties the two together: a misspelt key would
// still compile.
template <>
struct JsonRecord<ocr::DismissRuleBody> {
  using T = ocr::DismissRuleBody;
  static constexpr std::string_view name = "DismissRuleBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::supplier_pattern>("supplier_pattern"),
  };
};

// Queries have their own template and member type, and unlike the JSON records they carry no name.
template <>
struct QueryRecord<ocr::OcrRulesQuery> {
  using T = ocr::OcrRulesQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::supplier>("supplier"),
      query_field<&T::company_id>("company_id"),
  };
};

template <>
struct QueryRecord<ocr::OcrRuleDeleteQuery> {
  using T = ocr::OcrRuleDeleteQuery;
  // The list for reading rules says "supplier" where this one says "supplier_pattern"; the two
  // queries are not interchangeable.
  static constexpr QueryMember members[] = {
      query_field<&T::supplier_pattern>("supplier_pattern"),
      query_field<&T::company_id>("company_id"),
  };
};

template <>
struct JsonRecord<ocr::OcrStatus> {
  using T = ocr::OcrStatus;
  static constexpr std::string_view name = "OcrStatus";
  // The members use written and not field, as in the other replies: this struct is sent and not
  // read from a request.
  static constexpr MemberDesc members[] = {
      written<&T::enabled>("enabled"),     written<&T::binary>("binary"),   written<&T::languages>("languages"),
      written<&T::installed>("installed"), written<&T::version>("version"),
  };
};

template <>
struct JsonRecord<ocr::VatLine> {
  using T = ocr::VatLine;
  // The outside name differs from the C++ name VatLine, so each can be changed without the other.
  static constexpr std::string_view name = "OcrVatLine";
  static constexpr MemberDesc members[] = {written<&T::rate>("rate"), written<&T::amount>("amount")};
};

// Describes the object nested under "supplier_match" in the extraction reply.
template <>
struct JsonRecord<ocr::SupplierMatch> {
  using T = ocr::SupplierMatch;
  static constexpr std::string_view name = "OcrSupplierMatch";
  static constexpr MemberDesc members[] = {
      written<&T::relation_id>("relation_id"),
      written<&T::relation_name>("relation_name"),
      written<&T::score>("score"),
  };
};

// Describes the object nested under "validation", which is no optional in the extraction reply.
template <>
struct JsonRecord<ocr::ReceiptValidation> {
  using T = ocr::ReceiptValidation;
  static constexpr std::string_view name = "OcrReceiptValidation";
  static constexpr MemberDesc members[] = {written<&T::vat_consistent>("vat_consistent"),
                                           written<&T::warnings>("warnings")};
};

template <>
struct JsonRecord<ocr::ExtractionReply> {
  using T = ocr::ExtractionReply;
  static constexpr std::string_view name = "OcrExtraction";
  // Lists all nineteen members in the order of the struct. A new member needs three edits: the
  // struct, extraction_reply and this list.
  static constexpr MemberDesc members[] = {
      written<&T::filename>("filename"),
      written<&T::source>("source"),
      written<&T::date>("date"),
      written<&T::total>("total"),
      written<&T::vat_amount>("vat_amount"),
      written<&T::vat_rate>("vat_rate"),
      written<&T::vat_lines>("vat_lines"),
      written<&T::subtotal>("subtotal"),
      written<&T::supplier_guess>("supplier_guess"),
      written<&T::supplier_match>("supplier_match"),
      written<&T::validation>("validation"),
      written<&T::raw_text>("raw_text"),
      written<&T::suggested_account_id>("suggested_account_id"),
      written<&T::suggested_vat_rate>("suggested_vat_rate"),
      written<&T::suggested_relation_id>("suggested_relation_id"),
      written<&T::matched_pattern>("matched_pattern"),
      written<&T::match_times_used>("match_times_used"),
      written<&T::match_kind>("match_kind"),
      written<&T::confidence>("confidence"),
  };
};

// The alias SupplierRuleList above only names its template and does not instantiate it, so this
// specialisation can follow it.
template <>
struct JsonRecord<ocr::SupplierRule> {
  using T = ocr::SupplierRule;
  static constexpr std::string_view name = "SupplierRule";
  static constexpr MemberDesc members[] = {
      written<&T::supplier_pattern>("supplier_pattern"),
      written<&T::account_id>("account_id"),
      written<&T::vat_rate>("vat_rate"),
      written<&T::relation_id>("relation_id"),
      written<&T::times_used>("times_used"),
      written<&T::last_used_at>("last_used_at"),
  };
};

template <>
struct JsonRecord<ocr::SupplierRuleLearned> {
  using T = ocr::SupplierRuleLearned;
  static constexpr std::string_view name = "SupplierRuleLearned";
  // The status has no struct member behind it: a pattern "acme" gives status "learned" and
  // supplier_pattern "acme".
  static constexpr MemberDesc members[] = {constant<"learned">("status"),
                                           written<&T::supplier_pattern>("supplier_pattern")};
};

template <>
struct JsonRecord<ocr::SupplierRuleDismissed> {
  using T = ocr::SupplierRuleDismissed;
  static constexpr std::string_view name = "SupplierRuleDismissed";
  // As with the learned reply, the status is fixed and only the time comes from the struct.
  static constexpr MemberDesc members[] = {constant<"dismissed">("status"), written<&T::dismissed_at>("dismissed_at")};
};

}  // namespace brevanto::json
