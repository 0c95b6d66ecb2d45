#pragma once
// The accountant's workbench: one workflow status for many client companies, and the annual
// reports of up to fifty companies in one ZIP archive, each listed company in list order.
// What-if scenario companies are left out. Both write their own audit row under company
// "system". The caller's rights are judged by callbacks that answer without a statement per
// company (api: NamedCompanyRights), so a request costs the same per company for an office
// of any size.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "annual_report/report_pdf.h"
#include "storage/sqlite_storage.h"

namespace brevanto::workbench {

using OptText = std::optional<std::string>;

// Admits the caller to one listed company, or throws: DomainError AccessDenied or Validation
// (with the message key as its text) for a company the caller may not act on.
using AdmitCompany = std::function<void(const std::string& company_id)>;

// ---- workflow status ----

struct WorkflowFailure {
  std::string company_id;  // as listed
  std::string error_key;
};

struct BulkWorkflowResult {
  std::uint64_t updated = 0;  // rows changed; an id listed twice counts twice
  std::vector<WorkflowFailure> failed;
};

// Refused before anything is read: an empty list "error.workbench.no_clients_selected", then a
// status outside the eight "error.workflow.invalid_status|status=<status>". Every changed
// company gets the same time, the actor (or NULL) and the note (NULL clears an earlier one).
// Per company, in this order: refused by admit (its key), "error.company.not_found",
// "error.workbench.scenario_excluded", refused by may_change (its key), each in `failed`; the
// others are changed. In one database transaction, one statement for every company changed: a
// failing lookup or statement ends the request with Storage, no company changed and no audit
// row. Admitted ids that name no company are confirmed as unknown once, before that transaction
// (a damaged file then ends the request with Storage, nothing changed).
BulkWorkflowResult bulk_workflow_status(const storage::SqliteStorage& storage, const std::vector<std::string>& ids,
                                        const std::string& status, const OptText& note, const OptText& actor,
                                        const AdmitCompany& admit, const AdmitCompany& may_change);

// ---- annual reports ----

inline constexpr std::size_t kMaxAnnualReports = 50;

// Makes one company's annual-report PDF; throws DomainError when it cannot.
using RenderAnnualReport = std::function<annual_report::AnnualReportPdf(
    const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t fiscal_year,
    bool post_result_destination, bool exclude_result_accounts)>;

struct AnnualReportsRequest {
  std::vector<std::string> company_ids;
  std::int32_t fiscal_year = 0;
  bool post_result_destination = false;
  bool exclude_result_accounts = false;
};

struct AnnualReportsZip {
  std::string file_name;  // "jaarrekeningen-<year>.zip"
  std::string bytes;
};

// The report's file name as an archive entry name: the characters " * / : < > ? \ | as "_".
std::string entry_name(std::string_view file_name);

// One PDF entry per company whose report was made, in list order, then "_summary.json" naming
// every listed id with its outcome ("included", "skipped" scenario / not_found, "failed" with
// the reason; a repeated id fails on the archive's duplicate name). Refused: an empty list
// "error.workbench.no_clients_selected", more than 50 ids "error.workbench.bulk_limit_exceeded";
// Storage "zip finish: ..." when the archive cannot be closed.
AnnualReportsZip bulk_annual_reports_zip(const storage::SqliteStorage& storage, const AnnualReportsRequest& request,
                                         const AdmitCompany& admit, const RenderAnnualReport& render);

}  // namespace brevanto::workbench
