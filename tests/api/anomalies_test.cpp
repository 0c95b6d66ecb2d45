// The anomaly list and dismissals through HTTP, over a fixture of "acme" in 2024 with two
// filed VAT quarters (history) and one unfiled quarter (targets).

#include <gtest/gtest.h>

#include "core/clock.h"
#include "fixtures.h"
#include "journals_stack.h"

namespace brevanto::testing {
namespace {

// The bookings go straight into the tables, so a test controls dates, ids and reversals exactly.
// Apart from the planted findings the amounts lie inside the usual range, which keeps each
// expected list down to one finding per transaction.
class Anomalies : public JournalsStack {
 protected:
  Anomalies() {
    // This connection stays held for the whole constructor, while sale() acquires one of its own
    // for each booking.
    auto conn = db.storage.acquire();
    // Quarters 1 and 2 are filed and so serve as history. The filed month 7 is there to be
    // ignored: the sales of July are still expected in the list.
    for (const char* sql : {
        "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
        "('acme', '8000', 'Omzet', 'ProfitLoss'), ('acme', '1600', 'Af te dragen btw', 'Balance'), "
        "('acme', '1300', 'Debiteuren', 'Balance')",
        "INSERT INTO vat_codes (company_id, id, description, to_pay_account_id) VALUES ('acme', 'H', 'Hoog', '1600')",
        "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Klant Een')",
        "INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) VALUES "
        "('acme', 2024, 'quarter', 1), ('acme', 2024, 'quarter', 2), ('acme', 2024, 'month', 7)"}) {
      storage::execute(*conn, sql);
    }
    // History: twelve sales of 10 … 120 with VAT in the first half year.
    for (int i = 1; i <= 12; ++i) sale(i, "2024-0" + std::to_string((i - 1) % 6 + 1) + "-10", std::to_string(10 * i));
    // The history is 10, 20 … 120, two sales in each month from January to June. Its median is 65
    // and the median distance from it is 30, so the range is 65 ± 4 × 1.4826 × 30 = 65 ± 177.912,
    // or -112.912 to 242.912.
    sale(100, "2024-07-05", "5000");                        // far above the usual range
    // 60 lies inside the usual range, so the missing VAT line is the only thing to report.
    sale(105, "2024-07-05", "60", std::nullopt, false);     // revenue without VAT
    sale(101, "2024-08-01", "50.00", std::string("R1"));    // the same amount of one customer ...
    sale(102, "2024-08-03", "50.00", std::string("R1"));    // ... two days later
    // 9000 is far above 242.912, yet neither this sale nor its reversal may appear in the list.
    sale(103, "2024-09-01", "9000");                        // reversed by 104
    sale(104, "2024-09-02", "9000", std::nullopt, true, 103);
    // Must neither be listed nor count as history: a thirteenth amount would move the median from
    // 65 to 70 and with it both bounds.
    sale(106, "2020-12-01", "9000");                        // before the five years
    // A transaction of another company without lines: it gives "beta" nothing to report and gives
    // the refused dismissals an id that exists, but not in "acme".
    storage::execute(*conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date) VALUES ('beta', 500, 'MEMO', 'beta', 1, 2024, '2024-07-01')");
  }

  // A sale: revenue on 8000 (with the relation), VAT 21 on 1600 when with_vat, the debtor on
  // 1300; in period and year of the date.
  void sale(std::int64_t id, const std::string& date, const std::string& amount,
            const std::optional<std::string>& relation = std::nullopt, bool with_vat = true,
            std::optional<std::int64_t> reverses = std::nullopt) {
    auto conn = db.storage.acquire();
    // The date must be written as YYYY-MM-DD, since month and year are cut out by position:
    // "2024-07-05" gives period 7 and year 2024. An absent reverses is passed on as an empty
    // optional.
    storage::execute(*conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date, reverses_id) VALUES ('acme', ?1, 'VERK', ?2, ?3, ?4, ?5, ?6)",
                     id, "Verkoop " + std::to_string(id), std::stoi(date.substr(5, 2)), std::stoi(date.substr(0, 4)),
                     date, reverses);
    // The amount is bound as text, and the list is expected to return it in the same notation:
    // "5000" without decimals, "50.00" with them.
    auto add = [&](int nr, const char* account, const std::string& value, const char* side,
                   const std::optional<std::string>& rel) {
      storage::execute(*conn,
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "effective_date, description, amount, debit_credit, relation_id) "
                       "VALUES ('acme', ?1, ?2, ?3, ?4, 'regel', ?5, ?6, ?7)",
                       id, nr, account, date, value, side, rel);
    };
    add(1, "1300", amount, "Debit", std::nullopt);
    add(2, "8000", amount, "Credit", relation);
    // The VAT is a fixed 21 whatever the amount; of this line only the account comes back in the
    // expected findings.
    if (with_vat) add(3, "1600", "21", "Credit", std::nullopt);
  }

  Json list() {
    // bea is the reader here. A bad status is reported with EXPECT, because ASSERT cannot be used
    // in a function that returns a value.
    const HttpResponse reply = get("/api/v1/anomalies?company_id=acme", as("bea"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  // transaction id: its anomaly types, in list order.
  std::vector<std::string> summary() {
    std::vector<std::string> out;
    // Kept in a variable on purpose: before C++23 a loop over list()["items"] would walk through a
    // temporary that is already destroyed.
    const Json body = list();
    for (const Json& group : body["items"]) {
      std::string line = std::to_string(group["transaction_id"].get<std::int64_t>()) + ":";
      for (const Json& a : group["anomalies"]) line += " " + a["type"].get<std::string>();
      out.push_back(line);
    }
    return out;
  }
  HttpResponse dismiss(const Json& body, const HeaderList& headers = as("bea")) {
    // The authentication layer judges the query's company; the route the body's.
    return send("POST", "/api/v1/anomalies/dismiss?company_id=acme", body, headers);
  }

  // A fixed time lets dismissed_at be compared to the second, and advancing it shows whether a
  // second dismissal renews the row.
  core::FixedClock clock{core::parse_rfc3339("2025-02-03T10:00:00Z").value()};
};

// Newest date first, and for equal dates the higher id first: 105 stands before 100, both of
// 2024-07-05. Both halves of a possible duplicate are listed, each naming the other, with 2 days
// between August 1 and 3.
TEST_F(Anomalies, ListsTheUnfiledQuarterNewestFirst) {
  const Json body = list();
  EXPECT_EQ(body["total"], 4);
  EXPECT_EQ(summary(), (std::vector<std::string>{"102: possible_duplicate", "101: possible_duplicate",
                                                 "105: account_vat_combo", "100: amount_outlier"}));
  const Json& items = body["items"];
  // Whole items are compared as text, which also fixes the order of the fields and the form of the
  // numbers: the bounds are strings with four decimals.
  EXPECT_EQ(items[3].dump(),
            R"({"transaction_id":100,"date":"2024-07-05","description":"Verkoop 100","journal_id":"VERK","anomalies":[)"
            R"({"type":"amount_outlier","account_id":"8000","account_description":"Omzet","amount":"5000",)"
            R"("typical_low":"-112.9120","typical_high":"242.9120"}]})");
  EXPECT_EQ(items[2]["anomalies"][0].dump(),
            "{\"type\":\"account_vat_combo\",\"account_id\":\"8000\",\"account_description\":\"Omzet\","
            "\"vat_accounts\":[],\"usual_vat_accounts\":[\"1600 \u2014 Af te dragen btw\"]}");
  EXPECT_EQ(items[0]["anomalies"][0].dump(),
            R"({"type":"possible_duplicate","relation_id":"R1","relation_name":"Klant Een","amount":"50.00",)"
            R"("other_transaction_id":101,"days_apart":2})");
}

TEST_F(Anomalies, ACompanyWithoutFindingsAnswersAnEmptyList) {
  const HttpResponse reply = get("/api/v1/anomalies?company_id=beta", as("boss"));
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"items":[],"total":0})");
}

TEST_F(Anomalies, ADismissalHidesExactlyThatKind) {
  // The aggregates make one row of whatever is stored, so the count comes with the time and the
  // user. COALESCE is needed because NULL in a || chain would make the whole text NULL.
  auto dismissal = [&] {
    return text_of(db.storage,
                   "SELECT COUNT(*) || ' ' || MAX(dismissed_at) || ' ' || COALESCE(MAX(dismissed_by), '-') "
                   "FROM anomaly_dismissals WHERE transaction_id = 105");
  };
  const HttpResponse reply = dismiss({{"company_id", "acme"}, {"transaction_id", 105}, {"anomaly_type", "account_vat_combo"}});
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"status":"dismissed"})");
  EXPECT_EQ(dismissal(), "1 2025-02-03 10:00:00 bea");
  // Another kind of another transaction leaves its finding.
  EXPECT_EQ(dismiss({{"company_id", "acme"}, {"transaction_id", 101}, {"anomaly_type", "amount_outlier"}}).status, 200);
  // 101 keeps its possible_duplicate although amount_outlier was dismissed for it. That dismissal
  // was accepted without such a finding being in the list.
  EXPECT_EQ(summary(), (std::vector<std::string>{"102: possible_duplicate", "101: possible_duplicate",
                                                 "100: amount_outlier"}));
  EXPECT_EQ(list()["total"], 3);
  // Again, later and by an API key: one row, renewed, without a session user.
  clock.advance(std::chrono::hours(1));
  EXPECT_EQ(dismiss({{"company_id", "acme"}, {"transaction_id", 105}, {"anomaly_type", "account_vat_combo"}}, kAcmeKey)
                .status,
            200);
  // Still one row: the later dismissal replaced the time and also the user, bea, by none.
  EXPECT_EQ(dismissal(), "1 2025-02-03 11:00:00 -");
}

// The query names "acme" in each case, which bea may use, so the refusal for "beta" comes from the
// company in the body.
TEST_F(Anomalies, RefusedDismissalsStoreNothing) {
  struct Case {
    std::string name;
    Json body;
    HeaderList headers;
    int status;
    std::string error;  // empty for a bare refusal
  };
  const std::vector<Case> cases = {
      {"a kind in other letter case", {{"company_id", "acme"}, {"transaction_id", 100}, {"anomaly_type", "Amount_Outlier"}},
       as("bea"), 400, "error.invalid_anomaly_type"},
      {"a transaction of another company", {{"company_id", "acme"}, {"transaction_id", 500}, {"anomaly_type", "amount_outlier"}},
       as("bea"), 400, "error.invalid_reference"},
      {"a company the caller may not use", {{"company_id", "beta"}, {"transaction_id", 500}, {"anomaly_type", "amount_outlier"}},
       as("bea"), 403, "error.access_denied"},
      {"a reader", {{"company_id", "acme"}, {"transaction_id", 100}, {"anomaly_type", "amount_outlier"}}, as("rita"), 403, ""},
      {"no transaction id", {{"company_id", "acme"}, {"anomaly_type", "amount_outlier"}}, as("bea"), 422, ""},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = dismiss(c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    // Cases with an empty error check the status alone, so nothing is asked of the body of a bare
    // refusal.
    if (!c.error.empty()) {
      EXPECT_EQ(body_of(reply).value("error_key", ""), c.error) << c.name;
    }
  }
  EXPECT_EQ(count_rows(db.storage, "SELECT COUNT(*) FROM anomaly_dismissals"), 0);
}

}  // namespace
}  // namespace brevanto::testing
