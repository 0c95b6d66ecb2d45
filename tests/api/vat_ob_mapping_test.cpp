/*
 * Saves boxes of the VAT return's account mapping over HTTP and compares the complete listing text
 * afterwards, so order, labels and untouched boxes are checked along with the box just saved. A
 * save stands for the whole box: it replaces accounts and label together, and an empty account
 * list removes the box. The last test reads the table itself, because the listing shows one
 * company at a time.
 */
#include <gtest/gtest.h>

#include "ledger_relations_stack.h"

namespace brevanto::testing {
namespace {

class VatObMapping : public MasterDataStack {
 protected:
  HttpResponse save(const std::string& rubriek, const std::vector<std::string>& accounts,
                    const Json& description = nullptr, const Json& company = "acme") const {
    Json body = {{"company_id", company}, {"rubriek", rubriek}, {"account_ids", accounts}};
    // A null description is left out of the body altogether, whereas a null company is sent as
    // null; the two defaults therefore test different things.
    if (!description.is_null()) body["description"] = description;
    // The query names the company the body writes; a null one is "default".
    const std::string written = company.is_string() ? company.get<std::string>() : "default";
    return call("POST", "/api/v1/vat/ob-mapping?company_id=" + written, body);
  }
  std::string mapping() const { return get("/api/v1/vat/ob-mapping?company_id=acme").body; }
};

// Keys compare as text, not as numbers: "10" comes before "2" because '1' is below '2', and "1A"
// before "1a" because capitals have lower byte values. Those two are separate boxes. Accounts
// within a box are sorted too: 8100, 8010 is listed as 8010, 8100.
TEST_F(VatObMapping, BoxesAreListedByKeyInByteOrder) {
  EXPECT_EQ(mapping(), R"({"items":[]})");
  EXPECT_EQ(save("2", {"8000"}).body, R"({"status":"saved","rubriek":"2","accounts":1})");
  save("1a", {"8100", "8010"}, "Leveringen hoog");
  save("10", {"1500"}, "Voorbelasting");
  save("1A", {"8200"}, nullptr);
  EXPECT_EQ(mapping(),
            R"({"items":[{"rubriek":"10","account_ids":["1500"],"description":"Voorbelasting"},)"
            R"({"rubriek":"1A","account_ids":["8200"],"description":""},)"
            R"({"rubriek":"1a","account_ids":["8010","8100"],"description":"Leveringen hoog"},)"
            R"({"rubriek":"2","account_ids":["8000"],"description":""}]})");
}

TEST_F(VatObMapping, ASaveReplacesOneBoxAsAWhole) {
  save("1a", {"8000", "8010"}, "Hoog");
  save("1b", {"8020"}, "Laag");

  // The same account twice: refused, and the box keeps its accounts and label.
  const HttpResponse twice = save("1a", {"8030", "8030"}, "Anders");
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(error_of(twice), "error.already_exists / Record already exists");
  // A company that does not exist fails on the first insert: nothing changes either.
  start(true);
  const HttpResponse nowhere = save("1a", {"8030"}, "Anders", "nergens");
  EXPECT_EQ(error_of(nowhere), "error.invalid_company_id / Invalid company reference");
  const std::string before = R"({"items":[{"rubriek":"1a","account_ids":["8000","8010"],"description":"Hoog"},)"
                             R"({"rubriek":"1b","account_ids":["8020"],"description":"Laag"}]})";
  // One check covers both refusals. Had the old rows been removed without being restored when an
  // insert failed, box 1a would be missing here or hold 8030.
  EXPECT_EQ(mapping(), before);

  // Sent without a description, so the old label "Hoog" is cleared, not kept.
  EXPECT_EQ(save("1a", {"8040"}).status, 200);
  EXPECT_EQ(mapping(), R"({"items":[{"rubriek":"1a","account_ids":["8040"],"description":""},)"
                       R"({"rubriek":"1b","account_ids":["8020"],"description":"Laag"}]})");

  // No accounts: the box goes.
  EXPECT_EQ(save("1a", {}).body, R"({"status":"saved","rubriek":"1a","accounts":0})");
  EXPECT_EQ(mapping(), R"({"items":[{"rubriek":"1b","account_ids":["8020"],"description":"Laag"}]})");
}

TEST_F(VatObMapping, AnotherCompanysBoxIsItsOwn) {
  save("1a", {"8000"}, "Hoog");
  // Empties box 1a of "default", which must not touch the box with the same key in "acme".
  EXPECT_EQ(save("1a", {}, nullptr, "default").status, 200);
  EXPECT_EQ(save("1a", {"9000"}, nullptr, nullptr).status, 200);  // null: the caller's own, "default"
  // The inner ORDER BY puts "acme" before "default" in the joined text, whatever order the rows
  // were saved in.
  EXPECT_EQ(text("SELECT group_concat(company_id || ':' || account_id) FROM "
                 "(SELECT * FROM ob_rubriek_mapping ORDER BY company_id)"),
            "acme:8000,default:9000");
}

}  // namespace
}  // namespace brevanto::testing
