/*
 * Checks the audit log over HTTP, as a paged JSON list and as a CSV export. The fixture writes
 * rows with fixed timestamps straight into the table, then starts the server and logs in an
 * administrator whose session the tests share. The values are chosen to hurt a CSV writer:
 * separators, quotes, line breaks and nulls. The export is read back with a small parser and
 * compared field by field, with a few checks on the raw text for the quoting itself. Rights are
 * held per company, so tests join users to further groups midway to open a company.
 */
#include <gtest/gtest.h>

#include "auth_routes_stack.h"
#include "fixtures.h"

namespace brevanto::testing {
namespace {

// An RFC 4180 reader with ";" as separator: fields in double quotes may hold the separator,
// line breaks and doubled quotes. Every record ends with a line feed (CR LF also accepted).
std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // Two quotes inside a quoted field stand for one; the second is skipped so that it does
        // not close the field.
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"' && field.empty()) {
      // A quote opens a quoted field only at the start; in the middle of a plain field it is an
      // ordinary character.
      quoted = true;
    } else if (c == ';') {
      record.push_back(std::move(field));
      // After the move the string is valid but its content is unspecified, so it is cleared before
      // the next field is collected.
      field.clear();
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      // Steps over the CR of a CR LF pair. A CR without LF does not reach this branch and is kept
      // as text.
      if (c == '\r') ++i;
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
    } else {
      field += c;
    }
  }
  // Text that ends inside quotes or without the last line feed is an error, so a cut-off export
  // cannot pass as complete. Empty text gives no records.
  if (quoted || !field.empty() || !record.empty()) throw std::runtime_error("unterminated CSV record");
  return records;
}

// Column order of the export; the rows in the export test follow it.
const std::vector<std::string> kHeader = {"timestamp", "user_id",     "username",  "display_name",
                                          "action",    "entity_type", "entity_id", "details"};

class AuditLog : public AuthRoutes {
 protected:
  // admin belongs to "default" only and clerk to "acme" only, as a reader. The permission tests
  // start from that and add groups where they need them.
  AuditLog() {
    add_user("admin", "secret-1");
    join("admin", "default", "Admin");
    add_user("clerk", "secret-2");
    join("clerk", "acme", "Readonly");
    link_company(db.storage, "u-clerk", "acme");
    // Rows of "default" (the oldest first) and one of another company.
    row("default", "2024-01-01 10:00:00", "u-admin", "POST", "journals", "book", "POST /api/v1/journals/book?");
    // "api-or-anon" is stored as a user id but belongs to no user, so the names must come back
    // null while the id stays.
    row("default", "2024-01-02 10:00:00", "api-or-anon", "PUT", "relations", "r;1", std::nullopt);
    row("default", "2024-01-03 10:00:00", "u-deleted", "DELETE", "bank", "x\"y", "quote \" here");
    row("default", "2024-01-04 10:00:00", std::nullopt, "client_invite", "user", "a\nb;c\r\nd", "line\nbreak; and ;");
    row("acme", "2024-01-05 10:00:00", "u-clerk", "POST", "journals", "book", "acme row");
  }
  // Logging in needs the running server, hence start() first. The totals expected below also
  // require that this login adds no row to "default".
  void SetUp() override {
    start();
    admin = with_session(login("admin", "secret-1"));
  }
  // An empty optional for user or details is stored as NULL, which the list shows as null and the
  // export as an empty field.
  void row(const std::string& company, const std::string& at, const std::optional<std::string>& user,
           const std::string& action, const std::string& type, const std::string& id,
           const std::optional<std::string>& details) {
    auto conn = db.storage.acquire();
    storage::execute(*conn,
                     "INSERT INTO audit_log (company_id, timestamp, user_id, action, entity_type, entity_id, details) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                     company, at, user, action, type, id, details);
  }
  Json list(const std::string& query) {
    auto reply = client().get("/api/v1/audit" + query, admin);
    EXPECT_EQ(reply.status, 200) << query << ": " << reply.body;
    // After a failure the total is -1 and the list empty, so the caller's comparisons fail with a
    // readable message and its loop goes on, where parsing a plain-text error could throw.
    return reply.status == 200 ? body_of(reply) : Json({{"total", -1}, {"items", Json::array()}});
  }
  std::vector<std::string> ids_of(const Json& page) const {
    std::vector<std::string> ids;
    for (const auto& item : page["items"]) ids.push_back(item["entity_id"]);
    return ids;
  }
  HeaderList admin;
};

TEST_F(AuditLog, ListPagesACompanysRowsNewestFirst) {
  const Json all = list("");
  EXPECT_EQ(all["total"], 4);
  EXPECT_EQ(all["page"], 1);
  EXPECT_EQ(all["per_page"], 50);
  EXPECT_EQ(ids_of(all), (std::vector<std::string>{"a\nb;c\r\nd", "x\"y", "r;1", "book"}));
  // The id is taken from the reply, as the database assigns it. Comparing dumps also fixes the
  // order of the fields.
  EXPECT_EQ(all["items"][3].dump(), Json({{"id", all["items"][3]["id"]},
                                          {"timestamp", "2024-01-01 10:00:00"},
                                          {"user_id", "u-admin"},
                                          {"username", "admin"},
                                          {"display_name", "Name of admin"},
                                          {"action", "POST"},
                                          {"entity_type", "journals"},
                                          {"entity_id", "book"},
                                          {"details", "POST /api/v1/journals/book?"}})
                                        .dump());
  for (int i : {0, 1, 2}) {  // no user behind the id, no id, or a deleted user
    EXPECT_EQ(all["items"][i]["username"], nullptr);
    EXPECT_EQ(all["items"][i]["display_name"], nullptr);
  }
  EXPECT_EQ(all["items"][0]["user_id"], nullptr);
  EXPECT_EQ(all["items"][2]["details"], nullptr);

  // The cases with company_id need the key in those companies too.
  join("admin", "acme", "Admin");
  join("admin", "beta", "Admin");
  struct Case {
    std::string query;
    std::int64_t total;
    std::vector<std::string> ids;
  };
  // Page p starts after (p - 1) × per_page rows, so page 2 of size 2 holds rows 3 and 4. %2B2 is
  // "+2" and reads as 2, page 0 acts as page 1, and the total ignores paging. 4294967295 is 2^32 -
  // 1; the product of two such numbers exceeds a signed 64-bit integer, yet the answer must be an
  // empty page. An empty entity_type is a filter that matches nothing, not a missing one.
  const Case cases[] = {
      {"?per_page=2", 4, {"a\nb;c\r\nd", "x\"y"}},
      {"?per_page=2&page=%2B2", 4, {"r;1", "book"}},
      {"?per_page=2&page=3", 4, {}},
      {"?per_page=0", 4, {}},
      {"?page=0&per_page=1", 4, {"a\nb;c\r\nd"}},
      {"?page=4294967295&per_page=4294967295", 4, {}},
      {"?entity_type=journals", 1, {"book"}},
      {"?entity_type=", 0, {}},
      {"?entity_type=relations&entity_id=r%3B1", 1, {"r;1"}},
      {"?company_id=acme", 1, {"book"}},
      {"?company_id=beta", 0, {}},
  };
  for (const auto& c : cases) {
    const Json page = list(c.query);
    EXPECT_EQ(page["total"], c.total) << c.query;
    EXPECT_EQ(ids_of(page), c.ids) << c.query;
  }
}

TEST_F(AuditLog, BothRoutesNeedTheAuditKeyInTheCompanyRead) {
  const HeaderList clerk = with_session(login("clerk", "secret-2"));  // Readonly in acme: no admin.audit
  for (const char* path : {"/api/v1/audit?company_id=acme", "/api/v1/audit/export?company_id=acme"}) {
    EXPECT_EQ(error_of(client().get(path, clerk)), "error.permission_denied / error.permission_denied") << path;
  }
  // The session from before is used again, so the new group must take effect without another
  // login.
  join("clerk", "acme", "Boekhouder");
  EXPECT_EQ(client().get("/api/v1/audit?company_id=acme", clerk).status, 200);
  EXPECT_EQ(client().get("/api/v1/audit/export?company_id=acme", clerk).status, 200);
  // admin holds the key in "default" only.
  EXPECT_EQ(client().get("/api/v1/audit?company_id=beta", admin).status, 400);

  // Page numbers must fit in 32 unsigned bits: 4294967296 is one more than the largest value
  // accepted in the paging test. A repeated parameter is refused while the query is read, like a
  // malformed number.
  for (const char* query : {"?page=x", "?per_page=-1", "?page=4294967296", "?page=1&page=2"}) {
    auto reply = client().get(std::string("/api/v1/audit") + query, admin);
    EXPECT_EQ(reply.status, 400) << query;
    EXPECT_TRUE(reply.body.starts_with("Failed to deserialize query string: ")) << query << ": " << reply.body;
  }
}

TEST_F(AuditLog, TheExportParsesIntoTheStoredValues) {
  auto reply = client().get("/api/v1/audit/export", admin);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("content-type"), "text/csv; charset=utf-8");
  EXPECT_EQ(reply.header("content-disposition"), "attachment; filename=\"audit_log.csv\"");
  // The UTF-8 byte order mark, three bytes. It has to be cut off before parsing, or the first
  // header field would not equal "timestamp".
  ASSERT_TRUE(reply.body.starts_with("\xEF\xBB\xBF"));
  EXPECT_TRUE(reply.body.ends_with("\n"));

  const auto records = parse_csv(std::string_view(reply.body).substr(3));
  // The header and the four rows of "default"; the row of "acme" must not appear.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0], kHeader);
  const std::vector<std::vector<std::string>> rows = {
      {"2024-01-04 10:00:00", "", "", "", "client_invite", "user", "a\nb;c\r\nd", "line\nbreak; and ;"},
      {"2024-01-03 10:00:00", "u-deleted", "", "", "DELETE", "bank", "x\"y", "quote \" here"},
      {"2024-01-02 10:00:00", "api-or-anon", "", "", "PUT", "relations", "r;1", ""},
      {"2024-01-01 10:00:00", "u-admin", "admin", "Name of admin", "POST", "journals", "book",
       "POST /api/v1/journals/book?"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(records[i + 1], rows[i]) << i;
  // Plain fields stay unquoted; the details are always quoted.
  EXPECT_NE(reply.body.find("\n2024-01-01 10:00:00;u-admin;admin;Name of admin;POST;journals;book;"
                            "\"POST /api/v1/journals/book?\"\n"),
            std::string::npos);
  // Absent details are written as "" and not left bare, and r;1 is quoted because it holds the
  // separator.
  EXPECT_NE(reply.body.find(";api-or-anon;;;PUT;relations;\"r;1\";\"\"\n"), std::string::npos);

  EXPECT_EQ(client().get("/api/v1/audit/export?company_id=beta", with_session(login("admin", "secret-1"))).status, 400);
  join("admin", "beta", "Admin");
  // With the key but without rows the export is the byte order mark and the header line, not an
  // error.
  EXPECT_EQ(client().get("/api/v1/audit/export?company_id=beta", admin).body,
            "\xEF\xBB\xBF"
            "timestamp;user_id;username;display_name;action;entity_type;entity_id;details\n");
}

// Twenty exports succeed and the twenty-first answers 429. The last request logs the same user in
// again and is served, so the count belongs to the session and not to the user.
TEST_F(AuditLog, ExportsAreLimitedPerCaller) {
  for (int i = 0; i < 20; ++i) ASSERT_EQ(client().get("/api/v1/audit/export", admin).status, 200) << i;
  auto limited = client().get("/api/v1/audit/export", admin);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(error_of(limited), "error.rate_limited / error.export.rate_limited");
  EXPECT_EQ(client().get("/api/v1/audit", admin).status, 200);  // the list is not limited
  EXPECT_EQ(client().get("/api/v1/audit/export", with_session(login("admin", "secret-1"))).status, 200);
}

}  // namespace
}  // namespace brevanto::testing
