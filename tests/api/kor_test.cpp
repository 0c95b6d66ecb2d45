// The small-business scheme over HTTP: the status against the threshold, switching the scheme
// on and off with "admin.settings" in the company, what a refused switch leaves, and the
// audit row each switch writes of its own.

#include <gtest/gtest.h>

#include "core/clock.h"
#include "ledger/store.h"
#include "ledger_relations_stack.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;
using core::DebitCredit;

// boss holds "admin.settings" in "acme"; bob (Boekhouder) and robot's API key do not.
class Kor : public MasterDataStack {
 protected:
  // revenue() books on this account, so it has to exist before a test calls it.
  Kor() {
    ledger::create_account(db.storage, {"acme", "80000", "Omzet", core::AccountType::ProfitLoss, std::nullopt,
                                        std::nullopt});
  }

  // Books one amount on 80000 through the journal store and not over HTTP. The transaction has a
  // single line and so does not balance. A credit adds to the turnover and a debit lowers it. The
  // date is always 1 June 2024, which is why the tests ask for the year 2024.
  void revenue(DebitCredit side, const std::string& amount) const {
    core::Transaction tx;
    tx.company_id = "acme";
    tx.journal_id = "MEMO";
    tx.description = "Omzet";
    tx.period_number = 6;
    tx.fiscal_year = 2024;
    tx.date = core::Date::from_ymd(2024, 6, 1);
    tx.lines = {line(1, "80000", amount, side, std::nullopt)};
    journal::create_transaction(db.storage, tx);
  }
  HttpResponse enable(const Json& body, const HeaderList& who = as("boss")) const {
    return call("POST", "/api/v1/kor/enable?company_id=acme", body, who);
  }
  HttpResponse disable(const Json& body, const HeaderList& who = as("boss")) const {
    return call("POST", "/api/v1/kor/disable?company_id=acme", body, who);
  }
  std::string status(const std::string& query = "company_id=acme&year=2024") const {
    return get("/api/v1/kor/status?" + query).body;
  }
  // "key=value" of the scheme's settings of "acme", by key.
  std::string settings() const {
    // Sorting by key puts kor_enabled, kor_start_date and kor_threshold in that order. Without any
    // rows group_concat gives NULL, which becomes the empty string.
    return text("SELECT group_concat(key || '=' || value, ' ') FROM (SELECT key, value FROM settings "
                "WHERE company_id = 'acme' AND key LIKE 'kor_%' ORDER BY key)")
        .value_or("");
  }
  // "action:details" of the scheme's own audit rows of "acme", oldest first.
  std::string audit_rows() const {
    // COALESCE keeps rows without details visible. Joined with NULL, the action would become NULL
    // as well, and group_concat would skip the row.
    return text("SELECT group_concat(action || ':' || COALESCE(details, 'NULL'), ' / ') FROM (SELECT * FROM "
                "audit_log WHERE company_id = 'acme' AND entity_type = 'settings' AND entity_id = 'kor' ORDER BY id)")
        .value_or("");
  }

  // 23:00 UTC on 14 March 2025 is already 15 March in zones an hour or more east of UTC. A start
  // date of 2025-03-14 therefore shows that today is taken in UTC.
  core::FixedClock clock{core::Timestamp(std::chrono::sys_days(std::chrono::year{2025} / 3 / 14) + 23h)};
};

TEST_F(Kor, TheStatusWeighsTheYearsTurnoverAgainstTheThreshold) {
  struct Case {
    const char* what;
    std::vector<std::pair<DebitCredit, std::string>> lines;
    Json enable;  // null: never enabled
    std::string expected;
  };
  // The beginning shared by the replies of the cases that enable the scheme.
  const std::string open = R"({"enabled":true,"start_date":"2024-01-01",)";
  // The percentage is turnover over threshold, rounded to one decimal: 16000 less 1000 is 15000,
  // or 75.0 of 20000. With 9999.99 the share is 49.99995, shown as 50.0 and already marked
  // "notice", while the remaining 10000.01 stays exact. Reaching the threshold exactly counts as
  // "exceeded". The first case has 25.0 and never enables the scheme; the second leaves the
  // threshold out and gets 20000.00.
  const Case cases[] = {
      {"never enabled", {{DebitCredit::Credit, "5000.00"}}, nullptr,
       R"({"enabled":false,"start_date":null,"threshold":"20000.00","year":2024,"ytd_revenue":"5000.00",)"
       R"("pct_of_threshold":"25.0","remaining":"15000.00","warning_level":"none"})"},
      {"three quarters", {{DebitCredit::Credit, "16000.00"}, {DebitCredit::Debit, "1000.00"}},
       {{"company_id", "acme"}, {"start_date", "2024-01-01"}},
       open + R"("threshold":"20000.00","year":2024,"ytd_revenue":"15000.00","pct_of_threshold":"75.0",)"
              R"("remaining":"5000.00","warning_level":"notice"})"},
      {"half after rounding", {{DebitCredit::Credit, "9999.99"}},
       {{"company_id", "acme"}, {"start_date", "2024-01-01"}, {"threshold", "20000.00"}},
       open + R"("threshold":"20000.00","year":2024,"ytd_revenue":"9999.99","pct_of_threshold":"50.0",)"
              R"("remaining":"10000.01","warning_level":"notice"})"},
      {"exactly the threshold", {{DebitCredit::Credit, "12000.00"}, {DebitCredit::Credit, "8000"}},
       {{"company_id", "acme"}, {"start_date", "2024-01-01"}, {"threshold", "20000.00"}},
       open + R"("threshold":"20000.00","year":2024,"ytd_revenue":"20000.00","pct_of_threshold":"100.0",)"
              R"("remaining":"0","warning_level":"exceeded"})"},
  };
  for (const Case& c : cases) {
    // The cases share one database, so the bookings and settings of the previous case go first.
    // What the last case leaves, a turnover of 20000.00 with the scheme on, is used by the checks
    // after the loop.
    storage::execute(*db.storage.acquire(), "DELETE FROM transactions");
    storage::execute(*db.storage.acquire(), "DELETE FROM settings WHERE key LIKE 'kor_%'");
    for (const auto& [side, amount] : c.lines) revenue(side, amount);
    // A null body means that enable is not called at all, so no start date is stored and the
    // status shows null for it.
    if (!c.enable.is_null()) {
      ASSERT_EQ(enable(c.enable).status, 200) << c.what;
    }
    EXPECT_EQ(status(), c.expected) << c.what;
  }
  // Any user of the company may watch; without a year the current one in UTC is examined.
  EXPECT_EQ(body_of(get("/api/v1/kor/status?company_id=acme&year=2024", as("bob")))["warning_level"], "exceeded");
  // The fixed clock gives 2025. The bookings are all in 2024, so the turnover of that year is 0.
  EXPECT_EQ(body_of(get("/api/v1/kor/status?company_id=acme", as("bob")))["year"], 2025);
  EXPECT_EQ(body_of(get("/api/v1/kor/status?company_id=acme", as("bob")))["ytd_revenue"], "0");
  EXPECT_EQ(get("/api/v1/kor/status?company_id=acme&year=next").status, 400);
}

TEST_F(Kor, EnablingWithABadDateOrThresholdWritesNothing) {
  // Enabling and then disabling leaves values that differ from the defaults and a scheme that is
  // off. A refused call that wrote the date, the threshold or the switch would thus change
  // settings().
  ASSERT_EQ(enable({{"company_id", "acme"}, {"start_date", "2023-01-01"}, {"threshold", "30000"}}).status, 200);
  ASSERT_EQ(disable({{"company_id", "acme"}}).status, 200);
  const std::string before = settings();
  ASSERT_EQ(before, "kor_enabled=false kor_start_date=2023-01-01 kor_threshold=30000.00");
  const std::string audited = audit_rows();

  const std::string bad_date = "error.kor.invalid_date";
  const std::string bad_threshold = "error.kor.invalid_threshold";
  // Each entry holds the members that matter; the loop adds the company. Where both date and
  // threshold are bad, the date is reported. An empty text is refused too and not treated as a
  // missing member, which would take the default.
  const std::pair<Json, std::string> refused[] = {
      {{{"start_date", "2024-13-01"}}, bad_date},
      {{{"start_date", "2024-02-30"}}, bad_date},
      {{{"start_date", "14-03-2025"}}, bad_date},
      {{{"start_date", "+10000-01-01"}}, "error.date.out_of_range|field=start_date&min=1900-01-01&max=2199-12-31"},
      {{{"start_date", ""}}, bad_date},
      {{{"start_date", "2024-13-01"}, {"threshold", "x"}}, bad_date},
      {{{"threshold", "20.000,00"}}, bad_threshold},
      {{{"threshold", ""}}, bad_threshold},
      {{{"threshold", "20000.001"}}, "error.amount.too_many_decimals|field=threshold&max=2"},
  };
  // The pair is taken by value because the table is const and the body still gets its company.
  for (auto [body, error] : refused) {
    body["company_id"] = "acme";
    const HttpResponse r = enable(body);
    // The scheme's own refusals of a text that does not read; the books' bounds as elsewhere.
    EXPECT_EQ(r.status, error.starts_with("error.kor.") ? 400 : 422) << body.dump();
    // The expected text is the key, " / " and the full message. For a message with parameters the
    // key ends at the "|", as in "error.amount.too_many_decimals"; without one, find gives npos
    // and substr returns the whole text.
    EXPECT_EQ(error_of(r), error.substr(0, error.find('|')) + " / " + error) << body.dump();
  }
  // A member of the wrong type is refused by the body reader.
  EXPECT_EQ(enable({{"company_id", "acme"}, {"threshold", 20000}}).status, 422);
  EXPECT_EQ(settings(), before);
  // Refused calls must not add audit rows either, so the list still equals the one taken after the
  // two accepted switches.
  EXPECT_EQ(audit_rows(), audited);
}

TEST_F(Kor, OnlyHoldersOfTheSettingsKeyInTheCompanySwitchTheScheme) {
  // The scheme is on with known values before the refused callers try, so both a forbidden change
  // and a forbidden switching off would show in settings().
  ASSERT_EQ(enable({{"company_id", "acme"}, {"start_date", "2024-01-01"}}).status, 200);
  const std::string before = settings();
  const std::string audited = audit_rows();
  struct Caller {
    const char* who;
    HeaderList headers;
    const char* key;
  };
  for (const Caller& c : {Caller{"bob", as("bob"), "error.permission_denied"},
                          Caller{"kim", as("kim"), "error.permission_denied"},
                          Caller{"robot", with_key(kRobotKey), "error.permission_denied"}}) {
    // The date and threshold are valid but differ from the stored ones, so the refusal is about
    // the caller, and a write would be noticed.
    const HttpResponse on = enable({{"company_id", "acme"}, {"start_date", "2025-01-01"}, {"threshold", "1"}}, c.headers);
    EXPECT_EQ(on.status, 400) << c.who;
    EXPECT_EQ(error_of(on), std::string(c.key) + " / " + c.key) << c.who;
    const HttpResponse off = disable({{"company_id", "acme"}}, c.headers);
    EXPECT_EQ(off.status, 400) << c.who;
    EXPECT_EQ(error_of(off), std::string(c.key) + " / " + c.key) << c.who;
  }
  // bob may not use "beta" at all, nor holds the key in the request's company.
  const HttpResponse elsewhere = call("POST", "/api/v1/kor/enable?company_id=acme", {{"company_id", "beta"}}, as("bob"));
  // The query names "acme" and the body "beta". The count at the end checks that the call left no
  // settings in the company of the body.
  EXPECT_EQ(elsewhere.status, 400);
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(audit_rows(), audited);
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE company_id = 'beta' AND key LIKE 'kor_%'"), 0);
}

TEST_F(Kor, DisablingKeepsTheStartAndThresholdAndEachSwitchIsAudited) {
  // The threshold is sent as "15000" and comes back, and is stored, with two decimals.
  HttpResponse on = enable({{"company_id", "acme"}, {"start_date", "2024-03-01"}, {"threshold", "15000"}});
  EXPECT_EQ(on.body, R"({"status":"enabled","start_date":"2024-03-01","threshold":"15000.00"})");
  revenue(DebitCredit::Credit, "16000");
  EXPECT_EQ(body_of(get("/api/v1/kor/status?company_id=acme&year=2024"))["warning_level"], "exceeded");

  EXPECT_EQ(disable({{"company_id", "acme"}}).body, R"({"status":"disabled"})");
  EXPECT_EQ(settings(), "kor_enabled=false kor_start_date=2024-03-01 kor_threshold=15000.00");
  // 16000 over 15000 is 106.67 percent, shown as 106.7. The remaining amount stops at 0 and does
  // not go negative. With the scheme off the level is "none", although the same turnover was
  // "exceeded" while it was on.
  EXPECT_EQ(status(), R"({"enabled":false,"start_date":"2024-03-01","threshold":"15000.00","year":2024,)"
                      R"("ytd_revenue":"16000","pct_of_threshold":"106.7","remaining":"0","warning_level":"none"})");
  // Switching off a scheme that is already off succeeds and is audited again. This time the reason
  // becomes the details of the row, where the call without a reason left NULL.
  ASSERT_EQ(disable({{"company_id", "acme"}, {"reason", "omzet te hoog"}}).status, 200);

  // An empty body switches "default" on from today (UTC) with the default threshold.
  on = call("POST", "/api/v1/kor/enable", Json::object());
  EXPECT_EQ(on.body, R"({"status":"enabled","start_date":"2025-03-14","threshold":"20000.00"})");
  EXPECT_EQ(text("SELECT value FROM settings WHERE company_id = 'default' AND key = 'kor_start_date'"), "2025-03-14");

  // The list covers "acme" alone, so the switch of "default" just above is not in it and is
  // counted separately below.
  EXPECT_EQ(audit_rows(), "kor_enable:start=2024-03-01 threshold=15000.00 / kor_disable:NULL / "
                          "kor_disable:omzet te hoog");
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE company_id = 'default' AND action = 'kor_enable' AND "
                  "details = 'start=2025-03-14 threshold=20000.00' AND user_id IS NULL"),
            1);
}

}  // namespace
}  // namespace brevanto::testing
