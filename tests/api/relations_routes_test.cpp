/*
 * Runs the relation routes over HTTP: create, read, update, delete, list, and the ways in which a
 * write is refused or parked. Tests prepare rows either through the routes or by seeding the store
 * directly, then compare the answers with what SQL finds in the tables. Several checks count whole
 * tables, so they depend on a test starting without relations or bank accounts. Permissions,
 * approval rules and bookings come from the shared stack, and the caller passed to a request
 * decides which permissions apply.
 */
#include <gtest/gtest.h>

#include "ledger_relations_stack.h"
#include "relations/store.h"

namespace brevanto::testing {
namespace {

// Builds the smallest body these tests send to create a relation. The list bank_accounts is there
// though empty, because a body without it is refused with 422. Optional members such as email are
// left out, and a test adds those it needs.
Json relation(const std::string& id, const std::string& name, const std::string& company = "acme") {
  return {{"company_id", company},
          {"id", id},
          {"name", name},
          {"tax_registration_country", "NL"},
          {"street_address", {{"street", "Markt 1"}, {"city", "Delft"}, {"postal_code", "2611 GS"}, {"country", "NL"}}},
          {"bank_accounts", Json::array()}};
}

class Relations : public MasterDataStack {
 protected:
  // Writes through the store and not the route, so a relation can be set up without a caller's
  // permission and before any approval rule matters.
  void seed(const std::string& id, const std::string& name, const std::string& city,
            std::optional<std::string> email = std::nullopt) const {
    core::Relation r;
    r.company_id = "acme";
    r.id = id;
    r.name = name;
    r.email = std::move(email);
    r.street_address = core::Address{"Straat 1", city, "1000 AA", "NL"};
    relations::create_relation(db.storage, r);
  }
  // Counts the accounts of all relations together, so a row left behind by a deleted relation or a
  // failed write still shows up.
  std::int64_t bank_accounts() const { return count("SELECT COUNT(*) FROM relation_bank_accounts"); }
};

TEST_F(Relations, CreateReadChangeAndDelete) {
  Json body = relation("R1", "Bakkerij De Zon");
  body["email"] = "info@dezon.nl";
  body["commerce_nr"] = "12345678";
  // An address of four empty strings is kept as such and read back as an object. Only an absent
  // address reads as null, as the update below shows.
  body["postal_address"] = {{"street", ""}, {"city", ""}, {"postal_code", ""}, {"country", ""}};
  body["bank_accounts"] = Json::array({{{"account_nr", "NL91ABNA0417164300"}, {"bank_id", "ABNA"}},
                                       {{"account_nr", "NL20INGB0001234567"}, {"bank_id", nullptr}}});
  // A member the relation does not have is accepted and dropped: it is missing from the text read
  // back.
  body["updated_at"] = "ignored";
  HttpResponse r = call("POST", "/api/v1/relations?company_id=acme", body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"created","id":"R1"})");

  Json read = body_of(get("/api/v1/relations/get?company_id=acme&id=R1"));
  // The order of the accounts in the answer is not part of the check, so they are sorted by number
  // first: NL20 then comes before NL91.
  std::sort(read["bank_accounts"].begin(), read["bank_accounts"].end(),
            [](const Json& a, const Json& b) { return a["account_nr"] < b["account_nr"]; });
  // Comparing the dumped text also pins the order of the members and the explicit null for each
  // value that was not given.
  EXPECT_EQ(read.dump(),
            R"({"company_id":"acme","id":"R1","name":"Bakkerij De Zon","contact":null,"telephone":null,"fax":null,)"
            R"("email":"info@dezon.nl","website":null,"commerce_nr":"12345678","tax_registration_country":"NL",)"
            R"("tax_ident":null,"street_address":{"street":"Markt 1","city":"Delft","postal_code":"2611 GS",)"
            R"("country":"NL"},"postal_address":{"street":"","city":"","postal_code":"","country":""},)"
            R"("bank_accounts":[{"account_nr":"NL20INGB0001234567","bank_id":null},)"
            R"({"account_nr":"NL91ABNA0417164300","bank_id":"ABNA"}]})");

  // Absent members clear what was stored; an empty list removes every bank account.
  r = call("PUT", "/api/v1/relations/update?company_id=acme", relation("R1", "De Zon BV"));
  EXPECT_EQ(r.body, R"({"status":"updated"})");
  read = body_of(get("/api/v1/relations/get?company_id=acme&id=R1"));
  EXPECT_EQ(read["name"], "De Zon BV");
  EXPECT_TRUE(read["email"].is_null());
  EXPECT_TRUE(read["postal_address"].is_null());
  EXPECT_EQ(read["bank_accounts"], Json::array());

  body = relation("R1", "De Zon BV");
  // Gives the relation an account again, since the update before this removed both and the delete
  // would otherwise have nothing to take along. The account also shows that bank_id may be left
  // out.
  body["bank_accounts"] = Json::array({{{"account_nr", "NL91ABNA0417164300"}}});
  call("PUT", "/api/v1/relations/update?company_id=acme", body);
  EXPECT_EQ(bank_accounts(), 1);
  r = call("DELETE", "/api/v1/relations/delete?company_id=acme&id=R1");
  EXPECT_EQ(r.body, R"({"status":"deleted"})");
  EXPECT_EQ(get("/api/v1/relations/get?company_id=acme&id=R1").status, 404);
  EXPECT_EQ(bank_accounts(), 0) << "the bank accounts go with the relation";
}

TEST_F(Relations, MissingRelationsAndUpdatesOfThem) {
  // A request without an id is treated as one for an empty id, hence the empty quotes in the
  // message.
  EXPECT_EQ(error_of(get("/api/v1/relations/get?company_id=acme")), "error.not_found / Relation '' not found");
  EXPECT_EQ(call("DELETE", "/api/v1/relations/delete?company_id=acme&id=R9").status, 404);

  // An update that matches no row still answers "updated" and creates nothing. It fails once there
  // is a bank account to insert, because that row refers to a relation that does not exist.
  HttpResponse r = call("PUT", "/api/v1/relations/update?company_id=acme", relation("R9", "Niemand"));
  EXPECT_EQ(r.body, R"({"status":"updated"})");
  Json with_bank = relation("R9", "Niemand");
  with_bank["bank_accounts"] = Json::array({{{"account_nr", "NL01"}}});
  r = call("PUT", "/api/v1/relations/update?company_id=acme", with_bank);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "error.invalid_reference / Invalid reference to a related record");
  // The sum is zero only if both tables are empty, so the refused update left neither a relation
  // nor an account.
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations") + bank_accounts(), 0);
}

TEST_F(Relations, ListSearchesSortsAndPages) {
  // The rows are chosen so that the orders by id, name and email all differ. R3 has no email, and
  // X4 is the one id that does not start with R.
  seed("R1", "Zeeman", "Utrecht", "z@example.nl");
  seed("R2", "Albers", "Amsterdam", "b@example.nl");
  seed("R3", "Mol_bouw", "Rotterdam");
  seed("X4", "Bakker", "Breda", "a@example.nl");
  struct Case {
    std::string query;
    std::string ids;
    int total;
  };
  // Searching ignores case, as ALB finds Albers, and a decoded "%" matches every row. An unknown
  // sort name such as street_address_city falls back to the id but keeps the direction, giving
  // X4,R3,R2,R1. Only lower-case "desc" reverses the order; "DESC" sorts upwards. Pages count from
  // 1: with three per page, page 2 holds just X4. The total counts the matches before paging, so
  // it stays 4 even where the page is empty.
  const Case cases[] = {
      {"", "R1,R2,R3,X4", 4},
      {"&search=", "R1,R2,R3,X4", 4},
      {"&search=%25", "R1,R2,R3,X4", 4},
      {"&search=ALB", "R2", 1},
      {"&search=r_", "R1,R2,R3", 3},  // "_" matches any one character of the id
      {"&search=x", "X4", 1},
      {"&sort_by=name", "R2,X4,R3,R1", 4},
      {"&sort_by=city", "R2,X4,R3,R1", 4},
      {"&sort_by=city&sort_dir=desc", "R1,R3,X4,R2", 4},
      {"&sort_by=street_address_city&sort_dir=desc", "X4,R3,R2,R1", 4},
      {"&sort_by=name&sort_dir=DESC", "R2,X4,R3,R1", 4},
      {"&sort_by=email", "R3,X4,R2,R1", 4},  // no address sorts first
      {"&per_page=3&page=2", "X4", 4},
      {"&per_page=0", "", 4},
      {"&page=0", "", 4},
  };
  for (const Case& c : cases) {
    const Json body = body_of(get("/api/v1/relations?company_id=acme" + c.query));
    std::string ids;
    for (const Json& item : body["items"]) ids += (ids.empty() ? "" : ",") + item["id"].get<std::string>();
    EXPECT_EQ(ids, c.ids) << c.query;
    EXPECT_EQ(body["total"], c.total) << c.query;
  }
  // The page asked for is echoed unchanged, even 0, and 50 is the page size when none is given.
  const Json defaults = body_of(get("/api/v1/relations?company_id=acme&page=0"));
  EXPECT_EQ(defaults["page"], 0);
  EXPECT_EQ(defaults["per_page"], 50);
  EXPECT_EQ(body_of(get("/api/v1/relations?company_id=acme&per_page=1"))["items"][0]["bank_accounts"], Json::array());
}

TEST_F(Relations, WriteRefusals) {
  seed("R1", "Zeeman", "Utrecht");
  Json twice = relation("R2", "Dubbel");
  // The same account number twice in one relation conflicts even though the bank_id differs, so
  // the bank is no part of what must be unique.
  twice["bank_accounts"] = Json::array({{{"account_nr", "NL01"}}, {{"account_nr", "NL01"}, {"bank_id", "X"}}});
  struct Case {
    std::string method;
    Json body;
    int status;
    std::string error;
  };
  // In the first case both id and name are blank and the name is reported, so it is checked first.
  // Its only character is a wide Unicode space, which counts as blank too. The last case reuses
  // the doubled accounts under the id R1, so that the conflict arises while updating an existing
  // relation.
  const Case cases[] = {
      {"POST", relation(" ", "\u2003"), 400, "error.validation / Relation name cannot be empty"},
      {"POST", relation("\t", "Naam"), 400, "error.validation / Relation ID cannot be empty"},
      {"PUT", relation("R1", ""), 400, "error.validation / Relation name cannot be empty"},
      {"POST", relation("R1", "Ander"), 409, "error.already_exists / Relation 'R1' already exists"},
      {"POST", twice, 409, "error.already_exists / Record already exists"},
      {"PUT", [&] { Json b = twice; b["id"] = "R1"; return b; }(), 409, "error.already_exists / Record already exists"},
  };
  for (const Case& c : cases) {
    const std::string target = c.method == "POST" ? "/api/v1/relations?company_id=acme"
                                                   : "/api/v1/relations/update?company_id=acme";
    const HttpResponse r = call(c.method, target, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(error_of(r), c.error) << c.body.dump();
  }
  // The doubled accounts fail after the relation itself was acceptable. That R2 is absent, R1
  // keeps its old name and no account remains shows that such a write is undone as a whole.
  EXPECT_EQ(text("SELECT group_concat(id || ':' || name) FROM relations"), "R1:Zeeman");
  EXPECT_EQ(bank_accounts(), 0);

  struct Unreadable {
    std::string drop;
    std::string text;
  };
  for (const Unreadable& u : {Unreadable{"company_id", "missing field `company_id`"},
                              Unreadable{"tax_registration_country", "missing field `tax_registration_country`"},
                              Unreadable{"bank_accounts", "missing field `bank_accounts`"}}) {
    Json body = relation("R7", "Nieuw");
    body.erase(u.drop);
    // With both company_id and id gone the message still names company_id, so the first missing
    // member in field order is the one reported.
    if (u.drop == "company_id") body.erase("id");
    const HttpResponse r = call("POST", "/api/v1/relations?company_id=acme", body);
    EXPECT_EQ(r.status, 422) << u.drop;
    EXPECT_NE(r.body.find(u.text), std::string::npos) << r.body;
  }
}

TEST_F(Relations, CompanyThatDoesNotExistIsRefusedByTheDatabase) {
  start(true);  // single-user mode: the permission check passes, so the company trigger speaks
  // The address carries no company here; the unknown one is named in the body alone.
  const HttpResponse r = call("POST", "/api/v1/relations", relation("R5", "Elders", "nergens"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "error.invalid_company_id / Invalid company reference");
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations"), 0);
}

TEST_F(Relations, WritesNeedTheKeyInTheCompanyTheyTouch) {
  seed("R1", "Zeeman", "Utrecht");
  const struct {
    std::string method;
    std::string target;
    Json body;
  } writes[] = {
      {"POST", "/api/v1/relations?company_id=acme", relation("R2", "Nieuw")},
      {"PUT", "/api/v1/relations/update?company_id=acme", relation("R1", "Anders")},
      {"DELETE", "/api/v1/relations/delete?company_id=acme&id=R1", nullptr},
  };
  for (const auto& w : writes) {
    const HttpResponse r = call(w.method, w.target, w.body, as("kim"));
    EXPECT_EQ(r.status, 400) << w.method;
    EXPECT_EQ(error_of(r), "error.permission_denied / error.permission_denied") << w.method;
  }
  // The address names acme but the body names beta. The refusal is a 403, unlike the 400 that kim
  // gets above for lacking the permission.
  EXPECT_EQ(call("POST", "/api/v1/relations?company_id=acme", relation("R3", "Elders", "beta"), as("bob")).status,
            403);
  EXPECT_EQ(text("SELECT group_concat(id || ':' || name) FROM relations"), "R1:Zeeman");
  // The caller whose writes were all refused may still list and read.
  EXPECT_EQ(get("/api/v1/relations?company_id=acme", as("kim")).status, 200);
  EXPECT_EQ(get("/api/v1/relations/get?company_id=acme&id=R1", as("kim")).status, 200);

  // A request made with a key is judged by the groups of the key's user: Api holds the key.
  const HttpResponse by_key = call("POST", "/api/v1/relations?company_id=acme", relation("R4", "Webshop"),
                                   with_key(kRobotKey));
  EXPECT_EQ(by_key.body, R"({"status":"created","id":"R4"})");
}

TEST_F(Relations, HeldChangesAreParkedNotWritten) {
  seed("R1", "Zeeman", "Utrecht");
  // Only create and delete are held, which leaves update free for the last check of this test.
  hard_rule("relation", "create");
  hard_rule("relation", "delete");

  // Held before its own checks: a blank name and an existing id are parked all the same.
  for (const Json& body : {relation("R2", " "), relation("R1", "Dubbel")}) {
    const Json held = body_of(call("POST", "/api/v1/relations?company_id=acme", body));
    EXPECT_EQ(held["status"], "pending_approval") << held.dump();
    // The answer has just one member besides the status, so nothing of the relation is sent back
    // as if it had been stored.
    EXPECT_EQ(held.size(), 2u);
  }
  // Two creates are parked, and the pattern picks the one for R2. The payload is the whole
  // relation with absent members written out as null, and the blank name is kept as it was sent.
  EXPECT_EQ(text("SELECT payload_json FROM pending_changes WHERE payload_json LIKE '%\"R2\"%'"),
            R"({"company_id":"acme","id":"R2","name":" ","contact":null,"telephone":null,"fax":null,"email":null,)"
            R"("website":null,"commerce_nr":null,"tax_registration_country":"NL","tax_ident":null,)"
            R"("street_address":{"street":"Markt 1","city":"Delft","postal_code":"2611 GS","country":"NL"},)"
            R"("postal_address":null,"bank_accounts":[]})");

  const Json held = body_of(call("DELETE", "/api/v1/relations/delete?company_id=acme&id=R1"));
  EXPECT_EQ(held["status"], "pending_approval");
  // A parked delete stores no copy of the relation, just its id.
  EXPECT_EQ(text("SELECT entity_id || '|' || payload_json FROM pending_changes WHERE operation = 'delete'"),
            R"(R1|{"id":"R1"})");

  // Changes that no rule holds go ahead.
  EXPECT_EQ(call("PUT", "/api/v1/relations/update?company_id=acme", relation("R1", "Zeeman BV")).status, 200);
  // One row under its new name shows three things at once: the update went through, the held
  // creates added nothing and the held delete removed nothing.
  EXPECT_EQ(text("SELECT group_concat(id || ':' || name) FROM relations"), "R1:Zeeman BV");
}

TEST_F(Relations, RelationThatLinesUseIsNotDeleted) {
  // Two relations, because each half of the test needs one that no line refers to yet; the count
  // in both messages is then exactly 1.
  seed("R1", "Zeeman", "Utrecht");
  seed("R2", "Albers", "Amsterdam");
  book("4000", "R1", false);  // held for approval: still a line naming the relation
  HttpResponse r = call("DELETE", "/api/v1/relations/delete?company_id=acme&id=R1");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "error.validation / Cannot delete relation 'R1': 1 transaction lines reference it");

  // A line booked while the delete is under way is counted too.
  r = delete_while_booking("/api/v1/relations/delete?company_id=acme&id=R2", "4000", "R2");
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(error_of(r), "error.validation / Cannot delete relation 'R2': 1 transaction lines reference it");
  // Both relations are still there, so the second delete was refused without removing its row,
  // even though the line arrived while it was running.
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations"), 2);
}

}  // namespace
}  // namespace brevanto::testing
