// A write that finds nothing to change says so: 404 "error.not_found" for an id that does not
// exist or that belongs to another company, whose row stays as it was. A deleted booking that
// is already gone still answers success.

#include <gtest/gtest.h>

#include "journals_stack.h"

namespace brevanto::testing {
namespace {

// boss works in "acme"; "beta" holds a row of every kind under the ids boss tries.
class MissingRows : public JournalsStack {
 protected:
  // Company-bound kinds get a row for beta and one for acme, so a request can aim at a row that
  // exists but is not acme's. The currency and the bank profile have no company, so for them the
  // missing case is an unknown code or id.
  MissingRows() {
    db.storage.acquire()->exec(
        "INSERT INTO mailbox_filters (id, company_id, name) VALUES (7, 'beta', 'Van beta'), (8, 'acme', 'Van acme');"
        "INSERT INTO bank_match_rules (id, company_id, name, target_account_id) VALUES "
        "('mr-b', 'beta', 'Beta', '4000'), ('mr-a', 'acme', 'Acme', '4000');"
        "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('beta', 'BKAS', 'Kas', 'Cash'),"
        "  ('acme', 'KAS', 'Kas', 'Cash');"
        "INSERT INTO vat_codes (company_id, id, description, rate) VALUES ('beta', 'H', 'Hoog', '21'),"
        "  ('acme', 'H', 'Hoog', '21');"
        "INSERT INTO vat_rate_periods (id, company_id, vat_code_id, rate, valid_from) VALUES "
        "  (9, 'beta', 'H', '21', '2020-01-01'), (10, 'acme', 'H', '21', '2020-01-01');"
        "INSERT INTO currencies (code, name) VALUES ('XTS', 'Testmunt');"
        "INSERT INTO bank_profiles (id, name) VALUES ('mijn-bank', 'Mijn bank');");
  }
  // A null body sends the request without one. Json::object() is not null, so the match rule
  // toggle does send an empty object.
  HttpResponse call(const std::string& method, const std::string& target, const Json& body = nullptr) const {
    if (body.is_null()) return client().send(method, target, as("boss"));
    return send(method, target, body, as("boss"));
  }
  // beta's rows, which no request of acme may touch.
  std::string beta_rows() const {
    // The filter and the rule show their name and enabled flag, because the cases try to change
    // and toggle them as well as delete them. Journals and VAT rates are only counted, since
    // deletion is all that is tried there.
    return *text(
        "SELECT (SELECT name || enabled FROM mailbox_filters WHERE id = 7) || '|' || "
        "(SELECT name || enabled FROM bank_match_rules WHERE id = 'mr-b') || '|' || "
        "(SELECT COUNT(*) FROM journals WHERE company_id = 'beta') || '|' || "
        "(SELECT COUNT(*) FROM vat_rate_periods WHERE company_id = 'beta')");
  }
};

TEST_F(MissingRows, WritesThatFindNothingAnswerNotFoundAndTheFoundOnesSucceed) {
  // The same body goes to the missing row and to acme's own row. The 200 on the second shows that
  // the body is valid, so the 404 on the first is about the row.
  const Json filter = {{"company_id", "acme"}, {"name", "Nieuw"}, {"enabled", false}};
  const Json rule = {{"name", "Nieuw"}, {"target_account_id", "4000"}, {"direction", "debit"}, {"enabled", false}};
  struct Case {
    const char* what;
    const char* method;
    std::string missing;  // another company's row or none at all
    std::string found;    // acme's own row
    Json body;
  };
  // The order matters because cases of one kind share acme's row: rule mr-a is changed, then
  // toggled, then deleted. A deletion placed earlier would turn the later 200 into a 404. An empty
  // found means that another case of that kind covers acme's row.
  const Case cases[] = {
      {"mailbox filter change, beta's", "PUT", "/api/v1/mailbox/filters/7?company_id=acme",
       "/api/v1/mailbox/filters/8?company_id=acme", filter},
      {"mailbox filter change, none", "PUT", "/api/v1/mailbox/filters/999?company_id=acme", "", filter},
      {"mailbox filter deletion", "DELETE", "/api/v1/mailbox/filters/7?company_id=acme",
       "/api/v1/mailbox/filters/8?company_id=acme", nullptr},
      {"match rule change, beta's", "PUT", "/api/v1/bank/match-rules/mr-b?company_id=acme",
       "/api/v1/bank/match-rules/mr-a?company_id=acme", rule},
      {"match rule change, none", "PUT", "/api/v1/bank/match-rules/nope?company_id=acme", "", rule},
      {"match rule toggle", "POST", "/api/v1/bank/match-rules/mr-b/toggle?company_id=acme",
       "/api/v1/bank/match-rules/mr-a/toggle?company_id=acme", Json::object()},
      {"match rule deletion", "DELETE", "/api/v1/bank/match-rules/mr-b?company_id=acme",
       "/api/v1/bank/match-rules/mr-a?company_id=acme", nullptr},
      {"journal deletion, beta's", "DELETE", "/api/v1/journals/delete?company_id=acme&id=BKAS", "", nullptr},
      {"journal deletion, none", "DELETE", "/api/v1/journals/delete?company_id=acme&id=NOPE",
       "/api/v1/journals/delete?company_id=acme&id=KAS", nullptr},
      {"currency deletion", "DELETE", "/api/v1/currency/currencies/delete?code=ZZZ",
       "/api/v1/currency/currencies/delete?code=XTS", nullptr},
      {"VAT rate deletion", "DELETE", "/api/v1/vat/rates/delete?company_id=acme&id=9",
       "/api/v1/vat/rates/delete?company_id=acme&id=10", nullptr},
      {"bank profile deletion", "DELETE", "/api/v1/bank/profiles/delete?id=nope",
       "/api/v1/bank/profiles/delete?id=mijn-bank", nullptr},
  };
  // Taken before the first request, so the comparison after the loop catches a change made by any
  // of the cases.
  const std::string before = beta_rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The missing row is tried first, while acme's own row still exists. A write that ignored the
    // id or the company would therefore have something to hit.
    const HttpResponse missing = call(c.method, c.missing, c.body);
    EXPECT_EQ(missing.status, 404) << missing.body;
    EXPECT_EQ(body_of(missing).value("error_key", ""), "error.not_found") << missing.body;
    if (!c.found.empty()) {
      const HttpResponse found = call(c.method, c.found, c.body);
      EXPECT_EQ(found.status, 200) << found.body;
    }
  }
  // A 404 alone does not prove that nothing was written: a route could change beta's row and still
  // answer not found.
  EXPECT_EQ(beta_rows(), before);
  // The counts show that the successful deletions really removed acme's rows, which the 200 by
  // itself does not. Filter 8 and rule mr-a were changed earlier in the loop, so they also show
  // that a changed row can still be deleted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_filters WHERE id = 8"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_match_rules WHERE id = 'mr-a'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM journals WHERE company_id = 'acme' AND id = 'KAS'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies WHERE code = 'XTS'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_rate_periods WHERE id = 10"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_profiles WHERE id = 'mijn-bank'"), 0);

  // Deleting a booking that is not there (any more) is still a success.
  const HttpResponse booking_gone = call("DELETE", "/api/v1/transactions/delete?company_id=acme&id=999");
  // This is the exception to the 404 checked above: the id matches no booking and the answer is
  // still 200.
  EXPECT_EQ(booking_gone.status, 200) << booking_gone.body;
}

}  // namespace
}  // namespace brevanto::testing
