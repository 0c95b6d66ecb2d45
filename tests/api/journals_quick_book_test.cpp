// Quick booking over HTTP: the split of the gross amount, the VAT account found by rate and
// date (also for a date written without leading zeros), the lines of each kind, the refusals
// that leave nothing behind, and the fiscal period that holds the date.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "journal/store.h"
#include "journals_stack.h"

namespace brevanto::testing {
namespace {
namespace journals_quick_book_test {

// A VAT code of "acme", with at most one rate period.
struct VatCodeRow {
  std::string id;
  std::string rate;
  std::optional<std::string> to_pay, to_claim;
  struct Period {
    std::string rate, valid_from;
    std::optional<std::string> valid_to;
  };
  std::optional<Period> period;
};

struct Line {
  std::string account, side, amount;
};

class QuickBookTest : public JournalsStack {
 protected:
  // The accounts the bookings below name, and the journals of sales and purchases.
  QuickBookTest() {
    add_accounts({"1100", "1500", "1501", "1510", "4000", "8000"});
    storage::execute(*db.storage.acquire(), "INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                                            "('acme', 'VERKOOP', 'Verkoop', 'Sales'), "
                                            "('acme', 'INKOOP', 'Inkoop', 'Purchase')");
  }

  // An income of 121.00 at 21 on 2024-03-05 in "acme", with the members given replacing these.
  static Json body(const Json& changes = Json::object()) {
    Json b = {{"company_id", "acme"},
              {"kind", "income"},
              {"amount_inc_vat", "121.00"},
              {"vat_rate", 21},
              {"date", "2024-03-05"},
              {"category_account_id", "8000"},
              {"payment_account_id", "1100"}};
    for (const auto& [key, value] : changes.items()) b[key] = value;
    return b;
  }
  HttpResponse quick_book(const Json& b, const HeaderList& headers = as("boss")) const {
    return send("POST", "/api/v1/transactions/quick-book?company_id=acme", b, headers);
  }
  // Replaces the VAT codes of "acme" with these.
  void vat_codes(const std::vector<VatCodeRow>& codes) {
    auto conn = db.storage.acquire();
    storage::execute(*conn, "DELETE FROM vat_codes WHERE company_id = 'acme'");
    for (const VatCodeRow& c : codes) {
      storage::execute(*conn,
                       "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, "
                       "to_claim_account_id) VALUES ('acme', ?1, ?1, ?2, ?3, ?4)",
                       c.id, c.rate, c.to_pay, c.to_claim);
      if (c.period) {
        storage::execute(*conn,
                         "INSERT INTO vat_rate_periods (company_id, vat_code_id, rate, valid_from, valid_to) "
                         "VALUES ('acme', ?1, ?2, ?3, ?4)",
                         c.id, c.period->rate, c.period->valid_from, c.period->valid_to);
      }
    }
  }
  Json stored(std::int64_t id) const {
    return body_of(get("/api/v1/transactions/get?company_id=acme&id=" + std::to_string(id)));
  }
  std::int64_t transactions() const { return count("SELECT COUNT(*) FROM transactions"); }
};

using Period = VatCodeRow::Period;

const VatCodeRow kHigh{"V21", "21", "1500", "1510", std::nullopt};

TEST_F(QuickBookTest, SplitsTheGrossAmountAndBooksTheLinesOfTheKind) {
  struct Case {
    const char* name;
    std::vector<VatCodeRow> codes;
    Json changes;
    std::string vat, net;
    Json vat_account;  // the reply's "vat_account_used"
    std::vector<Line> lines;
  };
  const VatCodeRow reduced_with_high_period{"V9", "9", "1501", std::nullopt,
                                            Period{"21.00", "2024-01-01", "2024-12-31"}};
  const Case cases[] = {
      {"income at 21", {kHigh}, Json::object(), "21.00", "100.00", "1500",
       {{"1100", "Debit", "121.00"}, {"8000", "Credit", "100.00"}, {"1500", "Credit", "21.00"}}},
      {"expense at 21", {kHigh}, {{"kind", "expense"}, {"amount_inc_vat", "100"}, {"category_account_id", "4000"}},
       "17.36", "82.64", "1510",
       {{"4000", "Debit", "82.64"}, {"1510", "Debit", "17.36"}, {"1100", "Credit", "100.00"}}},
      {"rate 0 looks nothing up", {kHigh}, {{"amount_inc_vat", "50.5"}, {"vat_rate", 0}}, "0", "50.50", nullptr,
       {{"1100", "Debit", "50.50"}, {"8000", "Credit", "50.50"}}},
      {"the rate of the period valid on the date", {reduced_with_high_period}, Json::object(), "21.00", "100.00",
       "1501", {{"1100", "Debit", "121.00"}, {"8000", "Credit", "100.00"}, {"1501", "Credit", "21.00"}}},
      {"the code's own rate on any date", {reduced_with_high_period},
       {{"amount_inc_vat", "109"}, {"vat_rate", 9}, {"date", "2019-05-01"}}, "9.00", "100.00", "1501",
       {{"1100", "Debit", "109.00"}, {"8000", "Credit", "100.00"}, {"1501", "Credit", "9.00"}}},
      {"VAT that rounds to nothing", {{"V9", "9", "1501", std::nullopt, std::nullopt}},
       {{"amount_inc_vat", "0.01"}, {"vat_rate", 9}}, "0.00", "0.01", nullptr,
       {{"1100", "Debit", "0.01"}, {"8000", "Credit", "0.01"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vat_codes(c.codes);
    const HttpResponse reply = quick_book(body(c.changes));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json answer = body_of(reply);
    const Json expected = {{"status", "created"}, {"id", answer["id"]}, {"vat_amount", c.vat},
                           {"net_amount", c.net}, {"vat_account_used", c.vat_account}};
    EXPECT_EQ(answer, expected);

    const Json tx = stored(answer["id"]);
    const bool income = body(c.changes)["kind"] == "income";
    EXPECT_EQ(tx["journal_id"], income ? "VERKOOP" : "INKOOP");
    EXPECT_EQ(tx["description"], income ? "Inkomst" : "Uitgave");
    ASSERT_EQ(tx["lines"].size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const Json& line = tx["lines"][i];
      EXPECT_EQ(line["line_nr"], i + 1);
      EXPECT_EQ(line["account_id"], c.lines[i].account);
      EXPECT_EQ(line["debit_credit"], c.lines[i].side);
      EXPECT_EQ(line["amount"], c.lines[i].amount);
      EXPECT_EQ(line["description"], tx["description"]);
      EXPECT_EQ(line["effective_date"], tx["date"]);
      EXPECT_EQ(line["relation_id"], nullptr);
    }
  }
}

// VAT without an account of its own is never booked onto the category: the whole booking is
// refused, naming the rate.
TEST_F(QuickBookTest, VatWithoutAnAccountAtTheRateIsRefused) {
  const struct {
    const char* name;
    std::vector<VatCodeRow> codes;
    Json changes;
  } cases[] = {
      {"no code at the rate", {kHigh}, {{"amount_inc_vat", "109.00"}, {"vat_rate", 9}}},
      {"a code without the kind's account", {{"V21", "21.00", "1500", std::nullopt, std::nullopt}},
       {{"kind", "expense"}, {"category_account_id", "4000"}}},
      {"a period that ended before the date",
       {{"V9", "9", "1501", std::nullopt, Period{"21", "2023-01-01", "2023-12-31"}}}, Json::object()},
      {"no code at all", {}, Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vat_codes(c.codes);
    const HttpResponse reply = quick_book(body(c.changes));
    expect_refused(reply, 400, "error.quickbook.vat_code_missing");
    EXPECT_EQ(body_of(reply)["error_params"], Json({{"rate", body(c.changes)["vat_rate"].dump()}}));
  }
  EXPECT_EQ(transactions(), 0);
}

TEST_F(QuickBookTest, TheDescriptionAndRelationGoOnEveryLine) {
  vat_codes({kHigh});
  const HttpResponse reply = quick_book(body({{"description", ""}, {"relation_id", "R7"}}));
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json tx = stored(body_of(reply)["id"]);
  EXPECT_EQ(tx["description"], "");
  ASSERT_EQ(tx["lines"].size(), 3u);
  for (const Json& line : tx["lines"]) {
    EXPECT_EQ(line["description"], "");
    EXPECT_EQ(line["relation_id"], "R7");
  }
}

// The date reaches the VAT lookup as the calendar date, so the rate period of that date is found.
TEST_F(QuickBookTest, ADateWithoutLeadingZerosFindsTheRatePeriodOfThatDate) {
  vat_codes({{"V9", "9", "1501", std::nullopt, Period{"21", "2024-03-01", "2024-03-31"}}});
  const HttpResponse reply = quick_book(body({{"date", "2024-3-5"}}));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply)["vat_account_used"], "1501");
  const Json tx = stored(body_of(reply)["id"]);
  EXPECT_EQ(tx["date"], "2024-03-05");
  EXPECT_EQ(tx["fiscal_year"], 2024);
  EXPECT_EQ(tx["period_number"], 3);
  EXPECT_EQ(tx["lines"][2]["account_id"], "1501");
  EXPECT_EQ(tx["lines"][2]["effective_date"], "2024-03-05");
}

TEST_F(QuickBookTest, RefusalsLeaveNothingBehind) {
  vat_codes({kHigh});
  const std::string reader = "Failed to deserialize the JSON body into the target type: ";
  struct Case {
    const char* name;
    Json body;
    HeaderList headers;
    int status;
    std::string error;  // error_key, or the start of a plain-text refusal
  };
  const Case cases[] = {
      {"rate 31", body({{"vat_rate", 31}}), as("boss"), 400, "error.quickbook.vat_rate_too_high"},
      {"amount 0", body({{"amount_inc_vat", "0"}}), as("boss"), 400, "error.quickbook.amount_zero"},
      {"amount -5", body({{"amount_inc_vat", "-5"}}), as("boss"), 400, "error.quickbook.amount_zero"},
      {"amount abc", body({{"amount_inc_vat", "abc"}}), as("boss"), 400, "error.quickbook.invalid_amount"},
      {"empty amount", body({{"amount_inc_vat", ""}}), as("boss"), 400, "error.quickbook.invalid_amount"},
      {"amount with a decimal comma", body({{"amount_inc_vat", "121,00"}}), as("boss"), 400,
       "error.quickbook.invalid_amount"},
      {"amount beyond what the books take", body({{"amount_inc_vat", "79228162514264337593543950335"}}), as("boss"),
       422, "error.amount.too_large"},
      {"amount with more decimals than the books keep", body({{"amount_inc_vat", "1." + std::string(40, '0') + "1"}}),
       as("boss"), 400, "error.quickbook.invalid_amount"},
      {"kind Income", body({{"kind", "Income"}}), as("boss"), 400, "error.quickbook.invalid_kind"},
      {"kind before the company", body({{"kind", "Income"}, {"company_id", "beta"}}), as("bea"), 400,
       "error.quickbook.invalid_kind"},
      {"company not the caller's", body({{"company_id", "beta"}}), as("bea"), 403, "error.access_denied"},
      {"date 2024-02-30", body({{"date", "2024-02-30"}}), as("boss"), 400, "error.quickbook.invalid_date"},
      {"date 31-12-2024", body({{"date", "31-12-2024"}}), as("boss"), 400, "error.quickbook.invalid_date"},
      {"10.005: the books keep cents", body({{"amount_inc_vat", "10.005"}}), as("boss"), 422,
       "error.amount.too_many_decimals"},
      {"amount as a number", body({{"amount_inc_vat", 121}}), as("boss"), 422, reader + "amount_inc_vat: invalid type"},
      {"rate 21.0", body({{"vat_rate", 21.0}}), as("boss"), 422, reader + "vat_rate: invalid type"},
      {"rate 256", body({{"vat_rate", 256}}), as("boss"), 422, reader + "vat_rate: invalid value"},
      {"not an object", "121.00", as("boss"), 422,
       reader + "invalid type: string \"121.00\", expected struct QuickBookBody"},
      {"no amount", [] { Json b = body(); b.erase("amount_inc_vat"); return b; }(), as("boss"), 422,
       reader + "missing field `amount_inc_vat`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(quick_book(c.body, c.headers), c.status, c.error);
  }
  EXPECT_EQ(transactions(), 0);
  // No number was spent on a refusal.
  EXPECT_EQ(body_of(quick_book(body()))["id"], 1);
}

TEST_F(QuickBookTest, BookingNeedsTheCreateRightInTheCompany) {
  const auto& s = db.storage;
  testing::add_user(s, "kees");
  add_session(s, "s-kees", "kees");
  join_group(s, "kees", "acme", "Klant");
  link_company(s, "kees", "acme");
  vat_codes({kHigh});
  const HttpResponse client = quick_book(body(), as("kees"));
  EXPECT_EQ(client.status, 400) << client.body;
  EXPECT_EQ(body_of(client)["error_key"], "error.permission_denied");
  EXPECT_EQ(transactions(), 0);
  EXPECT_EQ(quick_book(body(), kAcmeKey).status, 200);
}

// The company's fiscal year runs from July: a booking dated 2025-02-10 lies in period 8 of
// fiscal year 2024, and is refused once that period is closed.
TEST_F(QuickBookTest, TheBookingTakesTheFiscalPeriodThatHoldsItsDate) {
  set_setting("acme", "fiscal_year_start_month", "7");
  journal::create_fiscal_periods(db.storage, "acme", 2024);
  vat_codes({kHigh});
  const HttpResponse reply = quick_book(body({{"date", "2025-02-10"}}));
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json tx = stored(body_of(reply)["id"]);
  EXPECT_EQ(tx["fiscal_year"], 2024);
  EXPECT_EQ(tx["period_number"], 8);

  journal::close_fiscal_period(db.storage, "acme", 2024, 8);
  const HttpResponse closed = quick_book(body({{"date", "2025-02-11"}}));
  EXPECT_EQ(closed.status, 403) << closed.body;
  EXPECT_EQ(body_of(closed)["error_params"], Json({{"year", 2024}, {"period", 8}}));
  EXPECT_EQ(transactions(), 1);
}

}  // namespace journals_quick_book_test
}  // namespace
}  // namespace brevanto::testing
