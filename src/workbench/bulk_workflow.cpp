#include <algorithm>
#include <map>
#include <optional>

#include "audit/writer.h"
#include "companies/workflow.h"
#include "core/clock.h"
#include "core/error.h"
#include "json/record.h"
#include "workbench/workbench.h"

namespace brevanto::workbench {
namespace {

using core::DomainError;

// The listed companies that exist, with their scenario flag.
constexpr std::string_view kListedCompanies =
    "SELECT id, COALESCE(is_scenario, 0) AS is_scenario FROM companies WHERE id IN (SELECT value FROM json_each(?1))";
constexpr std::string_view kSetWorkflow =
    "UPDATE companies SET workflow_status = ?1, workflow_status_at = ?2, workflow_status_by = ?3, workflow_note = ?4 "
    "WHERE id IN (SELECT value FROM json_each(?5))";

// kListedCompanies by id.
std::map<std::string, bool, std::less<>> listed_companies(storage::Connection& conn, const std::vector<std::string>& ids) {
  std::map<std::string, bool, std::less<>> scenario_of;
  storage::query(
      conn, kListedCompanies,
      [&](const storage::Row& row) { scenario_of.emplace(row.text("id"), row.opt_integer("is_scenario").value_or(0) != 0); },
      json::to_json(ids));
  return scenario_of;
}

// The message key of a refusal by admit or may_change; nothing when the caller passes.
std::optional<std::string> refusal_key(const std::string& id, const AdmitCompany& check) {
  try {
    check(id);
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

  // An admitted id that names no company is confirmed as unknown once for the request, before
  // the write: the check reads the whole companies table, and other writers must not wait for it.
  {
    auto conn = storage.acquire();
    const auto found = listed_companies(*conn, ids);
    if (std::any_of(ids.begin(), ids.end(),
                    [&](const std::string& id) { return !found.contains(id) && !refusal_key(id, admit); })) {
      conn->confirm_company_miss();
    }
  }

  // Read and written in one transaction: a failure anywhere leaves every company as it was.
  storage::DbTransaction db = storage.begin();
  const auto scenario_of = listed_companies(db.conn(), ids);
  BulkWorkflowResult result;
  std::vector<std::string> changed;
  for (const std::string& id : ids) {
    const auto found = scenario_of.find(id);
    std::optional<std::string> refused = refusal_key(id, admit);
    if (!refused && found == scenario_of.end()) refused = "error.company.not_found";
    if (!refused && found->second) refused = "error.workbench.scenario_excluded";
    if (!refused) refused = refusal_key(id, may_change);
    if (refused) {
      result.failed.push_back({id, std::move(*refused)});
    } else {
      changed.push_back(id);
    }
  }
  if (!changed.empty()) storage::execute(db.conn(), kSetWorkflow, status, at, actor, note, json::to_json(changed));
  db.commit();
  // One row per listed id: an id listed twice is changed, and counted, twice.
  result.updated = changed.size();

  audit::insert_audit_log(storage, "system", "bulk_workflow_status", "company", std::to_string(result.updated),
                          "status=" + status + " count=" + std::to_string(result.updated) +
                              " failed=" + std::to_string(result.failed.size()));
  return result;
}

}  // namespace brevanto::workbench
