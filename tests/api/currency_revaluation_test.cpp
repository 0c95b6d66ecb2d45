// The revaluation of open foreign-currency items over HTTP: the preview and the booking, with
// items booked through the booking route of company "acme" (base currency EUR unless a test
// changes it). Rates are dated on the as-of dates the tests ask for.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "journals_stack.h"

namespace brevanto::testing {
namespace {

// Books foreign-currency invoices through the API, stores rates, and compares what the preview
// announces with what apply posts. Preview and apply share the same query, so a test can ask both
// about one period.
class RevaluationRoutes : public JournalsStack {
 protected:
  // The options are passed on so that a derived fixture can choose another pool. Accounts 40090
  // and 80090 take the losses and gains of a revaluation; the others carry the invoices and
  // payments.
  explicit RevaluationRoutes(storage::PoolOptions options = fast_pool_options()) : JournalsStack(options) {
    add_accounts({"1100", "1300", "1400", "1600", "4000", "8000", "40090", "80090"});
  }

  // A booking of `amount` in the currency at the rate: the item line, with the invoice and
  // relation, and a counter line on the other side.
  std::int64_t book_foreign(const std::string& date, const BodyLine& item, const std::string& counter_account,
                            const std::optional<std::string>& invoice, const std::string& rate,
                            const std::string& currency = "USD") {
    // Both lines have the same amount on opposite sides, so the booking balances whichever side
    // the item is on.
    const std::string other = item.side == "Debit" ? "Credit" : "Debit";
    Json body = booking(date, {item, {counter_account, other, item.amount}});
    if (invoice) body["lines"][0]["invoice_ref"] = *invoice;
    body["lines"][0]["relation_id"] = "R1";
    body["currency"] = currency;
    // Amounts are in the foreign currency and this rate turns them into base currency: 500 at 0.92
    // is 460.00.
    body["exchange_rate"] = rate;
    return book_created(body);
  }
  // The sales invoice "F1" of 1000 USD at 0.92: 920.00 EUR.
  std::int64_t book_sales_invoice() { return book_foreign("2026-03-05", {"1300", "Debit", "1000"}, "8000", "F1", "0.92"); }

  HttpResponse preview(const std::string& query) const {
    return get("/api/v1/currency/revalue/preview?company_id=acme&" + query);
  }
  HttpResponse apply(const std::string& query, const HeaderList& caller = as("boss")) const {
    return client().send("POST", "/api/v1/currency/revalue/apply?company_id=acme&" + query, caller);
  }
  // "account side amount, ..." in line order.
  std::string lines_of(std::int64_t id) const {
    // The inner query sorts by line number before the lines are joined, because the tests compare
    // the whole text.
    return text("SELECT group_concat(account_id || ' ' || debit_credit || ' ' || amount, ', ') FROM (SELECT * FROM "
                "transaction_lines WHERE company_id = 'acme' AND transaction_id = " +
                std::to_string(id) + " ORDER BY line_nr)")
        .value_or("(none)");
  }
  // Counts every booking of the company, so the invoices a test books itself are included.
  std::int64_t transactions() const { return count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"); }
};

TEST_F(RevaluationRoutes, BooksTheDifferenceAsAGainOrLossByItsEconomicEffect) {
  struct Case {
    std::string name;
    BodyLine item;  // booked at 0.92 on 2026-03-05 as invoice F1
    std::string counter_account;
    std::pair<std::string, std::string> rate;  // ("USD/EUR" or "EUR/USD", rate) on 2026-03-31
    std::string item_json;                     // "original_amount" to "current_base"
    std::string delta;
    std::string lines;
    std::string gain;
    std::string loss;
  };
  // The sign of the delta follows the size of the item, not the profit. A receivable going from
  // 920.00 to 950.00 gains 30.00, but a payable going from 460.00 to 475.00 loses 15.00. The item
  // line moves on its own side when it grows and on the opposite side when it shrinks.
  const Case cases[] = {
      {"receivable up", {"1300", "Debit", "1000"}, "8000", {"USD/EUR", "0.95"},
       R"("original_amount":"1000.00","historical_base":"920.00","current_base":"950.00")", "30.00",
       "1300 Debit 30.00, 80090 Credit 30.00", "30.00", "0"},
      {"receivable down", {"1300", "Debit", "1000"}, "8000", {"USD/EUR", "0.90"},
       R"("original_amount":"1000.00","historical_base":"920.00","current_base":"900.00")", "-20.00",
       "1300 Credit 20.00, 40090 Debit 20.00", "0", "20.00"},
      // A payable that grows is a loss.
      {"payable up", {"1600", "Credit", "500"}, "4000", {"USD/EUR", "0.95"},
       R"("original_amount":"500.00","historical_base":"460.00","current_base":"475.00")", "15.00",
       "1600 Credit 15.00, 40090 Debit 15.00", "0", "15.00"},
      {"payable down", {"1600", "Credit", "500"}, "4000", {"USD/EUR", "0.90"},
       R"("original_amount":"500.00","historical_base":"460.00","current_base":"450.00")", "-10.00",
       "1600 Debit 10.00, 80090 Credit 10.00", "10.00", "0"},
      // Only the reverse pair stored: 1 / 1.25 = 0.8.
      {"reverse rate", {"1300", "Debit", "1000"}, "8000", {"EUR/USD", "1.25"},
       R"("original_amount":"1000.00","historical_base":"920.00","current_base":"800.00")", "-120.00",
       "1300 Credit 120.00, 40090 Debit 120.00", "0", "120.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case books F1 again, so the invoice and revaluation of the case before must go first.
    storage::execute(*db.storage.acquire(), "DELETE FROM transactions");
    // The reverse-rate case needs this: a USD/EUR rate left from an earlier case would be there to
    // use directly.
    storage::execute(*db.storage.acquire(), "DELETE FROM exchange_rates");
    book_foreign("2026-03-05", c.item, c.counter_account, "F1", "0.92");
    // Splits "USD/EUR" into the three letters before the slash and the rest after it.
    add_rate(c.rate.first.substr(0, 3), c.rate.first.substr(4), c.rate.second, "2026-03-31");

    const std::string item = R"({"account_id":")" + c.item.account + R"(","relation_id":"R1","invoice_ref":"F1",)" +
                             R"("currency":"USD",)" + c.item_json + R"(,"delta":")" + c.delta + R"("})";
    // Asked before apply, since afterwards the difference is booked and the item would be gone
    // from the preview.
    EXPECT_EQ(preview("year=2026&period=3").body, R"({"as_of":"2026-03-31","year":2026,"period":3,"count":1,)"
                                                  R"("total_delta":")" + c.delta + R"(","items":[)" + item + "]}");
    // The id is not known beforehand, so the expected text borrows it from the answer. Were it
    // missing, the -1 would make the two texts differ.
    const Json posted = body_of(apply("year=2026&period=3"));
    EXPECT_EQ(posted.dump(), Json({{"status", "posted"},
                                   {"transaction_id", posted.value("transaction_id", -1)},
                                   {"count", 1},
                                   {"total_gain", c.gain},
                                   {"total_loss", c.loss}})
                                 .dump());
    const std::int64_t id = posted.value("transaction_id", std::int64_t{-1});
    EXPECT_EQ(lines_of(id), c.lines);
    EXPECT_EQ(text("SELECT journal_id || '|' || description || '|' || date || '|' || fiscal_year || '/' || "
                   "period_number || '|' || currency FROM transactions WHERE id = " + std::to_string(id)),
              "MEMO|Herwaardering vreemde valuta \u2014 periode 3/2026|2026-03-31|2026/3|EUR");
    // One of the two is "0" in each case, and the other is the amount on both lines.
    const std::string amount = c.gain == "0" ? c.loss : c.gain;
    // Only the item line carries a doc_ref; the counter line shows "-". Both name the invoice and
    // the relation. Without ifnull, the missing doc_ref would turn that line's text into NULL and
    // group_concat would drop it.
    EXPECT_EQ(text("SELECT group_concat(ifnull(doc_ref, '-') || ' ' || description || ' ' || invoice_ref || ' ' || "
                   "relation_id || ' ' || base_amount, ', ') FROM (SELECT * FROM transaction_lines WHERE "
                   "transaction_id = " + std::to_string(id) + " ORDER BY line_nr)"),
              "F1 Koersverschil USD factuur F1 F1 R1 " + amount + ", - Koersverschil USD factuur F1 F1 R1 " + amount);
  }
}

TEST_F(RevaluationRoutes, WhatIsClosedTinyOrOutsideTheSelectionGivesNoItem) {
  // Each would give an item at the rate below if it counted.
  book_foreign("2026-03-05", {"1300", "Debit", "1000"}, "8000", "F-paid", "0.80");
  // Paid in full in USD, but 800.00 EUR came in and 850.00 went out. The 50.00 left in base
  // currency must not count as an open item.
  book_foreign("2026-03-20", {"1300", "Credit", "1000"}, "1100", "F-paid", "0.85");
  // A remainder of less than a cent, as an older release could store it.
  const std::int64_t rest = book_foreign("2026-03-05", {"1300", "Debit", "1000"}, "8000", "F-rest", "0.80");
  // Changed directly in the table: after the credit of 1000 below, 0.004 USD stays open.
  storage::execute(*db.storage.acquire(),
                   "UPDATE transaction_lines SET amount = '1000.004' WHERE transaction_id = ?1", rest);
  book_foreign("2026-03-20", {"1300", "Credit", "1000"}, "1100", "F-rest", "0.80");
  book_foreign("2026-03-05", {"1300", "Debit", "1000"}, "8000", "F-round", "0.92");  // 920.00
  book_foreign("2026-03-05", {"1300", "Debit", "1000"}, "8000", std::nullopt, "0.80");
  book_foreign("2026-03-05", {"1300", "Debit", "1000"}, "8000", "", "0.80");
  // The account exists and the invoice is open, so only the choice of accounts keeps it out.
  book_foreign("2026-03-05", {"1400", "Debit", "1000"}, "8000", "F-other-account", "0.80");
  // Worth 800.00 EUR when booked and 920.00 at the rate below, so it would give 120.00 if its date
  // did not keep it out of March.
  book_foreign("2026-04-02", {"1300", "Debit", "1000"}, "8000", "F-april", "0.80");
  book_foreign("2026-03-05", {"1300", "Debit", "1000"}, "8000", "F-eur", "1", "EUR");
  // Also the rate that the April preview at the end falls back on, as no later one is stored.
  add_rate("USD", "EUR", "0.920004", "2026-03-31");  // 1000 x 0.920004 = 920.004, 920.00 to the cent

  EXPECT_EQ(preview("year=2026&period=3").body,
            R"({"as_of":"2026-03-31","year":2026,"period":3,"count":0,"total_delta":"0","items":[]})");
  // Counted just before apply, so the comparison does not depend on how many bookings the setup
  // made.
  const std::int64_t booked = transactions();
  EXPECT_EQ(apply("year=2026&period=3").body, R"({"status":"no_adjustments","count":0})");
  EXPECT_EQ(transactions(), booked);
  // The April invoice counts from its own period on.
  EXPECT_EQ(body_of(preview("year=2026&period=4"))["count"], 1);
}

TEST_F(RevaluationRoutes, PeriodsOutsideOneToTwelveAreRefused) {
  book_sales_invoice();
  add_rate("USD", "EUR", "0.95", "2026-03-31");
  for (const std::string period : {"0", "13"}) {
    // The third call gives a valid as_of as well: an explicit date does not excuse a wrong period.
    for (const HttpResponse& reply : {preview("year=2026&period=" + period), apply("year=2026&period=" + period),
                                      apply("year=2026&as_of=2026-03-31&period=" + period)}) {
      EXPECT_EQ(reply.status, 400) << reply.body;
      EXPECT_EQ(body_of(reply)["error_key"], "error.invalid_period");
      EXPECT_EQ(body_of(reply)["error_params"], Json({{"period", period}}));
    }
  }
  // Day first instead of year first. Only the beginning of the message is fixed.
  const HttpResponse bad_date = apply("year=2026&period=3&as_of=31-03-2026");
  EXPECT_EQ(bad_date.status, 400);
  EXPECT_EQ(body_of(bad_date).value("error", "").rfind("Invalid as_of: ", 0), 0u) << bad_date.body;
  // The invoice alone; no refused apply left a booking.
  EXPECT_EQ(transactions(), 1);
}

// Without an as_of, the date is the year's: a year outside the books' is refused naming it.
TEST_F(RevaluationRoutes, AYearOutsideTheBooksIsRefusedNamingTheYear) {
  book_sales_invoice();
  // 2200 lies directly past the last accepted year: 2199 succeeds below, even in period 12.
  for (const std::string year : {"1899", "2200"}) {
    for (const HttpResponse& reply : {preview("year=" + year + "&period=3"), apply("year=" + year + "&period=3")}) {
      EXPECT_EQ(reply.status, 422) << reply.body;
      EXPECT_EQ(body_of(reply)["error_key"], "error.date.out_of_range");
      // The request sent no as_of, so the error names the member the caller can correct.
      EXPECT_EQ(body_of(reply)["error_params"]["field"], "year");
    }
  }
  EXPECT_EQ(preview("year=2199&period=12").status, 200);
  EXPECT_EQ(transactions(), 1);
}

TEST_F(RevaluationRoutes, AClosedPeriodRefusesTheBooking) {
  book_sales_invoice();
  add_rate("USD", "EUR", "0.95", "2026-03-31");
  // Closed only now, because the invoice itself is dated in March and has to be booked first.
  close_period("acme", 2026, 3);
  const HttpResponse reply = apply("year=2026&period=3");
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(body_of(reply)["error_key"], "error.period_closed");
  EXPECT_EQ(transactions(), 1);
  // The refusal leaves no record of a run either. Such a record without its booking could make a
  // later run take the difference as already booked.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fx_revaluation_lines"), 0);
  // The preview writes nothing, so it keeps showing the item in a closed period.
  EXPECT_EQ(body_of(preview("year=2026&period=3"))["count"], 1);
}

TEST_F(RevaluationRoutes, ARunBooksOnlyTheChangeSinceTheRunsBeforeIt) {
  // Fixes the day on which the reversal further down is dated, so that it falls before the as-of
  // date of 2026-05-31.
  const core::FixedClock clock(core::Timestamp(std::chrono::sys_days(std::chrono::year{2026} / 5 / 10)) +
                               std::chrono::hours(12));
  book_sales_invoice();
  add_rate("USD", "EUR", "0.95", "2026-03-31");
  EXPECT_EQ(body_of(apply("year=2026&period=3"))["total_gain"], "30.00");
  // Same rate and date: the 30.00 just booked already brings the item to 950.00, so nothing is
  // left to book.
  EXPECT_EQ(apply("year=2026&period=3").body, R"({"status":"no_adjustments","count":0})");

  add_rate("USD", "EUR", "0.97", "2026-04-30");
  const Json april = body_of(preview("year=2026&period=4"))["items"][0];
  // 920.00 from the invoice plus 30.00 from the March run. At 0.97 the item is worth 970.00, so
  // April adds 20.00 and not 50.00.
  EXPECT_EQ(april["historical_base"], "950.00");
  EXPECT_EQ(april["delta"], "20.00");
  const Json posted = body_of(apply("year=2026&period=4"));
  const std::int64_t id = posted.value("transaction_id", std::int64_t{-1});
  EXPECT_EQ(lines_of(id), "1300 Debit 20.00, 80090 Credit 20.00");

  // Reversed (on 2026-05-10), the April booking no longer counts.
  const HttpResponse reversed =
      send("POST", "/api/v1/transactions/reverse?company_id=acme", {{"company_id", "acme"}, {"id", id}});
  ASSERT_EQ(reversed.status, 200) << reversed.body;
  // The base is back at 950.00 and the April rate still holds in May, so the same 20.00 is open
  // again. If the reversed run still counted, there would be no item.
  EXPECT_EQ(body_of(preview("year=2026&period=5&as_of=2026-05-31"))["items"][0]["delta"], "20.00");
}

TEST_F(RevaluationRoutes, TheBookingCarriesTheBaseCurrencyOfTheSetting) {
  // Set on company "default", yet it governs the bookings of "acme" below.
  set_setting("default", "base_currency", "CHF");
  book_foreign("2026-03-05", {"1300", "Debit", "1000"}, "8000", "F1", "0.85");  // 850.00 CHF
  add_rate("USD", "CHF", "0.90", "2026-03-31");
  add_rate("EUR", "CHF", "0.95", "2026-03-31");  // would value the booking as a EUR item if it were one
  const Json posted = body_of(apply("year=2026&period=3"));
  // 1000 at 0.90 is 900.00 CHF, against 850.00 at booking.
  EXPECT_EQ(posted["total_gain"], "50.00");
  EXPECT_EQ(text("SELECT currency FROM transactions WHERE id = " + std::to_string(posted.value("transaction_id", 0))),
            "CHF");
  EXPECT_EQ(apply("year=2026&period=3").body, R"({"status":"no_adjustments","count":0})");
}

// The pool waits as long as the server's does, so runs at once wait for each other.
class RevaluationConcurrency : public RevaluationRoutes {
 protected:
  // Default options in place of the fast ones that the other tests use.
  RevaluationConcurrency() : RevaluationRoutes(storage::PoolOptions{}) {}
};

TEST_F(RevaluationConcurrency, RunsAtOnceBookTheDifferenceOnce) {
  book_sales_invoice();
  add_rate("USD", "EUR", "0.95", "2026-03-31");
  constexpr int kClients = 6;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed.
  std::vector<std::string> answers(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // The index is captured by value, because the loop changes it while the threads run.
    clients.emplace_back([&, c] { answers[c] = body_of(apply("year=2026&period=3")).value("status", "(no status)"); });
  }
  // The answers may be read only after every thread has finished.
  for (std::thread& t : clients) t.join();
  // Which client wins is left to chance, so the answers are counted and not compared by position.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "posted"), 1);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "no_adjustments"), kClients - 1);
  // The invoice and a single revaluation.
  EXPECT_EQ(transactions(), 2);
}

}  // namespace
}  // namespace brevanto::testing
