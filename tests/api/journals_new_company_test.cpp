// Booking in a company made at run time: its creator books, reads back and reverses there at
// once; a bookkeeper of another company is refused.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brevanto::testing
