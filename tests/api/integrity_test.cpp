// The ledger integrity check through HTTP: status, check-now, its refusals and its limit.

#include <gtest/gtest.h>

#include "app/log_capture.h"
#include "core/clock.h"
#include "core/log.h"
#include "fixtures.h"
#include "journals_stack.h"

namespace brevanto::testing {
namespace {

// Checks the stored imbalance of a company's ledger as the API reports and refreshes it. The
// fixture writes raw transaction lines, so an unbalanced ledger can exist, and reads the settings
// rows in which a check leaves its amount and time. The tests compare three views of one outcome:
// the reply of check-now, those settings, and what the status call later reads from them. The
// remaining tests cover who may call, how many checks fit in the limit, and what a refused call
// leaves behind.
class Integrity : public JournalsStack {
 protected:
  // One line of transaction 1 of the company, written as stored, balanced or not.
  void add_line(const std::string& company, int nr, const std::string& side, const std::string& amount) {
    // The lines go in by SQL and not by a booking, because a booking with unequal sides is
    // refused. The header uses INSERT OR IGNORE, so the first call for a company creates
    // transaction 1 and later calls only add a line to it.
    auto conn = db.storage.acquire();
    storage::execute(*conn,
                     "INSERT OR IGNORE INTO transactions (company_id, id, journal_id, description, period_number, "
                     "fiscal_year, date) VALUES (?1, 1, 'MEMO', 'x', 1, 2024, '2024-01-10')",
                     company);
    storage::execute(*conn,
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                     "description, amount, debit_credit) VALUES (?1, 1, ?2, '1000', '2024-01-10', 'x', ?3, ?4)",
                     company, nr, amount, side);
  }
  std::string setting(const std::string& company, const std::string& key) {
    return text_of(db.storage,
                   "SELECT COALESCE((SELECT value FROM settings WHERE company_id = '" + company + "' AND key = '" + key +
                       "'), '<none>')");
  }
  HttpResponse check_now(const std::string& company, const HeaderList& headers = as("boss")) {
    return client().post_json("/api/v1/integrity/check-now?company_id=" + company, "", headers);
  }
  Json status_of(const std::string& company) {
    const HttpResponse reply = get("/api/v1/integrity/status?company_id=" + company);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }

  // The half second shows how the time is written: 06.5Z must be stored as 06.500+00:00, with
  // three decimals and a numeric offset.
  core::FixedClock clock{core::parse_rfc3339("2025-02-03T04:05:06.5Z").value()};
};

TEST_F(Integrity, StatusBeforeAnyCheckShowsTheFallbacks) {
  EXPECT_EQ(status_of("acme").dump(),
            R"({"company_id":"acme","last_check":"","off_amount":"0","balanced":true})");
  // The values are stored for "default" but read for acme, which has no rows of its own yet, so
  // they show through as its fallback.
  set_setting("default", "integrity_off_amount", "12.5");
  set_setting("default", "integrity_last_check", "2025-01-01T00:00:00+00:00");
  EXPECT_EQ(status_of("acme").dump(),
            R"({"company_id":"acme","last_check":"2025-01-01T00:00:00+00:00","off_amount":"12.5","balanced":false})");
  for (const auto& [stored, balanced] : std::vector<std::pair<std::string, bool>>{
           {"0.00", true}, {"-0.01", false}, {"not a number", true}}) {
    // From here acme has its own row, which goes before the 12.5 of "default". A text that is no
    // number counts as balanced, while -0.01 does not.
    set_setting("acme", "integrity_off_amount", stored);
    // The default passed to value() is the opposite of what is expected, so a reply without the
    // field fails too.
    EXPECT_EQ(status_of("acme").value("balanced", !balanced), balanced) << stored;
  }
}

TEST_F(Integrity, CheckNowWritesTheOutcome) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> lines;
    std::string off_amount;
  };
  // The amount is debit minus credit and keeps its sign: 100.00 - 99.50 gives 0.50, the reverse
  // gives -0.50. It also keeps its decimals: 100.00 - 60.00 - 40 gives 0.00, while a ledger
  // without lines gives a bare 0.
  const std::vector<Case> cases = {
      {{}, "0"},
      {{{"Debit", "100.00"}, {"Credit", "60.00"}, {"Credit", "40"}}, "0.00"},
      {{{"Debit", "100.00"}, {"Credit", "99.50"}}, "0.50"},
      {{{"Debit", "99.50"}, {"Credit", "100.00"}}, "-0.50"},
  };
  for (const Case& c : cases) {
    // Line numbers restart at 1 for each case, and the expected difference counts only that case's
    // lines, so nothing of the previous case may remain.
    storage::execute(*db.storage.acquire(), "DELETE FROM transactions WHERE company_id = 'acme'");
    int nr = 0;
    for (const auto& [side, amount] : c.lines) add_line("acme", ++nr, side, amount);
    LogCapture capture(core::module_logger("brevanto"));
    const HttpResponse reply = check_now("acme");
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Only zeros and a point means balanced: "0" and "0.00" pass, while "-0.50" already stops at
    // its minus sign.
    const bool balanced = c.off_amount.find_first_not_of("0.") == std::string::npos;
    EXPECT_EQ(body_of(reply).dump(), R"({"company_id":"acme","off_amount":")" + c.off_amount + R"(","balanced":)" +
                                         (balanced ? "true" : "false") + R"(,"totals_differences":[]})");
    EXPECT_EQ(setting("acme", "integrity_off_amount"), c.off_amount);
    EXPECT_EQ(setting("acme", "integrity_last_check"), "2025-02-03T04:05:06.500+00:00");
    EXPECT_EQ(status_of("acme").value("off_amount", ""), c.off_amount);
    // The warning must appear exactly when the ledger is off, so a balanced case fails if it logs
    // one.
    const bool warned = capture.text().find("DB-integrity check: company 'acme' off by") != std::string::npos;
    EXPECT_EQ(warned, !balanced) << capture.text();
    if (c.off_amount == "0.50") {
      EXPECT_NE(capture.text().find("DB-integrity check: company 'acme' off by 0.50 (debit 100.00 vs credit 99.50)"),
                std::string::npos)
          << capture.text();
    }
  }
  EXPECT_EQ(text_of(db.storage, "SELECT description FROM settings WHERE company_id = 'acme' AND key = "
                                "'integrity_off_amount'"),
            "Imbalance debit-credit over all transaction lines (0 = balanced)");
}

TEST_F(Integrity, Refusals) {
  struct Case {
    std::string name;
    HeaderList headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"no session", {}, 401},
      {"an API key", kAcmeKey, 401},
      {"a user without admin.audit in default, who may work in acme", as("bea"), 403},
  };
  // Both calls are held to the same status, so reading the outcome needs the same right as running
  // the check.
  for (const Case& c : cases) {
    EXPECT_EQ(check_now("acme", c.headers).status, c.status) << c.name;
    EXPECT_EQ(client().get("/api/v1/integrity/status?company_id=acme", c.headers).status, c.status) << c.name;
  }
  // None of the refused calls ran a check on the way, or a time would be stored here.
  EXPECT_EQ(setting("acme", "integrity_last_check"), "<none>");
}

TEST_F(Integrity, TheTwentyFirstCheckIn5MinutesIsLimited) {
  for (int i = 0; i < 20; ++i) ASSERT_EQ(check_now("acme").status, 200) << i;
  expect_refused(check_now("acme"), 429, "error.rate_limited");
}

TEST_F(Integrity, RefusedCallsAreNotCounted) {
  // One more refusal than the limit allows. Had they counted, bea's first permitted check would
  // get 429 and not 200.
  for (int i = 0; i < 21; ++i) ASSERT_EQ(check_now("acme", as("bea")).status, 403) << i;
  join_group(db.storage, "bea", "default", "Admin");
  EXPECT_EQ(check_now("acme", as("bea")).status, 200);
}

TEST_F(Integrity, AnUnknownCompanyWritesNothing) {
  expect_refused(check_now("nope"), 400, "error.invalid_company_id");
  // The company is refused before anything is written, so no settings row appears under an unknown
  // name.
  EXPECT_EQ(count_rows(db.storage, "SELECT COUNT(*) FROM settings WHERE company_id = 'nope'"), 0);
}

}  // namespace
}  // namespace brevanto::testing
