// What the booking route answers of a booking's amounts is what the books hold, however the
// request wrote them: a duplicate warning's candidates carry the Debit total in its currency's
// decimals, and an outlier warning its amount, the median and the proposal in cents, in the
// fixtures' company and in one made at run time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/date.h"
#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

const std::vector<std::string> kCompanies = {"acme", "klant"};

class RepliesInCents : public JournalsStack {
 protected:
  RepliesInCents() {
    add_accounts({"1300", "4000", "4010"});
    create_company_as_boss(client(), "klant", "Klant BV");
    add_journal_as_boss(client(), "klant", "MEMO");
    add_accounts_as_boss(client(), "klant", {"1300", "4000", "4010"});
    for (const std::string& company : kCompanies) {
      storage::execute(*db.storage.acquire(),
                       "INSERT INTO relations (company_id, id, name) VALUES (?1, 'R1', 'Jansen')", company);
    }
  }
  // The booking in the company; in yen when currency is given, at a rate sent with it.
  static Json entry(const std::string& company, const std::string& date, const std::vector<BodyLine>& lines,
                    const std::string& currency = "") {
    Json body = booking(date, lines);
    body["company_id"] = company;
    if (!currency.empty()) {
      body["currency"] = currency;
      body["exchange_rate"] = "0.0061";
    }
    return body;
  }
  HttpResponse book_in(const std::string& company, const Json& body, bool force) const {
    return book(body, "company_id=" + company + (force ? "&force=true" : ""));
  }
};

TEST_F(RepliesInCents, ADuplicateWarningAnswersTheTotalInItsCurrencysDecimals) {
  struct Case {
    const char* name;
    std::vector<BodyLine> earlier;  // as stored
    std::vector<BodyLine> written;
    std::string currency;
    const char* total;
  };
  const std::string widest = "250." + std::string(26, '0');
  const std::vector<Case> cases = {
      {"no decimals", {{"4000", "Debit", "250.00"}, {"1300", "Credit", "250.00"}},
       {{"4000", "Debit", "250"}, {"1300", "Credit", "250"}}, "", "250.00"},
      {"three decimals", {{"4000", "Debit", "250.00"}, {"1300", "Credit", "250.00"}},
       {{"4000", "Debit", "250.000"}, {"1300", "Credit", "250.000"}}, "", "250.00"},
      {"the widest", {{"4000", "Debit", "250.00"}, {"1300", "Credit", "250.00"}},
       {{"4000", "Debit", widest}, {"1300", "Credit", widest}}, "", "250.00"},
      {"an exponent and a sign", {{"4000", "Debit", "250.00"}, {"1300", "Credit", "250.00"}},
       {{"4000", "Debit", "2.5E2"}, {"1300", "Credit", "+250.0"}}, "", "250.00"},
      {"two debit lines",
       {{"4000", "Debit", "149.50"}, {"4010", "Debit", "100.50"}, {"1300", "Credit", "250.00"}},
       {{"4000", "Debit", "149.500"}, {"4010", "Debit", "1.005E2"}, {"1300", "Credit", "250"}}, "", "250.00"},
      {"yen have no decimals", {{"4000", "Debit", "250"}, {"1300", "Credit", "250"}},
       {{"4000", "Debit", "250.000"}, {"1300", "Credit", "2.5E2"}}, "JPY", "250"},
  };
  for (const std::string& company : kCompanies) {
    int week = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(company + ": " + c.name);
      // A week apart, so that no case finds another's booking.
      const std::string date = core::Date::from_ymd(2024, 1, 10).add_days(7 * week++).to_string();
      const HttpResponse earlier = book_in(company, entry(company, date, c.earlier, c.currency), true);
      ASSERT_EQ(body_of(earlier).value("status", ""), "created") << earlier.body;
      const std::int64_t stored = count("SELECT COUNT(*) FROM transactions");

      const HttpResponse reply = book_in(company, entry(company, date, c.written, c.currency), false);
      const Json answer = body_of(reply);
      ASSERT_EQ(answer.value("status", ""), "duplicate_warning") << reply.body;
      ASSERT_EQ(answer["candidates"].size(), 1u) << reply.body;
      EXPECT_EQ(answer["candidates"][0]["id"], body_of(earlier)["id"]);
      EXPECT_EQ(answer["candidates"][0]["amount"], c.total) << reply.body;
      EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), stored);
    }
  }
}

TEST_F(RepliesInCents, AnOutlierWarningAnswersItsAmountsInCents) {
  struct Case {
    std::string written;
    const char* key;
    const char* amount;
    const char* suggested;
  };
  const std::vector<Case> cases = {
      {"1100.0000000000000000000000000", "check.outlier_amount.too_high", "1100.00", "110.00"},
      {"1.1E3", "check.outlier_amount.too_high", "1100.00", "110.00"},
      {"1234.5", "check.outlier_amount.too_high", "1234.50", "123.45"},
      {"11.000", "check.outlier_amount.too_low", "11.00", "110.00"},
      {"11", "check.outlier_amount.too_low", "11.00", "110.00"},
  };
  for (const std::string& company : kCompanies) {
    // Five earlier amounts of the relation on 4000, written as a request may write them: median 110.
    int day = 0;
    for (const std::string amount : {"120", "100.0", "130.000", "1.1E2", "100"}) {
      Json body = entry(company, "2024-05-0" + std::to_string(++day),
                        {{"4000", "Debit", amount}, {"1300", "Credit", amount}});
      body["lines"][0]["relation_id"] = "R1";
      ASSERT_EQ(body_of(book_in(company, body, true)).value("status", ""), "created");
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(company + ": " + c.written);
      Json body = entry(company, "2024-06-01", {{"4000", "Debit", c.written}, {"1300", "Credit", c.written}});
      body["lines"][0]["relation_id"] = "R1";
      const HttpResponse reply = book_in(company, body, true);
      const Json answer = body_of(reply);
      ASSERT_EQ(answer.value("status", ""), "created") << reply.body;
      std::vector<Json> outliers;
      for (const Json& warning : answer["warnings"]) {
        if (warning.value("check_name", "") == "outlier_amount") outliers.push_back(warning);
      }
      ASSERT_EQ(outliers.size(), 1u) << reply.body;
      EXPECT_EQ(outliers[0]["message_key"], c.key);
      EXPECT_EQ(outliers[0]["params"].dump(), Json({{"account_id", "4000"},
                                                    {"relation_id", "R1"},
                                                    {"amount", c.amount},
                                                    {"median", "110.00"},
                                                    {"samples", 5},
                                                    {"suggested_amount", c.suggested}})
                                                  .dump());
    }
  }
}

}  // namespace
}  // namespace brevanto::testing
