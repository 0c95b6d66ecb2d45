// POST /api/v1/xaf/import and /api/v1/xaf/peek: the hand-made files through real HTTP, the
// opening-balance modes, the all-or-nothing import, the form's parts and the limits.

#include "fixtures.h"
#include "xaf_stack.h"

namespace brevanto::testing {
namespace {

class XafImport : public XafStack {
 protected:
  void link_company(const std::string& user, const std::string& company) const {
    auto conn = db.storage.acquire();
    storage::execute(*conn, "INSERT INTO user_companies (user_id, company_id) VALUES (?1, ?2)", user_id(user), company);
  }
  // The small XAF file's opening journal (70) holds one transaction of 100; the sales journal
  // one of 12.50.
  // A large file takes a busy machine's test build longer than a request usually may.
  Json import(const std::string& query, const std::string& file = audit_fixture("small.xaf")) {
    const HttpResponse reply = upload("/api/v1/xaf/import?" + query, {file}, {}, std::chrono::minutes(2));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  std::int64_t transactions(const std::string& company) const {
    return count("SELECT COUNT(*) FROM transactions WHERE company_id = '" + company + "'");
  }
  // Everything an import can write for the company, as one text to compare.
  std::string snapshot(const std::string& company) const {
    std::string out;
    for (const char* table : {"companies", "fiscal_periods", "relations", "ledger_accounts", "vat_codes", "journals",
                              "transactions", "transaction_lines"}) {
      const std::string key = std::string(table) == "companies" ? "id" : "company_id";
      out += std::string(table) + "=" +
             std::to_string(count("SELECT COUNT(*) FROM " + std::string(table) + " WHERE " + key + " = '" + company + "'")) +
             " ";
    }
    return out;
  }
};

TEST_F(XafImport, PeekAnswersTheFileAndWritesNothing) {
  const std::string before = snapshot("acme");
  const HttpResponse reply = upload("/api/v1/xaf/peek?company_id=acme", {audit_fixture("small.xaf")});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body,
            R"({"fiscal_year":2024,"company_name":"Acme & Zonen","start_date":"2024-01-01","end_date":"2024-12-31",)"
            R"("transactions":2,"ledger_accounts":3,"relations":1})");
  EXPECT_EQ(snapshot("acme"), before);
}

TEST_F(XafImport, ImportsXafIntoANewCompany) {
  const Json answer = import("company_id=fresh");
  EXPECT_EQ(answer.dump(),
            R"({"status":"imported","company_id":"fresh","company_name":"Acme & Zonen","fiscal_year":2024,)"
            R"("opening_balance_mode_applied":"merge","opening_balance_overlap_detected":false,)"
            R"("opening_balance_rows_skipped":0,"relations":1,"ledger_accounts":3,"vat_codes":0,"journals":2,)"
            R"("transactions":2,"transaction_lines":4,"total_debit":"112.50","total_credit":"112.50",)"
            R"("unbalanced_transaction_count":0,"unbalanced_transactions":[]})");
  EXPECT_EQ(text("SELECT name FROM companies WHERE id = 'fresh'"), "Acme & Zonen");
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'fresh' AND fiscal_year = 2024"), 12);
  EXPECT_EQ(text("SELECT tax_registration_country FROM relations WHERE company_id = 'fresh' AND id = 'C1'"), "NL");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'fresh' AND fiscal_year = 2024 "
                  "AND journal_id = '70' AND period_number = 0"),
            1);
  // Existing master data is neither changed nor counted a second time.
  const Json again = import("company_id=fresh&opening_balance_mode=merge");
  EXPECT_EQ(again["relations"], 0);
  EXPECT_EQ(again["ledger_accounts"], 0);
  EXPECT_EQ(again["journals"], 0);
  EXPECT_EQ(again["transactions"], 2);
}

TEST_F(XafImport, TheImportTakesTheRightToBookOrToCreateTheCompany) {
  add_user("clerk", "pw-clerk");
  join("clerk", "acme", "Boekhouder");
  link_company("clerk", "acme");
  add_user("client", "pw-client");
  join("client", "acme", "Klant");
  link_company("client", "acme");
  add_user("boss", "pw-boss");
  join("boss", "acme", "Admin");
  link_company("boss", "acme");
  const HeaderList clerk = with_session(login("clerk", "pw-clerk"));
  const HeaderList boss = with_session(login("boss", "pw-boss"));
  const HeaderList client_session = with_session(login("client", "pw-client"));
  struct Case {
    const char* who;
    const HeaderList* headers;
    const char* company;
    int status;
  };
  const Case cases[] = {
      {"bookkeeper into their company", &clerk, "acme", 200},
      {"client into their company", &client_session, "acme", 403},
      {"bookkeeper into a company not theirs", &clerk, "beta", 403},
      {"bookkeeper creating a company", &clerk, "newco", 403},
      {"administrator of acme creating a company", &boss, "newco", 403},
      {"installation administrator creating a company", &admin, "newco", 200},
  };
  for (const Case& c : cases) {
    const HttpResponse reply =
        upload(std::string("/api/v1/xaf/import?company_id=") + c.company, {audit_fixture("small.xaf")}, *c.headers);
    EXPECT_EQ(reply.status, c.status) << c.who << ": " << reply.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme' AND fiscal_year = 2024"), 2);
}

TEST_F(XafImport, ImportsLatin1Clair) {
  const Json answer = import("company_id=bakker", audit_fixture("small_latin1.clair"));
  EXPECT_EQ(answer["company_name"], "Bakkerij Ren\u00e9e");
  EXPECT_EQ(answer["transactions"], 1);
  EXPECT_EQ(answer["total_credit"], "25.00");
  EXPECT_EQ(text("SELECT name FROM relations WHERE company_id = 'bakker' AND id = 'D1'"), "Caf\u00e9 Zo\u00eb");
}

TEST_F(XafImport, OpeningBalanceModes) {
  struct Case {
    const char* mode;
    const char* applied;
    int skipped;
    int opening_after;  // opening entries of 2024 afterwards
  };
  const Case cases[] = {
      {"", "keep_existing", 1, 1},
      {"&opening_balance_mode=merge", "merge", 0, 2},
      {"&opening_balance_mode=overwrite", "overwrite", 0, 1},
      {"&opening_balance_mode=other", "other", 0, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string company = "ob" + std::to_string(n++);
    import("company_id=" + company);  // the first import brings the year's opening entry
    // Another year's opening entry, which no mode touches.
    book_on(company, core::Date::from_ymd(2023, 1, 1), 2023, 0, {{"1000", 'D', "5"}, {"0100", 'C', "5"}}, "70");
    const Json answer = import("company_id=" + company + c.mode);
    EXPECT_EQ(answer["opening_balance_overlap_detected"], true) << c.mode;
    EXPECT_EQ(answer["opening_balance_mode_applied"], c.applied) << c.mode;
    EXPECT_EQ(answer["opening_balance_rows_skipped"], c.skipped) << c.mode;
    EXPECT_EQ(answer["transactions"], 2 - c.skipped) << c.mode;
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = '" + company +
                    "' AND fiscal_year = 2024 AND period_number = 0"),
              c.opening_after)
        << c.mode;
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = '" + company + "' AND fiscal_year = 2023"),
              1)
        << c.mode;
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines l WHERE company_id = '" + company +
                    "' AND NOT EXISTS (SELECT 1 FROM transactions t WHERE t.company_id = l.company_id AND "
                    "t.id = l.transaction_id)"),
              0)
        << c.mode;
  }
}

TEST_F(XafImport, AFailureOnTheLastTransactionLeavesTheCompanyAsBefore) {
  import("company_id=acme");
  const std::string before = snapshot("acme");
  // The last line of the file names an account the company lacks; the store refuses it.
  storage::execute(*db.storage.acquire(),
                   "CREATE TRIGGER refuse_missing BEFORE INSERT ON transaction_lines WHEN NEW.account_id = '9999' "
                   "BEGIN SELECT RAISE(ABORT, 'no such account'); END");
  std::string file = audit_fixture("small.xaf");
  const std::string last = "<accID>8000</accID><effDate>2024-01-15</effDate>";
  file.replace(file.find(last), last.size(), "<accID>9999</accID><effDate>2024-01-15</effDate>");
  file.replace(file.find("<custSupID> C1 </custSupID>"), 27, "<custSupID>C2</custSupID>");
  const HttpResponse reply = upload("/api/v1/xaf/import?company_id=acme&opening_balance_mode=merge", {file});
  EXPECT_NE(reply.status, 200) << reply.body;
  EXPECT_EQ(snapshot("acme"), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations WHERE company_id = 'acme' AND id = 'C2'"), 0);
}

TEST_F(XafImport, TheFormsPartsAreOneFile) {
  const std::string file = audit_fixture("small.xaf");
  const std::size_t half = file.size() / 2;
  const HttpResponse two = upload("/api/v1/xaf/peek", {file.substr(0, half), "", file.substr(half)});
  EXPECT_EQ(two.status, 200) << two.body;
  const HttpResponse none = upload("/api/v1/xaf/import?company_id=acme", {"", ""});
  EXPECT_EQ(none.status, 400);
  EXPECT_NE(none.body.find("No file uploaded"), std::string::npos) << none.body;
  const HttpResponse entity = upload("/api/v1/xaf/peek", {audit_fixture("external_entity.xaf")});
  EXPECT_EQ(entity.status, 400);
  EXPECT_NE(entity.body.find("XAF parse error"), std::string::npos) << entity.body;
}

// A year of a real business is larger than the body of any other form: the file is taken
// into a file of its own and read from there.
TEST_F(XafImport, AFileLargerThanAnyFormImports) {
  std::string file =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<auditfile xmlns=\"http://www.auditfiles.nl/XAF/3.2\">"
      "<header><fiscalYear>2024</fiscalYear><startDate>2024-01-01</startDate><endDate>2024-12-31</endDate>"
      "<curCode>EUR</curCode><dateCreated>2025-01-02</dateCreated></header><company><companyName>Groot BV</companyName>"
      "<taxRegistrationCountry>NL</taxRegistrationCountry><taxRegIdent/><generalLedger>"
      "<ledgerAccount><accID>1000</accID><accDesc>Kas</accDesc><accTp>B</accTp></ledgerAccount>"
      "<ledgerAccount><accID>8000</accID><accDesc>Omzet</accDesc><accTp>P</accTp></ledgerAccount></generalLedger>"
      "<transactions><linesCount>12000</linesCount><totalDebit>6000.00</totalDebit><totalCredit>6000.00</totalCredit>"
      "<journal><jrnID>KAS</jrnID><desc>Kasboek</desc><jrnTp>C</jrnTp>";
  const std::string words(300, 'x');
  const auto line = [&](const char* nr, const char* account, const char* side) {
    return std::string("<trLine><nr>") + nr + "</nr><accID>" + account +
           "</accID><docRef/><effDate>2024-01-05</effDate><desc>" + words + "</desc><amnt>1.00</amnt><amntTp>" + side +
           "</amntTp></trLine>";
  };
  for (int t = 1; t <= 6000; ++t) {
    file += "<transaction><nr>" + std::to_string(t) + "</nr><periodNumber>1</periodNumber><trDt>2024-01-05</trDt>" +
            line("1", "1000", "D") + line("2", "8000", "C") + "</transaction>";
  }
  file += "</journal></transactions></company></auditfile>\n";
  ASSERT_GT(file.size(), std::size_t{3} * 1024 * 1024);

  const HttpResponse peek = upload("/api/v1/xaf/peek?company_id=acme", {file}, {}, std::chrono::minutes(2));
  ASSERT_EQ(peek.status, 200) << peek.body;
  EXPECT_EQ(body_of(peek)["transactions"], 6000);
  const Json answer = import("company_id=groot", file);
  EXPECT_EQ(answer["transactions"], 6000);
  EXPECT_EQ(answer["total_debit"], "6000.00");
  EXPECT_EQ(text("SELECT printf('%.2f', SUM(amount)) FROM transaction_lines WHERE company_id = 'groot' AND "
                 "account_id = '8000'"),
            "6000.00");
}

// A key bound to one company imports into no other, not even "default" when the query names
// none, whatever its user may do there.
TEST_F(XafImport, AKeyBoundToOneCompanyImportsIntoNoOther) {
  add_api_key(db.storage, "k1", "xafkey-0123456789abcdef", user_id("admin"), "acme");
  const HeaderList key = {{"Authorization", "Bearer xafkey-0123456789abcdef"}};
  for (const char* target : {"/api/v1/xaf/import", "/api/v1/xaf/import?company_id=default"}) {
    const HttpResponse reply = upload(target, {audit_fixture("small.xaf")}, key);
    EXPECT_EQ(reply.status, 403) << target << ": " << reply.body;
  }
  EXPECT_EQ(text("SELECT COUNT(*) FROM transactions WHERE company_id = 'default'"), "0");
  EXPECT_EQ(upload("/api/v1/xaf/import?company_id=acme", {audit_fixture("small.xaf")}, key).status, 200);
}

TEST_F(XafImport, TheTwentyFirstAttemptIsRefusedAlsoForAKeyThatVariesItsSession) {
  add_api_key(db.storage, "k1", "xafkey-0123456789abcdef", user_id("admin"), "acme");
  for (int i = 0; i < 20; ++i) {
    const HttpResponse reply = upload("/api/v1/xaf/peek?company_id=acme", {"x"},
                                      {{"Authorization", "Bearer xafkey-0123456789abcdef"},
                                       {"X-Session-Id", "varying-" + std::to_string(i)}});
    EXPECT_EQ(reply.status, 400) << reply.body;  // not an audit file, yet counted
  }
  const HttpResponse limited =
      upload("/api/v1/xaf/peek?company_id=acme", {"x"},
             {{"Authorization", "Bearer xafkey-0123456789abcdef"}, {"X-Session-Id", "varying-new"}});
  EXPECT_EQ(limited.status, 429) << limited.body;
  // The import is limited apart from the peek.
  EXPECT_EQ(upload("/api/v1/xaf/import?company_id=acme", {audit_fixture("small.xaf")}).status, 200);
}

}  // namespace
}  // namespace brevanto::testing
