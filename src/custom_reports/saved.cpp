/*
 * Stores a company's report definitions in the saved_reports table and evaluates them through
 * build_report_sql. Each lookup filters by company, and the access columns of the row then decide,
 * against the viewer, whether it is shown or may be changed. Definitions and chart types are
 * checked before they are written. Running and previewing turn engine failures into validation
 * errors, while the dashboard functions first collect rows and then evaluate them one by one, so a
 * broken report becomes a failed item beside the others. No state is kept between calls apart from
 * the database.
 */
#include "custom_reports/saved.h"

#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "custom_reports/engine.h"
#include "storage/sqlite_storage.h"

namespace brevanto::custom_reports {
namespace {

using core::DomainError;
using storage::Row;

// The callback of list_saved_reports reads columns by name through access_of, head_of and
// sharing_of, so a column dropped here breaks those helpers.
constexpr std::string_view kList =
    "SELECT id, name, description, report_type, visibility, owner_user_id, chart_type, pinned_dashboard, "
    "created_at, updated_at FROM saved_reports WHERE company_id = ?1 ORDER BY updated_at DESC";
constexpr std::string_view kGet =
    "SELECT id, name, description, report_type, config_json, visibility, owner_user_id, chart_type, "
    "pinned_dashboard, created_at, updated_at FROM saved_reports WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kAccess =
    "SELECT visibility, owner_user_id FROM saved_reports WHERE company_id = ?1 AND id = ?2";
// Names neither created_at nor updated_at, so a new row takes whatever defaults the table gives
// them.
constexpr std::string_view kInsert =
    "INSERT INTO saved_reports (id, company_id, name, description, report_type, config_json, visibility, "
    "owner_user_id, chart_type, pinned_dashboard) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
// A null parameter keeps the stored value through COALESCE. That cannot work for the description,
// where null is itself a valid new value, so ?2 says whether one was given: ?2 = 1 with a null ?3
// clears it, ?2 = 0 leaves it alone.
constexpr std::string_view kUpdate =
    "UPDATE saved_reports SET name = COALESCE(?1, name), description = CASE WHEN ?2 = 1 THEN ?3 ELSE description "
    "END, visibility = COALESCE(?4, visibility), config_json = COALESCE(?5, config_json), chart_type = "
    "COALESCE(?6, chart_type), pinned_dashboard = COALESCE(?7, pinned_dashboard), updated_at = ?8 "
    "WHERE company_id = ?9 AND id = ?10";
constexpr std::string_view kDelete = "DELETE FROM saved_reports WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kRunConfig =
    "SELECT config_json, visibility, owner_user_id FROM saved_reports WHERE company_id = ?1 AND id = ?2";
// Must select the same columns as kDashboardItem, because item_row reads the rows of both.
constexpr std::string_view kPinned =
    "SELECT id, name, description, chart_type, config_json, visibility, owner_user_id FROM saved_reports "
    "WHERE company_id = ?1 AND pinned_dashboard = 1 ORDER BY updated_at DESC";
constexpr std::string_view kDashboardItem =
    "SELECT id, name, description, chart_type, config_json, visibility, owner_user_id FROM saved_reports "
    "WHERE company_id = ?1 AND id = ?2";

// The two columns that decide access; an empty owner means the report belongs to nobody in
// particular.
struct Access {
  std::string visibility;
  std::optional<std::string> owner;
};

Access access_of(const Row& row) { return {row.text("visibility"), row.opt_text("owner_user_id")}; }

// One of four conditions is enough: no viewer, a shared report, no owner, or the viewer being the
// owner. Any visibility other than "shared" counts as private to the owner.
bool may_see(const Access& a, const Viewer& viewer) {
  return !viewer || a.visibility == "shared" || !a.owner || *a.owner == *viewer;
}

// Sharing gives no right to change: a shared report owned by "u1" is visible to "u2", but only
// "u1" or a request without a viewer may change it. A report without an owner can be changed by
// every viewer.
bool may_change(const Access& a, const Viewer& viewer) { return !viewer || !a.owner || *a.owner == *viewer; }

void check_chart_type(const std::string& chart_type) {
  if (chart_type != "none" && chart_type != "bar" && chart_type != "line") {
    throw DomainError::validation("error.report.invalid_chart_type");
  }
}

// The validator returns a key when the definition is invalid and nothing when it is valid; the key
// becomes the error's text.
void check_definition(const ReportConfig& config) {
  if (const auto key = validate_report_config(config)) throw DomainError::validation(std::string(*key));
}

ReportHead head_of(const Row& row) {
  return {row.text("id"), row.text("name"), row.opt_text("description"), row.text("report_type")};
}

ReportSharing sharing_of(const Row& row) {
  return {row.text("visibility"), row.opt_text("owner_user_id"), row.text("chart_type"),
          row.integer("pinned_dashboard") != 0, row.text("created_at"), row.text("updated_at")};
}

// Throws NotFound when the report is not in the company, AccessDenied when the viewer may not change it.
void require_change(storage::Connection& conn, const std::string& company_id, const std::string& id,
                    const Viewer& viewer) {
  // Stays empty when the query yields no row, which is how an unknown id, or one of another
  // company, is told apart from a refused change.
  std::optional<Access> access;
  storage::query(conn, kAccess, [&](const Row& row) { access = access_of(row); }, company_id, id);
  if (!access) throw DomainError::not_found("SavedReport", id);
  if (!may_change(*access, viewer)) throw DomainError::access_denied("the report belongs to another user");
}

// The columns a dashboard item needs, copied so the evaluation runs after the lookup.
struct ItemRow {
  std::string id, name, chart_type, config_json;
  std::optional<std::string> description;
  // Kept with the copied row because visibility is decided later, in dashboard_items, when the
  // database row is no longer at hand.
  Access access;
};

}  // namespace

SavedReportList list_saved_reports(const storage::SqliteStorage& storage, const std::string& company_id,
                                   const Viewer& viewer) {
  SavedReportList list;
  storage::query(*storage.acquire(), kList, [&](const Row& row) {
    // Visibility is applied per row here rather than in the SQL, so the rule stays in may_see
    // alone and the statement's order is preserved.
    if (may_see(access_of(row), viewer)) list.items.push_back({head_of(row), sharing_of(row)});
  }, company_id);
  return list;
}

SavedReport get_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                             const std::string& id, const Viewer& viewer) {
  std::optional<SavedReport> report;
  storage::query(*storage.acquire(), kGet, [&](const Row& row) {
    // An invisible report leaves the result empty and so ends in the same NotFound as an unknown
    // id.
    if (!may_see(access_of(row), viewer)) return;
    // Stored text that is no JSON shows as null.
    json::FreeValue config = json::FreeValue::parse(row.text("config_json"), nullptr, false);
    if (config.is_discarded()) config = nullptr;
    report = SavedReport{head_of(row), std::move(config), sharing_of(row)};
  }, company_id, id);
  if (!report) throw DomainError::not_found("SavedReport", id);
  return std::move(*report);
}

std::string create_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                                const ReportCreatePayload& body, const Viewer& viewer) {
  // The trimmed name is both tested and stored, so a name of blanks alone is refused.
  const std::string name(core::trim(body.name));
  if (name.empty()) throw DomainError::validation("error.report.name_required");
  check_definition(body.config);
  check_chart_type(body.chart_type);
  const std::string id = "rep_" + core::new_uuid_simple();
  // The viewer is stored as owner. Without a viewer the owner stays empty, and may_see and
  // may_change then let everyone in the company see and change the report.
  storage::execute(*storage.acquire(), kInsert, id, company_id, name, body.description, body.report_type,
                   serialize_report_config(body.config), body.visibility, viewer, body.chart_type,
                   body.pinned_dashboard);
  return id;
}

void update_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                         const ReportUpdatePayload& body, const Viewer& viewer) {
  auto conn = storage.acquire();
  // Comes before the checks of the body, so a viewer without the right gets AccessDenied whatever
  // the body holds.
  require_change(*conn, company_id, body.id, viewer);
  // Stays empty when no definition was sent, which makes kUpdate keep the stored one.
  std::optional<std::string> config_json;
  if (body.config) {
    check_definition(*body.config);
    config_json = serialize_report_config(*body.config);
  }
  if (body.chart_type) check_chart_type(*body.chart_type);
  storage::execute(*conn, kUpdate, body.name, body.description.given, body.description.value, body.visibility,
                   config_json, body.chart_type, body.pinned_dashboard, core::format_rfc3339_utc(core::now()),
                   company_id, body.id);
}

void delete_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                         const std::string& id, const Viewer& viewer) {
  auto conn = storage.acquire();
  require_change(*conn, company_id, id, viewer);
  storage::execute(*conn, kDelete, company_id, id);
  // The access lookup and the delete are separate statements; no changed row means the report
  // disappeared between them.
  if (conn->changes() == 0) throw DomainError::not_found("SavedReport", id);
}

ReportResult run_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                              const RunPayload& body, const Viewer& viewer) {
  std::optional<std::string> config_json;
  // The connection handle is a temporary that ends with this statement, so it is not held while
  // the engine evaluates the report.
  storage::query(*storage.acquire(), kRunConfig, [&](const Row& row) {
    if (may_see(access_of(row), viewer)) config_json = row.text("config_json");
  }, company_id, body.id);
  if (!config_json) throw DomainError::not_found("SavedReport", body.id);
  ReportConfig config;
  try {
    config = deserialize_report_config(*config_json);
  } catch (const json::JsonError& e) {
    throw DomainError::validation("config JSON: " + e.message);
  }
  // A single given bound replaces only its own side. With a saved range of 2024-01-01 to
  // 2024-12-31 and only date_to 2024-06-30, the run covers 2024-01-01 to 2024-06-30. Without a
  // saved range the missing side falls back to 1970-01-01 or 2099-12-31. The stored definition is
  // not changed.
  if (body.date_from || body.date_to) {
    const std::optional<DateRange>& saved = config.filter.date_range;
    config.filter.date_range = DateRange{body.date_from.value_or(saved ? saved->from : "1970-01-01"),
                                         body.date_to.value_or(saved ? saved->to : "2099-12-31")};
  }
  try {
    return build_report_sql(storage, company_id, config);
  } catch (const ReportFailure& e) {
    throw DomainError::validation(e.what());
  }
}

ReportResult preview_report(const storage::SqliteStorage& storage, const std::string& company_id,
                            const ReportConfig& config) {
  // Nothing is stored here; the definition is checked as on saving, then evaluated directly.
  check_definition(config);
  try {
    return build_report_sql(storage, company_id, config);
  } catch (const ReportFailure& e) {
    throw DomainError::validation(e.what());
  }
}

namespace {

ItemRow item_row(const Row& row) {
  return {row.text("id"), row.text("name"), row.text("chart_type"), row.text("config_json"),
          row.opt_text("description"), access_of(row)};
}

// Invisible rows are skipped without a trace, while visible ones yield either a result or a
// failure, in the order of the rows. Only JSON errors and ReportFailure are turned into items;
// another exception ends the whole dashboard.
ReportDashboard dashboard_items(const storage::SqliteStorage& storage, const std::string& company_id,
                                const std::vector<ItemRow>& rows, const Viewer& viewer) {
  ReportDashboard dashboard;
  for (const ItemRow& r : rows) {
    if (!may_see(r.access, viewer)) continue;
    DashboardHead head{r.id, r.name, r.description, r.chart_type};
    try {
      // Evaluated into a local before head is moved: if this line throws, the handlers below still
      // need head intact for the failure item.
      ReportResult result = build_report_sql(storage, company_id, deserialize_report_config(r.config_json));
      dashboard.items.emplace_back(DashboardResult{std::move(head), std::move(result)});
    } catch (const json::JsonError& e) {
      dashboard.items.emplace_back(DashboardFailure{std::move(head), "config JSON parse: " + e.message});
    } catch (const ReportFailure& e) {
      dashboard.items.emplace_back(DashboardFailure{std::move(head), e.what()});
    }
  }
  return dashboard;
}

}  // namespace

ReportDashboard report_dashboard(const storage::SqliteStorage& storage, const std::string& company_id,
                                 const Viewer& viewer) {
  std::vector<ItemRow> rows;
  // Rows are copied out first, so the pinned query is finished before any report is evaluated.
  storage::query(*storage.acquire(), kPinned, [&](const Row& row) { rows.push_back(item_row(row)); }, company_id);
  return dashboard_items(storage, company_id, rows, viewer);
}

// Takes the ids as comma-separated text and keeps their order. A repeated id gives a repeated
// item, an unknown one gives none, and the report need not be pinned.
ReportDashboard report_dashboard_data(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const std::string& ids, const Viewer& viewer) {
  std::vector<std::string> wanted;
  std::size_t start = 0;
  while (start <= ids.size()) {
    // Without a further comma, find returns npos and min turns it into the text's length. For
    // "a,,b" the pieces are "a", an empty one that is dropped, and "b"; start then becomes 5, past
    // the length of 4, and the loop ends.
    const std::size_t comma = std::min(ids.find(',', start), ids.size());
    const std::string_view piece = core::trim(std::string_view(ids).substr(start, comma - start));
    if (!piece.empty()) wanted.emplace_back(piece);
    start = comma + 1;
  }
  std::vector<ItemRow> rows;
  // Text without a usable id takes no connection and gives an empty dashboard.
  if (!wanted.empty()) {
    auto conn = storage.acquire();
    for (const std::string& id : wanted) {
      storage::query(*conn, kDashboardItem, [&](const Row& row) { rows.push_back(item_row(row)); }, company_id, id);
    }
  }
  return dashboard_items(storage, company_id, rows, viewer);
}

}  // namespace brevanto::custom_reports
