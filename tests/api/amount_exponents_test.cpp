// An amount written with an exponent is the number it writes, however long its digits: a
// booking line and a budget, in a company made at run time, keep it exactly in cents, or refuse
// it naming the member and store nothing; never another number.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

struct Form {
  std::string written;
  std::optional<std::string> kept;  // in cents; nothing: refused
};

// Long texts are named by their ends in a failure.
std::string shown(const std::string& text) {
  return text.size() > 40 ? text.substr(0, 12) + "..." + text.substr(text.size() - 20) : text;
}

std::vector<Form> forms() {
  const std::string million_zeros(1'000'000, '0');
  return {
      {"2.5E2", "250.00"},
      {"25E-1", "2.50"},
      {"2.5e+2", "250.00"},
      // Exactly 25: the digits shift the point back as far as the exponent moves it on.
      {"0." + std::string(999'999, '0') + "25E1000001", "25.00"},
      {"25" + million_zeros + "0E-1000001", "25.00"},
      {"1" + million_zeros + "E-1000000", "1.00"},
      // Beyond what any amount is, whichever way; deeper than the decimals an amount has.
      {"1E1000001", std::nullopt},
      {"25E1000001", std::nullopt},
      {"1E99999999999999999999999999", std::nullopt},
      {"0." + std::string(999'999, '0') + "25E1000030", std::nullopt},
      {"25E-1000001", std::nullopt},
      {"1E-99999999999999999999999999", std::nullopt},
  };
}

class AmountExponents : public JournalsStack {
 protected:
  AmountExponents() {
    create_company_as_boss(client(), "klant", "Klant BV");
    add_journal_as_boss(client(), "klant", "MEMO");
    add_accounts_as_boss(client(), "klant", {"1100", "8000"});
  }
  std::int64_t count_in_klant(const std::string& table) const {
    return count("SELECT COUNT(*) FROM " + table + " WHERE company_id = 'klant'");
  }
};

// The member a refusal names: the body reader's plain text or a JSON error's field.
bool names(const HttpResponse& reply, const std::string& member) {
  if (reply.body.find(": " + member + ": ") != std::string::npos) return true;
  const Json body = body_of(reply);
  return body.is_object() && body.contains("error_params") && body["error_params"].value("field", "") == member;
}

TEST_F(AmountExponents, ABookingLineKeepsTheNumberWrittenOrRefusesIt) {
  int day = 0;
  for (const Form& form : forms()) {
    SCOPED_TRACE(shown(form.written));
    // The credit balances what the debit is; a refused debit against a cent.
    const std::string date = core::Date::from_ymd(2024, 1, 1).add_days(day++).to_string();
    Json body = booking(date, {{"1100", "Debit", form.written}, {"8000", "Credit", form.kept.value_or("0.01")}});
    body["company_id"] = "klant";
    const std::int64_t before = count_in_klant("transactions");
    const HttpResponse reply = book(body, "company_id=klant&force=true");
    if (!form.kept) {
      EXPECT_EQ(reply.status, 422) << shown(reply.body);
      EXPECT_TRUE(names(reply, "lines[0].amount")) << shown(reply.body);
      EXPECT_EQ(count_in_klant("transactions"), before);
      continue;
    }
    ASSERT_EQ(body_of(reply).value("status", ""), "created") << shown(reply.body);
    const Json stored =
        body_of(get("/api/v1/transactions/get?company_id=klant&id=" + std::to_string(body_of(reply)["id"].get<int>())));
    EXPECT_EQ(stored["lines"][0]["amount"], *form.kept) << stored.dump();
  }
}

TEST_F(AmountExponents, ABudgetKeepsTheNumberWrittenOrRefusesIt) {
  int month = 0;
  for (const Form& form : forms()) {
    SCOPED_TRACE(shown(form.written));
    const int m = 1 + month++ % 12;
    const int year = 2024 + (month - 1) / 12;
    const std::int64_t before = count_in_klant("budgets");
    const HttpResponse reply = send("POST", "/api/v1/budgets?company_id=klant",
                                    {{"company_id", "klant"}, {"fiscal_year", year}, {"account_id", "8000"},
                                     {"month", m}, {"amount", form.written}});
    if (!form.kept) {
      EXPECT_TRUE(reply.status == 400 || reply.status == 422) << reply.status << " " << shown(reply.body);
      EXPECT_TRUE(names(reply, "amount")) << shown(reply.body);
      EXPECT_EQ(count_in_klant("budgets"), before);
      continue;
    }
    ASSERT_EQ(reply.status, 200) << shown(reply.body);
    const Json list = body_of(get("/api/v1/budgets?company_id=klant&year=" + std::to_string(year)));
    std::string kept;
    for (const Json& cell : list["items"]) {
      if (cell["month"] == m) kept = cell["amount"];
    }
    EXPECT_EQ(kept, *form.kept) << list.dump();
  }
}

}  // namespace
}  // namespace brevanto::testing
