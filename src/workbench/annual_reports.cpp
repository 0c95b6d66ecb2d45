/*
 * Builds one ZIP archive of annual-report PDFs with a JSON summary of what became of each listed
 * company. Each id passes the rights check, the scenario lookup, the render and the archive in
 * that order, and the first of these to stop it decides its summary item, so one company's failure
 * does not end the request. The audit row is written after the archive is closed, so a refused
 * request or a failed close leaves none.
 */
#include <nlohmann/json.hpp>

#include "audit/writer.h"
#include "core/clock.h"
#include "core/error.h"
#include "formats/zip/writer.h"
#include "workbench/workbench.h"

namespace brevanto::workbench {
namespace {

using core::DomainError;
using Json = nlohmann::ordered_json;

constexpr std::string_view kIsScenario = "SELECT COALESCE(is_scenario, 0) FROM companies WHERE id = ?1";

// The scenario flag of the company; nothing when it has no row. A read that fails (a damaged
// file among them) throws its storage error.
std::optional<std::int64_t> scenario_flag(const storage::SqliteStorage& storage, const std::string& id) {
  auto conn = storage.acquire();
  std::optional<std::int64_t> flag;
  // A flag stored as anything but an integer reads as 0, so its company is reported like an
  // ordinary one.
  storage::query(
      *conn, kIsScenario,
      [&](const storage::Row& row) { flag = row.type_at(0) == storage::ColumnType::Integer ? row.integer_at(0) : 0; },
      id);
  // Asked on a miss only, because this check reads the whole companies table.
  if (!flag) conn->confirm_company_miss();
  return flag;
}

Json outcome(const std::string& id, std::string_view status) {
  Json item = Json::object();
  item["company_id"] = id;
  item["status"] = status;
  return item;
}

Json with_reason(Json item, const std::string& reason) {
  item["reason"] = reason;
  return item;
}

std::string prefixed(const formats::zip::ZipFailure& failure) {
  return (failure.step == formats::zip::ZipFailure::Step::Entry ? "zip-entry: " : "zip-write: ") + failure.message;
}

// One company's item; its PDF is added to the archive when it is "included".
Json add_report(formats::zip::ZipWriter& archive, const std::string& id, const AnnualReportsRequest& request,
                const storage::SqliteStorage& storage, const AdmitCompany& admit, const RenderAnnualReport& render) {
  // The rights come before the lookup: an id the caller may not act on gets the refusal as its
  // reason, not "not_found".
  try {
    admit(id);
  } catch (const std::exception& e) {
    return with_reason(outcome(id, "failed"), e.what());
  }
  std::optional<std::int64_t> flag;
  try {
    flag = scenario_flag(storage, id);
  } catch (const std::exception& e) {
    return with_reason(outcome(id, "failed"), e.what());
  }
  if (!flag) return with_reason(outcome(id, "skipped"), "not_found");
  if (*flag == 1) return with_reason(outcome(id, "skipped"), "scenario");

  annual_report::AnnualReportPdf pdf;
  try {
    pdf = render(storage, id, request.fiscal_year, request.post_result_destination, request.exclude_result_accounts);
  } catch (const std::exception& e) {
    return with_reason(outcome(id, "failed"), e.what());
  }
  const std::string name = entry_name(pdf.file_name);
  // Taken before the bytes are moved into the archive; afterwards pdf.bytes no longer tells the
  // size.
  const std::uint64_t size = pdf.bytes.size();
  if (const auto failure = archive.add(name, std::move(pdf.bytes))) {
    return with_reason(outcome(id, "failed"), prefixed(*failure));
  }
  Json item = outcome(id, "included");
  item["filename"] = name;
  item["bytes"] = size;
  return item;
}

}  // namespace

std::string entry_name(std::string_view file_name) {
  std::string name(file_name);
  // Replaces byte for byte, so the length stays the same: "a/b:c.pdf" becomes "a_b_c.pdf". Two
  // different file names can therefore end as one entry name.
  for (char& c : name) {
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  }
  return name;
}

AnnualReportsZip bulk_annual_reports_zip(const storage::SqliteStorage& storage, const AnnualReportsRequest& request,
                                         const AdmitCompany& admit, const RenderAnnualReport& render) {
  if (request.company_ids.empty()) throw DomainError::validation("error.workbench.no_clients_selected");
  // Counts ids as listed, repeated ones included: 50 pass, 51 are refused before the first company
  // is looked at.
  if (request.company_ids.size() > kMaxAnnualReports) {
    throw DomainError::validation("error.workbench.bulk_limit_exceeded");
  }

  formats::zip::ZipWriter archive;
  Json items = Json::array();
  for (const std::string& id : request.company_ids) {
    items.push_back(add_report(archive, id, request, storage, admit, render));
  }
  // The ordered JSON type keeps the keys in the order they are set here. The dump below replaces
  // invalid UTF-8, which a failure reason might carry, where the default handler would throw.
  Json summary = Json::object();
  summary["fiscal_year"] = request.fiscal_year;
  summary["generated_at"] = core::format_rfc3339_utc(core::now());
  summary["items"] = std::move(items);
  // The summary is the last entry; it cannot collide with a report's name, which ends ".pdf".
  archive.add("_summary.json", summary.dump(2, ' ', false, Json::error_handler_t::replace));

  auto finished = archive.finish();
  if (auto* failure = std::get_if<formats::zip::ZipFailure>(&finished)) {
    throw DomainError::storage("zip finish: " + failure->message);
  }
  const std::string year = std::to_string(request.fiscal_year);
  // The count is of the ids listed, not of the reports made: five listed with two included logs
  // count=5.
  audit::insert_audit_log(storage, "system", "bulk_jaarrekening", "company", year,
                          "year=" + year + " count=" + std::to_string(request.company_ids.size()));
  return {"jaarrekeningen-" + year + ".zip", std::move(std::get<std::string>(finished))};
}

}  // namespace brevanto::workbench
