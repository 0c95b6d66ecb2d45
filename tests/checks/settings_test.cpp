/*
 * Follows the settings from stored text to the checks that run: a text becomes a truth value, the
 * rows of a company become a config, the config becomes a list of checks, and run_booking_checks
 * puts these together on a stored booking. A setting comes from the company's row, else from the
 * row of "default", else it is true. The last test stands apart and fixes the JSON form of
 * warnings.
 */
#include <gtest/gtest.h>

#include "checks/checks/duplicate_invoice.h"
#include "checks_fixture.h"

namespace brevanto::checks {
namespace {

TEST(ParseBoolSetting, TextsAndTheirTruth) {
  struct Case {
    const char* text;
    bool default_value;
    bool expected;
  };
  // For a recognised text the default is the opposite of the expected value, so falling back to it
  // would fail the case. Blanks around the text, the no-break space included, do not count, but
  // one inside does: "tru e" is unknown. Unknown and blank texts return the default, whichever it
  // is.
  const Case cases[] = {
      {"true", false, true},  {"1", false, true},      {" YES ", false, true},   {"On", false, true},
      {"\u00a0on\t", false, true},                     {"OFF", true, false},     {"0", true, false},
      {"no", true, false},    {"False", true, false},  {"maybe", true, true},    {"2", true, true},
      {"   ", true, true},    {"", false, false},      {"maybe", false, false},  {"tru e", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_bool_setting(c.text, c.default_value), c.expected) << c.text;
}

// Keeps the order of the list, so comparing the names also tests the order in which the checks are
// given.
std::vector<std::string> names(const std::vector<std::shared_ptr<const Check>>& list) {
  std::vector<std::string> out;
  for (const auto& check : list) out.emplace_back(check->name());
  return out;
}

TEST(EnabledChecks, FixedOrderAndMasterSwitch) {
  EXPECT_EQ(names(enabled_checks({})),
            (std::vector<std::string>{"duplicate_invoice", "private_account", "vat_rate_consistency", "outlier_amount"}));
  // The first value is the master switch; the other four follow the order of the names above, so
  // here just the last check is left on.
  EXPECT_EQ(names(enabled_checks({true, false, false, false, true})), (std::vector<std::string>{"outlier_amount"}));
  EXPECT_EQ(names(enabled_checks({true, false, true, true, false})),
            (std::vector<std::string>{"private_account", "vat_rate_consistency"}));
  EXPECT_TRUE(enabled_checks({false, true, true, true, true}).empty());
}

class ChecksConfigTest : public ChecksTest {
 protected:
  // Replaces an existing row, so a test can set the same key again, as the loop over the "off"
  // texts does.
  void set(const std::string& company, const std::string& key, const std::string& value) {
    storage::execute(*storage().acquire(),
                     "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)", company, key,
                     value);
  }
};

TEST_F(ChecksConfigTest, CompanyRowWinsThenDefaultThenTrue) {
  EXPECT_EQ(read_checks_config(storage(), "acme").enabled, true);
  set("default", "checks_private_account_enabled", "off");
  set("default", "checks_outlier_amount_enabled", "no");
  set("acme", "checks_outlier_amount_enabled", "Yes ");
  const ChecksConfig acme = read_checks_config(storage(), "acme");
  EXPECT_TRUE(acme.enabled);
  EXPECT_TRUE(acme.duplicate_invoice);
  EXPECT_FALSE(acme.private_account);  // from "default"
  EXPECT_TRUE(acme.vat_rate_consistency);
  EXPECT_TRUE(acme.outlier_amount);  // the company's own row
}

TEST_F(ChecksConfigTest, RunnerFollowsTheSwitches) {
  // A booking that every check would flag: a repeated invoice, a private description, and
  // (stored history below) a VAT share and an amount far off the usual ones.
  for (int i = 0; i < 5; ++i) {
    // Five bookings give the outlier check its minimum of samples, with a median of 100.00 on
    // account 8000. Their VAT is 21 on 100, a share of 21 percent.
    store(testing::make_booking("acme", "2024-0" + std::to_string(i + 1) + "-10",
                                {testing::debit("1300", "121.00", "R1"), testing::credit("8000", "100.00", "R1"),
                                 testing::credit("1600", "21.00", "R1")}));
  }
  store(testing::make_booking("acme", "2024-05-01", {testing::debit("4000", "5", "R1", "F-1"), testing::credit("1300", "5")}));
  // The 1000.00 on 8000 is exactly ten times the median and so too high, while 1090.00 on 1300
  // stays under ten times 121.00. VAT of 90 on 1000 is 9 percent, 12 points from the history.
  const core::Transaction tx = testing::make_booking(
      "acme", "2024-06-20",
      {testing::debit("1300", "1090.00", "R1", "F-1"), testing::credit("8000", "1000.00", "R1"),
       testing::credit("1600", "90.00", "R1")},
      "Privé diner");
  const std::int64_t id = store(tx);
  // Runs again for the same stored booking, so a different outcome can come from the settings
  // alone.
  const auto run = [&] { return keys_of(run_booking_checks(storage(), "acme", id, tx)); };

  const std::vector<std::string> all = {"check.duplicate_invoice.match", "check.private_account.explicit",
                                        "check.vat_rate_consistency.diff", "check.outlier_amount.too_high"};
  EXPECT_EQ(run(), all);
  set("acme", "checks_private_account_enabled", "0");
  set("acme", "checks_outlier_amount_enabled", "false");
  EXPECT_EQ(run(), (std::vector<std::string>{"check.duplicate_invoice.match", "check.vat_rate_consistency.diff"}));
  for (const char* off : {"off", "0", "no", "false"}) {
    set("acme", "checks_enabled", off);
    // Two checks still have their own switch on here, so the empty result is the work of the
    // master switch.
    EXPECT_TRUE(run().empty()) << off;
  }
}

TEST(WarningJson, MembersInOrder) {
  // The params are deliberately out of alphabetical order and the matches run from 3 to 1: both
  // must come out as given, unsorted.
  const Warning w{"duplicate_invoice", Severity::Critical, "check.duplicate_invoice.match",
                  {{"invoice_ref", std::string("F-1")}, {"samples", std::int64_t{5}},
                   {"matches", std::vector<std::int64_t>{3, 1}}}};
  EXPECT_EQ(json_of({w, {"x", Severity::Info, "check.x.y", {}}}),
            R"([{"check_name":"duplicate_invoice","severity":"critical","message_key":"check.duplicate_invoice.match",)"
            R"("params":{"invoice_ref":"F-1","samples":5,"matches":[3,1]}},)"
            R"({"check_name":"x","severity":"info","message_key":"check.x.y","params":{}}])");
}

}  // namespace
}  // namespace brevanto::checks
