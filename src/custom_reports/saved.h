#pragma once
// Saved reports: the definitions a company keeps under a name, who sees and who changes
// them, running one over another date range, and the dashboard items.
//
// The viewer is the user the request was made for; none when the installation established
// no user (single-user mode), who sees and changes every report of the company.

#include <optional>
#include <string>

#include "custom_reports/wire.h"

namespace brevanto::storage {
class SqliteStorage;
}

namespace brevanto::custom_reports {

using Viewer = std::optional<std::string>;

// {"items":[summary, ...]}, most recently changed first, the invisible ones left out.
std::string list_saved_reports(const storage::SqliteStorage& storage, const std::string& company_id,
                               const Viewer& viewer);
// The full object; NotFound for an unknown or invisible report.
std::string get_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                             const std::string& id, const Viewer& viewer);
// The new report's id; its owner is the viewer.
std::string create_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                                const ReportCreatePayload& body, const Viewer& viewer);
// NotFound for an unknown id, AccessDenied for a report the viewer may not change.
void update_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                         const ReportUpdatePayload& body, const Viewer& viewer);
void delete_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                         const std::string& id, const Viewer& viewer);

// The result's JSON; failures of the definition or its query as Validation.
std::string run_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                             const RunPayload& body, const Viewer& viewer);
std::string preview_report(const storage::SqliteStorage& storage, const std::string& company_id,
                           const ReportConfig& config);

// {"items":[...]}: each report with its result or the reason it has none.
std::string report_dashboard(const storage::SqliteStorage& storage, const std::string& company_id,
                             const Viewer& viewer);
std::string report_dashboard_data(const storage::SqliteStorage& storage, const std::string& company_id,
                                  const std::string& ids, const Viewer& viewer);

}  // namespace brevanto::custom_reports
