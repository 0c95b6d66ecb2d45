// Amounts are bounded where they enter, in a company made at run time: an amount beyond 1E15,
// or with more decimals than the books keep, is refused with 422 naming its field on every road
// (a booking, a quick booking, a bank file, a booking from the bank), nothing is stored, and the
// reports over the largest amounts that do enter still add up.

#include <functional>

#include "bank_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

// Pushes amounts that are too large or too precise through the booking, banking, import, template
// and budget calls, and counts rows to see what got in. The fixture builds the company klant over
// HTTP, and its helpers send a booking there, read the field out of a refusal and count the
// transactions. The first two tests deal with the upper bound and with amounts too long to be
// parsed. The last one runs a table of roads, where an entry holds the call, the refusal it should
// give and the query that counts what it stored.
const std::string kHuge = "40000000000000000000000000000";  // 4E28
const std::string kTooPrecise = "0." + std::string(40, '0') + "1";  // 41 decimals

class AmountBounds : public BankStack {
 protected:
  // The company is made first, as the journals and accounts are added to it. 1100, 4000 and 8000
  // are the accounts that the requests below book on.
  AmountBounds() {
    create_company_as_boss(client(), "klant", "Klant BV");
    add_journal_as_boss(client(), "klant", "MEMO");
    add_journal_as_boss(client(), "klant", "BANK", "Bank");
    add_accounts_as_boss(client(), "klant", {"1100", "4000", "8000"});
  }
  // The two sides are separate texts, so a test can spoil one line and leave the other good.
  // force=true skips the duplicate warning, which would otherwise answer the repeated bookings
  // below with 200 and store nothing.
  HttpResponse book_in_klant(const std::string& debit, const std::string& credit) {
    Json entry = booking("2024-03-01", {{"1100", "Debit", debit}, {"8000", "Credit", credit}});
    entry["company_id"] = "klant";
    return book(entry, "company_id=klant&force=true");
  }
  std::int64_t bookings() const { return count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant'"); }
  // The field a 422 JSON refusal names.
  static std::string refused_field(const HttpResponse& reply) {
    EXPECT_EQ(reply.status, 422) << reply.body;
    const Json body = body_of(reply);
    EXPECT_EQ(body.value("error_key", ""), "error.amount.too_large") << reply.body;
    return body.contains("error_params") ? body["error_params"].value("field", "") : "";
  }
};

TEST_F(AmountBounds, BookingsBeyondTheBoundOrThePrecisionAreRefusedAndNothingIsStored) {
  // Both lines are too large and the first one is named.
  EXPECT_EQ(refused_field(book_in_klant(kHuge, kHuge)), "lines[0].amount");
  // Only the second line is over, by one cent. The two sides are also unequal, yet the refusal is
  // about the amount, so the bound is checked before the balance.
  EXPECT_EQ(refused_field(book_in_klant("10.00", "1000000000000000.01")), "lines[1].amount");
  // This amount already fails while the body is being read, so the reply is plain text and not the
  // JSON refusal that refused_field expects.
  const HttpResponse precise = book_in_klant(kTooPrecise, kTooPrecise);
  EXPECT_EQ(precise.status, 422);
  EXPECT_TRUE(precise.body.starts_with("Failed to deserialize the JSON body into the target type: lines[0].amount: "))
      << precise.body;
  EXPECT_NE(precise.body.find("expected at most 28 digits after the point"), std::string::npos) << precise.body;
  EXPECT_EQ(bookings(), 0);

  // The largest amounts that do enter, many times over, still make a trial balance.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(book_in_klant("1E15", "1000000000000000").status, 200);
  // The bound itself is allowed, as 1E15 on one side and written out on the other. Three such
  // bookings total 3000000000000000, which shows that a report's sum may pass the bound set for a
  // single amount.
  const HttpResponse trial = get("/api/v1/reports/trial-balance?company_id=klant&fiscal_year=2024");
  ASSERT_EQ(trial.status, 200) << trial.body;
  EXPECT_NE(trial.body.find("3000000000000000"), std::string::npos) << trial.body;
}

TEST_F(AmountBounds, EveryOtherRoadRefusesTheSameAmounts) {
  const HttpResponse quick = send("POST", "/api/v1/transactions/quick-book?company_id=klant",
                                  {{"company_id", "klant"},
                                   {"kind", "income"},
                                   {"amount_inc_vat", kHuge},
                                   {"vat_rate", 0},
                                   {"date", "2024-03-05"},
                                   {"category_account_id", "8000"},
                                   {"payment_account_id", "1100"}});
  EXPECT_EQ(refused_field(quick), "amount_inc_vat");

  // The file goes up as multipart, so the headers are put together by hand, and the boundary named
  // here must be the one bank_form writes.
  HeaderList form = as("boss");
  form.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBankBoundary);
  // The first entry is good and the second is a huge negative amount, so the bound has to look at
  // the size without the sign. The refusal must point at entries[1].
  const std::string csv =
      "date,amount,description,name,iban\n2024-03-01,12.50,Huur,,\n2024-03-02,-" + kHuge + ",Groot,,\n";
  const HttpResponse file =
      client().send("POST", "/api/v1/bank/parse?company_id=klant", form, bank_form({{"bank.csv", csv}}));
  EXPECT_EQ(refused_field(file), "statements[0].entries[1].amount");
  // The good entry of 12.50 is not staged either: one bad amount refuses the whole file.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = 'klant'"), 0);

  const HttpResponse from_bank = send("POST", "/api/v1/bank/book?company_id=klant",
                                      {{"company_id", "klant"},
                                       {"journal_id", "BANK"},
                                       {"bank_account_id", "1100"},
                                       {"fiscal_year", 2024},
                                       {"entries",
                                        {{{"date", "2024-03-01"},
                                          {"amount", kHuge},
                                          {"credit_debit", "Credit"},
                                          {"description", "Groot"},
                                          {"counter_account_id", "8000"}}}}});
  // This road names the plain field and gives the entry's position apart, in error_params.
  EXPECT_EQ(refused_field(from_bank), "amount");
  // The default is -1, so a reply that leaves the position out is not mistaken for entry 0.
  EXPECT_EQ(body_of(from_bank)["error_params"].value("entry", -1), 0);
  EXPECT_EQ(bookings(), 0);

  // An import of prepared entries refuses the entry, named by its index and the line's field.
  const auto import = [&](const std::string& amount) {
    // Debit and credit get the same amount, so the entry balances and only the size or precision
    // of the amount can be what is refused.
    const Json lines = {{{"account_id", "1100"}, {"debit", amount}}, {{"account_id", "8000"}, {"credit", amount}}};
    const HttpResponse reply =
        send("POST", "/api/v1/journals/import-entries?company_id=klant",
             {{"company_id", "klant"}, {"entries", {{{"date", "2024-03-06"}, {"description", "Groot"}, {"lines", lines}}}}});
    // The import answers 200 even when it refuses an entry. The outcome has to be read from the
    // body.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  };
  // An amount that can be read but is too large gives partial_success, even though the only entry
  // was refused and no ids come back.
  const Json huge = import(kHuge);
  EXPECT_EQ(huge.value("status", ""), "partial_success") << huge.dump();
  EXPECT_EQ(huge["ids"], Json::array());
  const std::string message = huge["errors"][0].value("message", "");
  EXPECT_NE(message.find("error.amount.too_large"), std::string::npos) << message;
  EXPECT_NE(message.find("lines[0].amount"), std::string::npos) << message;
  // An amount with 41 decimals is refused as validation_error instead, with a message about the 28
  // digits.
  const Json precise = import(kTooPrecise);
  EXPECT_EQ(precise.value("status", ""), "validation_error") << precise.dump();
  EXPECT_NE(precise["errors"][0].value("message", "").find("more than 28 digits after the point"), std::string::npos)
      << precise.dump();
  EXPECT_EQ(bookings(), 0);
}

// The books keep cents: every road that takes an amount takes two decimals (trailing zeros do
// not count, and are not kept) and refuses three or more, naming the field, and stores nothing
// of it.
TEST_F(AmountBounds, MoreDecimalsThanTheBooksKeepAreRefusedOnEveryRoadNamingTheField) {
  add_journal_as_boss(client(), "klant", "VERKOOP", "Sales");  // where quick bookings of income go
  // Both lines carry the amount, so a template is balanced and the first line is the one a refusal
  // names.
  const auto lines_of = [](const std::string& amount) {
    return Json::array({{{"account_id", "4000"}, {"description", "huur"}, {"amount", amount}, {"debit_credit", "Debit"}},
                        {{"account_id", "1100"}, {"description", "huur"}, {"amount", amount}, {"debit_credit", "Credit"}}});
  };
  struct Road {
    const char* name;
    std::function<HttpResponse(const std::string&)> send;
    std::string field;  // named by a 422 refusal; empty: the road reports per row, with this text
    std::string row_text;
    std::string stored;  // what the road stores, counted; "%" stands for the amount
  };
  // Counts the company's bookings whatever their amount. Several roads share it, so a count means
  // something only next to the one taken just before the call.
  const std::string bookings_sql = "SELECT COUNT(*) FROM transactions WHERE company_id = 'klant'";
  const std::vector<Road> roads = {
      {"booking", [&](const std::string& a) { return book_in_klant(a, a); }, "lines[0].amount", "", bookings_sql},
      {"quick booking",
       [&](const std::string& a) {
         return send("POST", "/api/v1/transactions/quick-book?company_id=klant",
                     {{"company_id", "klant"}, {"kind", "income"}, {"amount_inc_vat", a}, {"vat_rate", 0},
                      {"date", "2024-03-05"}, {"category_account_id", "8000"}, {"payment_account_id", "1100"}});
       },
       "amount_inc_vat", "", bookings_sql},
      {"batch",
       [&](const std::string& a) {
         // The amount sits in a row of the batch. Such a bad row does not fail the request, so the
         // field is left empty and the row's error text is looked for, with the amount quoted as
         // it was sent.
         const Json row = {{"date", "2024-03-01"}, {"journal_id", "MEMO"}, {"description", "rij"},
                           {"expense_account_id", "4000"}, {"counter_account_id", "1100"}, {"amount", a}};
         return send("POST", "/api/v1/journals/book-batch?company_id=klant",
                     {{"company_id", "klant"}, {"items", Json::array({row})}});
       },
       "", "invalid amount '%': more than 2 decimals", bookings_sql},
      {"import of entries",
       [&](const std::string& a) {
         // Here too the refusal is found in a 200 reply. The text speaks of the debit, since that
         // is the first line of the entry.
         const Json lines = {{{"account_id", "1100"}, {"debit", a}}, {{"account_id", "8000"}, {"credit", a}}};
         return send("POST", "/api/v1/journals/import-entries?company_id=klant",
                     {{"company_id", "klant"},
                      {"entries", {{{"date", "2024-03-06"}, {"description", "Huur"}, {"lines", lines}}}}});
       },
       "", "invalid debit '%': more than 2 decimals", bookings_sql},
      {"bank",
       [&](const std::string& a) {
         return send("POST", "/api/v1/bank/book?company_id=klant",
                     {{"company_id", "klant"}, {"journal_id", "BANK"}, {"bank_account_id", "1100"}, {"fiscal_year", 2024},
                      {"entries", {{{"date", "2024-03-01"}, {"amount", a}, {"credit_debit", "Credit"},
                                    {"description", "Huur"}, {"counter_account_id", "8000"}}}}});
       },
       "amount", "", bookings_sql},
      {"template",
       [&](const std::string& a) {
         // The amount is part of the name, so the templates sent in one run all have different
         // names.
         return send("POST", "/api/v1/templates?company_id=klant",
                     {{"company_id", "klant"}, {"name", "Huur " + a}, {"journal_id", "MEMO"}, {"lines", lines_of(a)}});
       },
       "lines[0].amount", "", "SELECT COUNT(*) FROM booking_templates WHERE company_id = 'klant'"},
      {"budget",
       [&](const std::string& a) {
         // The query looks for the exact amount in month 1. After 12.5000 is sent it must find
         // '12.50', which proves that the extra zeros were dropped from the stored text.
         return send("POST", "/api/v1/budgets?company_id=klant",
                     {{"company_id", "klant"}, {"fiscal_year", 2024}, {"account_id", "4000"}, {"month", 1}, {"amount", a}});
       },
       "amount", "", "SELECT COUNT(*) FROM budgets WHERE company_id = 'klant' AND month = 1 AND amount = '%'"},
      {"budgets at once",
       [&](const std::string& a) {
         // The spoiled item comes second, so the refusal has to name items[1]. The query asks for
         // the tested amount, which leaves the 5.00 of the first item out of the count.
         return send("POST", "/api/v1/budgets/bulk?company_id=klant",
                     {{"company_id", "klant"}, {"fiscal_year", 2024},
                      {"items", {{{"account_id", "8000"}, {"month", 2}, {"amount", "5.00"}},
                                 {{"account_id", "4000"}, {"month", 2}, {"amount", a}}}}});
       },
       "items[1].amount", "", "SELECT COUNT(*) FROM budgets WHERE company_id = 'klant' AND month = 2 AND amount = '%'"},
  };
  // Fills the amount in at the first "%" of the query. The queries without one are used as they
  // stand, and the amount then plays no part.
  const auto stored = [&](const Road& road, const std::string& amount) {
    std::string sql = road.stored;
    if (const std::size_t at = sql.find('%'); at != std::string::npos) sql.replace(at, 1, amount);
    return count(sql);
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    // 12.505 is one decimal too many, 12.5050001 is several, and 0.001 is smaller than a cent.
    // None of them may be rounded to fit.
    for (const std::string amount : {"12.505", "12.5050001", "0.001"}) {
      SCOPED_TRACE(amount);
      // Taken before the call because the roads before this one have each left an accepted amount
      // behind, so the count need not be zero.
      const std::int64_t before = stored(road, amount);
      const HttpResponse reply = road.send(amount);
      if (road.field.empty()) {
        EXPECT_EQ(reply.status, 200) << reply.body;
        std::string expected = road.row_text;
        // Turns the pattern into the full message, for example "invalid amount '12.505': more than
        // 2 decimals". A road without a field must therefore have a "%" in its row_text.
        expected.replace(expected.find('%'), 1, amount);
        EXPECT_NE(reply.body.find(expected), std::string::npos) << reply.body;
      } else {
        EXPECT_EQ(reply.status, 422) << reply.body;
        const Json body = body_of(reply);
        EXPECT_EQ(body.value("error_key", ""), "error.amount.too_many_decimals") << reply.body;
        EXPECT_EQ(body["error_params"].value("field", ""), road.field) << reply.body;
        // The limit is sent as text, so it is compared with "2" and not with a number.
        EXPECT_EQ(body["error_params"].value("max", ""), "2") << reply.body;
      }
      // Runs for both kinds of refusal, the 422 as well as the error inside a 200 reply.
      EXPECT_EQ(stored(road, amount), before);
    }
    // Trailing zeros beyond two decimals are taken, and the amount is kept in cents.
    const std::int64_t before = stored(road, "12.50");
    const HttpResponse reply = road.send("12.5000");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(stored(road, "12.50"), before + 1) << reply.body;
  }
}

}  // namespace
}  // namespace brevanto::testing
