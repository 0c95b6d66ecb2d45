// The goods register over HTTP: registration with and without its purchase booking, the
// refusals that store nothing, the list and its filters, the write-off and who may write.

#include <gtest/gtest.h>

#include <regex>

#include "fixtures.h"
#include "margin_stack.h"

namespace brevanto::testing {
namespace {

// Registers, lists, sells and writes off goods over HTTP, then compares the replies with the rows
// in margin_goods, transactions and transaction_lines. A registration creates the good and, with
// auto_book, its purchase booking as well; a good can leave stock once, by sale or by write-off.
// The helpers register_good, bought, sell and write_off work in "acme" unless told otherwise,
// while a raw post as "boss" without a company lands in "default", which gives the tests a good
// outside "acme". Refusals are checked twice: by their error text and by the absence of any stored
// change.
class MarginGoodsTest : public MarginStack {};

TEST_F(MarginGoodsTest, ARegistrationWithOnlyTheRequiredMembersBooksNothing) {
  const HttpResponse reply = client().post_json(
      "/api/v1/margin/goods", R"({"description":"Stoel","purchase_date":"2024-03-01","purchase_price":"12.5"})",
      as("boss"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json answer = body_of(reply);
  const std::string id = answer["id"];
  // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(reply.body, R"({"status":"created","id":")" + id + R"(","transaction_id":null})");

  const Json stored = body_of(get("/api/v1/margin/goods/get?id=" + id));
  EXPECT_EQ(stored["company_id"], "default");
  EXPECT_EQ(stored["purchase_price"], "12.50");  // in cents
  EXPECT_EQ(stored["status"], "in_stock");
  EXPECT_EQ(stored["category"], "general");
  // Without auto_book the link to a booking stays null, and so does the margin until there is a
  // sale.
  EXPECT_TRUE(stored["purchase_transaction_id"].is_null());
  EXPECT_TRUE(stored["margin"].is_null());
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
}

TEST_F(MarginGoodsTest, AutoBookBooksThePurchaseAndLinksIt) {
  const HttpResponse reply = register_good({{"description", "Kast"},
                                            {"purchase_date", "2024-05-07"},
                                            {"purchase_price", "250.00"},
                                            {"purchase_relation_id", "rel-1"},
                                            {"auto_book", true}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json answer = body_of(reply);
  const std::int64_t tx = answer["transaction_id"];
  EXPECT_EQ(good(answer["id"])["purchase_transaction_id"], tx);
  // The full price is debited to 30000 and credited to 11000, with no separate VAT line.
  EXPECT_EQ(lines_of(tx), "1 Debit 30000 250.00 | 2 Credit 11000 250.00");
  // The period follows the purchase date, so 7 May 2024 lands in 2024/5.
  EXPECT_EQ(text("SELECT journal_id || ' ' || fiscal_year || '/' || period_number || ' ' || date || ' ' || description "
                 "FROM transactions WHERE id = " + std::to_string(tx)),
            "INKOOP 2024/5 2024-05-07 Inkoop margegoed: Kast");
  // Both lines of the booking carry the relation and the description, hence 2.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE relation_id = 'rel-1' "
                  "AND description = 'Inkoop margegoed: Kast'"),
            2);
}

TEST_F(MarginGoodsTest, ARefusedRegistrationStoresNothing) {
  struct Case {
    Json body;
    int status;
    std::string error;  // "error_key / error", or the start of a plain-text refusal
  };
  // A valid registration by itself, so each refusal below comes from what its case changes.
  const Json base = {{"description", "Kast"}, {"purchase_date", "2024-03-01"}, {"purchase_price", "10.00"}};
  const auto with = [&](Json changes) {
    Json body = base;
    // Overwrites members the base already has and adds the others.
    body.update(changes);
    return body;
  };
  // The first case has both a bad date and a bad price and must report the date, which fixes the
  // order of the checks. A price that is no number at all gives 400, one with too many decimals
  // 422. The negative booking is dated in April, because in March the closed period could be what
  // refuses it.
  const std::vector<Case> cases = {
      {with({{"purchase_date", "2024-02-30"}, {"purchase_price", "12,50"}}), 400,
       "error.margin.invalid_date / error.margin.invalid_date"},
      {with({{"purchase_price", "12,50"}}), 400, "error.validation / Invalid purchase_price"},
      {with({{"purchase_price", "0.125"}}), 422,
       "error.amount.too_many_decimals / error.amount.too_many_decimals|field=purchase_price&max=2"},
      {with({{"category", "furniture"}}), 400, "error.check_constraint / "},
      {with({{"auto_book", true}}), 403, "error.period_closed / "},  // March 2024 is closed below
      {with({{"auto_book", true}, {"purchase_date", "2024-04-01"}, {"purchase_price", "-5"}}), 400, "error.validation / "},
      {with({{"purchase_price", 10}}), 422, "Failed to deserialize the JSON body into the target type: "},
      {with({{"auto_book", "true"}}), 422, "Failed to deserialize the JSON body into the target type: "},
  };
  // Closes the month of the base date. That stops bookings only: the last registration of this
  // test is also dated in March and succeeds without auto_book.
  close_period("acme", 2024, 3);
  for (const Case& c : cases) {
    const HttpResponse reply = register_good(c.body);
    EXPECT_EQ(reply.status, c.status) << c.body.dump() << " " << reply.body;
    // A body that does not fit the target type is refused in plain text instead of JSON, so it is
    // compared as it stands.
    const std::string shown = body_of(reply).is_object() ? error_of(reply) : reply.body;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test and the variable tail of a message is ignored.
    EXPECT_EQ(shown.rfind(c.error, 0), 0u) << c.body.dump() << " " << shown;
  }
  // Counts every company's rows. With auto_book, a refused booking must take the good down with
  // it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM margin_goods"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);

  // Without a booking a negative price is the caller's business.
  EXPECT_EQ(register_good(with({{"purchase_price", "-5"}})).status, 200);
}

TEST_F(MarginGoodsTest, TheListFiltersAndOrdersByPurchaseDate) {
  const std::string march = bought("2024-03-01", "100.00", "Maart");
  const std::string april = bought("2024-04-01", "50", "April");
  const std::string may = bought("2024-05-01", "80.00", "Mei");
  ASSERT_EQ(sell(april, "2024-04-20", "60").status, 200);
  bought("2024-03-01", "1.00");  // a good of "default" never shows in "acme"
  ASSERT_EQ(client().post_json("/api/v1/margin/goods",
                               R"({"description":"x","purchase_date":"2024-03-01","purchase_price":"1"})", as("boss"))
                .status,
            200);

  const auto ids = [&](const std::string& filters) {
    std::vector<std::string> out;
    // Collects descriptions, not ids, since those are readable in a failure.
    for (const Json& g : body_of(get(acme("/goods") + filters))) out.push_back(g["description"]);
    return out;
  };
  const std::vector<std::string> all = ids("");
  // Three named goods plus the unnamed one of 1 March. Only the first two places are checked,
  // because the last two goods share a purchase date.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], "Mei");
  EXPECT_EQ(all[1], "April");
  EXPECT_EQ(ids("&status=sold"), std::vector<std::string>{"April"});
  // Both bounds are inclusive: the good bought on 1 April is found with that day as start and end.
  EXPECT_EQ(ids("&date_from=2024-04-01&date_to=2024-04-01"), std::vector<std::string>{"April"});
  EXPECT_EQ(ids("&category=general&date_from=2024-04-01"), (std::vector<std::string>{"Mei", "April"}));
  // An unknown status gives an empty list, not an error.
  EXPECT_EQ(ids("&status=lost"), std::vector<std::string>{});

  const Json sold = good(april);
  EXPECT_EQ(sold["margin"], "10.00");
  // The margin of 60.00 - 50.00 = 10.00 includes 21% VAT: 10.00 * 21 / 121 = 1.7355, rounded to
  // 1.74.
  EXPECT_EQ(sold["vat_on_margin"], "1.74");
  EXPECT_TRUE(good(may)["margin"].is_null());
  EXPECT_EQ(error_of(get(acme("/goods/get") + "&id=" + march + "x")), "error.not_found / MarginGood '" +
                                                                           march + "x' not found");
  EXPECT_EQ(get(acme("/goods/get")).status, 400);  // the id is required
}

TEST_F(MarginGoodsTest, AGoodIsWrittenOffOnce) {
  const std::string id = bought("2024-03-01", "100.00");
  const HttpResponse first = write_off(id);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, R"({"status":"written_off","id":")" + id + R"("})");
  EXPECT_EQ(error_of(write_off(id)), "error.validation / Good is not in stock (status: written_off)");

  const std::string sold = bought("2024-03-01", "100.00");
  ASSERT_EQ(sell(sold, "2024-03-02", "120.00").status, 200);
  EXPECT_EQ(error_of(write_off(sold)), "error.validation / Good is not in stock (status: sold)");

  const std::string elsewhere = body_of(client().post_json(
      "/api/v1/margin/goods", R"({"description":"x","purchase_date":"2024-03-01","purchase_price":"1"})",
      as("boss")))["id"];
  // The good exists but belongs to "default"; asked for through "acme" it is reported as not
  // found, and its status must not move.
  EXPECT_EQ(write_off(elsewhere).status, 404);
  EXPECT_EQ(text("SELECT status FROM margin_goods WHERE id = '" + elsewhere + "'"), "in_stock");
}

TEST_F(MarginGoodsTest, OnlyCallersWithTheBookingRightsWrite) {
  testing::add_user(db.storage, "kees");
  add_session(db.storage, "s-kees", "kees");
  // "kees" is linked to the company, so the refusals below are about his group's rights and not
  // about reach.
  link_company(db.storage, "kees", "acme");
  join_group(db.storage, "kees", "acme", "Klant");
  const std::string id = bought("2024-03-01", "100.00");

  const Json body = {{"description", "Kast"}, {"purchase_date", "2024-03-01"}, {"purchase_price", "1"}};
  // The braced list is built before the loop starts, so all three requests have been sent by the
  // time the first reply is checked.
  for (const HttpResponse& refused : {register_good(body, as("kees")), sell(id, "2024-03-02", "5", {}, as("kees")),
                                      write_off(id, as("kees"))}) {
    EXPECT_EQ(error_of(refused), "error.permission_denied / error.permission_denied") << refused.body;
  }
  EXPECT_EQ(register_good(body, as("rita")).status, 403);  // read-only: refused before the route
  Json other = body;
  // The URL still names "acme", so this shows that the company in the body is checked as well.
  other["company_id"] = "beta";
  EXPECT_EQ(error_of(send("POST", acme("/goods"), other, as("bea"))),
            "error.access_denied / error.access_denied.company");
  // The one row is the good bought at the start, still in stock after the refused sale and
  // write-off.
  EXPECT_EQ(count("SELECT COUNT(*) FROM margin_goods"), 1);
  EXPECT_EQ(text("SELECT status FROM margin_goods"), "in_stock");

  // The API key of "acme" books there.
  EXPECT_EQ(register_good(body, kAcmeKey).status, 200);
}

}  // namespace
}  // namespace brevanto::testing
