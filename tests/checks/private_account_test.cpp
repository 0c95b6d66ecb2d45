/*
 * Books lines with a given description, runs the private account check on them and compares the
 * warnings, as JSON or as message keys. The tests go through run(), which fixes company and date,
 * so a case differs in its description, its lines or both. The constructor adds account 1900,
 * whose own name is what the account finding is about.
 */
#include "checks/checks/private_account.h"

#include <gtest/gtest.h>

#include "checks_fixture.h"

namespace brevanto::checks {
namespace {

using testing::credit;
using testing::debit;
using testing::make_booking;

class PrivateAccountTest : public ChecksTest {
 protected:
  PrivateAccountTest() {
    testing::add_account(storage(), "acme", "1900", "Privé onttrekkingen", core::AccountType::Balance);
  }
  // The default lines stay off account 1900, so a test of descriptions gets no account finding
  // mixed in.
  std::vector<Warning> run(const std::string& description, const std::vector<testing::LineSpec>& lines = {
                                                                 debit("4000", "5"), credit("1300", "5")}) {
    return post_and_run(check, make_booking("acme", "2024-03-01", lines, description));
  }
  PrivateAccountCheck check;
};

TEST_F(PrivateAccountTest, DescriptionFindings) {
  struct Case {
    const char* description;
    const char* expected;
  };
  // An expectation written as a whole array shows that the warning stands alone; a fragment just
  // has to occur somewhere. Keywords also match inside a longer word: "privately" gives "private"
  // and "hotelkosten" gives "hotel". The fragment for "Prive diner" ends in the closing bracket,
  // so no second warning may follow it.
  const Case cases[] = {
      {"Privé opname",
       R"([{"check_name":"private_account","severity":"critical","message_key":"check.private_account.explicit",)"
       R"("params":{"keyword":"privé"}}])"},
      {"PRIVÉ", R"("keyword":"privé")"},
      {"PERSONAL LOAN", R"("keyword":"personal")"},
      {"privately paid", R"("keyword":"private")"},
      {"Boodschappen Albert Heijn",
       R"([{"check_name":"private_account","severity":"warning",)"
       R"("message_key":"check.private_account.suspicious_category","params":{"category":"boodschappen"}}])"},
      {"hotelkosten", R"("category":"hotel")"},
      {"Kamer via Booking.com", R"("category":"booking.com")"},
      {"Prive diner", R"("keyword":"prive"}}])"},
      {"", "[]"},
      {"Huur kantoor", "[]"},
  };
  for (const Case& c : cases) {
    const std::string text = json_of(run(c.description));
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.description << ": " << text;
  }
}

TEST_F(PrivateAccountTest, AccountNamedPrivateOncePerAccount) {
  // Two lines on 1900 must give one warning, and the line on 9999 none.
  const auto warnings =
      run("Opname", {debit("1900", "5"), debit("1900", "5"), debit("9999", "5"), credit("1300", "15")});
  EXPECT_EQ(json_of(warnings), R"([{"check_name":"private_account","severity":"info",)"
                               R"("message_key":"check.private_account.account_named_private",)"
                               R"("params":{"account_id":"1900","account_description":"Privé onttrekkingen"}}])");
  // Explicit, account and category findings come in that order; the explicit one stops the category.
  EXPECT_EQ(keys_of(run("privé lidl", {debit("1900", "5"), credit("1300", "5")})),
            (std::vector<std::string>{"check.private_account.explicit", "check.private_account.account_named_private"}));
  EXPECT_EQ(keys_of(run("lidl", {debit("1900", "5"), credit("1300", "5")})),
            (std::vector<std::string>{"check.private_account.account_named_private",
                                      "check.private_account.suspicious_category"}));
}

TEST_F(PrivateAccountTest, ManyLinesAreOneLookup) {
  std::vector<testing::LineSpec> lines;
  // These 1500 debits of 1 and the one on 1900 balance the credit of 1501. The private account
  // comes after them, so a lookup that covered just the first lines would miss it.
  for (int i = 0; i < 1500; ++i) lines.push_back(debit("4000", "1"));
  lines.push_back(debit("1900", "1"));
  lines.push_back(credit("1300", "1501"));
  EXPECT_EQ(keys_of(run("Opname", lines)), (std::vector<std::string>{"check.private_account.account_named_private"}));
}

}  // namespace
}  // namespace brevanto::checks
