// The staging inbox over HTTP: the unbooked lines of a company, their number, and putting
// lines aside.

#include <gtest/gtest.h>

#include "bank_stack.h"

namespace brevanto::testing {
namespace {

// The tests drive the staging inbox through its HTTP routes: CSV uploads fill it, the list and
// count routes read it back, and the dismiss route puts lines aside. Reads go out as the read-only
// user "rita", dismissals as "bea" unless a test passes other headers. Fixed upload times and a
// line of another company are written straight into the database with SQL.
class BankStaging : public BankStack {
 protected:
  // The body names its company ("acme" unless it says otherwise).
  HttpResponse dismiss(Json body, const HeaderList& headers = as("bea")) const {
    // Only an absent member is filled in, so a body that sets company_id to null goes out with the
    // null. The query says acme in either case.
    if (!body.contains("company_id")) body["company_id"] = "acme";
    return send("POST", "/api/v1/bank/staging/dismiss?company_id=acme", body, headers);
  }
  std::int64_t inbox_count(const std::string& company = "acme") const {
    // A reply without a count gives -1, so an error object cannot pass for an empty inbox.
    return body_of(get("/api/v1/bank/staging/count?company_id=" + company, as("rita"))).value("count", -1);
  }
  std::vector<std::int64_t> ids() const {
    std::vector<std::int64_t> result;
    const Json listed = body_of(get("/api/v1/bank/staging?company_id=acme", as("rita")));
    for (const Json& line : listed["items"]) {
      result.push_back(line["id"].get<std::int64_t>());
    }
    return result;
  }
};

TEST_F(BankStaging, ListCountAndDismiss) {
  EXPECT_EQ(get("/api/v1/bank/staging?company_id=acme", as("rita")).body, R"({"items":[]})");
  EXPECT_EQ(inbox_count(), 0);

  upload_csv({"2024-03-01,-12.50,Koffie,,", "2024-03-03,40,Terugbetaling,Jansen,NL20INGB0001234567"});
  // This touches every row staged so far, so it has to run before the second upload.
  storage::execute(*db.storage.acquire(), "UPDATE bank_staging_lines SET imported_at = '2024-03-05 09:00:00'");
  upload_csv({"2024-02-01,5,Ouder,,"});
  storage::execute(*db.storage.acquire(),
                   "UPDATE bank_staging_lines SET imported_at = '2024-03-06 09:00:00' WHERE description = 'Ouder'");
  // Another company's line never shows and is never dismissed.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, dedup_hash) "
                   "VALUES ('beta', '2024-03-01', '1', 'Debit', 'x')");
  // The query selects the id itself, so the result is that line's id and not a number of rows.
  const std::int64_t theirs = count("SELECT id FROM bank_staging_lines WHERE company_id = 'beta'");

  const HttpResponse listed = get("/api/v1/bank/staging?company_id=acme", as("rita"));
  const Json items = body_of(listed)["items"];
  ASSERT_EQ(items.size(), 3u) << listed.body;
  // The newest upload first, then the latest date.
  EXPECT_EQ(items[0]["description"], "Ouder");
  // The uploaded 40 comes back as "40.00", its sign turned into Credit. The id is copied from the
  // reply, so this comparison does not check it.
  EXPECT_EQ(items[1].dump(), Json({{"id", items[1]["id"]},
                                   {"date", "2024-03-03"},
                                   {"amount", "40.00"},
                                   {"credit_debit", "Credit"},
                                   {"description", "Terugbetaling"},
                                   {"counterparty_name", "Jansen"},
                                   {"counterparty_iban", "NL20INGB0001234567"},
                                   {"bank_account_iban", ""},
                                   {"suggested_account_id", nullptr},
                                   {"suggested_relation_id", nullptr},
                                   {"suggested_invoice_ref", nullptr},
                                   {"imported_at", "2024-03-05 09:00:00"}})
                                 .dump());
  EXPECT_TRUE(items[2]["counterparty_name"].is_null());
  EXPECT_EQ(items[2]["date"], "2024-03-01");
  EXPECT_EQ(inbox_count(), 3);

  const std::int64_t koffie = items[2]["id"];
  struct Case {
    std::string name;
    Json ids;
    std::int64_t dismissed;
  };
  // The cases run in order on one inbox: the third gets 0 because the second has already dismissed
  // that line. The count is of lines changed, so four ids with one eligible line give 1.
  const std::vector<Case> cases = {
      {"nothing", Json::array(), 0},
      {"one line twice, an unknown id and another company's line", {koffie, koffie, 999999, theirs}, 1},
      {"a line dismissed already", {koffie}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dismiss({{"ids", c.ids}}).body,
              R"({"status":"dismissed","count":)" + std::to_string(c.dismissed) + "}")
        << c.name;
  }
  EXPECT_EQ(inbox_count(), 2);
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{items[0]["id"], items[1]["id"]}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = 'beta' AND status = 'unbooked'"), 1);
  // The statement uploaded again does not bring the line back.
  upload_csv({"2024-03-01,-12.50,Koffie,,", "2024-03-03,40,Terugbetaling,Jansen,NL20INGB0001234567"});
  EXPECT_EQ(inbox_count(), 2);
}

TEST_F(BankStaging, DismissRefusals) {
  upload_csv({"2024-03-01,-12.50,Koffie,,"});
  const std::int64_t id = ids().at(0);
  struct Case {
    std::string name;
    HttpResponse reply;
    int status;
  };
  // The requests are sent while this table is built; the loop only compares the stored replies.
  // The first four name a line that exists, so the caller or the company is what gets them
  // refused.
  const std::vector<Case> cases = {
      {"a company the caller may not use", dismiss({{"company_id", "beta"}, {"ids", {id}}}), 403},
      {"without booking.review", dismiss({{"ids", {id}}}, as("ada")), 400},
      {"read-only", dismiss({{"ids", {id}}}, as("rita")), 403},
      {"no company in the body: \"default\"", dismiss({{"company_id", nullptr}, {"ids", {id}}}), 403},
      {"ids missing", dismiss(Json::object()), 422},
      {"ids not integers", dismiss({{"ids", {"1"}}}), 422},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reply.status, c.status) << c.name << ": " << c.reply.body;
  // Three of the cases answer 403, so the error text is what shows that the company was the reason
  // here.
  EXPECT_EQ(error_of(cases[0].reply), "error.access_denied / error.access_denied.company");
  EXPECT_EQ(inbox_count(), 1);
}

}  // namespace
}  // namespace brevanto::testing
