/*
 * Keeps the filter rows of mailbox_filters and turns the enabled ones into the set a poll judges
 * by. The statements here are all bound to the company id, so a filter id of another company
 * behaves like one that does not exist. The list and edit functions run their database work inside
 * with_prefix, which names the operation in a storage failure. load_mailbox_filter instead logs
 * such a failure while reading rows and goes on with what it has.
 */
#include "mailbox/filter_store.h"

#include <spdlog/spdlog.h>

#include "core/error.h"
#include "core/log.h"
#include "mailbox/filters.h"

namespace brevanto::mailbox {
namespace {

// The id settles ties in sort_order, so the list keeps the same order from call to call.
constexpr std::string_view kListFilters =
    "SELECT id, name, enabled, sender_pattern, subject_pattern, require_attachment, sort_order FROM mailbox_filters "
    "WHERE company_id = ?1 ORDER BY sort_order, id";
constexpr std::string_view kInsertFilter =
    "INSERT INTO mailbox_filters (company_id, name, enabled, sender_pattern, subject_pattern, require_attachment, "
    "sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// The numbers follow the order of the arguments at the call: here id and company come last, while
// the insert has the company first.
constexpr std::string_view kUpdateFilter =
    "UPDATE mailbox_filters SET name=?1, enabled=?2, sender_pattern=?3, subject_pattern=?4, require_attachment=?5, "
    "sort_order=?6 WHERE id=?7 AND company_id=?8";
constexpr std::string_view kDeleteFilter = "DELETE FROM mailbox_filters WHERE id=?1 AND company_id=?2";
constexpr std::string_view kEnabledFilters =
    "SELECT sender_pattern, subject_pattern, require_attachment FROM mailbox_filters WHERE company_id = ?1 AND "
    "enabled = 1 ORDER BY sort_order, id";

// The match is exact, so "Yes" is refused. mailbox_filters_from_rows knows the same lower-case
// words and reads an unknown one as no criterion, which would silently widen the filter.
void check_require_attachment(const std::string& value) {
  if (value != "any" && value != "yes" && value != "no") {
    throw core::DomainError::validation("error.invalid_attachment_req");
  }
}

// Runs the statement; a database failure becomes Storage with the prefix before its message.
template <class F>
auto with_prefix(std::string_view prefix, F&& fn) {
  try {
    return fn();
  } catch (const core::DomainError& e) {
    // The bare throw passes the same exception on, so kinds other than Storage keep their text
    // without a prefix.
    if (e.kind() != core::DomainError::Kind::Storage) throw;
    throw core::DomainError::storage(std::string(prefix) + e.text());
  }
}

}  // namespace

std::vector<MailboxFilterRow> list_mailbox_filters(const storage::SqliteStorage& storage, const std::string& company_id) {
  return with_prefix("filters list: ", [&] {
    std::vector<MailboxFilterRow> rows;
    auto conn = storage.acquire();
    storage::query(
        *conn, kListFilters,
        [&](const storage::Row& row) {
          // A column without a readable value gets a neutral one instead of failing the list:
          // disabled, "any", sort order 0. The two patterns stay absent.
          rows.push_back({row.opt_integer("id").value_or(0), row.opt_text("name").value_or(""),
                          row.opt_integer("enabled").value_or(0) != 0, row.opt_text("sender_pattern"),
                          row.opt_text("subject_pattern"), row.opt_text("require_attachment").value_or("any"),
                          row.opt_integer("sort_order").value_or(0)});
        },
        company_id);
    return rows;
  });
}

std::int64_t create_mailbox_filter(const storage::SqliteStorage& storage, const std::string& company_id,
                                   const FilterBody& body) {
  check_require_attachment(body.require_attachment);
  return with_prefix("filter create: ", [&] {
    auto conn = storage.acquire();
    storage::execute(*conn, kInsertFilter, company_id, body.name, body.enabled ? 1 : 0, body.sender_pattern,
                     body.subject_pattern, body.require_attachment, body.sort_order);
    // SQLite keeps the last row id per connection, so it must be read from the one that did the
    // insert.
    return conn->last_insert_rowid();
  });
}

void update_mailbox_filter(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id,
                           const FilterBody& body) {
  check_require_attachment(body.require_attachment);
  const std::int64_t changed = with_prefix("filter update: ", [&] {
    auto conn = storage.acquire();
    storage::execute(*conn, kUpdateFilter, body.name, body.enabled ? 1 : 0, body.sender_pattern, body.subject_pattern,
                     body.require_attachment, body.sort_order, id, company_id);
    // SQLite counts the rows the WHERE clause matched, even when the new values equal the old
    // ones. Saving an unchanged filter therefore gives 1, and 0 means that the company has no such
    // id.
    return conn->changes();
  });
  if (changed == 0) throw core::DomainError::not_found("MailboxFilter", std::to_string(id));
}

void delete_mailbox_filter(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id) {
  const std::int64_t changed = with_prefix("filter delete: ", [&] {
    auto conn = storage.acquire();
    storage::execute(*conn, kDeleteFilter, id, company_id);
    return conn->changes();
  });
  if (changed == 0) throw core::DomainError::not_found("MailboxFilter", std::to_string(id));
}

MailboxFilterSet load_mailbox_filter(const storage::SqliteStorage& storage, const std::string& company_id) {
  MailboxFilterSet set;
  set.whitelist = storage::get_setting(storage, company_id, "mailbox_filter_mode", "permissive") == "whitelist";
  try {
    std::vector<FilterColumns> rows;
    auto conn = storage.acquire();
    storage::query(
        *conn, kEnabledFilters,
        [&](const storage::Row& row) {
          rows.push_back({row.opt_text("sender_pattern"), row.opt_text("subject_pattern"),
                          row.opt_text("require_attachment")});
        },
        company_id);
    // Assigned only after the whole query has run, so a failure midway leaves no filters rather
    // than part of them. The mode read above still holds then: a whitelist without filters takes
    // no mail, the permissive mode takes mail with a document.
    set.filters = mailbox_filters_from_rows(rows);
  } catch (const core::DomainError& e) {
    core::module_logger("brevanto_api::routes::mailbox")->warn("load_mailbox_filter: {}", e.text());
  }
  return set;
}

}  // namespace brevanto::mailbox
