// The Shopify and WooCommerce providers against local stand-ins of the shops, through the
// integration routes: orders as events, the sales proposal of a paid order and its booking.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "provider_stub_stack.h"
#include "support/http_stub.h"

namespace brevanto::testing {
namespace {

// The book matches orders by id and sorts them by the modified text; json is the body that the
// shop serves.
struct ShopOrder {
  std::string id;
  std::string modified;  // the shop's modification time; the lists are ordered by it
  Json json;
};

// The orders of a shop, listed oldest modification first, page_size to a page, from a
// modification time on (inclusive or not).
class OrderBook {
 public:
  // An order with a known id is replaced where it stands, which is how a test changes the status
  // of an order. It keeps its place in orders_, and that place decides between equal modification
  // times.
  void put(ShopOrder order) {
    const auto it = std::find_if(orders_.begin(), orders_.end(), [&](const ShopOrder& o) { return o.id == order.id; });
    if (it == orders_.end()) {
      orders_.push_back(std::move(order));
    } else {
      *it = std::move(order);
    }
  }
  // An empty from returns the whole book. Times are compared as text, which works because one shop
  // writes them all in the same zero-padded form and offset. The pointers refer into orders_ and
  // are valid until the next put.
  std::vector<const ShopOrder*> since(const std::string& from, bool inclusive) const {
    std::vector<const ShopOrder*> out;
    for (const ShopOrder& o : orders_) {
      if (from.empty() || o.modified > from || (inclusive && o.modified == from)) out.push_back(&o);
    }
    // Stable, so orders with equal times keep the same sequence on every request and none is lost
    // or repeated between pages.
    std::stable_sort(out.begin(), out.end(),
                     [](const ShopOrder* a, const ShopOrder* b) { return a->modified < b->modified; });
    return out;
  }

 private:
  std::vector<ShopOrder> orders_;
};

// Shopify's side: /shop/shop.json and /shop/orders.json with `link` headers to the pages.
class ShopifyShop {
 public:
  // The handler captures this and reads the book at request time, so orders put between two syncs
  // are seen. The object must therefore stay where it was built.
  ShopifyShop() {
    stub.answer("/shop/shop.json", {200, R"({"shop":{"name":"Winkel"}})"});
    stub.serve("/shop/orders.json", [this](const StubRequest& request) { return page(request); });
  }
  // An order with times of 15 March 2024 (+01:00) at the given hours.
  void put(std::int64_t id, const std::string& status, int created_hour, int modified_hour,
           const std::string& total = "121.00", const std::string& tax = "21.00") {
    // Used both as the sort key and as updated_at, so that the order of the list and the cursor
    // taken from it agree.
    const std::string modified = at(modified_hour);
    book.put({std::to_string(id),
              modified,
              {{"id", id},
               {"name", "#" + std::to_string(id)},
               {"created_at", at(created_hour)},
               {"updated_at", modified},
               {"currency", "EUR"},
               {"total_price", total},
               {"total_tax", tax},
               {"financial_status", status},
               {"customer", {{"first_name", "Jan"}, {"last_name", "Jansen"}}}}});
  }
  // at(8) gives "2024-03-15T08:00:00+01:00"; the leading zero keeps text order equal to time
  // order.
  static std::string at(int hour) {
    return "2024-03-15T" + std::string(hour < 10 ? "0" : "") + std::to_string(hour) + ":00:00+01:00";
  }

  HttpStub stub;
  OrderBook book;
  // Applied whatever limit the request asks for, so a handful of orders is enough for several
  // pages.
  std::size_t page_size = 2;
  bool link_back = false;  // the second page's next link names the second page again

 private:
  // The first request gives its start in updated_at_min; later ones carry a page_info token that
  // stands for a start and an offset. With five orders, page one issues pg1 (offset 2), page two
  // issues pg2 (back to 0) and pg3 (offset 4), and page three has no next link.
  StubAnswer page(const StubRequest& request) {
    std::string from;
    std::size_t offset = 0;
    if (const auto token = request.param("page_info")) {
      const auto it = tokens_.find(*token);
      // A token that this stub never issued is refused instead of being served as a first page.
      if (it == tokens_.end()) return {400, R"({"errors":"page_info"})"};
      std::tie(from, offset) = it->second;
    } else {
      from = request.param("updated_at_min").value_or("");
    }
    // Inclusive: an order modified exactly at the cursor is listed again, and the client has to
    // recognise it.
    const std::vector<const ShopOrder*> orders = book.since(from, true);
    Json list = Json::array();
    for (std::size_t i = offset; i < orders.size() && i < offset + page_size; ++i) list.push_back(orders[i]->json);
    std::vector<std::string> links;
    const auto link = [&](std::size_t at, const char* rel) {
      // Numbered from the size of the map, so tokens stay unique as long as no entry is removed.
      const std::string token = "pg" + std::to_string(tokens_.size() + 1);
      tokens_[token] = {from, at};
      links.push_back("<" + stub.url("/shop/orders.json?limit=100&page_info=" + token) + ">; rel=\"" + rel + "\"");
    };
    // Issued before the next link, so a client that simply takes the first link would go
    // backwards. The subtraction cannot wrap, because offsets grow in steps of page_size.
    if (offset > 0) link(offset - page_size, "previous");
    if (offset + page_size < orders.size()) {
      // Hands out the token of the second page again, so a client that follows it blindly would
      // never finish.
      if (link_back && offset > 0) {
        links.push_back("<" + stub.url("/shop/orders.json?page_info=" + first_next_) + ">; rel=\"next\"");
      } else {
        link(offset + page_size, "next");
        // link has just added its token, so the size is the number in that token.
        if (offset == 0) first_next_ = "pg" + std::to_string(tokens_.size());
      }
    }
    StubAnswer answer{200, Json{{"orders", list}}.dump()};
    if (!links.empty()) {
      std::string value = links[0];
      // Both links go into one header, separated by a comma; the client has to split them and
      // choose by rel.
      for (std::size_t i = 1; i < links.size(); ++i) value += ", " + links[i];
      answer.headers.push_back({"Link", value});
    }
    return answer;
  }

  std::map<std::string, std::pair<std::string, std::size_t>> tokens_;
  std::string first_next_;
};

// WooCommerce's side: /wc/system_status and /wc/orders, paged by number, after a modification time.
class WooShop {
 public:
  WooShop() {
    stub.answer("/wc/system_status", {200, "{}"});
    stub.serve("/wc/orders", [this](const StubRequest& request) {
      // Without paging parameters the request gets the first page of ten.
      const std::size_t per_page = std::stoul(request.param("per_page").value_or("10"));
      const std::size_t page = std::stoul(request.param("page").value_or("1"));
      const std::vector<const ShopOrder*> orders = book.since(request.param("modified_after").value_or(""), false);
      Json list = Json::array();
      // Pages count from 1: with 100 per page, page 2 starts at index 100. A page past the end is
      // an empty list, not an error.
      for (std::size_t i = (page - 1) * per_page; i < orders.size() && i < page * per_page; ++i) {
        list.push_back(orders[i]->json);
      }
      return StubAnswer{200, list.dump()};
    });
  }
  // An order with UTC times of 15 March 2024, the given minutes after 08:00.
  void put(std::int64_t id, const std::string& status, int created_minute, int modified_minute) {
    // The local and the GMT fields get the same value, as if the shop's clock ran on UTC.
    const std::string modified = at(modified_minute);
    book.put({std::to_string(id),
              modified,
              {{"id", id},
               {"number", std::to_string(id)},
               {"status", status},
               {"currency", "EUR"},
               {"date_created", at(created_minute)},
               {"date_created_gmt", at(created_minute)},
               {"date_modified", modified},
               {"date_modified_gmt", modified},
               {"total", "60.50"},
               {"total_tax", "10.50"},
               {"billing", {{"first_name", "Els"}, {"last_name", "de Boer"}}}}});
  }
  // Minutes past 59 carry into the hour: at(59) is 08:59:00 and at(60) is 09:00:00. There is no
  // offset in the text.
  static std::string at(int minutes) {
    const auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    return "2024-03-15T" + two(8 + minutes / 60) + ":" + two(minutes % 60) + ":00";
  }

  HttpStub stub;
  OrderBook book;
};

// A complete set of accounts; a test that needs a gap copies it and erases a key.
const Json kAccounts = {
    {"bank_webshop_account_id", "1100"}, {"default_revenue_account_id", "8000"}, {"vat_account_id", "1500"}};

class WebshopRoutes : public ProviderStubRoutes {
 protected:
  WebshopRoutes() { add_accounts({"1500"}); }  // the VAT account; 1100 and 8000 come with the engine's stack
  // config is a copy, so the address added here does not leak into kAccounts. mock_base_url sends
  // the provider to the local stub.
  void add_shopify(const std::string& id, Json config = kAccounts) {
    config["mock_base_url"] = shopify.stub.url("/shop");
    add_provider_integration(id, "shopify", config, {{"access_token", "shpat_SECRET"}});
  }
  void add_woo(const std::string& id, Json config = kAccounts) {
    config["mock_base_url"] = woo.stub.url("/wc");
    add_provider_integration(id, "woocommerce", config, {{"consumer_key", "ck_1"}, {"consumer_secret", "cs_SECRET"}});
  }
  // "external_id event_type status" per event row, oldest row first.
  std::vector<std::string> events() const {
    std::vector<std::string> rows;
    // IFNULL prints "-" for an event without a match status, and " proposed" follows when
    // suggested lines are stored, as in "1002 order.pending -". The fallback is needed because a
    // NULL would blank the whole string.
    storage::query(*db.storage.acquire(),
                   "SELECT external_id || ' ' || event_type || ' ' || IFNULL(match_status, '-') || "
                   "IIF(suggested_lines_json IS NULL, '', ' proposed') FROM integration_events ORDER BY rowid",
                   [&](const storage::Row& row) { rows.push_back(row.text_at(0).value_or("")); });
    return rows;
  }
  // An order can have several events, one for each status it was seen in; the filter on
  // match_status leaves out those that are not drafts.
  std::string draft_of(const std::string& external_id) const {
    return text("SELECT id FROM integration_events WHERE external_id = '" + external_id +
                "' AND match_status IS NOT NULL")
        .value_or("none");
  }
  HttpResponse confirm(const std::string& draft) {
    return send("POST", "/api/v1/integrations/drafts/confirm?company_id=acme&id=" + draft, Json::object());
  }
  // The inner query sorts the lines before group_concat joins them, so the result can be compared
  // as one text. With no lines the aggregate is NULL and becomes an empty string.
  std::string booked_lines() const {
    return text(
               "SELECT group_concat(account_id || ' ' || debit_credit || ' ' || amount, '; ') FROM "
               "(SELECT * FROM transaction_lines WHERE company_id = 'acme' ORDER BY transaction_id, line_nr)")
        .value_or("");
  }

  ShopifyShop shopify;
  WooShop woo;
};

TEST_F(WebshopRoutes, ShopifyReadsThreePagesLinkedByItsLinkHeaderInOrder) {
  add_shopify("s1");
  shopify.put(1001, "paid", 8, 8);
  shopify.put(1002, "pending", 9, 9);
  shopify.put(1003, "paid", 9, 10);
  shopify.put(1004, "refunded", 10, 11);
  // The upper-case status must still count as paid, while the event type keeps it as the shop
  // wrote it.
  shopify.put(1005, "PAID", 11, 12);
  EXPECT_EQ(call("test", "s1").status, 200);
  const Json outcome = synced("s1");
  EXPECT_EQ(outcome["events_processed"], 5);
  EXPECT_EQ(outcome["events_skipped"], 0);
  // The cursor is the modification time of the newest order read.
  EXPECT_EQ(outcome["new_cursor"], ShopifyShop::at(12));

  const std::vector<StubRequest> pages = shopify.stub.requests("/shop/orders.json");
  // Five orders at two to a page.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].query, "limit=100&status=any&order=updated_at%20asc");
  EXPECT_EQ(pages[1].query, "limit=100&page_info=pg1");
  EXPECT_EQ(pages[2].query, "limit=100&page_info=pg3");  // the link after the "previous" one
  // The token has to go along on the followed links too, not just on the first request.
  EXPECT_EQ(pages[2].header_values("X-Shopify-Access-Token"), std::vector<std::string>{"shpat_SECRET"});
  EXPECT_EQ(events(), (std::vector<std::string>{"1001 order.paid pending_review proposed", "1002 order.pending -",
                                                "1003 order.paid pending_review proposed", "1004 order.refunded -",
                                                "1005 order.PAID pending_review proposed"}));

  const Json again = synced("s1");  // from the cursor on: the newest order again, already stored
  EXPECT_EQ(again["events_processed"], 0);
  EXPECT_EQ(again["events_skipped"], 1);
  EXPECT_EQ(again["new_cursor"], ShopifyShop::at(12));
  EXPECT_EQ(shopify.stub.requests("/shop/orders.json").back().param("updated_at_min"), ShopifyShop::at(12));
}

TEST_F(WebshopRoutes, ShopifySeesAnOrderAgainWhenItIsPaidAfterNewerOrdersWereSynced) {
  add_shopify("s1");
  shopify.put(2001, "pending", 8, 8);
  synced("s1");
  shopify.put(2002, "paid", 9, 9);  // created after the first, synced before it is paid
  EXPECT_EQ(synced("s1")["new_cursor"], ShopifyShop::at(9));
  // Same id, so this replaces the pending order: created at 8, modified at 10, after the cursor at
  // 9.
  shopify.put(2001, "paid", 8, 10);
  const Json third = synced("s1");
  EXPECT_EQ(shopify.stub.requests("/shop/orders.json").back().param("updated_at_min"), ShopifyShop::at(9));
  // The inclusive start lists 2002 again, but that one is already stored; the paid state of 2001
  // is the single new event.
  EXPECT_EQ(third["events_processed"], 1);
  EXPECT_EQ(third["new_cursor"], ShopifyShop::at(10));
  EXPECT_EQ(events(), (std::vector<std::string>{"2001 order.pending -", "2002 order.paid pending_review proposed",
                                                "2001 order.paid pending_review proposed"}));
  const Json suggestion = Json::parse(text("SELECT suggested_lines_json FROM integration_events WHERE external_id = "
                                           "'2001' AND event_type = 'order.paid'")
                                          .value());
  EXPECT_EQ(suggestion["date"], "2024-03-15");  // the order's creation day, not the day it was paid
  EXPECT_EQ(suggestion["description"], "Webshop order #2001 \u2014 Jan Jansen");
}

TEST_F(WebshopRoutes, WooCommerceSeesAnOrderAgainWhenItIsPaidAfterNewerOrdersWereSynced) {
  add_woo("w1");
  woo.put(31, "pending", 1, 1);
  synced("w1");
  // Without a stored cursor the request carries no modified_after.
  EXPECT_EQ(woo.stub.requests("/wc/orders")[0].query, "per_page=100&page=1&orderby=modified&order=asc");
  woo.put(32, "processing", 2, 2);
  EXPECT_EQ(synced("w1")["new_cursor"], WooShop::at(2));
  // Modified one minute past the cursor, so the exclusive start still finds it although its
  // creation lies before it.
  woo.put(31, "completed", 1, 3);
  const Json third = synced("w1");
  const StubRequest last = woo.stub.requests("/wc/orders").back();
  EXPECT_EQ(last.param("modified_after"), WooShop::at(2));
  // The cursor text has no offset, so this flag is what makes the shop read it as UTC.
  EXPECT_EQ(last.param("dates_are_gmt"), "true");
  EXPECT_EQ(last.header_values("Authorization"), std::vector<std::string>{"Basic Y2tfMTpjc19TRUNSRVQ="});
  EXPECT_EQ(third["events_processed"], 1);
  EXPECT_EQ(third["new_cursor"], WooShop::at(3));
  EXPECT_EQ(events(), (std::vector<std::string>{"31 order.pending -", "32 order.processing pending_review proposed",
                                                "31 order.completed pending_review proposed"}));
}

TEST_F(WebshopRoutes, WooCommerceReadsPagesUntilAShortOne) {
  add_woo("w1");
  // i % 60 gives times from 08:00 to 08:59 with many of them shared, so the paging also has to
  // cope with ties. The cursor ends at 08:59.
  for (int i = 0; i < 100; ++i) woo.put(100 + i, "pending", 1, i % 60);
  synced("w1");
  EXPECT_EQ(woo.stub.requests("/wc/orders").size(), 2u);  // the full page asks for the next, which is empty
  // Minute 60 is 09:00, just past that cursor, so this sync lists a single order.
  woo.put(500, "pending", 1, 60);
  EXPECT_EQ(synced("w1")["events_processed"], 1);
  const std::vector<StubRequest> pages = woo.stub.requests("/wc/orders");
  // Two requests of the first sync plus one: a page with one order is short, so no further page is
  // asked for.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].param("page"), "1");
}

TEST_F(WebshopRoutes, ConfirmingAPaidOrderBooksBankRevenueAndVat) {
  add_shopify("s1");
  shopify.put(3001, "paid", 8, 8, "60.50", "10.50");
  synced("s1");
  // confirm takes the id of the stored event, not the order number, hence the lookup.
  const HttpResponse confirmed = confirm(draft_of("3001"));
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  // 60.50 paid including 10.50 VAT: 50.00 revenue.
  EXPECT_EQ(booked_lines(), "1100 Debit 60.50; 8000 Credit 50.00; 1500 Credit 10.50");
  // Booked on the day the order was created.
  EXPECT_EQ(text("SELECT date || ' ' || journal_id FROM transactions WHERE company_id = 'acme'"), "2024-03-15 MEMO");
}

TEST_F(WebshopRoutes, WithoutAVatAccountThePaidOrderCarriesTheIssueAndCannotBeConfirmed) {
  Json config = kAccounts;
  // The VAT of 10.50 now has no account to go to.
  config.erase("vat_account_id");
  add_woo("w1", config);
  woo.put(41, "processing", 1, 1);
  synced("w1");
  const Json suggestion =
      Json::parse(text("SELECT suggested_lines_json FROM integration_events WHERE external_id = '41'").value());
  EXPECT_EQ(suggestion["issues"], Json::parse(R"(["integrations.draft.issue.vat_account_missing"])"));
  // The proposal carries the issue instead of a partial set of lines.
  EXPECT_EQ(suggestion["lines"], Json::array());
  const HttpResponse refused = confirm(draft_of("41"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(body_of(refused)["error_key"], "error.integrations.config");
  // The refusal leaves no trace: nothing is booked and the draft still waits, as checked next.
  EXPECT_EQ(transactions(), 0);
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE external_id = '41'"), "pending_review");
}

TEST_F(WebshopRoutes, AnOrderSeenProcessingAndThenCompletedIsProposedOnce) {
  add_woo("w1");
  woo.put(51, "processing", 1, 1);
  synced("w1");
  const HttpResponse confirmed = confirm(draft_of("51"));
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  // Both statuses count as paid, so without a check on earlier proposals the order could be booked
  // twice.
  woo.put(51, "completed", 1, 2);
  // The new status is still stored as an event, but without a match status or lines, so it never
  // becomes a draft.
  EXPECT_EQ(synced("w1")["events_processed"], 1);
  EXPECT_EQ(events(), (std::vector<std::string>{"51 order.processing confirmed proposed", "51 order.completed -"}));
  EXPECT_EQ(transactions(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_events WHERE match_status = 'pending_review'"), 0);
}

TEST_F(WebshopRoutes, RefusalsOfTheShops) {
  add_shopify("s1");
  shopify.stub.answer("/shop/shop.json", {401, "{}"});
  EXPECT_EQ(failed("test", "s1"), "error.integrations.invalid_credentials");
  // Seven orders modified at hours 9 to 15, enough for four pages, so a next link on page two is
  // expected and nothing but its target is wrong.
  for (int i = 1; i <= 7; ++i) shopify.put(6000 + i, "pending", 8, 8 + i);
  shopify.link_back = true;
  EXPECT_EQ(failed("sync", "s1"), "error.integrations.provider");
  // The first page and the second; the repeated link is not followed.
  EXPECT_EQ(shopify.stub.requests("/shop/orders.json").size(), 2u);
  // The cursor stays NULL although two pages arrived, so the next sync starts from the beginning.
  EXPECT_EQ(text("SELECT last_cursor IS NULL FROM integrations WHERE id = 's1'"), "1");

  // With a shop_url in place of mock_base_url, test and sync both end in a config error and not in
  // a network one.
  add_provider_integration("w1", "woocommerce", {{"shop_url", "http://127.0.0.1:9"}},
                           {{"consumer_key", "ck_1"}, {"consumer_secret", "cs_SECRET"}});
  EXPECT_EQ(failed("test", "w1"), "error.integrations.config");
  EXPECT_EQ(failed("sync", "w1"), "error.integrations.config");
  add_woo("w2");
  // Replaces the paging handler, so the very first list request fails.
  woo.stub.answer("/wc/orders", {503, "kapot"});
  EXPECT_EQ(failed("sync", "w2"), "error.integrations.provider");
}

}  // namespace
}  // namespace brevanto::testing
