// The receipt inbox over HTTP: the message list, dismissing, an attachment's download and
// processing a message through the local recognition-service stand-in.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "journals_stack.h"
#include "support/http_stub.h"
#include "support/process.h"

namespace brevanto::testing {
namespace {
namespace mailbox_inbox_test {

// The space after \xE0 is needed: a hex escape runs on through every hex digit that follows, and
// the "e" of "een" is one. The leading bytes are what the download test relies on to have this
// sent as image/jpeg.
const std::string kJpeg = "\xFF\xD8\xFF\xE0 een foto";
const std::string kPdf = "%PDF-1.4 een factuur";

// Joins the API stack with a stub in the place of the recognition service. Messages and
// attachments are inserted directly into the tables, while listing, dismissing, downloading and
// processing go through the routes. bea is the usual caller for actions and boss for the list.
class InboxRoutes : public JournalsStack {
 protected:
  InboxRoutes() {
    set_setting("default", "quillo_service_url", "http://127.0.0.1:9");  // the company's own address wins
    set_setting("acme", "quillo_service_url", quillo.url());
  }

  // Numbers the messages from 1 within a test and uses the number both as imap_uid and in the
  // subject, so the first is "Bon 1". attachment_count is stored as 0 and stays so when
  // add_attachment() is called later.
  std::int64_t add_message(const std::string& company, const std::string& status, const std::string& received_at,
                           const std::optional<std::string>& error = std::nullopt) {
    const std::int64_t uid = ++uid_;
    auto conn = db.storage.acquire();
    storage::execute(*conn,
                     "INSERT INTO mailbox_messages (company_id, imap_uid, folder, sender, subject, received_at, "
                     "attachment_count, status, error_message) VALUES (?1, ?2, 'INBOX', 'jan@example.com', ?3, ?4, 0, "
                     "?5, ?6)",
                     company, uid, "Bon " + std::to_string(uid), received_at, status, error);
    // The last row id belongs to a connection, so it has to be read from the one that did the
    // insert.
    return conn->last_insert_rowid();
  }
  // The bytes are bound as a blob, so content that is not text, such as kJpeg, is stored as it is.
  std::int64_t add_attachment(std::int64_t message, const std::string& filename, const std::string& type,
                              const std::string& bytes) {
    auto conn = db.storage.acquire();
    storage::execute(*conn,
                     "INSERT INTO mailbox_attachments (message_id, filename, content_type, bytes) VALUES (?1, ?2, ?3, ?4)",
                     message, filename, type, storage::Blob{bytes});
    return conn->last_insert_rowid();
  }
  Json list(const std::string& query = "") const {
    const HttpResponse r = get("/api/v1/mailbox/messages" + query, as("boss"));
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r);
  }
  HttpResponse act(std::int64_t id, const std::string& action, const std::string& company = "acme",
                   const HeaderList& headers = as("bea")) const {
    return client().send("POST", "/api/v1/mailbox/messages/" + std::to_string(id) + "/" + action +
                                     "?company_id=" + company, headers);
  }
  // Reads the table rather than the API, which lets a test check a message whatever the caller may
  // see. "-" stands for a NULL error text, so "processed|-" means that no failure is recorded.
  std::string status_of(std::int64_t id) const {
    return text_of(db.storage, "SELECT status || '|' || COALESCE(error_message, '-') FROM mailbox_messages WHERE id = " +
                                   std::to_string(id));
  }

  HttpStub quillo;
  std::int64_t uid_ = 0;
};

TEST_F(InboxRoutes, TheListIsNewestFirstByStatus) {
  const std::int64_t mail = add_message("acme", "pending", "2024-05-02T08:00:00+02:00");
  // Compared as text, "T" ranks above a space, so in descending order the mail of 08:00 precedes
  // this one of 23:00.
  const std::int64_t capture = add_message("acme", "pending", "2024-05-02 23:00:00");  // same date: after the mail
  const std::int64_t older = add_message("acme", "pending", "2024-05-01T10:00:00Z");
  const std::int64_t failed = add_message("acme", "error", "2024-05-03T10:00:00Z", "quillo batch json: x");
  const std::int64_t own = add_message("default", "pending", "2024-05-01T10:00:00Z");

  // With neither parameter given, the list is that of company default and shows pending messages.
  const Json fallback = list();
  EXPECT_EQ(fallback["status_filter"], "pending");
  ASSERT_EQ(fallback["items"].size(), 1u);
  EXPECT_EQ(fallback["items"][0]["id"], own);

  const Json pending = list("?company_id=acme");
  std::vector<std::int64_t> ids;
  for (const Json& item : pending["items"]) ids.push_back(item["id"].get<std::int64_t>());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{mail, capture, older}));
  const Json& first = pending["items"][0];
  // Comparing the dumps checks the order of the keys as well as the values. created_at is copied
  // from the reply, since the test does not know it beforehand.
  EXPECT_EQ(first.dump(), Json({{"id", mail}, {"imap_uid", 1}, {"folder", "INBOX"}, {"sender", "jan@example.com"},
                                {"subject", "Bon 1"}, {"received_at", "2024-05-02T08:00:00+02:00"},
                                {"attachment_count", 0}, {"status", "pending"}, {"error_message", nullptr},
                                {"created_at", first["created_at"]}})
                              .dump());

  const Json all = list("?company_id=acme&status=all");
  EXPECT_EQ(all["status_filter"], "all");
  ASSERT_EQ(all["items"].size(), 4u);
  EXPECT_EQ(all["items"][0]["id"], failed);
  EXPECT_EQ(all["items"][0]["error_message"], "quillo batch json: x");
  // The word all is matched by case: "All" is taken as a status that no message has.
  EXPECT_EQ(list("?company_id=acme&status=All").dump(), R"({"items":[],"status_filter":"All"})");

  // At most 200, the newest.
  storage::execute(*db.storage.acquire(),
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
                   "INSERT INTO mailbox_messages (company_id, imap_uid, received_at) "
                   "SELECT 'beta', i, printf('2024-01-01 00:%02d:%02d', i / 60, i % 60) FROM n");
  // Row i is i seconds past midnight, so row 250 is at 00:04:10 and the newest. Two hundred rows
  // counted down from 250 end at 51. The zero padding keeps text order equal to time order.
  const Json many = list("?company_id=beta");
  ASSERT_EQ(many["items"].size(), 200u);
  EXPECT_EQ(many["items"][0]["imap_uid"], 250);
  EXPECT_EQ(many["items"][199]["imap_uid"], 51);

  const HttpResponse twice = get("/api/v1/mailbox/messages?status=all&status=pending");
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(twice.body, "Failed to deserialize query string: duplicate field `status`");
}

TEST_F(InboxRoutes, DismissAnyStatusOnlyInItsCompany) {
  const std::int64_t failed = add_message("acme", "error", "2024-05-03T10:00:00Z", "weg");
  const std::int64_t other = add_message("beta", "pending", "2024-05-03T10:00:00Z");
  const std::string reply = R"({"status":"dismissed","id":)" + std::to_string(failed) + "}";
  // The second round dismisses a message that is already dismissed and must get the same reply.
  // The error text stays on the row.
  for (int i = 0; i < 2; ++i) {
    const HttpResponse r = act(failed, "dismiss");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, reply);
  }
  EXPECT_EQ(status_of(failed), "dismissed|weg");
  EXPECT_EQ(list("?company_id=acme&status=dismissed")["items"].size(), 1u);

  // A message of another company, asked for through acme, looks the same as one that does not
  // exist. The calls after it are refused for other reasons: no access to the company, no
  // permission, a read-only user, and an id that is not a number.
  expect_refused(act(other, "dismiss"), 404, "error.not_found");
  EXPECT_EQ(act(other, "dismiss", "beta").status, 403);  // bea may not use beta
  expect_refused(act(failed, "dismiss", "acme", as("ada")), 400, "error.permission_denied");
  EXPECT_EQ(act(failed, "dismiss", "acme", as("rita")).status, 403);  // read-only
  EXPECT_EQ(client().send("POST", "/api/v1/mailbox/messages/x1/dismiss?company_id=acme", as("bea")).status, 400);
  EXPECT_EQ(status_of(other), "pending|-");
}

TEST_F(InboxRoutes, AnAttachmentIsSentAsWhatItsBytesAre) {
  const std::int64_t message = add_message("acme", "dismissed", "2024-05-03T10:00:00Z");
  struct Case {
    std::string filename, declared, bytes, type, disposition;
  };
  // The type sent follows from the bytes, not from the declared type: a JPEG declared as text/html
  // goes out as image/jpeg, and HTML or empty content as application/octet-stream. In the file
  // name a slash, angle brackets and quotes become "_", so <script>".html turns into
  // _script__.html; a name of nothing but control characters becomes "document".
  const std::vector<Case> cases = {
      {"bon.jpg", "text/html", kJpeg, "image/jpeg", R"(attachment; filename="bon.jpg")"},
      {"factuur 12/05.pdf", "application/pdf", kPdf, "application/pdf", R"(attachment; filename="factuur 12_05.pdf")"},
      {"<script>\".html", "text/html\r\nX-Evil: 1", "<html><script>", "application/octet-stream",
       R"(attachment; filename="_script__.html")"},
      {"\x01\x02", "image/png", "", "application/octet-stream", R"(attachment; filename="document")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    const std::int64_t id = add_attachment(message, c.filename, c.declared, c.bytes);
    const HttpResponse r = get("/api/v1/mailbox/attachments/" + std::to_string(id) + "?company_id=acme", as("bea"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, c.bytes);
    EXPECT_EQ(r.header("Content-Type").value_or(""), c.type);
    EXPECT_EQ(r.header("X-Content-Type-Options").value_or(""), "nosniff");
    EXPECT_EQ(r.header("Content-Disposition").value_or(""), c.disposition);
    // The declared type of the third case holds a line break followed by a header. Its absence
    // here shows that the declared text did not reach the reply's headers.
    EXPECT_FALSE(r.header("X-Evil"));
  }
  const std::int64_t theirs = add_attachment(add_message("beta", "pending", "2024-05-03T10:00:00Z"), "b.pdf",
                                             "application/pdf", kPdf);
  expect_refused(get("/api/v1/mailbox/attachments/" + std::to_string(theirs) + "?company_id=acme", as("bea")), 404,
                 "error.not_found");
  // An id that does not exist gets the same answer as the attachment of beta above.
  expect_refused(get("/api/v1/mailbox/attachments/999999?company_id=acme", as("bea")), 404, "error.not_found");
}

TEST_F(InboxRoutes, ProcessingSendsEveryAttachmentInOneBatch) {
  const std::int64_t message = add_message("acme", "dismissed", "2024-05-03T10:00:00Z");
  add_attachment(message, "factuur.pdf", "application/pdf", kPdf);
  add_attachment(message, "bon.jpg", "image/jpeg", kJpeg);
  // The first item has no "parsed", so the draft has to come from the second.
  quillo.answer("/v1/ocr/batch", {200, R"({"items":[{"text":"a"},{"text":"b","parsed":{"total":"12.10"}}],)"
                                       R"("succeeded":2,"failed":0})"});
  const HttpResponse r = act(message, "process");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"processed","id":)" + std::to_string(message) +
                        R"(,"items":[{"text":"a"},{"text":"b","parsed":{"total":"12.10"}}],"succeeded":2,"failed":0,)"
                        R"("draft":{"total":"12.10"}})");
  EXPECT_EQ(status_of(message), "processed|-");
  // One request with two parts, in the order in which the attachments were added. The sizes are
  // asserted first because the checks below index into both lists.
  const auto requests = quillo.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/ocr/batch?profile=mobile");
  ASSERT_EQ(requests[0].parts.size(), 2u);
  EXPECT_EQ(requests[0].parts[0].filename, "factuur.pdf");
  EXPECT_EQ(requests[0].parts[0].content, kPdf);
  EXPECT_EQ(requests[0].parts[1].filename, "bon.jpg");
  EXPECT_EQ(requests[0].parts[1].content, kJpeg);

  // The first item with "parsed" decides, even a null one; a reply without items has no draft.
  const std::vector<std::pair<std::string, std::string>> drafts = {
      {R"({"items":[{"x":1},{"parsed":null},{"parsed":{"a":1}}]})", R"("items":[{"x":1},{"parsed":null},{"parsed":{"a":1}}],"succeeded":null,"failed":null,"draft":null)"},
      {R"({"pages":[]})", R"("items":[],"succeeded":null,"failed":null,"draft":null)"},
      {R"({"items":"geen","succeeded":"1"})", R"("items":"geen","succeeded":"1","failed":null,"draft":null)"},
  };
  // Processes the same message again each time, which its processed status does not prevent.
  // Missing items become an empty list and missing counts become null, but values that are present
  // pass through unchanged, even "items" as a string.
  for (const auto& [service, expected] : drafts) {
    quillo.answer("/v1/ocr/batch", {200, service});
    EXPECT_EQ(act(message, "process").body, R"({"status":"processed","id":)" + std::to_string(message) + "," +
                                                expected + "}");
  }
}

TEST_F(InboxRoutes, AFailingServiceMarksTheMessage) {
  const std::int64_t message = add_message("acme", "pending", "2024-05-03T10:00:00Z");
  add_attachment(message, "bon.jpg", "image/jpeg", kJpeg);
  const std::vector<std::pair<StubAnswer, std::string>> failures = {
      {{503, "onderhoud", "text/plain"}, "error|quillo batch returned 503 Service Unavailable: onderhoud"},
      {{200, "geen json", "text/plain"}, "error|quillo batch json: "},
  };
  // Both failures answer 500 and store their own text, and the second run starts from a message
  // already in status error. The comparison stops at the length of the expected text, since the
  // parser's own words follow "quillo batch json: ".
  for (const auto& [answer, stored] : failures) {
    quillo.answer("/v1/ocr/batch", answer);
    const HttpResponse r = act(message, "process");
    expect_refused(r, 500, "error.storage");
    EXPECT_EQ(r.body.find("quillo"), std::string::npos) << r.body;  // the text stays in the log
    EXPECT_EQ(status_of(message).substr(0, stored.size()), stored);
  }
  // A later success keeps the earlier failure's text.
  quillo.answer("/v1/ocr/batch", {200, R"({"items":[]})"});
  EXPECT_EQ(act(message, "process").status, 200);
  const std::string kept = "processed|quillo batch json: ";
  EXPECT_EQ(status_of(message).substr(0, kept.size()), kept);
}

TEST_F(InboxRoutes, AServiceThatCannotBeReachedChangesNothing) {
  // Replaces the stub's address after the stack is running, so the request has to pick up the
  // setting as it is now. free_loopback_port() supplies a port at which no service is expected to
  // answer.
  set_setting("acme", "quillo_service_url", "http://127.0.0.1:" + std::to_string(free_loopback_port()));
  for (const auto& [status, error] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"pending", std::nullopt}, {"error", "quillo batch json: x"}}) {
    const std::int64_t message = add_message("acme", status, "2024-05-03T10:00:00Z", error);
    add_attachment(message, "bon.jpg", "image/jpeg", kJpeg);
    // Kept to compare afterwards: a failed connection leaves status and error text as they were,
    // for a pending message as well as for one in error. A service that does answer, but with a
    // failure, marks the message instead.
    const std::string before = status_of(message);
    const HttpResponse r = act(message, "process");
    expect_refused(r, 502, "error.ocr.service_unreachable");
    EXPECT_EQ(body_of(r)["error"], "Text recognition service could not be reached \u2014 please try again");
    EXPECT_EQ(status_of(message), before);
  }
}

TEST_F(InboxRoutes, ProcessingWithoutAttachmentsOrInAnotherCompany) {
  const std::int64_t empty = add_message("acme", "pending", "2024-05-03T10:00:00Z");
  const HttpResponse r = act(empty, "process");
  // With nothing to send the message still becomes processed, and the reply has no "succeeded" or
  // "failed" at all, rather than null.
  EXPECT_EQ(r.body, R"({"status":"processed","id":)" + std::to_string(empty) + R"(,"items":[],"draft":null})");
  EXPECT_EQ(status_of(empty), "processed|-");

  const std::int64_t theirs = add_message("beta", "pending", "2024-05-03T10:00:00Z");
  add_attachment(theirs, "bon.jpg", "image/jpeg", kJpeg);
  expect_refused(act(theirs, "process"), 404, "error.not_found");
  // The message is not in acme, yet ada is told of the missing permission and not that it was not
  // found, so the permission is checked before the lookup.
  expect_refused(act(theirs, "process", "acme", as("ada")), 400, "error.permission_denied");
  EXPECT_EQ(status_of(theirs), "pending|-");
  // Covers the three calls above: neither the empty message nor the two refusals led to a request
  // to the service.
  EXPECT_TRUE(quillo.requests().empty());
}

}  // namespace mailbox_inbox_test
}  // namespace
}  // namespace brevanto::testing
