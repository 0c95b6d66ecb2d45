/*
 * Writes the reply to a bulk workflow change by hand, in the key order that the WorkflowApplied
 * record in wire.h describes, so change both together. The status is "applied" even when every
 * company failed.
 */
#include "workbench/wire.h"

#include "json/writer.h"

namespace brevanto::workbench {

std::string bulk_workflow_reply_json(const BulkWorkflowResult& result, const std::string& new_status) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("applied");
  w.key("updated");
  w.unsigned_integer(result.updated);
  w.key("failed");
  w.begin_array();
  for (const WorkflowFailure& f : result.failed) {
    w.begin_object();
    w.key("company_id");
    w.string(f.company_id);
    w.key("error_key");
    w.string(f.error_key);
    w.end_object();
  }
  w.end_array();
  w.key("new_status");
  w.string(new_status);
  w.end_object();
  return w.take();
}

}  // namespace brevanto::workbench
