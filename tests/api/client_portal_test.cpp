// The client portal over HTTP: the dashboard, the paged bookings with their debit totals, the
// private tag, and the key each route needs.

#include <gtest/gtest.h>

#include "client_stack.h"

namespace brevanto::testing {
namespace {

// Drives the client routes over HTTP and checks each answer against written-out JSON or a direct
// read of the tables. Bookings come from book_on, whose returned ids feed toggle and the expected
// lists; rows for the dashboard's upload counts are inserted by add_upload without going through
// the upload route. Most requests are made as kim for "acme", while rows of "beta" are there to
// show that they stay out of the answers. The last test swaps the caller instead, to tie each
// route to its key.
class ClientPortal : public ClientStack {
 protected:
  // Hands back the raw reply without checking it, since callers expect a 404 as well as a 200.
  HttpResponse toggle(std::int64_t id, const std::string& user = "kim") const {
    return client().send("POST", "/api/v1/client/transactions/" + std::to_string(id) + "/toggle-private?company_id=acme",
                         as(user));
  }
  // The query is glued behind company_id, so it must be empty or start with "&". The status check
  // is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  Json page(const std::string& query, const std::string& user = "kim") const {
    const HttpResponse r = get("/api/v1/client/transactions?company_id=acme" + query, as(user));
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r);
  }
  // Keeps the order of the answer, so comparing its result also checks the sorting.
  static std::vector<std::int64_t> ids_of(const Json& items) {
    std::vector<std::int64_t> ids;
    for (const Json& item : items) ids.push_back(item["id"]);
    return ids;
  }
  // Writes only the message row, with no attachment, and takes status and source as given so that
  // a test can set up rows the dashboard must leave out.
  void add_upload(const std::string& company, std::int64_t uid, const std::string& status,
                  const std::string& source = "client_upload") {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO mailbox_messages (company_id, imap_uid, folder, sender, subject, received_at, "
                     "attachment_count, status, source) VALUES (?1, ?2, 'CLIENT', 'kim', 's', '2025-01-01 00:00:00', 1, "
                     "?3, ?4)",
                     company, uid, status, source);
  }
};

TEST_F(ClientPortal, TheDashboardCountsBookingsAndUploads) {
  // A lambda rather than a stored value: each call asks the server again, once on the empty
  // company and once after the rows are in.
  const auto dashboard = [&] {
    const HttpResponse r = get("/api/v1/client/dashboard?company_id=acme", as("kim"));
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r);
  };
  // Compared as text, so the order of the keys and the empty array, instead of a missing field,
  // are part of the check.
  EXPECT_EQ(dashboard().dump(), R"({"total_transactions":0,"private_transactions":0,"pending_uploads":0,)"
                                R"("processed_uploads":0,"recent_transactions":[]})");

  // The first booking has the earliest date; the next two share 2025-03-01, so their order must
  // come from something other than the date.
  const std::int64_t older = book_on("2025-01-10", {"10.00"}, "10.00", "oud");
  const std::int64_t newer = book_on("2025-03-01", {"20.00"}, "20.00", "nieuw");
  const std::int64_t same_day = book_on("2025-03-01", {"30.00"}, "30.00", "ook nieuw");
  ASSERT_EQ(toggle(newer).status, 200);
  add_upload("acme", 1, "pending");
  add_upload("acme", 2, "pending");
  add_upload("acme", 3, "processed");
  add_upload("acme", 4, "pending", "imap");   // fetched mail is no upload
  add_upload("beta", 5, "pending");           // nor is another company's

  const Json d = dashboard();
  EXPECT_EQ(d["total_transactions"], 3);
  EXPECT_EQ(d["private_transactions"], 1);
  // Of the five rows, 1 and 2 count as pending and 3 as processed; 4 fails on its source and 5 on
  // its company.
  EXPECT_EQ(d["pending_uploads"], 2);
  EXPECT_EQ(d["processed_uploads"], 1);
  // Newest date first, and within one date the booking made last comes first.
  EXPECT_EQ(ids_of(d["recent_transactions"]), (std::vector<std::int64_t>{same_day, newer, older}));
  // Index 1 is the booking toggled above, so the flag is seen in the list as well as in the count.
  EXPECT_EQ(d["recent_transactions"][1].dump(),
            R"({"id":)" + std::to_string(newer) + R"(,"date":"2025-03-01","journal_id":"MEMO","description":"nieuw",)"
                                                   R"("is_private":true})");
}

TEST_F(ClientPortal, ThePagedListFiltersAndTotalsTheDebitLines) {
  const std::int64_t a = book_on("2025-01-10", {"42.10"}, "42.10");
  const std::int64_t b = book_on("2025-02-01", {"100.00", "21.00"}, "121.00");
  const std::int64_t c = book_on("2025-02-01", {"5"}, "5");
  ASSERT_EQ(toggle(c).status, 200);

  const Json all = page("");
  // b and c share a date, so c, made later, precedes b. The values below are the defaults when the
  // query names no page.
  EXPECT_EQ(ids_of(all["items"]), (std::vector<std::int64_t>{c, b, a}));
  EXPECT_EQ(all["total"], 3);
  EXPECT_EQ(all["page"], 1);
  EXPECT_EQ(all["per_page"], 50);

  const Json business = page("&filter=business");
  EXPECT_EQ(ids_of(business["items"]), (std::vector<std::int64_t>{b, a}));
  EXPECT_EQ(business["total"], 2);
  // Exact sums, answered as floating-point numbers.
  const std::string text = get("/api/v1/client/transactions?company_id=acme&filter=business", as("kim")).body;
  // Searched in the raw body, because a parsed 121.0 would compare equal to 121. The closing brace
  // in the pattern also pins debit_total as the last field of the item.
  EXPECT_NE(text.find(R"("is_private":false,"debit_total":121.0})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("is_private":false,"debit_total":42.1})"), std::string::npos) << text;

  const Json private_only = page("&filter=private");
  EXPECT_EQ(ids_of(private_only["items"]), (std::vector<std::int64_t>{c}));
  EXPECT_EQ(private_only["total"], 1);
  // The words count as written.
  EXPECT_EQ(page("&filter=Business")["total"], 3);

  // In the order c, b, a with one item per page, page 2 holds b.
  const Json second = page("&page=2&per_page=1");
  EXPECT_EQ(ids_of(second["items"]), (std::vector<std::int64_t>{b}));
  EXPECT_EQ(second["page"], 2);
  EXPECT_EQ(second["per_page"], 1);
  // A page past the end is a normal answer: no items, yet the total still counts all three
  // bookings.
  const Json beyond = page("&page=9");
  EXPECT_TRUE(beyond["items"].empty());
  EXPECT_EQ(beyond["total"], 3);
}

TEST_F(ClientPortal, PageValuesAreUnsignedNumbersWithAnOptionalPlus) {
  // The two numbers stay 0 in the cases that expect a 400, where they are not read.
  struct Case {
    std::string query;
    int status;
    std::uint32_t page = 0;
    std::uint32_t per_page = 0;
  };
  // Zero is raised to 1 and a per_page of 500 is cut to 200, while text that is no 32-bit unsigned
  // number is refused: 4294967295 passes and 4294967296 does not. With 50 per page that highest
  // page starts at row 214748364700, so an offset held in 32 bits would overflow.
  const std::vector<Case> cases = {
      {"&page=%2B3", 200, 3, 50},  // the value "+3"; a bare "+" in a query is a blank
      {"&page=+3", 400},
      {"&page=0&per_page=0", 200, 1, 1},
      {"&per_page=500", 200, 1, 200},
      {"&page=4294967295", 200, 4294967295u, 50},
      {"&page=-1", 400},
      {"&page=x", 400},
      {"&page=", 400},
      {"&page=4294967296", 400},
      {"&page=1&page=2", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const HttpResponse r = get("/api/v1/client/transactions?company_id=acme" + c.query, as("kim"));
    ASSERT_EQ(r.status, c.status) << r.body;
    if (c.status == 400) {
      // Only the fixed start of the message is compared; the detail behind it differs per case.
      EXPECT_TRUE(r.body.starts_with("Failed to deserialize query string: ")) << r.body;
    } else {
      EXPECT_EQ(body_of(r)["page"], c.page);
      EXPECT_EQ(body_of(r)["per_page"], c.per_page);
    }
  }
}

TEST_F(ClientPortal, TheToggleFlipsOnlyTheCompanysOwnBooking) {
  const std::int64_t id = book_on("2025-01-10", {"10.00"}, "10.00");
  const HttpResponse on = toggle(id);
  // The answer carries the new state, not the one before the toggle; the table is read as well, to
  // show that it was stored.
  EXPECT_EQ(on.body, R"({"status":"ok","id":)" + std::to_string(id) + R"(,"is_private":true})");
  EXPECT_EQ(text("SELECT is_private FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(id)), "1");
  EXPECT_EQ(body_of(toggle(id))["is_private"], false);
  EXPECT_EQ(text("SELECT is_private FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(id)), "0");

  // A booking of another company under an id that "acme" does not have.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date) VALUES ('beta', 777, 'MEMO', 'ander', 1, 2025, '2025-01-01')");
  // Asked under "acme", so a lookup by id alone would find the row of "beta" and flip it. The last
  // check reads that row to show it was left at 0.
  const HttpResponse other = toggle(777);
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(body_of(other)["error_key"], "error.not_found");
  EXPECT_EQ(text("SELECT is_private FROM transactions WHERE company_id = 'beta' AND id = 777"), "0");
}

TEST_F(ClientPortal, EachRouteNeedsItsOwnKeyOfASessionUser) {
  // The toggle needs a booking that exists, or the key's holder would get a 404 instead of the 200
  // expected below.
  const std::int64_t id = book_on("2025-01-10", {"10.00"}, "10.00");
  const std::string toggle_path = "/api/v1/client/transactions/" + std::to_string(id) + "/toggle-private";
  const std::string form_type = "multipart/form-data; boundary=b";
  // The smallest useful form: one named file of one byte, so that the holder's upload has
  // something to store.
  const std::string form = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.pdf\"\r\n\r\nx\r\n--b--\r\n";
  struct Case {
    std::string method;
    std::string path;
    std::string holder;   // holds the route's key
    std::string lacking;  // holds another client key only
  };
  const std::vector<Case> cases = {
      {"GET", "/api/v1/client/dashboard", "vera", "rex"},
      {"GET", "/api/v1/client/transactions", "vera", "rex"},
      {"POST", toggle_path, "kim", "vera"},
      {"POST", "/api/v1/client/upload", "kim", "vera"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The headers come in by value, so adding the Content-Type leaves the caller's list as it was.
    // Only the upload gets that header and a body.
    const auto call = [&](HeaderList headers) {
      if (c.path.ends_with("upload")) headers.emplace_back("Content-Type", form_type);
      return client().send(c.method, c.path + "?company_id=acme", headers, c.path.ends_with("upload") ? form : "");
    };
    // Both refusals answer 400, so the error key is what tells a missing permission from a missing
    // session.
    const HttpResponse denied = call(as(c.lacking));
    EXPECT_EQ(denied.status, 400);
    EXPECT_EQ(body_of(denied)["error_key"], "error.permission_denied");
    const HttpResponse anonymous = call(kAcmeKey);  // a key is no session user
    EXPECT_EQ(anonymous.status, 400);
    EXPECT_EQ(body_of(anonymous)["error_key"], "error.unauthorized");
    EXPECT_EQ(call(as(c.holder)).status, 200);
  }
  // Three callers tried the upload and one row exists: the two refused calls stored nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages"), 1);
}

}  // namespace
}  // namespace brevanto::testing
