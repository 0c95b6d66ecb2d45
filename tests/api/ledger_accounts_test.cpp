/*
 * Sends requests to the chart-of-accounts routes under /api/v1/ledger and compares both the
 * replies and the rows left in the database. The tests share a fixture on MasterDataStack, which
 * starts the server and sets up its callers. seed() puts rows straight into the store, call() and
 * get() go over HTTP, and stored() or count() then reads the table, so a refusal that still wrote
 * something is noticed. Requests go out as boss unless a case names another caller.
 */
#include <gtest/gtest.h>

#include "ledger/store.h"
#include "ledger_relations_stack.h"

namespace brevanto::testing {
namespace {

// Leaves out category and rgs_code, so the body also serves as the case of absent optional fields.
// The company here is separate from the company_id in the query; some tests set the two at odds.
Json account(const std::string& id, const std::string& description, const std::string& type = "ProfitLoss",
             const std::string& company = "acme") {
  return {{"company_id", company}, {"id", id}, {"description", description}, {"account_type", type}};
}

class LedgerAccounts : public MasterDataStack {
 protected:
  // Goes to the store without passing the routes, so permission and approval checks have no say in
  // the setup. A category left out is stored as NULL.
  void seed(const std::string& id, const std::string& description, core::AccountType type,
            const std::optional<std::string>& category = std::nullopt) const {
    ledger::create_account(db.storage, core::LedgerAccount{"acme", id, description, type, category, std::nullopt});
  }
  // Joining with NULL gives NULL in SQL, so without COALESCE an account with no category would
  // lose its whole string. The ending tells the forms apart: "|NULL" is no category, a bare "|" an
  // empty one; "none" means no such row.
  std::string stored(const std::string& id) const {
    return text("SELECT description || '|' || account_type || '|' || COALESCE(category, 'NULL') FROM ledger_accounts "
                "WHERE company_id = 'acme' AND id = '" + id + "'")
        .value_or("none");
  }
};

TEST_F(LedgerAccounts, CreateReadChangeAndDelete) {
  Json body = account("8000", "Omzet", "ProfitLoss");
  body["category"] = "Omzet";
  body["created_at"] = "ignored";
  HttpResponse r = call("POST", "/api/v1/ledger?company_id=acme", body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"created","id":"8000"})");

  r = get("/api/v1/ledger/get?company_id=acme&id=8000");
  EXPECT_EQ(r.body, R"({"company_id":"acme","id":"8000","description":"Omzet","account_type":"ProfitLoss",)"
                    R"("category":"Omzet","rgs_code":null})");

  // An absent category clears the stored one; an empty description is stored as it is.
  r = call("PUT", "/api/v1/ledger/update?company_id=acme", account("8000", "", "Balance"));
  EXPECT_EQ(r.body, R"({"status":"updated"})");
  EXPECT_EQ(stored("8000"), "|Balance|NULL");

  // An update of an unknown id gets the same reply as one that matched, so the lookup is what
  // shows that no row was made.
  r = call("PUT", "/api/v1/ledger/update?company_id=acme", account("9999", "Bestaat niet"));
  EXPECT_EQ(r.body, R"({"status":"updated"})");
  EXPECT_EQ(stored("9999"), "none");

  r = call("DELETE", "/api/v1/ledger/delete?company_id=acme&id=8000");
  EXPECT_EQ(r.body, R"({"status":"deleted"})");
  r = get("/api/v1/ledger/get?company_id=acme&id=8000");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(error_of(r), "error.not_found / LedgerAccount '8000' not found");
}

TEST_F(LedgerAccounts, MissingAccountsAreNotFound) {
  for (const char* target : {"/api/v1/ledger/get?company_id=acme", "/api/v1/ledger/get?company_id=acme&id=1",
                             "/api/v1/ledger/balance?company_id=acme&id=1"}) {
    EXPECT_EQ(get(target).status, 404) << target;
  }
  EXPECT_EQ(call("DELETE", "/api/v1/ledger/delete?company_id=acme&id=1").status, 404);
}

TEST_F(LedgerAccounts, ListFiltersSortsAndPages) {
  seed("1000", "Kas", core::AccountType::Balance, "Liquide");
  seed("1300", "Debiteuren", core::AccountType::Balance, "");
  seed("4000", "Kosten_algemeen", core::AccountType::ProfitLoss, "Kosten");
  seed("8000", "Omzet", core::AccountType::ProfitLoss);
  struct Case {
    std::string query;
    std::string ids;
    // Counts the rows that pass the filters, before paging. With two per page, page 2 skips two
    // rows and page 3 skips four, which leaves no items but still a total of 4.
    int total;
  };
  // A lower-case balance is not recognised and filters nothing, while B works as Balance. An empty
  // search filters nothing, yet an empty category is a real filter: it finds 1300 and passes over
  // the NULL of 8000. Sorted by category descending, the rows would run 1000, 4000, 1300, 8000;
  // the plain id order shows that neither that column nor upper-case DESC is taken up. In the last
  // case the offset, 4294967294 * 4294967295, is about 1.8e19 and exceeds a signed 64-bit number,
  // so it must not wrap round to a page with rows.
  const Case cases[] = {
      {"", "1000,1300,4000,8000", 4},
      {"&account_type=B", "1000,1300", 2},
      {"&account_type=ProfitLoss", "4000,8000", 2},
      {"&account_type=balance", "1000,1300,4000,8000", 4},
      {"&search=", "1000,1300,4000,8000", 4},
      {"&search=OMZ", "8000", 1},
      {"&search=0_", "1000,1300,4000,8000", 4},  // "_" matches any one character
      {"&category=", "1300", 1},
      {"&category=Kosten", "4000", 1},
      {"&sort_by=description", "1300,1000,4000,8000", 4},
      {"&sort_by=description&sort_dir=desc", "8000,4000,1000,1300", 4},
      {"&sort_by=category&sort_dir=DESC", "1000,1300,4000,8000", 4},
      {"&per_page=2&page=2", "4000,8000", 4},
      {"&per_page=2&page=3", "", 4},
      {"&per_page=0", "", 4},
      {"&page=0", "", 4},
      {"&page=4294967295&per_page=4294967295", "", 4},
  };
  for (const Case& c : cases) {
    const Json body = body_of(get("/api/v1/ledger?company_id=acme" + c.query));
    std::string ids;
    for (const Json& item : body["items"]) ids += (ids.empty() ? "" : ",") + item["id"].get<std::string>();
    EXPECT_EQ(ids, c.ids) << c.query;
    EXPECT_EQ(body["total"], c.total) << c.query;
  }
  const Json paged = body_of(get("/api/v1/ledger?company_id=acme&page=0&per_page=7"));
  EXPECT_EQ(paged["page"], 0);
  EXPECT_EQ(paged["per_page"], 7);
  const Json defaults = body_of(get("/api/v1/ledger?company_id=acme"));
  EXPECT_EQ(defaults["page"], 1);
  EXPECT_EQ(defaults["per_page"], 100);
  EXPECT_EQ(defaults["items"][3].dump(), R"({"company_id":"acme","id":"8000","description":"Omzet",)"
                                         R"("account_type":"ProfitLoss","category":null,"rgs_code":null})");
  EXPECT_EQ(body_of(get("/api/v1/ledger"))["total"], 0) << "the default company has its own chart";
}

TEST_F(LedgerAccounts, CreateRefusals) {
  seed("8000", "Omzet", core::AccountType::ProfitLoss);
  struct Case {
    Json body;
    int status;
    std::string error;
  };
  // Blank covers more than the ASCII space: a no-break space and a tab count too. With both fields
  // blank the id is reported, so its check comes first.
  const Case cases[] = {
      {account(" \u00a0", "Iets"), 400, "error.validation / Account ID cannot be empty"},
      {account("", " "), 400, "error.validation / Account ID cannot be empty"},
      {account("7000", "\t"), 400, "error.validation / Account description cannot be empty"},
      {account("8000", "Dubbel"), 409, "error.already_exists / Record already exists"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = call("POST", "/api/v1/ledger?company_id=acme", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(error_of(r), c.error) << c.body.dump();
  }
  EXPECT_EQ(stored("8000"), "Omzet|ProfitLoss|NULL");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts"), 1);
}

TEST_F(LedgerAccounts, CompanyThatDoesNotExistIsRefusedByTheDatabase) {
  start(true);  // single-user mode: the permission check passes, so the company trigger speaks
  const HttpResponse r =
      call("POST", "/api/v1/ledger", account("7000", "Elders", "Balance", "nergens"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "error.invalid_company_id / Invalid company reference");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts"), 0);
}

TEST_F(LedgerAccounts, BodiesThatCannotBeReadNeverReachTheHandler) {
  struct Case {
    std::string body;
    std::string text;
  };
  // Account types in a body must match exactly: B is refused here, though the list filter takes
  // it.
  const Case cases[] = {
      {R"({"description":"x","account_type":"Balance"})", "missing field `company_id`"},
      {R"({"company_id":"acme","id":"1","description":"x","account_type":"balance"})", "unknown variant"},
      {R"({"company_id":"acme","id":"1","description":"x","account_type":"B"})", "unknown variant"},
      {R"({"company_id":"acme","id":"1","id":"2","description":"x","account_type":"Balance"})",
       "duplicate field `id`"},
  };
  for (const Case& c : cases) {
    // Sent as raw text because call() takes a Json value, and an object there could not hold the
    // key "id" twice.
    const HttpResponse r = client().send("POST", "/api/v1/ledger?company_id=acme",
                                         {{"X-Session-Id", "s-boss"}, {"Content-Type", "application/json"}}, c.body);
    EXPECT_EQ(r.status, 422) << c.body;
    EXPECT_NE(r.body.find(c.text), std::string::npos) << r.body;
  }
  // 256 is one more than an unsigned 8-bit number holds. Account 1 does not exist, so a 404 here
  // would mean that the lookup ran before the query was checked.
  EXPECT_EQ(get("/api/v1/ledger/balance?company_id=acme&id=1&up_to_period=256").status, 400);
  EXPECT_EQ(get("/api/v1/ledger?company_id=acme&page=-1").status, 400);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts"), 0);
}

TEST_F(LedgerAccounts, WritesNeedTheKeyInTheCompanyTheyTouch) {
  seed("8000", "Omzet", core::AccountType::ProfitLoss);
  struct Case {
    std::string method;
    std::string target;
    Json body;
    HeaderList caller;
    int status;
    std::string error;
  };
  const Json new_account = account("7000", "Nieuw");
  // kim is linked to acme but lacks the key there, which gives a 400 with an error code. bob may
  // write in acme but has no link to beta; the query still says acme in those cases, so the
  // company in the body is judged as well.
  const Case cases[] = {
      {"POST", "/api/v1/ledger?company_id=acme", new_account, as("kim"), 400, "error.permission_denied / "},
      {"PUT", "/api/v1/ledger/update?company_id=acme", account("8000", "X"), as("kim"), 400,
       "error.permission_denied / "},
      {"DELETE", "/api/v1/ledger/delete?company_id=acme&id=8000", nullptr, as("kim"), 400,
       "error.permission_denied / "},
      // A request made with a key is judged by the groups of the key's user: Api lacks the key.
      {"POST", "/api/v1/ledger?company_id=acme", new_account, with_key(kRobotKey), 400, "error.permission_denied / "},
      // A body company that the caller may not use: a bare 403.
      {"POST", "/api/v1/ledger?company_id=acme", account("7000", "Elders", "Balance", "beta"), as("bob"), 403,
       "status 403: "},
      {"PUT", "/api/v1/ledger/update?company_id=acme", account("8000", "Elders", "Balance", "beta"), as("bob"), 403,
       "status 403: "},
  };
  for (const Case& c : cases) {
    const HttpResponse r = call(c.method, c.target, c.body, c.caller);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(error_of(r).substr(0, c.error.size()), c.error) << r.body;
  }
  EXPECT_EQ(stored("8000"), "Omzet|ProfitLoss|NULL");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts"), 1);

  // Reading does not need the key that kim lacks. The create by bob shows that the 403 replies
  // above came from beta, not from a missing right to write.
  EXPECT_EQ(get("/api/v1/ledger?company_id=acme", as("kim")).status, 200);
  EXPECT_EQ(get("/api/v1/ledger/get?company_id=acme&id=8000", as("kim")).status, 200);
  EXPECT_EQ(call("POST", "/api/v1/ledger?company_id=acme", new_account, as("bob")).status, 200);
}

TEST_F(LedgerAccounts, HeldChangesAreParkedNotWritten) {
  seed("8000", "Omzet", core::AccountType::ProfitLoss, "Omzet");
  // The approvers are the Admin group of acme. boss belongs to it and still has these changes
  // held.
  hard_rule("ledger_account", "any");

  // Held before its own checks: a blank id is parked all the same.
  HttpResponse r = call("POST", "/api/v1/ledger?company_id=acme", account(" ", "Nieuw"));
  ASSERT_EQ(r.status, 200) << r.body;
  const Json held = body_of(r);
  EXPECT_EQ(held["status"], "pending_approval");
  // The payload is the complete account, with the omitted fields written out as null. A create
  // leaves entity_id NULL.
  EXPECT_EQ(text("SELECT operation || '|' || COALESCE(entity_id, 'NULL') || '|' || payload_json FROM pending_changes "
                 "WHERE id = '" + held["pending_change_id"].get<std::string>() + "'"),
            R"(create|NULL|{"company_id":"acme","id":" ","description":"Nieuw","account_type":"ProfitLoss",)"
            R"("category":null,"rgs_code":null})");

  r = call("PUT", "/api/v1/ledger/update?company_id=acme", account("8000", "Anders"));
  EXPECT_EQ(body_of(r)["status"], "pending_approval");
  r = call("DELETE", "/api/v1/ledger/delete?company_id=acme&id=8000");
  EXPECT_EQ(body_of(r)["status"], "pending_approval");
  // The request carried just an id, so this payload comes from the stored row. It still has
  // category Omzet, because the parked update, which named no category, has not been applied.
  EXPECT_EQ(text("SELECT payload_json FROM pending_changes WHERE operation = 'delete'"),
            R"({"company_id":"acme","id":"8000","description":"Omzet","account_type":"ProfitLoss",)"
            R"("category":"Omzet","rgs_code":null})");

  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts"), 1);
  EXPECT_EQ(stored("8000"), "Omzet|ProfitLoss|Omzet");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_changes WHERE status = 'pending'"), 3);
}

TEST_F(LedgerAccounts, AccountThatLinesUseIsNotDeleted) {
  seed("4000", "Kosten", core::AccountType::ProfitLoss);
  seed("4100", "Huur", core::AccountType::ProfitLoss);
  book("4000");
  book("4000", std::nullopt, false);  // held for approval: still a line on the account
  HttpResponse r = call("DELETE", "/api/v1/ledger/delete?company_id=acme&id=4000");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "error.validation / Cannot delete account '4000': 2 transaction lines reference it");

  // A line booked while the delete is under way is counted too.
  r = delete_while_booking("/api/v1/ledger/delete?company_id=acme&id=4100", "4100");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(error_of(r), "error.validation / Cannot delete account '4100': 1 transaction lines reference it");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE id IN ('4000', '4100')"), 2);
}

}  // namespace
}  // namespace brevanto::testing
