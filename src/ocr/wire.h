#pragma once
// The request bodies and queries of the OCR routes, and the writers of their replies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/query.h"
#include "json/record.h"
#include "json/writer.h"
#include "ocr/extract.h"

namespace brevanto::ocr {

using OptText = std::optional<std::string>;

// POST /ocr/learn.
struct LearnBody {
  std::string supplier;
  std::string account_id;
  std::optional<std::uint8_t> vat_rate;
  OptText relation_id;
  OptText company_id;
};

// POST /ocr/rules/dismiss.
struct DismissRuleBody {
  OptText company_id;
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
  bool enabled = false;
  std::string binary;
  std::string languages;
  std::optional<std::string> version;  // the banner; nothing when the program did not answer
};

// Asks the program for its version; throws ChildrenBusy (ocr/process.h) when too many outside
// programs run.
OcrStatus ocr_status(const storage::SqliteStorage& storage);

void write_status(json::Writer& w, const OcrStatus& status);
void write_rules(json::Writer& w, const std::vector<SupplierRule>& rules);  // {"items":[...]}
void write_extraction(json::Writer& w, const Extraction& extraction);

}  // namespace brevanto::ocr

namespace brevanto::json {

template <>
struct JsonRecord<ocr::LearnBody> {
  using T = ocr::LearnBody;
  static constexpr std::string_view name = "LearnBody";
  static constexpr MemberDesc members[] = {
      field<&T::supplier>("supplier"),       field<&T::account_id>("account_id"),
      field<&T::vat_rate>("vat_rate"),       field<&T::relation_id>("relation_id"),
      field<&T::company_id>("company_id"),
  };
};

template <>
struct JsonRecord<ocr::DismissRuleBody> {
  using T = ocr::DismissRuleBody;
  static constexpr std::string_view name = "DismissRuleBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::supplier_pattern>("supplier_pattern"),
  };
};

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
  static constexpr QueryMember members[] = {
      query_field<&T::supplier_pattern>("supplier_pattern"),
      query_field<&T::company_id>("company_id"),
  };
};

}  // namespace brevanto::json
