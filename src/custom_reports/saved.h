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

// Most recently changed first, the invisible ones left out.
SavedReportList list_saved_reports(const storage::SqliteStorage& storage, const std::string& company_id,
                                   const Viewer& viewer);
// NotFound for an unknown or invisible report.
SavedReport get_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                            const std::string& id, const Viewer& viewer);
// The new report's id; its owner is the viewer.
std::string create_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                                const ReportCreatePayload& body, const Viewer& viewer);
// NotFound for an unknown id, AccessDenied for a report the viewer may not change.
void update_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                         const ReportUpdatePayload& body, const Viewer& viewer);
void delete_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                         const std::string& id, const Viewer& viewer);

// Failures of the definition or its query as Validation.
ReportResult run_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                              const RunPayload& body, const Viewer& viewer);
ReportResult preview_report(const storage::SqliteStorage& storage, const std::string& company_id,
                            const ReportConfig& config);

// Each report with its result or the reason it has none.
ReportDashboard report_dashboard(const storage::SqliteStorage& storage, const std::string& company_id,
                                 const Viewer& viewer);
ReportDashboard report_dashboard_data(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const std::string& ids, const Viewer& viewer);

}  // namespace brevanto::custom_reports
