/*
 * Answers the audit-log routes from the queries of audit/store.h. A page is a count and a slice
 * taken with the same filter, while the export appends each row to one string as the store hands
 * it over.
 */
#include "audit/reading.h"

#include <algorithm>
#include <limits>

#include "audit/store.h"
#include "formats/csv/cell.h"

namespace brevanto::audit {
namespace {

constexpr std::uint32_t kDefaultPerPage = 50;

}  // namespace

AuditPage list_entries(const storage::SqliteStorage& storage, const std::string& company_id, const AuditQuery& query) {
  AuditPage page;
  page.page = query.page.value_or(1);
  page.per_page = query.per_page.value_or(kDefaultPerPage);
  // Page 3 of 50 rows starts at offset 100. Page 0 is raised to 1 first, since the unsigned
  // subtraction would wrap. The product is formed in 64 bits, where two 32-bit factors always fit,
  // then capped at the largest signed 64-bit value, the limit of an SQLite integer.
  const std::uint64_t offset =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::uint32_t>(page.page, 1) - 1) * page.per_page,
                              std::numeric_limits<std::int64_t>::max());
  const EntryFilter filter{company_id, query.entity_type, query.entity_id};
  auto conn = storage.acquire();
  page.total = count_entries(*conn, filter);
  page.items = page_of_entries(*conn, filter, page.per_page, offset);
  return page;
}

std::string export_csv(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::string csv =
      "\xEF\xBB\xBF"
      "timestamp;user_id;username;display_name;action;entity_type;entity_id;details\n";
  for_each_entry(storage, company_id, [&](const AuditRow& row) {
    const std::string fields[] = {row.timestamp,         row.user_id.value_or(""), row.username.value_or(""),
                                  row.display_name.value_or(""), row.action,           row.entity_type,
                                  row.entity_id};
    for (const std::string& field : fields) {
      csv += formats::csv::text_cell(field);
      csv += ';';
    }
    // The details are always quoted, also when empty or NULL.
    csv += formats::csv::quoted_text_cell(row.details.value_or(""));
    csv += '\n';
  });
  return csv;
}

}  // namespace brevanto::audit
