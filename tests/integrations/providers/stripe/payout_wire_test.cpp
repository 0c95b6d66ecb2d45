// Stripe payouts read from one page of the payout list: which elements give a record,
// their members, the element kept as compact JSON, and the cursor of the next page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.h"
#include "integrations/providers/stripe/payout_wire.h"

namespace brevanto::stripe {
namespace {

using json::read_stored;

// The ordered JSON type keeps members in the order they arrived, which the comparison of the kept
// element text relies on.
StripePayoutPage page(std::string_view text) { return read_stripe_payout_page(read_stored<nlohmann::ordered_json>(text)); }

TEST(StripePayout, ElementsOfAPage) {
  // Three of the six elements give a record. A numeric id, a null id and an array are skipped
  // without failing the page.
  const auto read = page(
      R"({"object":"list","data":[)"
      R"({"id":"po_1","object":"payout","amount":12050,"arrival_date":1709251200,"status":"paid",)"
      R"("statement_descriptor":"BREVANTO","fee":0.25},)"
      R"({"id":42,"status":"paid"},)"
      R"({"id":"po_2","status":null,"statement_descriptor":7},)"
      R"({"id":null},)"
      R"(["po_3"],)"
      R"({"status":"","id":"po_4","statement_descriptor":"A \"B\" \u00e9/"}],"has_more":true})");
  const std::vector<StripePayout> expected = {
      {"po_1", "paid", "BREVANTO",
       R"({"id":"po_1","object":"payout","amount":12050,"arrival_date":1709251200,"status":"paid",)"
       R"("statement_descriptor":"BREVANTO","fee":0.25})"},
      {"po_2", "unknown", "", R"({"id":"po_2","status":null,"statement_descriptor":7})"},
      {"po_4", "", "A \"B\" é/", R"({"status":"","id":"po_4","statement_descriptor":"A \"B\" é/"})"},
  };
  EXPECT_EQ(read.payouts, expected);
  EXPECT_EQ(read.next_cursor, "po_4");
}

TEST(StripePayout, NextPageCursor) {
  struct Case {
    const char* page;
    std::size_t payouts;
    std::optional<std::string> cursor;
  };
  // A cursor needs both has_more as a real boolean true and at least one payout read. It is the id
  // of the last payout read, not of the last element: after "po_1" and the skipped id 5 it is
  // "po_1".
  const Case cases[] = {
      {R"({"data":[{"id":"po_1"},{"id":"po_2"}],"has_more":true})", 2, "po_2"},
      {R"({"data":[{"id":"po_1"},{"id":5}],"has_more":true})", 1, "po_1"},
      {R"({"data":[{"id":"po_1"}],"has_more":false})", 1, std::nullopt},
      {R"({"data":[{"id":"po_1"}],"has_more":"true"})", 1, std::nullopt},
      {R"({"data":[{"id":"po_1"}],"has_more":1})", 1, std::nullopt},
      {R"({"data":[{"id":"po_1"}]})", 1, std::nullopt},
      {R"({"data":[{"id":3}],"has_more":true})", 0, std::nullopt},
      {R"({"data":{"id":"po_1"},"has_more":true})", 0, std::nullopt},
      {R"({"has_more":true})", 0, std::nullopt},
      {R"([{"id":"po_1"}])", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    // The trace adds the page's JSON to failures inside this iteration, as the expectations alone
    // would not tell the cases apart.
    SCOPED_TRACE(c.page);
    const auto read = page(c.page);
    EXPECT_EQ(read.payouts.size(), c.payouts);
    EXPECT_EQ(read.next_cursor, c.cursor);
  }
}

}  // namespace
}  // namespace brevanto::stripe
