/*
 * Describes the JSON of the workbench routes: plain structs hold the request and reply members,
 * and a JsonRecord specialization for each ties them to their JSON names. Request bodies list
 * their members with field, reply types with written. A member added to a struct stays out of its
 * description until it is added to the record as well.
 */
#pragma once
// The bodies and replies of the workbench routes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "companies/workflow.h"
#include "json/record.h"
#include "workbench/workbench.h"

namespace brevanto::workbench {

struct BulkWorkflowBody {  // POST /workbench/bulk-workflow
  std::vector<std::string> company_ids;
  std::string status;
  OptText note;
};

struct BulkJaarrekeningBody {  // POST /workbench/bulk-jaarrekening
  std::vector<std::string> company_ids;
  // The record below marks the two flags after this year as kDefaulted, but not the year itself.
  std::int32_t fiscal_year = 0;
  bool post_result_destination = false;
  bool exclude_result_accounts = false;
};

// The texts a workflow status takes (companies::WORKFLOW_STATUSES), for the reference; read as
// text and judged by the status change.
enum class WorkflowStatus {};

// The reply's "status" is no member here; the record adds it as the constant "applied".
struct WorkflowApplied {  // POST /workbench/bulk-workflow
  std::uint64_t updated = 0;
  std::vector<WorkflowFailure> failed;
  std::string new_status;
};

}  // namespace brevanto::workbench

namespace brevanto::json {

template <>
struct JsonEnum<workbench::WorkflowStatus> {
  static constexpr const auto& kStatuses = companies::WORKFLOW_STATUSES;
  static constexpr std::string_view texts[] = {kStatuses[0], kStatuses[1], kStatuses[2], kStatuses[3],
                                               kStatuses[4], kStatuses[5], kStatuses[6], kStatuses[7]};
  // The texts are picked by index, so a ninth status stops the build here until its index is added
  // above.
  static_assert(std::size(texts) == kStatuses.size());
};

template <>
struct JsonRecord<workbench::BulkWorkflowBody> {
  using T = workbench::BulkWorkflowBody;
  static constexpr std::string_view name = "BulkWorkflowBody";
  // The status stays a plain string in the body; only its description takes the texts of
  // WorkflowStatus.
  static constexpr MemberDesc members[] = {
      field<&T::company_ids>("company_ids"),
      documented_as<workbench::WorkflowStatus>(field<&T::status>("status")),
      field<&T::note>("note"),
  };
};

template <>
struct JsonRecord<workbench::BulkJaarrekeningBody> {
  using T = workbench::BulkJaarrekeningBody;
  static constexpr std::string_view name = "BulkJaarrekeningBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_ids>("company_ids"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::post_result_destination>("post_result_destination", kDefaulted),
      field<&T::exclude_result_accounts>("exclude_result_accounts", kDefaulted),
  };
};

// Stands before the record of WorkflowApplied, whose failed list holds this type: a specialization
// must be declared before the first use that would instantiate it.
template <>
struct JsonRecord<workbench::WorkflowFailure> {
  using T = workbench::WorkflowFailure;
  static constexpr std::string_view name = "WorkflowFailure";
  static constexpr MemberDesc members[] = {written<&T::company_id>("company_id"), written<&T::error_key>("error_key")};
};

template <>
struct JsonRecord<workbench::WorkflowApplied> {
  using T = workbench::WorkflowApplied;
  static constexpr std::string_view name = "WorkflowApplied";
  static constexpr MemberDesc members[] = {
      constant<"applied">("status"),
      written<&T::updated>("updated"),
      written<&T::failed>("failed"),
      written<&T::new_status>("new_status"),
  };
};

}  // namespace brevanto::json
