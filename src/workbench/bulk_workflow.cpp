#include <algorithm>

#include "audit/writer.h"
#include "companies/workflow.h"
#include "core/clock.h"
#include "core/error.h"
#include "workbench/workbench.h"

namespace brevanto::workbench {
namespace {

using core::DomainError;

constexpr std::string_view kIsScenarioQuery = "SELECT COALESCE(is_scenario, 0) AS is_scenario FROM companies WHERE id = ?1";
constexpr std::string_view kSetWorkflow =
    "UPDATE companies SET workflow_status = ?1, workflow_status_at = ?2, workflow_status_by = ?3, workflow_note = ?4 "
    "WHERE id = ?5";

// The message key of a refusal by admit; nothing for a failure that ends the request.
std::optional<std::string> refusal_key(const std::string& id, const AdmitCompany& admit) {
  try {
    admit(id);
    return std::nullopt;
  } catch (const DomainError& e) {
    if (e.kind() != DomainError::Kind::AccessDenied && e.kind() != DomainError::Kind::Validation) throw;
    const std::string& text = e.text();
    return text.substr(0, text.find('|'));
  }
}

}  // namespace

BulkWorkflowResult bulk_workflow_status(const storage::SqliteStorage& storage, const std::vector<std::string>& ids,
                                        const std::string& status, const OptText& note, const OptText& actor,
                                        const AdmitCompany& admit, const AdmitCompany& may_change) {
  if (ids.empty()) throw DomainError::validation("error.workbench.no_clients_selected");
  const auto& statuses = companies::WORKFLOW_STATUSES;
  if (std::find(statuses.begin(), statuses.end(), status) == statuses.end()) {
    throw DomainError::validation("error.workflow.invalid_status|status=" + status);
  }
  const std::string at = core::format_rfc3339_utc(core::now());

  BulkWorkflowResult result;
  for (const std::string& id : ids) {
    if (auto key = refusal_key(id, admit)) {
      result.failed.push_back({id, std::move(*key)});
      continue;
    }
    std::optional<std::int64_t> is_scenario;
    storage::query(
        *storage.acquire(), kIsScenarioQuery,
        [&](const storage::Row& row) { is_scenario = row.opt_integer("is_scenario").value_or(0); }, id);
    if (!is_scenario) {
      result.failed.push_back({id, "error.company.not_found"});
      continue;
    }
    if (*is_scenario != 0) {
      result.failed.push_back({id, "error.workbench.scenario_excluded"});
      continue;
    }
    if (auto key = refusal_key(id, may_change)) {
      result.failed.push_back({id, std::move(*key)});
      continue;
    }
    storage::PooledConnection conn = storage.acquire();
    storage::execute(*conn, kSetWorkflow, status, at, actor, note, id);
    result.updated += static_cast<std::uint64_t>(conn->changes());
  }

  audit::insert_audit_log(storage, "system", "bulk_workflow_status", "company", std::to_string(result.updated),
                          "status=" + status + " count=" + std::to_string(result.updated) +
                              " failed=" + std::to_string(result.failed.size()));
  return result;
}

}  // namespace brevanto::workbench
