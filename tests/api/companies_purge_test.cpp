// An administrator purges a company with everything it owns.

#include <gtest/gtest.h>

#include "companies_stack.h"

namespace brevanto::testing {
namespace {

// Sends purge requests over HTTP and checks three things after each kind: the reply, the rows left
// in the database and the audit rows the handler wrote itself. The tests that expect a refusal
// count rows first, send their requests in a loop and compare at the end, so one slip among the
// requests shows up there. The test that expects success first fills acme with known numbers of
// rows and then finds the same numbers in the reply. Gtest builds a new fixture object for each
// test, and each test does its own filling.
class CompanyPurge : public CompaniesStack {
 protected:
  // The query is put into the address as it stands, so callers write blanks as %20 and can leave
  // out or repeat a member at will.
  HttpResponse purge(const std::string& query, const HeaderList& headers = as("boss")) const {
    return send("POST", "/api/v1/companies/purge?" + query, Json::object(), headers);
  }
  // Adds three counts into one number. No count is negative, so 0 proves that the company row, its
  // journals and its groups are gone together.
  std::int64_t rows_of_acme() const {
    return count("SELECT (SELECT COUNT(*) FROM companies WHERE id = 'acme') + "
                 "(SELECT COUNT(*) FROM journals WHERE company_id = 'acme') + "
                 "(SELECT COUNT(*) FROM groups WHERE company_id = 'acme')");
  }
};

TEST_F(CompanyPurge, OnlyTheExactConfirmationWordPurges) {
  const std::int64_t before = rows_of_acme();
  // The word is missing, wrong, in the wrong case, padded in front, padded behind and empty. The
  // %20 cases fail if the route trims the value before it compares.
  for (const char* query : {"company_id=acme", "company_id=acme&confirm=yes", "company_id=acme&confirm=Yes",
                            "company_id=acme&confirm=%20YES", "company_id=acme&confirm=YES%20",
                            "company_id=acme&confirm="}) {
    const Json reply = body_of(purge(query));
    EXPECT_EQ(reply.value("error_key", ""), "error.validation") << query;
    EXPECT_EQ(reply.value("error", ""), "Add ?confirm=YES to confirm deletion. This is irreversible!") << query;
  }
  // One comparison after the loop covers all six requests.
  EXPECT_EQ(rows_of_acme(), before);
  EXPECT_TRUE(handler_audit_rows().empty());
}

TEST_F(CompanyPurge, CountsWhatItRemovesAndRecordsItUnderSystem) {
  // The recursive n runs from 1 to 10 and gives ten transactions. The lines are selected from
  // those transactions, one each, so that insert has to come after theirs. Relation R1 exists in
  // acme and in beta, which catches a delete that goes by id without the company.
  db.storage.acquire()->exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) "
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
      "SELECT 'acme', i, 'MEMO', 'x', 1, 2023, '2023-01-01' FROM n;"
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('acme', '1000', 'Kas', 'Balance'), ('acme', '8000', 'Omzet', 'ProfitLoss');"
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
      "amount, debit_credit) SELECT 'acme', id, 1, '1000', date, 'x', '1', 'Debit' FROM transactions "
      "WHERE company_id = 'acme';"
      "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'A'), ('acme', 'R2', 'B'), "
      "('acme', 'R3', 'C'), ('beta', 'R1', 'Blijft');"
      "INSERT INTO vat_codes (company_id, id, description) VALUES ('acme', 'H', 'Hoog');"
      "INSERT INTO documents (id, company_id, filename, mime_type, size_bytes, data) VALUES "
      "('d1', 'acme', 'bon.pdf', 'application/pdf', 1, x'25');");
  // Gives acme a settings row, so that the count of 0 further down has something to prove.
  set_setting("acme", "company_kvk", "111");

  const HttpResponse reply = purge("company_id=acme&confirm=YES");
  // The body is compared as text, so the order of the members counts too. The numbers follow from
  // the rows above: R1 to R3 make 3 relations, 1000 and 8000 make 2 accounts, and n makes 10
  // transactions with 10 lines. The 2 journals were there before this test added anything.
  EXPECT_EQ(reply.body,
            R"({"status":"purged","company_id":"acme","deleted":{"relaties":3,"rekeningen":2,"boekingen":10,)"
            R"("boekingsregels":10,"dagboeken":2,"btw_codes":1,"documenten":1},"message":"All data for this )"
            R"(company has been permanently deleted. Use XAF import to restore from backup."})");
  // The row has system as its company and acme as its entity, since acme no longer exists to hold
  // it.
  EXPECT_EQ(handler_audit_rows(),
            std::vector<std::string>{"system|purge|acme|Purged: 3 relations, 10 transactions"});
  EXPECT_EQ(rows_of_acme(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE company_id = 'acme'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_companies WHERE company_id = 'acme'"), 0);
  // Bea's link to acme goes, but her account must outlive the company.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = 'bea'"), 1) << "users remain";
  // This is the R1 that shares its id with the purged one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations WHERE company_id = 'beta'"), 1);

  // A company that does not exist purges nothing and is still recorded.
  EXPECT_EQ(body_of(purge("company_id=nope&confirm=YES"))["deleted"]["boekingen"], 0);
  // The row of the first purge is still in the log. Rows come in the order of their ids, so the
  // newest is the last.
  EXPECT_EQ(handler_audit_rows().back(), "system|purge|nope|Purged: 0 relations, 0 transactions");
}

TEST_F(CompanyPurge, Refusals) {
  struct Case {
    std::string query;
    HeaderList headers;
    int status;
    std::string key;  // error_key, or the start of a plain-text refusal
  };
  // All of these carry confirm=YES, so none is refused for want of the word. SYSTEM in capitals
  // shows that the reserved id is matched without regard to case.
  const std::vector<Case> cases = {
      // "default" holds the installation's settings and the groups of its administrators.
      {"company_id=default&confirm=YES", as("boss"), 400, "error.company.reserved_default"},
      {"company_id=system&confirm=YES", as("boss"), 400, "error.company.reserved_system"},
      {"company_id=SYSTEM&confirm=YES", as("boss"), 400, "error.company.reserved_system"},
      {"company_id=acme&confirm=YES", as("bea"), 403, "error.access_denied"},
      {"company_id=acme&confirm=YES", kAcmeKey, 401, "error.auth.invalid_session"},
      {"confirm=YES", as("boss"), 400, "Failed to deserialize query string: "},
      {"company_id=acme&company_id=acme&confirm=YES", as("boss"), 400, "Failed to deserialize query string: "},
  };
  const std::int64_t companies = count("SELECT COUNT(*) FROM companies");
  const std::int64_t groups = count("SELECT COUNT(*) FROM groups");
  for (const Case& c : cases) {
    const HttpResponse reply = purge(c.query, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.query;
    const Json body = body_of(reply);
    // A JSON refusal is known by its error_key. A plain-text one is cut to the length of the
    // expected start, here 36 characters, so that the parser's own wording after it does not
    // matter.
    const std::string key = body.is_object() ? body.value("error_key", "") : reply.body.substr(0, c.key.size());
    EXPECT_EQ(key, c.key) << c.query << ": " << reply.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), companies);
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups"), groups);
  EXPECT_TRUE(handler_audit_rows().empty());
}

}  // namespace
}  // namespace brevanto::testing
