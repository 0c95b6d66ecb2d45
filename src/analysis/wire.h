/*
 * Ties the model's structs to their JSON member names through compile-time tables, one
 * specialisation per record. Each table entry pairs a pointer to member with the name on the wire,
 * so a C++ member can be renamed without changing the JSON. Requests are read into the payloads
 * that the add, change and tag calls take, and replies are written from the records that the store
 * returns. The specialisations stand in brevanto::json, where their primary templates live, and
 * must be seen before a record is first used there.
 */
#pragma once
// The JSON forms of the analysis records: the request bodies (deletions take json::IdPayload)
// and the replies of the list, tag and usage reads.

#include <cstddef>
#include <string_view>

#include "analysis/model.h"
#include "json/patch.h"
#include "json/record.h"
#include "json/shared_replies.h"

namespace brevanto::analysis {

using DimensionList = json::Items<Dimension, "DimensionList">;
using ValueList = json::Items<Value, "DimensionValueList">;
using LineTagList = json::Items<LineTag, "LineTagList">;
using TransactionLineTagList = json::Items<TransactionLineTag, "TransactionLineTagList">;

// Exists only as a reply, which is why it stands here and not in the model.
struct LinesTagged {  // POST /analysis/lines/tag-batch
  std::size_t count = 0;
};

}  // namespace brevanto::analysis

namespace brevanto::json {

// The texts stand in the order of the enumerators, Active then Archived; a new status needs its
// text at the same position.
template <>
struct JsonEnum<analysis::ValueStatus> {
  static constexpr std::string_view texts[] = {"active", "archived"};
};

// The members carry the same names as the columns that kListDimensions selects, though nothing
// ties the two together: a changed column name does not change the reply.
template <>
struct JsonRecord<analysis::Dimension> {
  using T = analysis::Dimension;
  static constexpr std::string_view name = "Dimension";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::code>("code"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::icon>("icon"),
      field<&T::sort_order>("sort_order"),
      field<&T::active>("active"),
      field<&T::created_at>("created_at"),
      field<&T::updated_at>("updated_at"),
  };
};

// The status is a plain string in the struct. documented_as only links it to the ValueStatus texts
// for the reference, so the stored text goes out as it is.
template <>
struct JsonRecord<analysis::Value> {
  using T = analysis::Value;
  static constexpr std::string_view name = "Value";
  // A second name beside "Value"; no other record here has one.
  static constexpr std::string_view component = "DimensionValue";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::dimension_id>("dimension_id"),
      field<&T::code>("code"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::parent_id>("parent_id"),
      documented_as<analysis::ValueStatus>(field<&T::status>("status")),
      field<&T::start_date>("start_date"),
      field<&T::end_date>("end_date"),
      field<&T::lead_user_id>("lead_user_id"),
      field<&T::budget_amount>("budget_amount"),
      field<&T::created_at>("created_at"),
      field<&T::updated_at>("updated_at"),
  };
};

// Has no line number, because the caller asked for one line and knows it already.
template <>
struct JsonRecord<analysis::LineTag> {
  using T = analysis::LineTag;
  static constexpr std::string_view name = "LineTag";
  static constexpr MemberDesc members[] = {
      field<&T::dimension_id>("dimension_id"), field<&T::dimension_code>("dimension_code"),
      field<&T::dimension_name>("dimension_name"), field<&T::value_id>("value_id"),
      field<&T::value_code>("value_code"), field<&T::value_name>("value_name"),
  };
};

// Covers a whole transaction, so each tag names its line; the list is flat and the reader groups
// it by line_nr.
template <>
struct JsonRecord<analysis::TransactionLineTag> {
  using T = analysis::TransactionLineTag;
  static constexpr std::string_view name = "TransactionLineTag";
  static constexpr MemberDesc members[] = {
      field<&T::line_nr>("line_nr"),
      field<&T::dimension_id>("dimension_id"),
      field<&T::dimension_code>("dimension_code"),
      field<&T::dimension_name>("dimension_name"),
      field<&T::dimension_icon>("dimension_icon"),
      field<&T::value_id>("value_id"),
      field<&T::value_code>("value_code"),
      field<&T::value_name>("value_name"),
  };
};

// The number of transactions is never above the number of lines, as each counted transaction has
// at least one tagged line.
template <>
struct JsonRecord<analysis::ValueUsage> {
  using T = analysis::ValueUsage;
  static constexpr std::string_view name = "ValueUsage";
  static constexpr MemberDesc members[] = {field<&T::transactions>("transactions"), field<&T::lines>("lines")};
};

template <>
struct JsonRecord<analysis::LinesTagged> {
  using T = analysis::LinesTagged;
  static constexpr std::string_view name = "LinesTagged";
  // The status is the fixed text "tagged" and has no member in the struct; only the count is
  // filled in by the caller.
  static constexpr MemberDesc members[] = {constant<"tagged">("status"), written<&T::count>("count")};
};

// ---- request bodies ----
// The array form lists the members in table order; the optional members after the last
// required one may be left off its end (kDefaulted).

template <>
struct JsonRecord<analysis::DimensionPayload> {
  using T = analysis::DimensionPayload;
  static constexpr std::string_view name = "DimensionPayload";
  // company_id is optional in the struct but not marked kDefaulted, since required members follow
  // it and its place in the array form has to be filled. An array of three, company, code and
  // name, is therefore the shortest; sort_order then stays 0 and active true.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::code>("code"),
      field<&T::name>("name"),
      field<&T::description>("description", kDefaulted),
      field<&T::icon>("icon", kDefaulted),
      field<&T::sort_order>("sort_order", kDefaulted),
      field<&T::active>("active", kDefaulted),
  };
};

// Only the id is required, so it comes first and the rest may be left off. The patch fields are
// the two columns that can be cleared, and they must match the flagged ones in kUpdateDimension.
template <>
struct JsonRecord<analysis::UpdateDimensionPayload> {
  using T = analysis::UpdateDimensionPayload;
  static constexpr std::string_view name = "UpdateDimensionPayload";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id", kDefaulted),
      field<&T::code>("code", kDefaulted),
      field<&T::name>("name", kDefaulted),
      patch_field<&T::description>("description"),
      patch_field<&T::icon>("icon"),
      field<&T::sort_order>("sort_order", kDefaulted),
      field<&T::active>("active", kDefaulted),
  };
};

// Dates and the budget have their own field kinds, so a bad one is refused while the body is read,
// under its member name. The budget is brought to cents later, in add_value.
template <>
struct JsonRecord<analysis::ValuePayload> {
  using T = analysis::ValuePayload;
  static constexpr std::string_view name = "ValuePayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::dimension_id>("dimension_id"),
      field<&T::code>("code"),
      field<&T::name>("name"),
      field<&T::description>("description", kDefaulted),
      field<&T::parent_id>("parent_id", kDefaulted),
      date_field<&T::start_date>("start_date", kDefaulted),
      date_field<&T::end_date>("end_date", kDefaulted),
      field<&T::lead_user_id>("lead_user_id", kDefaulted),
      amount_field<&T::budget_amount>("budget_amount", kDefaulted),
  };
};

// The six patch fields are the six flagged columns of kUpdateValue; one changed to a plain field
// could no longer tell null from left out. A status with an unknown text is not stopped here but
// by the table's check.
template <>
struct JsonRecord<analysis::UpdateValuePayload> {
  using T = analysis::UpdateValuePayload;
  static constexpr std::string_view name = "UpdateValuePayload";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id", kDefaulted),
      field<&T::code>("code", kDefaulted),
      field<&T::name>("name", kDefaulted),
      patch_field<&T::description>("description"),
      patch_field<&T::parent_id>("parent_id"),
      documented_as<analysis::ValueStatus>(field<&T::status>("status", kDefaulted)),
      patch_date_field<&T::start_date>("start_date"),
      patch_date_field<&T::end_date>("end_date"),
      patch_field<&T::lead_user_id>("lead_user_id"),
      patch_amount_field<&T::budget_amount>("budget_amount"),
  };
};

template <>
struct JsonRecord<analysis::TagBatchItem> {
  using T = analysis::TagBatchItem;
  static constexpr std::string_view name = "TagBatchItem";
  static constexpr MemberDesc members[] = {
      field<&T::transaction_id>("transaction_id"),
      field<&T::line_nr>("line_nr"),
      field<&T::dimension_id>("dimension_id"),
      field<&T::value_id>("value_id"),
  };
};

// The members of TagBatchItem with the company in front. None is kDefaulted, so the array form
// needs all five.
template <>
struct JsonRecord<analysis::TagPayload> {
  using T = analysis::TagPayload;
  static constexpr std::string_view name = "TagPayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::transaction_id>("transaction_id"),
      field<&T::line_nr>("line_nr"),
      field<&T::dimension_id>("dimension_id"),
      field<&T::value_id>("value_id"),
  };
};

// The order of tags matters: they are applied as listed, and an error names an item by its index
// in this list.
template <>
struct JsonRecord<analysis::TagBatchPayload> {
  using T = analysis::TagBatchPayload;
  static constexpr std::string_view name = "TagBatchPayload";
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::tags>("tags")};
};

// Names no value, since line and dimension already point to a single tag.
template <>
struct JsonRecord<analysis::UntagPayload> {
  using T = analysis::UntagPayload;
  static constexpr std::string_view name = "UntagPayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::transaction_id>("transaction_id"),
      field<&T::line_nr>("line_nr"),
      field<&T::dimension_id>("dimension_id"),
  };
};

}  // namespace brevanto::json
