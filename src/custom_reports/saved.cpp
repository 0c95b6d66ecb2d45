#include "custom_reports/saved.h"

#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "custom_reports/engine.h"
#include "json/writer.h"
#include "storage/sqlite_storage.h"

namespace brevanto::custom_reports {
namespace {

using core::DomainError;
using storage::Row;

constexpr std::string_view kList =
    "SELECT id, name, description, report_type, visibility, owner_user_id, chart_type, pinned_dashboard, "
    "created_at, updated_at FROM saved_reports WHERE company_id = ?1 ORDER BY updated_at DESC";
constexpr std::string_view kGet =
    "SELECT id, name, description, report_type, config_json, visibility, owner_user_id, chart_type, "
    "pinned_dashboard, created_at, updated_at FROM saved_reports WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kAccess =
    "SELECT visibility, owner_user_id FROM saved_reports WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kInsert =
    "INSERT INTO saved_reports (id, company_id, name, description, report_type, config_json, visibility, "
    "owner_user_id, chart_type, pinned_dashboard) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
constexpr std::string_view kUpdate =
    "UPDATE saved_reports SET name = COALESCE(?1, name), description = CASE WHEN ?2 = 1 THEN ?3 ELSE description "
    "END, visibility = COALESCE(?4, visibility), config_json = COALESCE(?5, config_json), chart_type = "
    "COALESCE(?6, chart_type), pinned_dashboard = COALESCE(?7, pinned_dashboard), updated_at = ?8 "
    "WHERE company_id = ?9 AND id = ?10";
constexpr std::string_view kDelete = "DELETE FROM saved_reports WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kRunConfig =
    "SELECT config_json, visibility, owner_user_id FROM saved_reports WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kPinned =
    "SELECT id, name, description, chart_type, config_json, visibility, owner_user_id FROM saved_reports "
    "WHERE company_id = ?1 AND pinned_dashboard = 1 ORDER BY updated_at DESC";
constexpr std::string_view kDashboardItem =
    "SELECT id, name, description, chart_type, config_json, visibility, owner_user_id FROM saved_reports "
    "WHERE company_id = ?1 AND id = ?2";

struct Access {
  std::string visibility;
  std::optional<std::string> owner;
};

Access access_of(const Row& row) { return {row.text("visibility"), row.opt_text("owner_user_id")}; }

bool may_see(const Access& a, const Viewer& viewer) {
  return !viewer || a.visibility == "shared" || !a.owner || *a.owner == *viewer;
}

bool may_change(const Access& a, const Viewer& viewer) { return !viewer || !a.owner || *a.owner == *viewer; }

void check_chart_type(const std::string& chart_type) {
  if (chart_type != "none" && chart_type != "bar" && chart_type != "line") {
    throw DomainError::validation("error.report.invalid_chart_type");
  }
}

void check_definition(const ReportConfig& config) {
  if (const auto key = validate_report_config(config)) throw DomainError::validation(std::string(*key));
}

void write_opt(json::Writer& w, std::string_view key, const std::optional<std::string>& value) {
  w.key(key);
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

void write_text(json::Writer& w, std::string_view key, const std::string& value) {
  w.key(key);
  w.string(value);
}

// The summary members; with_config inserts the stored definition after report_type.
void write_report(json::Writer& w, const Row& row, bool with_config) {
  w.begin_object();
  write_text(w, "id", row.text("id"));
  write_text(w, "name", row.text("name"));
  write_opt(w, "description", row.opt_text("description"));
  write_text(w, "report_type", row.text("report_type"));
  if (with_config) {
    w.key("config");
    // Stored text that is no JSON shows as null.
    json::FreeValue config = json::FreeValue::parse(row.text("config_json"), nullptr, false);
    if (config.is_discarded()) config = nullptr;
    w.free_value(config);
  }
  write_text(w, "visibility", row.text("visibility"));
  write_opt(w, "owner_user_id", row.opt_text("owner_user_id"));
  write_text(w, "chart_type", row.text("chart_type"));
  w.key("pinned_dashboard");
  w.boolean(row.integer("pinned_dashboard") != 0);
  write_text(w, "created_at", row.text("created_at"));
  write_text(w, "updated_at", row.text("updated_at"));
  w.end_object();
}

// Throws NotFound when the report is not in the company, AccessDenied when the viewer may not change it.
void require_change(storage::Connection& conn, const std::string& company_id, const std::string& id,
                    const Viewer& viewer) {
  std::optional<Access> access;
  storage::query(conn, kAccess, [&](const Row& row) { access = access_of(row); }, company_id, id);
  if (!access) throw DomainError::not_found("SavedReport", id);
  if (!may_change(*access, viewer)) throw DomainError::access_denied("the report belongs to another user");
}

// The columns a dashboard item needs, copied so the evaluation runs after the lookup.
struct ItemRow {
  std::string id, name, chart_type, config_json;
  std::optional<std::string> description;
  Access access;
};

}  // namespace

std::string list_saved_reports(const storage::SqliteStorage& storage, const std::string& company_id,
                               const Viewer& viewer) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  storage::query(*storage.acquire(), kList, [&](const Row& row) {
    if (may_see(access_of(row), viewer)) write_report(w, row, false);
  }, company_id);
  w.end_array();
  w.end_object();
  return w.take();
}

std::string get_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                             const std::string& id, const Viewer& viewer) {
  json::Writer w;
  bool found = false;
  storage::query(*storage.acquire(), kGet, [&](const Row& row) {
    if (!may_see(access_of(row), viewer)) return;
    write_report(w, row, true);
    found = true;
  }, company_id, id);
  if (!found) throw DomainError::not_found("SavedReport", id);
  return w.take();
}

std::string create_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                                const ReportCreatePayload& body, const Viewer& viewer) {
  const std::string name(core::trim(body.name));
  if (name.empty()) throw DomainError::validation("error.report.name_required");
  check_definition(body.config);
  check_chart_type(body.chart_type);
  const std::string id = "rep_" + core::new_uuid_simple();
  storage::execute(*storage.acquire(), kInsert, id, company_id, name, body.description, body.report_type,
                   serialize_report_config(body.config), body.visibility, viewer, body.chart_type,
                   body.pinned_dashboard);
  return id;
}

void update_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                         const ReportUpdatePayload& body, const Viewer& viewer) {
  auto conn = storage.acquire();
  require_change(*conn, company_id, body.id, viewer);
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
  if (conn->changes() == 0) throw DomainError::not_found("SavedReport", id);
}

std::string run_saved_report(const storage::SqliteStorage& storage, const std::string& company_id,
                             const RunPayload& body, const Viewer& viewer) {
  std::optional<std::string> config_json;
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
  if (body.date_from || body.date_to) {
    const std::optional<DateRange>& saved = config.filter.date_range;
    config.filter.date_range = DateRange{body.date_from.value_or(saved ? saved->from : "1970-01-01"),
                                         body.date_to.value_or(saved ? saved->to : "2099-12-31")};
  }
  try {
    return report_result_json(build_report_sql(storage, company_id, config));
  } catch (const ReportFailure& e) {
    throw DomainError::validation(e.what());
  }
}

std::string preview_report(const storage::SqliteStorage& storage, const std::string& company_id,
                           const ReportConfig& config) {
  check_definition(config);
  try {
    return report_result_json(build_report_sql(storage, company_id, config));
  } catch (const ReportFailure& e) {
    throw DomainError::validation(e.what());
  }
}

namespace {

ItemRow item_row(const Row& row) {
  return {row.text("id"), row.text("name"), row.text("chart_type"), row.text("config_json"),
          row.opt_text("description"), access_of(row)};
}

std::string dashboard_items(const storage::SqliteStorage& storage, const std::string& company_id,
                            const std::vector<ItemRow>& rows, const Viewer& viewer) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const ItemRow& r : rows) {
    if (!may_see(r.access, viewer)) continue;
    w.begin_object();
    write_text(w, "id", r.id);
    write_text(w, "name", r.name);
    write_opt(w, "description", r.description);
    write_text(w, "chart_type", r.chart_type);
    try {
      const std::string result = report_result_json(build_report_sql(storage, company_id,
                                                                      deserialize_report_config(r.config_json)));
      w.key("result");
      w.free_value(json::FreeValue::parse(result));
    } catch (const json::JsonError& e) {
      write_text(w, "error", "config JSON parse: " + e.message);
    } catch (const ReportFailure& e) {
      write_text(w, "error", e.what());
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace

std::string report_dashboard(const storage::SqliteStorage& storage, const std::string& company_id,
                             const Viewer& viewer) {
  std::vector<ItemRow> rows;
  storage::query(*storage.acquire(), kPinned, [&](const Row& row) { rows.push_back(item_row(row)); }, company_id);
  return dashboard_items(storage, company_id, rows, viewer);
}

std::string report_dashboard_data(const storage::SqliteStorage& storage, const std::string& company_id,
                                  const std::string& ids, const Viewer& viewer) {
  std::vector<std::string> wanted;
  std::size_t start = 0;
  while (start <= ids.size()) {
    const std::size_t comma = std::min(ids.find(',', start), ids.size());
    const std::string_view piece = core::trim(std::string_view(ids).substr(start, comma - start));
    if (!piece.empty()) wanted.emplace_back(piece);
    start = comma + 1;
  }
  std::vector<ItemRow> rows;
  if (!wanted.empty()) {
    auto conn = storage.acquire();
    for (const std::string& id : wanted) {
      storage::query(*conn, kDashboardItem, [&](const Row& row) { rows.push_back(item_row(row)); }, company_id, id);
    }
  }
  return dashboard_items(storage, company_id, rows, viewer);
}

}  // namespace brevanto::custom_reports
