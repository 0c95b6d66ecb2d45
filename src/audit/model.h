#pragma once
// The records of the audit trail: what the audit layer keeps of a request, and the rows the
// audit-log routes read back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevanto::audit {

using OptText = std::optional<std::string>;

// What the audit layer keeps of a request for its row (owned copies).
struct AuditEntry {
  std::string session_id;  // empty when absent or not visible ASCII
  std::string method;
  std::string path;
  std::string query;
  std::string company_id;
  std::string entity_type;
  std::string entity_id;
};

// GET /audit: the filters and the page asked for.
struct AuditQuery {
  OptText company_id;
  OptText entity_type;
  OptText entity_id;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
};

// One audit_log row with the name of its user (id 0 where the reading leaves it out).
struct AuditRow {
  std::int64_t id = 0;
  std::string timestamp;
  OptText user_id;
  OptText username;
  OptText display_name;
  std::string action;
  std::string entity_type;
  std::string entity_id;
  OptText details;
};

struct AuditPage {
  std::vector<AuditRow> items;
  std::int64_t total = 0;  // rows that pass the filters, on all pages
  std::uint32_t page = 1;
  std::uint32_t per_page = 50;
};

}  // namespace brevanto::audit
