// Booking in a company made at run time: its creator books, reads back and reverses there at
// once; a bookkeeper of another company is refused. What the server owns is never read from a
// body, and texts the books cannot carry are refused.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

class JournalsNewCompany : public JournalsStack {
 protected:
  JournalsNewCompany() {
    create_company_as_boss(client(), "klant", "Klant BV");
    add_journal_as_boss(client(), "klant", "MEMO");
    add_accounts_as_boss(client(), "klant", {"1000", "8000"});
  }
  static Json entry() {
    Json body = booking("2024-03-15", {{"1000", "Debit", "100.00"}, {"8000", "Credit", "100.00"}}, "Omzet maart");
    body["company_id"] = "klant";
    return body;
  }
};

TEST_F(JournalsNewCompany, ItsCreatorBooksReadsAndReversesThere) {
  const HttpResponse booked = book(entry(), "company_id=klant");
  ASSERT_EQ(body_of(booked).value("status", ""), "created") << booked.body;
  const std::int64_t id = body_of(booked)["id"];

  const Json stored = body_of(get("/api/v1/transactions/get?company_id=klant&id=" + std::to_string(id)));
  EXPECT_EQ(stored.value("description", ""), "Omzet maart");
  EXPECT_EQ(stored["lines"].size(), 2u);
  EXPECT_EQ(body_of(get("/api/v1/transactions?company_id=klant")).value("total", 0), 1);

  const HttpResponse reversed =
      send("POST", "/api/v1/transactions/reverse?company_id=klant", {{"company_id", "klant"}, {"id", id}});
  EXPECT_EQ(body_of(reversed).value("status", ""), "reversed") << reversed.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 0);

  EXPECT_EQ(book(entry(), "company_id=klant", as("bea")).status, 403) << "a bookkeeper of acme only";
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant'"), 2);
}

// Only the reversal says that a booking reverses another: a body's "reverses_id" is not read,
// on the booking road nor on the change, and the real reversal still goes through.
TEST_F(JournalsNewCompany, ABodyNamingTheBookingItReversesIsAnOrdinaryBooking) {
  const std::int64_t original = book_created(entry(), "company_id=klant&force=true");
  Json claims = booking("2024-03-16", {{"1000", "Debit", "3.00"}, {"8000", "Credit", "3.00"}}, "Geen storno");
  claims["company_id"] = "klant";
  claims["reverses_id"] = original;
  const std::int64_t ordinary = book_created(claims, "company_id=klant&force=true");
  const auto link = [&](std::int64_t id) {
    return text("SELECT IFNULL(reverses_id, 'none') FROM transactions WHERE company_id = 'klant' AND id = " +
                std::to_string(id));
  };
  EXPECT_EQ(link(ordinary), "none");
  claims["id"] = ordinary;
  EXPECT_EQ(body_of(send("PUT", "/api/v1/transactions/update?company_id=klant", claims)).value("status", ""),
            "updated");
  EXPECT_EQ(link(ordinary), "none");

  const HttpResponse reversed =
      send("POST", "/api/v1/transactions/reverse?company_id=klant", {{"company_id", "klant"}, {"id", original}});
  ASSERT_EQ(body_of(reversed).value("status", ""), "reversed") << reversed.body;
  EXPECT_EQ(link(body_of(reversed)["reversal_id"]), std::to_string(original));
}

// A NUL character in a booking's texts is refused naming the member, and nothing is stored.
TEST_F(JournalsNewCompany, TextsWithANulCharacterAreRefused) {
  struct Case {
    std::string member;
    std::function<void(Json&)> put;
  };
  const std::string nul("a\0b", 3);
  const std::vector<Case> cases = {
      {"description", [&](Json& b) { b["description"] = nul; }},
      {"lines[1].description", [&](Json& b) { b["lines"][1]["description"] = nul; }},
      {"lines[0].invoice_ref", [&](Json& b) { b["lines"][0]["invoice_ref"] = nul; }},
      {"lines[0].doc_ref", [&](Json& b) { b["lines"][0]["doc_ref"] = nul; }},
  };
  for (const Case& c : cases) {
    Json body = entry();
    c.put(body);
    const HttpResponse reply = book(body, "company_id=klant&force=true");
    EXPECT_EQ(reply.status, 422) << c.member << ": " << reply.body;
    EXPECT_EQ(body_of(reply)["error_params"], Json({{"field", c.member}})) << reply.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant'"), 0);
}

// Rates that would not read back are refused naming the member; a rate that does not read,
// written into the table behind the server's back, refuses a foreign line naming its row
// instead of converting it to nothing.
TEST_F(JournalsNewCompany, RatesThatDoNotReadAreRefusedAndNeverConvertAsZero) {
  struct Case {
    const char* rate;
    const char* date;
    const char* field;
  };
  const Case cases[] = {
      {"0.92", "2027-02-30", "date"}, {"0.92", "31-12-2027", "date"}, {"0.92", "", "date"},
      {"12,50", "2027-01-05", "rate"}, {"1e400", "2027-01-05", "rate"}, {"0", "2027-01-05", "rate"},
      {"-10.00", "2027-01-05", "rate"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = send("POST", "/api/v1/currency/rates?company_id=klant",
                                    {{"from_currency", "USD"}, {"rate", c.rate}, {"date", c.date}});
    EXPECT_EQ(reply.status, 422) << c.rate << " on " << c.date << ": " << reply.body;
    EXPECT_EQ(body_of(reply)["error_params"], Json({{"field", c.field}})) << reply.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 0);

  add_rate("USD", "EUR", "1,08", "2024-03-01");
  Json body = entry();
  body["currency"] = "USD";
  const HttpResponse reply = book(body, "company_id=klant&force=true");
  EXPECT_EQ(reply.status, 400) << reply.body;
  EXPECT_EQ(body_of(reply)["error_key"], "error.currency.rate_unreadable");
  EXPECT_EQ(body_of(reply)["error_params"], Json({{"currency", "USD"}, {"to", "EUR"}, {"date", "2024-03-01"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant'"), 0);
}

}  // namespace
}  // namespace brevanto::testing
