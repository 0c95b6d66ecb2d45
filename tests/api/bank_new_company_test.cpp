// The bank in a company made at run time: its creator uploads a statement there and books its
// lines at once.

#include <gtest/gtest.h>

#include "bank_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

class BankNewCompany : public BankStack {
 protected:
  BankNewCompany() {
    create_company_as_boss(client(), "klant", "Klant BV");
    add_journal_as_boss(client(), "klant", "BANK", "Bank");
    add_accounts_as_boss(client(), "klant", {"1100", "4000", "8000"});
  }
};

TEST_F(BankNewCompany, ItsCreatorUploadsAStatementAndBooksItsLinesThere) {
  HeaderList headers = as("boss");
  headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBankBoundary);
  const HttpResponse uploaded =
      client().send("POST", "/api/v1/bank/parse?company_id=klant", headers,
                    bank_form({{"bank.csv",
                                "date,amount,description,name,iban\n2024-03-01,125.50,Huur maart,Verhuur BV,\n"
                                "2024-03-02,-40.00,Telefoon,,\n"}}));
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  EXPECT_EQ(staged("klant"), 2);

  const auto line = [](const std::string& date, const std::string& amount, const std::string& side,
                       const std::string& description, const std::string& counter) {
    return Json{{"date", date},
                {"amount", amount},
                {"credit_debit", side},
                {"description", description},
                {"counter_account_id", counter}};
  };
  const HttpResponse booked = send("POST", "/api/v1/bank/book?company_id=klant",
                                   {{"company_id", "klant"},
                                    {"journal_id", "BANK"},
                                    {"bank_account_id", "1100"},
                                    {"fiscal_year", 2024},
                                    {"entries",
                                     {line("2024-03-01", "125.50", "Credit", "Huur maart", "8000"),
                                      line("2024-03-02", "40.00", "Debit", "Telefoon", "4000")}}});
  EXPECT_EQ(booked.body, R"({"status":"booked","count":2})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = 'klant' AND status = 'booked'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant' AND journal_id = 'BANK'"), 2);
}

}  // namespace
}  // namespace brevanto::testing
