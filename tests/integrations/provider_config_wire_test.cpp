// The providers' views of a stored integration configuration: defaults, what makes a
// view unreadable (and that the whole view then falls back), the framework's lenient
// auto-confirm reading, and the installation switch for redirected provider addresses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/provider_config_wire.h"

namespace brevanto::integrations {
namespace {

using json::read_stored;
using json::JsonError;
using json::to_json;

// Parses the text with the project's own reader for stored JSON, as the views expect a parsed
// value and not text.
nlohmann::ordered_json value(std::string_view text) { return read_stored<nlohmann::ordered_json>(text); }

// Sets or clears the switch for one test and restores it afterwards.
class MockUrlSwitch {
 public:
  // Null clears the variable. The old value is copied first, because the pointer from getenv may
  // no longer hold once the environment changes.
  explicit MockUrlSwitch(const char* setting) {
    if (const char* old = std::getenv(kName)) saved_ = old;
    set(setting);
  }
  // An empty optional means that the variable was not set, so it is removed again; a variable that
  // was set but empty comes back as empty.
  ~MockUrlSwitch() { set(saved_ ? saved_->c_str() : nullptr); }

 private:
  static constexpr const char* kName = "BREVANTO_ALLOW_MOCK_PROVIDER_URLS";
  // The 1 makes setenv replace an existing value. The environment belongs to the whole process, so
  // a change here is seen by all code that runs until it is restored.
  static void set(const char* v) { v ? setenv(kName, v, 1) : unsetenv(kName); }
  std::optional<std::string> saved_;
};

// The view the provider works with, written out, and whether it was readable.
template <class View>
std::string used(std::string_view config) {
  // Reads the configuration twice: the strict read throws and decides only the prefix, while the
  // lenient one gives the view that is written out. A test can thus tell defaults that were meant
  // from defaults that replaced an unreadable configuration.
  bool readable = true;
  try {
    read_config_view<View>(value(config));
  } catch (const JsonError&) {
    readable = false;
  }
  return (readable ? "" : "unreadable ") + to_json(config_view<View>(value(config)));
}

// Compared as whole texts, so the order and the names of the members count too, and a null member
// has to be written out.
const std::string kMollieDefaults =
    R"({"bank_mollie_account_id":null,"fee_account_id":null,"fee_pattern":"in_booking",)"
    R"("default_revenue_account_id":null,"auto_confirm_mode":"never"})";
// Unlike the other views, this one has real account numbers as defaults, so an unreadable
// configuration still yields accounts to book on.
const std::string kPayrollDefaults =
    R"({"bruto_loon_account_id":"4100","sociale_lasten_kosten_account_id":"4110","pensioen_kosten_account_id":"4120",)"
    R"("vakantiegeld_kosten_account_id":"4130","loonheffing_account_id":"1820","pensioen_te_betalen_account_id":"1830",)"
    R"("netto_te_betalen_account_id":"1840","vakantiegeld_reservering_account_id":"1850",)"
    R"("sociale_lasten_te_betalen_account_id":"1860","auto_confirm_mode":"never"})";

TEST(ProviderConfig, EmptyObjectGivesEveryDefault) {
  // Keeps a switch set in the caller's environment out of the test.
  MockUrlSwitch off(nullptr);
  EXPECT_EQ(used<MollieBookingConfig>("{}"), kMollieDefaults);
  EXPECT_EQ(used<PayrollBookingConfig>("{}"), kPayrollDefaults);
  EXPECT_EQ(used<StripeBookingConfig>("{}"),
            R"({"bank_stripe_account_id":null,"fee_account_id":null,"default_revenue_account_id":null,)"
            R"("fee_pattern":"in_booking","default_revenue":null,"auto_confirm_mode":"never"})");
  EXPECT_EQ(used<StripePayoutConfig>("{}"), R"({"bank_account_id":null,"bank_stripe_account_id":null})");
  EXPECT_EQ(used<WebshopBookingConfig>("{}"),
            R"({"bank_webshop_account_id":null,"default_revenue_account_id":null,"vat_account_id":null,)"
            R"("auto_confirm_mode":"never"})");
  EXPECT_EQ(used<ShopifyConfig>("{}"), R"({"shop_domain":null,"mock_base_url":null})");
  EXPECT_EQ(used<WooConfig>("{}"), R"({"shop_url":null,"mock_base_url":null})");
  EXPECT_EQ(used<LoketConfig>("{}"), R"({"salary_administration_id":null,"mock_base_url":null})");
  EXPECT_EQ(used<NmbrsConfig>("{}"), R"({"company_id":null,"mock_base_url":null})");
  EXPECT_EQ(used<EmployesConfig>("{}"), R"({"company_id":null,"mock_base_url":null})");
  EXPECT_EQ(used<PipedriveConfig>("{}"), R"({"company_domain":null})");
}

TEST(ProviderConfig, MollieView) {
  struct Case {
    const char* config;
    std::string used;
  };
  const std::string separate =
      R"({"bank_mollie_account_id":null,"fee_account_id":null,"fee_pattern":"separate",)"
      R"("default_revenue_account_id":null,"auto_confirm_mode":"never"})";
  // An unknown member such as x is ignored. A variant may also be written as an object with that
  // one name and null. An array is read by position: the third element is the fee pattern and the
  // fourth the revenue account, and the missing fifth leaves the confirm mode at never; an array
  // of one element is too short. Null is fine for an account but not for the fee pattern, and a
  // number is never taken as an account.
  const std::vector<Case> cases = {
      {R"({"bank_mollie_account_id":"1020","fee_account_id":null,"auto_confirm_mode":"always","x":[1,{}]})",
       R"({"bank_mollie_account_id":"1020","fee_account_id":null,"fee_pattern":"in_booking",)"
       R"("default_revenue_account_id":null,"auto_confirm_mode":"always"})"},
      {R"({"fee_pattern":{"separate":null}})", separate},
      {R"(["1020",null,"separate","8000"])",
       R"({"bank_mollie_account_id":"1020","fee_account_id":null,"fee_pattern":"separate",)"
       R"("default_revenue_account_id":"8000","auto_confirm_mode":"never"})"},
      // One bad member: the whole view falls back, the bank account read before it too.
      {R"({"bank_mollie_account_id":"1020","fee_pattern":"Separate"})", "unreadable " + kMollieDefaults},
      {R"({"fee_pattern":{"separate":"x"}})", "unreadable " + kMollieDefaults},
      {R"({"fee_pattern":{}})", "unreadable " + kMollieDefaults},
      {R"({"fee_pattern":{"separate":null,"in_booking":null}})", "unreadable " + kMollieDefaults},
      {R"({"fee_pattern":null})", "unreadable " + kMollieDefaults},
      {R"({"bank_mollie_account_id":1020})", "unreadable " + kMollieDefaults},
      {R"({"default_revenue_account_id":true})", "unreadable " + kMollieDefaults},
      {R"({"auto_confirm_mode":"green_only","fee_pattern":1})", "unreadable " + kMollieDefaults},
      {R"(["1020"])", "unreadable " + kMollieDefaults},
      {"null", "unreadable " + kMollieDefaults},
      {R"("x")", "unreadable " + kMollieDefaults},
      {"5", "unreadable " + kMollieDefaults},
      {"true", "unreadable " + kMollieDefaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_EQ(used<MollieBookingConfig>(c.config), c.used);
  }
}

TEST(ProviderConfig, RefusalsCarryTheReaderMessage) {
  // Returns the word read when nothing is thrown, so a configuration accepted by mistake shows up
  // as a plain mismatch.
  auto message = [](std::string_view config) {
    try {
      read_config_view<MollieBookingConfig>(value(config));
      return std::string("read");
    } catch (const JsonError& e) {
      return e.message;
    }
  };
  // The column is where the bad value ends: the brace, the quoted name and the colon take 15
  // characters and "Separate" with its quotes 10 more, which makes 25. For null it is 4 in the
  // same way.
  EXPECT_EQ(message(R"({"fee_pattern":"Separate"})"),
            "unknown variant `Separate`, expected `in_booking` or `separate` at line 1 column 25");
  EXPECT_EQ(message("null"), "invalid type: null, expected struct MollieBookingConfig at line 1 column 4");
}

TEST(ProviderConfig, PayrollStripeAndWebshopViews) {
  MockUrlSwitch off(nullptr);
  // A null account is no account: the whole view falls back, wage tax stays on 1820.
  EXPECT_EQ(used<PayrollBookingConfig>(R"({"bruto_loon_account_id":null,"loonheffing_account_id":"1821"})"),
            "unreadable " + kPayrollDefaults);
  // One account given, the others left out: 1821 replaces 1820 while the gross wage account keeps
  // its default 4100. Leaving a member out is therefore not the same as giving it as null.
  const auto payroll = config_view<PayrollBookingConfig>(value(R"({"loonheffing_account_id":"1821"})"));
  EXPECT_EQ(payroll.loonheffing_account_id, "1821");
  EXPECT_EQ(payroll.bruto_loon_account_id, "4100");

  // default_revenue is read but names no revenue account.
  const auto stripe = config_view<StripeBookingConfig>(value(R"({"default_revenue":"8000"})"));
  // The 8000 must not slip into the revenue account, which stays empty.
  EXPECT_EQ(stripe.default_revenue_account_id, std::nullopt);
  // Though it names no account, the member is still checked for its type: the number 5 makes the
  // whole view unreadable. Only the first 11 characters are compared, the length of the prefix
  // with its blank.
  EXPECT_EQ(used<StripeBookingConfig>(R"({"bank_stripe_account_id":"1030","default_revenue":5})").substr(0, 11),
            "unreadable ");
  const auto full = config_view<StripeBookingConfig>(
      value(R"({"bank_stripe_account_id":"1030","fee_account_id":"4320","default_revenue_account_id":"8000",)"
            R"("fee_pattern":"separate","auto_confirm_mode":"green_only"})"));
  // The Stripe accounts are carried over into the Mollie view, with the Stripe bank account 1030
  // in the place of the Mollie one; all five members are given other values than their defaults,
  // so one that is not copied shows.
  EXPECT_EQ(to_json(mollie_view_of(full)),
            R"({"bank_mollie_account_id":"1030","fee_account_id":"4320","fee_pattern":"separate",)"
            R"("default_revenue_account_id":"8000","auto_confirm_mode":"green_only"})");

  // Views of one provider are read independently.
  const auto both = value(R"({"bank_account_id":"1100","bank_stripe_account_id":"1030","fee_pattern":"x"})");
  // The bad fee pattern costs the booking view its bank account 1030 as well. The payout view has
  // no such member, so it reads the same configuration and keeps 1100.
  EXPECT_EQ(config_view<StripeBookingConfig>(both).bank_stripe_account_id, std::nullopt);
  EXPECT_EQ(config_view<StripePayoutConfig>(both).bank_account_id, "1100");

  // An empty text is present; the provider's own check calls it missing.
  EXPECT_EQ(config_view<ShopifyConfig>(value(R"({"shop_domain":""})")).shop_domain, "");
  // The modes are case-sensitive, so Always is an unknown one and makes the view unreadable.
  EXPECT_EQ(used<WebshopBookingConfig>(R"({"vat_account_id":"1500","auto_confirm_mode":"Always"})").substr(0, 11),
            "unreadable ");
}

// A configuration alone must not be able to send a provider's calls to another address; the
// installation has to allow it too.
TEST(ProviderConfig, MockBaseUrlNeedsTheInstallationSwitch) {
  const char* config = R"({"shop_domain":"shop.example","mock_base_url":"http://127.0.0.1:9/"})";
  // Nothing but the exact text 1 turns the switch on, not even true. The cast gives the list a
  // single element type, which a bare null pointer beside string literals would not.
  for (const char* setting : {static_cast<const char*>(nullptr), "0", "true", ""}) {
    // Made anew in each round and restored at its end, so no setting reaches the next round.
    MockUrlSwitch sw(setting);
    SCOPED_TRACE(setting ? setting : "(unset)");
    EXPECT_FALSE(mock_provider_urls_allowed());
    // Only the address is dropped. The shop domain stays and the view still counts as readable.
    EXPECT_EQ(used<ShopifyConfig>(config), R"({"shop_domain":"shop.example","mock_base_url":null})");
    EXPECT_EQ(config_view<LoketConfig>(value(config)).mock_base_url, std::nullopt);
    EXPECT_EQ(allowed_mock_base_url(value(config)), std::nullopt);
    // Dropped, yet still read: a wrong type keeps the view unreadable.
    EXPECT_EQ(used<WooConfig>(R"({"shop_url":"https://shop.example","mock_base_url":5})"),
              R"(unreadable {"shop_url":null,"mock_base_url":null})");
  }
  // Holds until the end of the test, so everything below runs with the switch on.
  MockUrlSwitch on("1");
  EXPECT_TRUE(mock_provider_urls_allowed());
  // The address comes through as written, with its port and final slash.
  EXPECT_EQ(used<ShopifyConfig>(config), R"({"shop_domain":"shop.example","mock_base_url":"http://127.0.0.1:9/"})");
  EXPECT_EQ(config_view<NmbrsConfig>(value(config)).mock_base_url, "http://127.0.0.1:9/");
  EXPECT_EQ(config_view<EmployesConfig>(value(config)).mock_base_url, "http://127.0.0.1:9/");
  EXPECT_EQ(allowed_mock_base_url(value(config)), "http://127.0.0.1:9/");
  // This reader looks at the one member by itself and gives nothing for a wrong type, where a
  // whole view would be refused.
  EXPECT_EQ(allowed_mock_base_url(value(R"({"mock_base_url":7})")), std::nullopt);
}

TEST(ProviderConfig, AutoConfirmModeReadLeniently) {
  struct Case {
    const char* text;
    AutoConfirmMode mode;
  };
  // Takes the raw text, so even broken JSON or an empty text has to give a mode and not an
  // exception. In the first case the bad fee pattern, which makes the Mollie view unreadable, does
  // not cost the mode. In other ways this reading is narrower: it takes no array and no variant
  // written as an object. Whatever is not exactly one of the known words ends as Never, so a
  // damaged configuration cannot switch automatic confirming on.
  const Case cases[] = {
      {R"({"auto_confirm_mode":"green_only","fee_pattern":1})", AutoConfirmMode::GreenOnly},
      {R"({"auto_confirm_mode":"always"})", AutoConfirmMode::Always},
      {R"({"auto_confirm_mode":"never"})", AutoConfirmMode::Never},
      {R"({"auto_confirm_mode":"Always"})", AutoConfirmMode::Never},
      {R"({"auto_confirm_mode":{"always":null}})", AutoConfirmMode::Never},
      {R"({"auto_confirm_mode":1})", AutoConfirmMode::Never},
      {"{}", AutoConfirmMode::Never},
      {R"(["always"])", AutoConfirmMode::Never},
      {R"({"auto_confirm_mode":"always")", AutoConfirmMode::Never},
      {"", AutoConfirmMode::Never},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(effective_auto_confirm_mode(c.text), c.mode);
  }
}

}  // namespace
}  // namespace brevanto::integrations
