#pragma once
// Analysis dimensions (cost centre, project, location...), their values, and the tags that put
// a transaction line under one value per dimension: the records as read, and the request
// bodies that write them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/patch.h"

namespace brevanto::analysis {

using OptText = std::optional<std::string>;
using json::Patch;

// ---- as read ----

struct Dimension {
  std::string id;
  std::string code;
  std::string name;
  OptText description;
  OptText icon;
  std::int64_t sort_order = 0;
  bool active = true;
  std::string created_at;  // both timestamps as stored
  std::string updated_at;
};

struct Value {
  std::string id;
  std::string dimension_id;
  std::string code;
  std::string name;
  OptText description;
  OptText parent_id;
  std::string status;  // "active" or "archived" (ValueStatus)
  std::optional<core::Date> start_date;
  std::optional<core::Date> end_date;
  OptText lead_user_id;  // as given
  std::optional<core::Decimal> budget_amount;
  std::string created_at;
  std::string updated_at;
};

// A tag of one line, with the codes and names of its dimension and value.
struct LineTag {
  std::string dimension_id;
  std::string dimension_code;
  std::string dimension_name;
  std::string value_id;
  std::string value_code;
  std::string value_name;
};

// A tag among those of a whole transaction: its line, and the dimension's icon beside it.
struct TransactionLineTag {
  std::int64_t line_nr = 0;
  std::string dimension_id;
  std::string dimension_code;
  std::string dimension_name;
  OptText dimension_icon;
  std::string value_id;
  std::string value_code;
  std::string value_name;
};

// How often a value tags lines: on how many transactions and on how many lines.
struct ValueUsage {
  std::int64_t transactions = 0;
  std::int64_t lines = 0;
};

// The texts of a value's status, for the reference.
enum class ValueStatus { Active, Archived };

// ---- request bodies ----

struct DimensionPayload {  // POST /analysis/dimensions
  OptText company_id;
  std::string code;
  std::string name;
  OptText description;
  OptText icon;
  std::int64_t sort_order = 0;
  bool active = true;

  friend bool operator==(const DimensionPayload&, const DimensionPayload&) = default;
};

struct UpdateDimensionPayload {  // POST /analysis/dimensions/update: members left out stay
  std::string id;
  OptText company_id;
  OptText code;
  OptText name;
  Patch<std::string> description;
  Patch<std::string> icon;
  std::optional<std::int64_t> sort_order;
  std::optional<bool> active;

  friend bool operator==(const UpdateDimensionPayload&, const UpdateDimensionPayload&) = default;
};

struct ValuePayload {  // POST /analysis/values
  OptText company_id;
  std::string dimension_id;
  std::string code;
  std::string name;
  OptText description;
  OptText parent_id;
  std::optional<core::Date> start_date;
  std::optional<core::Date> end_date;
  OptText lead_user_id;
  std::optional<core::Decimal> budget_amount;  // in cents once add_value took it

  friend bool operator==(const ValuePayload&, const ValuePayload&) = default;
};

struct UpdateValuePayload {  // POST /analysis/values/update: members left out stay
  std::string id;
  OptText company_id;
  OptText code;
  OptText name;
  Patch<std::string> description;
  Patch<std::string> parent_id;
  OptText status;
  Patch<core::Date> start_date;
  Patch<core::Date> end_date;
  Patch<std::string> lead_user_id;
  Patch<core::Decimal> budget_amount;

  friend bool operator==(const UpdateValuePayload&, const UpdateValuePayload&) = default;
};

// One line under one value of one dimension; a line holds one value per dimension.
struct TagBatchItem {
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
  std::string dimension_id;
  std::string value_id;

  friend bool operator==(const TagBatchItem&, const TagBatchItem&) = default;
};

struct TagPayload {  // POST /analysis/lines/tag
  OptText company_id;
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
  std::string dimension_id;
  std::string value_id;

  friend bool operator==(const TagPayload&, const TagPayload&) = default;
};

struct TagBatchPayload {  // POST /analysis/lines/tag-batch
  OptText company_id;
  std::vector<TagBatchItem> tags;

  friend bool operator==(const TagBatchPayload&, const TagBatchPayload&) = default;
};

struct UntagPayload {  // POST /analysis/lines/untag
  OptText company_id;
  std::int64_t transaction_id = 0;
  std::int64_t line_nr = 0;
  std::string dimension_id;

  friend bool operator==(const UntagPayload&, const UntagPayload&) = default;
};

}  // namespace brevanto::analysis
