#include "api/routes/journals/routes.h"

#include "access/store.h"
#include "api/routes/journals/handlers.h"
#include "json/writer.h"

namespace brevanto::api {

RouteGroup journals_routes() {
  RouteGroup group;
  group.get("/", journal_list)
      .post("/", journal_create)
      .put("/update", journal_update)
      .del("/delete", journal_delete)
      .post("/book", book_journal_entry);
  return group;
}

RouteGroup transactions_routes() {
  RouteGroup group;
  group.get("/", transaction_list)
      .get("/get", transaction_detail)
      .put("/update", update_booking)
      .del("/delete", delete_booking)
      .post("/reverse", reverse_booking);
  return group;
}

std::string session_user_or_system(const Headers& headers, const storage::SqliteStorage& storage) {
  const auto session = visible_header(headers, "x-session-id");
  if (!session || session->empty()) return "system";
  try {
    std::optional<std::string> user;
    storage::query(
        *storage.acquire(), "SELECT user_id FROM sessions WHERE id = ?1 AND expires_at > ?2",
        [&](const storage::Row& row) { user = row.text("user_id"); }, *session, access::now_rfc3339());
    return user.value_or("system");
  } catch (const std::exception&) {
    return "system";
  }
}

}  // namespace brevanto::api
