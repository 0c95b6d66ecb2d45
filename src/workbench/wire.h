#pragma once
// The bodies and replies of the workbench routes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  std::int32_t fiscal_year = 0;
  bool post_result_destination = false;
  bool exclude_result_accounts = false;
};

// {status: "applied", updated, failed: [{company_id, error_key}], new_status}
std::string bulk_workflow_reply_json(const BulkWorkflowResult& result, const std::string& new_status);

}  // namespace brevanto::workbench

namespace brevanto::json {

template <>
struct JsonRecord<workbench::BulkWorkflowBody> {
  using T = workbench::BulkWorkflowBody;
  static constexpr std::string_view name = "BulkWorkflowBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_ids>("company_ids"),
      field<&T::status>("status"),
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

}  // namespace brevanto::json
