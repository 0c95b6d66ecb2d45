// The reads that answer from what the database keeps beside the rows (totals per month, counts
// per state) or that page through an index, held to a scan of the rows themselves, on a company
// made at run time: the custom report against its one statement over the lines, the annual
// accounts against the year's lines, every page of the client portal's bookings and of the
// bookings list against the bookings in order, and the dashboard's review counts against a
// count of the bookings. The books are drawn at random over two years and then changed as real
// books are: bookings held back, moved to another month, amounts changed, lines deleted,
// reviewed and marked private through their routes.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "custom_reports/columns.h"
#include "custom_reports/wire.h"
#include "reports_fixture.h"
#include "storage/sqlite.h"

namespace brevanto::testing::reads_as_scans {
namespace {

using core::AccountType;
using core::Decimal;

// The SQL texts below spell 'klant' out as a literal, so a new value here must be carried into
// each of them by hand.
constexpr const char* kCompany = "klant";

// GoogleTest makes a new object of this class for each test, so the constructor draws and edits
// the books again every time. The fixed seed gives every test the same books, and a test may not
// count on changes another one made.
class ReadsAsScans : public Reports {
 protected:
  ReadsAsScans() {
    create_company(kCompany, "Klant BV");
    // These ids carry meaning further down: the annual accounts test takes debtors from accounts
    // that start with 130 and creditors from those that start with 160. Ids starting with 4 and 8
    // take the cost and revenue side of the relation bookings.
    for (const auto& [id, name, type] : std::vector<std::tuple<std::string, std::string, AccountType>>{
             {"0900", "Eigen vermogen", AccountType::Balance},
             {"1100", "Bank", AccountType::Balance},
             {"1300", "Debiteuren", AccountType::Balance},
             {"1600", "Crediteuren", AccountType::Balance},
             {"4000", "Huur", AccountType::ProfitLoss},
             {"4010", "Kantoor", AccountType::ProfitLoss},
             {"8000", "Omzet", AccountType::ProfitLoss},
             {"8010", "Omzet export", AccountType::ProfitLoss}}) {
      account(kCompany, id, name, type);
    }
    relation(kCompany, "R1", "Jansen");
    relation(kCompany, "R2", "Pietersen");
    sql("INSERT INTO journals (company_id, id, description, journal_type) VALUES ('klant', 'VK', 'Verkoop', 'Sales'), "
        "('klant', 'INK', 'Inkoop', 'Purchase'), ('klant', 'BNK', 'Bank', 'Bank')");

    // Account 9999 has no row in the chart; amounts of three decimals round line by line.
    const std::vector<std::string> accounts = {"0900", "1100", "4000", "4010", "8000", "8010", "9999"};
    // Picked by n % 4, so the four ids take turns. The insert above adds VK, INK and BNK but not
    // M.
    const std::vector<std::string> journals = {"VK", "INK", "BNK", "M"};
    // A fixed seed repeats the same books on every run. The distribution's algorithm is left to
    // the standard library, so another library may draw other books; the checks therefore compare
    // with a scan and hold no fixed amounts.
    std::mt19937 random(132);
    // Gives 0 to n - 1, so n must be at least 1. Every call moves the one generator on, so a draw
    // added or removed anywhere changes all the books drawn after it.
    const auto draw = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const core::Date first = core::Date::from_ymd(2024, 1, 1);
    for (int n = 0; n < 90; ++n) {
      // 2024 is a leap year, so the two years have 366 + 365 = 731 days. Offsets 0 to 730 run from
      // 2024-01-01 up to and including 2025-12-31.
      const core::Date day = first.add_days(draw(731));
      // The part after the point is 10 to 99, so it has two digits without padding: the amounts
      // lie between 1.10 and 9999.99.
      std::string amount = std::to_string(1 + draw(9'999)) + "." + std::to_string(10 + draw(90));
      // Half a cent on purpose: 0.125 is 12.5 cents and rounds to 13. Two such lines make 26 cents
      // when rounded one by one but 25 when rounded after adding, so a report that rounds at the
      // wrong moment shows a difference.
      if (n % 9 == 4) amount = std::to_string(draw(50)) + ".125";
      std::vector<Line> lines;
      if (n % 5 == 0) {  // a sale or a purchase of a relation, sometimes in dollars with its base amount
        const bool sale = n % 10 == 0;
        const std::string relation = draw(2) == 0 ? "R1" : "R2";
        // Drawn once and given to both lines, so the booking balances in its base amount too. Only
        // n = 0, 15, 30, 45, 60 and 75 get one.
        const std::optional<std::string> base =
            n % 15 == 0 ? std::optional<std::string>(std::to_string(draw(500)) + ".50") : std::nullopt;
        // A sale debits 1300 and credits 8000 or 8010; a purchase debits 4000 or 4010 and credits
        // 1600. The indexes 2 and 4 depend on the order of the accounts list. The relation sits
        // only on the 1300 or 1600 line, which is where the debtors and creditors scan looks for
        // it.
        lines = {{sale ? "1300" : accounts[2 + draw(2)], 'D', amount, sale ? std::optional(relation) : std::nullopt,
                  base, sale ? std::optional("F" + std::to_string(n)) : std::nullopt},
                 {sale ? accounts[4 + draw(2)] : "1600", 'C', amount, sale ? std::nullopt : std::optional(relation),
                  base, sale ? std::nullopt : std::optional("I" + std::to_string(n))}};
      } else {
        // The credit index lies 1 to 6 places past the debit index, modulo 7, so the two lines
        // never share an account. With debit 5 and a draw of 3 it is (5 + 1 + 3) % 7 = 2, account
        // 4000.
        const std::size_t debit = static_cast<std::size_t>(draw(7));
        lines = {{accounts[debit], 'D', amount},
                 {accounts[(debit + 1 + static_cast<std::size_t>(draw(6))) % 7], 'C', amount}};
      }
      // Pushed once per round, so ids[n] is the booking made for n, and the edits below pick their
      // bookings by that index. Year and period follow from the day. Every n with n % 11 == 3 (3,
      // 14, 25 and so on) starts out not posted.
      ids.push_back(book_on(kCompany, day, static_cast<std::int32_t>(day.year()),
                            static_cast<std::uint8_t>(day.month()), lines, journals[static_cast<std::size_t>(n) % 4],
                            /*posted=*/n % 11 != 3));
    }
    // Changed after the fact: moved to a day drawn again, held back, an amount and a side
    // changed, a line and a booking deleted.
    for (std::size_t i = 5; i < ids.size(); i += 10) {
      const core::Date day = first.add_days(draw(731));
      // Date, fiscal year and period move together. The annual accounts select by fiscal year and
      // the custom report by date, so a booking whose three values disagree would land in
      // different years in the two reads. The indexes 5, 15, 25 and so on are the purchases.
      sql("UPDATE transactions SET date = '" + day.to_string() + "', fiscal_year = " + std::to_string(day.year()) +
          ", period_number = " + std::to_string(day.month()) +
          " WHERE company_id = 'klant' AND id = " + std::to_string(ids[i]));
    }
    // Booking 7 was made posted (7 % 11 is 7), so this takes amounts out of totals that already
    // held them.
    sql("UPDATE transactions SET is_posted = 0 WHERE company_id = 'klant' AND id = " + std::to_string(ids[7]));
    sql("UPDATE transaction_lines SET amount = '77.777' "
        "WHERE company_id = 'klant' AND line_nr = 1 AND transaction_id = " + std::to_string(ids[8]));
    // Side and account change in one statement: the amount has to leave the credits of the old
    // account and join the debits of 8010.
    sql("UPDATE transaction_lines SET debit_credit = 'Debit', account_id = '8010' "
        "WHERE company_id = 'klant' AND line_nr = 2 AND transaction_id = " + std::to_string(ids[9]));
    sql("DELETE FROM transaction_lines WHERE company_id = 'klant' AND line_nr = 2 AND transaction_id = " +
        std::to_string(ids[12]));
    // The id stays in ids. The two loops below step over index 14 (14 % 4 and 14 % 6 are both 2);
    // with another step they could send a deleted booking to a route that is expected to answer
    // 200.
    sql("DELETE FROM transactions WHERE company_id = 'klant' AND id = " + std::to_string(ids[14]));
    // Reviewed and marked private through their routes.
    for (std::size_t i = 0; i < ids.size(); i += 4) {
      // Index 0, 8, 16 and so on become approved and 4, 12, 20 and so on question: 12 and 11
      // bookings. The dashboard test needs both states to occur.
      const HttpResponse reviewed =
          post("/api/v1/transactions/review?company_id=klant",
               {{"company_id", kCompany}, {"id", ids[i]}, {"status", i % 8 == 0 ? "approved" : "question"}}, admin);
      // EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the function and
      // cannot be used in a constructor.
      EXPECT_EQ(reviewed.status, 200) << reviewed.body;
    }
    for (std::size_t i = 1; i < ids.size(); i += 6) {
      // The route flips the flag, so each booking is sent just once; a second call would make it
      // public again. Indexes 1, 7, 13 up to 85 give 15 bookings.
      const HttpResponse toggled =
          post("/api/v1/client/transactions/" + std::to_string(ids[i]) + "/toggle-private?company_id=klant",
               Json::object(), admin);
      EXPECT_EQ(toggled.status, 200) << toggled.body;
    }
    // Other companies' books, which no read of this company may take.
    book("acme", 2024, 3, {{"4000", 'D', "5.00"}, {"1100", 'C', "5.00"}});
    // Both bookings reuse account ids of klant, and this one also its relation id R1, so a read
    // that forgets the company condition gets wrong sums instead of unknown ids.
    book("default", 2025, 2, {{"8000", 'C', "6.00"}, {"1300", 'D', "6.00", "R1"}});
  }

  // Runs the text straight on the database, past the routes, so no route code gets to adjust kept
  // totals after such a change.
  void sql(const std::string& text) const { db.storage.acquire()->exec(text); }

  // The first column of each row the statement gives, as text.
  std::vector<std::string> column(const std::string& statement) const {
    // A null is written as the word NULL, so it keeps its place in the list and shows in a
    // comparison. Integer ids come out as text too, which is why the page tests turn the ids in
    // the replies into strings.
    std::vector<std::string> values;
    storage::query(*db.storage.acquire(), statement,
                   [&](const storage::Row& row) { values.push_back(row.text_at(0).value_or("NULL")); });
    return values;
  }

  // In the order the constructor made them, which is not the order of their dates. The deleted
  // booking keeps its entry.
  std::vector<std::int64_t> ids;
};

// ---- the custom report ---------------------------------------------------------------------

struct ReportCase {
  const char* rows;        // the RowSpec
  const char* columns;     // the ColumnSpec
  const char* date_range;  // the filter's date range, or empty
  // Must be a key of the map in measure_sql, since the scan looks it up there; the same name goes
  // into the report's config.
  const char* measure;
  const char* filter;      // the filter's other members, as JSON
  const char* sql;         // the same as a condition on the lines (tl) and their bookings (t)
};

// What the report's one statement over the lines gives: per row its code, label and the cents
// of each summed column, in label order. Each line is made cents on its own, under the
// conditions of its booking (its date, posted state and journal).
struct ScannedRow {
  std::string code;
  std::string label;
  std::vector<std::int64_t> cents;  // per summed column
};

// The amount of a line that a measure sums, as the report's definition gives it.
std::string measure_sql(const std::string& measure) {
  // These sum tl.amount, not the base amount, unlike the scan in the annual accounts test. A side
  // that is neither Debit nor Credit counts as 0.
  const std::map<std::string, std::string> measures = {
      {"debit_minus_credit",
       "(CASE WHEN tl.debit_credit = 'Debit' THEN CAST(tl.amount AS REAL) WHEN tl.debit_credit = 'Credit' THEN "
       "-CAST(tl.amount AS REAL) ELSE 0 END)"},
      {"credit_minus_debit",
       "(CASE WHEN tl.debit_credit = 'Credit' THEN CAST(tl.amount AS REAL) WHEN tl.debit_credit = 'Debit' THEN "
       "-CAST(tl.amount AS REAL) ELSE 0 END)"},
      {"debit_total", "(CASE WHEN tl.debit_credit = 'Debit' THEN CAST(tl.amount AS REAL) ELSE 0 END)"},
      {"credit_total", "(CASE WHEN tl.debit_credit = 'Credit' THEN CAST(tl.amount AS REAL) ELSE 0 END)"},
      {"line_count", "CAST(1 AS REAL)"},
  };
  // at() throws on an unknown measure, so a misspelt case fails instead of scanning with an empty
  // expression.
  return measures.at(measure);
}

std::vector<ScannedRow> scan_report(const storage::SqliteStorage& storage, const custom_reports::ReportConfig& config,
                                    const std::string& measure, const std::string& filter_sql) {
  using custom_reports::RowKind;
  // The starting values serve rows per account. The LEFT JOIN keeps lines whose account is not in
  // the chart, and COALESCE labels them with their id: 9999 becomes a row with the label 9999. An
  // inner join would drop its amounts.
  std::string code = "tl.account_id", label = "COALESCE(la.description, tl.account_id)";
  std::string join = "LEFT JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id";
  if (config.rows.kind == RowKind::AccountGroup) {
    // A group is the first characters of the account id: at level 1 accounts 4000 and 4010 both
    // fall in "4", at level 2 accounts 1100 and 1300 part into "11" and "13". Code and label are
    // the same text, so no table is joined.
    code = label = "SUBSTR(tl.account_id, 1, " + std::to_string(config.rows.level) + ")";
    join.clear();
  } else if (config.rows.kind == RowKind::Journal) {
    code = "t.journal_id";
    label = "COALESCE(j.description, t.journal_id)";
    join = "LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id";
  }
  // Bounds and column conditions are taken from custom_reports and not rebuilt here, so the scan
  // is independent in how it selects and sums lines, not in how the columns are laid out.
  const custom_reports::DateBounds bounds = custom_reports::report_date_bounds(config);
  const std::vector<custom_reports::ReportColumn> columns =
      custom_reports::report_columns(config.columns, bounds.from, bounds.to);
  std::string select = code + " AS row_code, " + label + " AS row_label";
  for (const custom_reports::ReportColumn& c : columns) {
    // Columns of another kind get no expression, so cents is shorter than the column list when
    // there are any, and its index counts Sum columns only.
    if (c.kind != custom_reports::ColumnKind::Sum) continue;
    // Rounding sits inside SUM, so each line becomes whole cents before anything is added. Lines
    // outside the column's condition add 0, which gives a row without lines in some month a zero
    // there. For line_count each line adds 100, so three lines read as 3.00.
    select += ", COALESCE(SUM(CAST(ROUND((CASE WHEN " + c.condition + " THEN " + measure_sql(measure) +
              " ELSE 0 END) * 100) AS INTEGER)), 0)";
  }
  // The filter is joined with a bare AND, so a condition that holds an OR has to bring its own
  // parentheses. Both date bounds are inclusive, and the code decides the order of rows with equal
  // labels.
  const std::string statement =
      "SELECT " + select +
      " FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id " +
      join + " WHERE tl.company_id = ?1 AND t.date >= ?2 AND t.date <= ?3 AND t.is_posted = 1" +
      (filter_sql.empty() ? "" : " AND " + filter_sql) + " GROUP BY row_code, row_label ORDER BY row_label, row_code";
  std::vector<ScannedRow> rows;
  storage::query(
      *storage.acquire(), statement,
      [&](const storage::Row& row) {
        // Columns 0 and 1 are code and label; everything from 2 on is a sum, in the order the loop
        // above appended them.
        ScannedRow scanned{row.text_at(0).value_or(""), row.text_at(1).value_or(""), {}};
        for (int i = 2; i < row.column_count(); ++i) scanned.cents.push_back(row.integer_at(i));
        rows.push_back(std::move(scanned));
      },
      std::string(kCompany), bounds.from, bounds.to);
  return rows;
}

TEST_F(ReadsAsScans, TheCustomReportIsItsOneStatementOverTheLines) {
  // These texts are pasted into the config as they stand, so each must be a complete JSON object.
  const char* const year_2024 = R"({"from":"2024-01-01","to":"2024-12-31"})";
  const char* const year_2025 = R"({"from":"2025-01-01","to":"2025-12-31"})";
  const char* const both_years = R"({"from":"2024-01-01","to":"2025-12-31"})";
  const char* const by_month = R"({"type":"period","granularity":"month"})";
  const char* const by_quarter = R"({"type":"period","granularity":"quarter"})";
  const char* const total = R"({"type":"total"})";
  const char* const account = R"({"type":"account"})";
  const ReportCase cases[] = {
      {account, by_month, year_2024, "debit_minus_credit", "", ""},
      {account, total, R"({"from":"2025-03-01","to":"2025-03-31"})", "debit_minus_credit", "", ""},
      {account, by_month, year_2025, "debit_total", R"("account_ids":["1100"])", "tl.account_id IN ('1100')"},
      {account, by_quarter, both_years, "credit_minus_debit", R"("account_range":["1000","4999"])",
       "tl.account_id >= '1000' AND tl.account_id <= '4999'"},
      {account, R"({"type":"comparison","current_year":2025,"previous_year":2024,"include_variance":true})", "",
       "credit_total", R"("account_ids":["8000","8010","9999"])", "tl.account_id IN ('8000','8010','9999')"},
      {account, R"({"type":"period_comparison","granularity":"month","current_year":2025,"previous_year":2024})", "",
       "line_count", "", ""},
      {R"({"type":"account_group","level":1})", R"({"type":"period","granularity":"year"})", both_years,
       "debit_minus_credit", "", ""},
      {R"({"type":"account_group","level":2})", total, R"({"from":"2024-07-01","to":"2025-06-30"})", "line_count",
       R"("account_range":["1100","8000"])", "tl.account_id >= '1100' AND tl.account_id <= '8000'"},
      // Days inside months, a journal and relations: these the lines answer.
      {account, by_month, R"({"from":"2024-03-10","to":"2024-09-20"})", "debit_minus_credit", "", ""},
      {R"({"type":"journal"})", by_quarter, year_2025, "debit_total", "", ""},
      {account, total, both_years, "debit_minus_credit", R"("journal_ids":["VK","BNK"])",
       "t.journal_id IN ('VK','BNK')"},
      {account, by_month, year_2024, "debit_minus_credit", R"("relation_ids":["R1"])", "tl.relation_id IN ('R1')"},
  };
  for (const ReportCase& c : cases) {
    // The comma goes in only when a date range comes first. The comparison cases give no range, as
    // their years stand in the column spec; with no other filter either, the config holds
    // "filter":{}.
    std::string filter = *c.date_range == '\0' ? "" : std::string(R"("date_range":)") + c.date_range;
    if (*c.filter != '\0') filter += (filter.empty() ? "" : ",") + std::string(c.filter);
    const std::string config_text = std::string(R"({"rows":)") + c.rows + R"(,"columns":)" + c.columns +
                                    R"(,"measure":")" + c.measure + R"(","filter":{)" + filter + "}}";
    SCOPED_TRACE(config_text);
    // The scan reads the very text that is posted to the route below, so both sides work from one
    // config.
    const auto config = json::read_body<custom_reports::ReportConfig>(config_text);
    const std::vector<ScannedRow> expected = scan_report(db.storage, config, c.measure, c.sql);
    ASSERT_FALSE(expected.empty()) << "a case that selects nothing shows nothing";

    const HttpResponse reply = post("/api/v1/custom-reports/preview?company_id=klant",
                                    {{"company_id", kCompany}, {"config", Json::parse(config_text)}}, admin);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json report = body_of(reply);
    const custom_reports::DateBounds bounds = custom_reports::report_date_bounds(config);
    const std::vector<custom_reports::ReportColumn> report_columns =
        custom_reports::report_columns(config.columns, bounds.from, bounds.to);
    // Stops the test on a different row count, as the loop below indexes the reply by the position
    // of the expected rows.
    ASSERT_EQ(report["rows"].size(), expected.size()) << report.dump();
    // One zero per Sum column. front() may be read because an empty scan has already ended the
    // test.
    std::vector<std::int64_t> totals(expected.front().cents.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
      const Json& row = report["rows"][r];
      EXPECT_EQ(row["code"], expected[r].code);
      EXPECT_EQ(row["label"], expected[r].label);
      // Two positions run side by side: i over all columns and cells, summed over the Sum columns
      // alone. With the kinds Sum, other, Sum, cell 2 is held against cents[1].
      std::size_t summed = 0;
      for (std::size_t i = 0; i < report_columns.size(); ++i) {
        if (report_columns[i].kind != custom_reports::ColumnKind::Sum) continue;
        const std::int64_t cents = expected[r].cents[summed];
        totals[summed++] += cents;
        EXPECT_EQ(row["cells"][i], Decimal::from_parts(cents, 2).to_string())
            << row["code"] << " " << report["columns"][i];
      }
    }
    std::size_t summed = 0;
    for (std::size_t i = 0; i < report_columns.size(); ++i) {
      if (report_columns[i].kind != custom_reports::ColumnKind::Sum) continue;
      // A total is the sum of the row cents already rounded, so it equals what a reader gets by
      // adding up the printed cells.
      EXPECT_EQ(report["totals"][i], Decimal::from_parts(totals[summed++], 2).to_string()) << report["columns"][i];
    }
  }
}

// ---- the annual accounts -------------------------------------------------------------------

TEST_F(ReadsAsScans, TheAnnualAccountsAreTheYearsLines) {
  for (const char* year : {"2024", "2025"}) {
    SCOPED_TRACE(year);
    const std::string query = std::string("?company_id=klant&fiscal_year=") + year + "&date=" + year + "-12-31";
    const Json bundle = get_json("/api/v1/reports/annual-accounts" + query);
    // The bundle and the separate route must give the same text for each of the five reports, so
    // the scan below needs to check the bundle only.
    for (const auto& [member, route] :
         std::vector<std::pair<std::string, std::string>>{{"trial_balance", "trial-balance"},
                                                          {"balance_sheet", "balance-sheet"},
                                                          {"profit_loss", "profit-loss"},
                                                          {"debtors", "debtors"},
                                                          {"creditors", "creditors"}}) {
      EXPECT_EQ(bundle[member].dump(), get_json("/api/v1/reports/" + route + query).dump()) << member;
    }

    // Each account's posted debits and credits of the year, at the base amount where a line has one.
    struct Sides {
      Decimal debit, credit;
    };
    // A map, so the expected lines come out in order of account id, and the trial balance has to
    // list them in that order too.
    std::map<std::string, Sides> accounts;
    std::map<std::string, Decimal> debtors, creditors;  // debit minus credit per relation
    // Selects by the booking's fiscal year, not its date. Amounts are added as Decimal and not
    // rounded to cents per line, unlike in scan_report.
    storage::query(
        *db.storage.acquire(),
        "SELECT tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount), tl.relation_id "
        "FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
        "WHERE tl.company_id = 'klant' AND t.fiscal_year = ?1 AND t.is_posted = 1",
        [&](const storage::Row& row) {
          const std::string account = row.text_at(0).value_or("");
          const Decimal amount = Decimal::parse(row.text_at(2).value_or(""));
          const bool debit = row.text_at(1) == "Debit";
          (debit ? accounts[account].debit : accounts[account].credit) += amount;
          const std::optional<std::string> relation = row.text_at(3);
          // Leaves only this row's callback; its amount has already been added to the account
          // above.
          if (!relation) return;
          if (account.starts_with("130")) debtors[*relation] += debit ? amount : -amount;
          if (account.starts_with("160")) creditors[*relation] += debit ? amount : -amount;
        },
        std::stoi(year));
    std::vector<std::string> expected, found;
    for (const auto& [account, sides] : accounts) {
      if (account == "9999") continue;  // not in the chart, so on no statement
      expected.push_back(account + " " + sides.debit.to_string() + " " + sides.credit.to_string());
    }
    for (const Json& line : bundle["trial_balance"]["lines"]) {
      found.push_back(line["account_id"].get<std::string>() + " " + line["debit"].get<std::string>() + " " +
                      line["credit"].get<std::string>());
    }
    EXPECT_EQ(found, expected);
    // Guards against two nearly empty lists that agree with each other.
    ASSERT_GT(found.size(), 5u);

    // Gives the open items in order of relation id and leaves out a relation whose net is zero.
    // Nets are debit minus credit, so creditors change sign: a purchase of 100.00 on 1600 is a net
    // of -100.00 and is listed as 100.00.
    const auto open = [](const std::map<std::string, Decimal>& nets, bool debit_side) {
      std::vector<std::string> items;
      for (const auto& [relation, net] : nets) {
        if (!net.is_zero()) items.push_back(relation + " " + (debit_side ? net : -net).to_string());
      }
      return items;
    };
    const auto listed = [](const Json& report) {
      std::vector<std::string> items;
      for (const Json& item : report["items"]) {
        items.push_back(item["relation_id"].get<std::string>() + " " + item["balance"].get<std::string>());
      }
      return items;
    };
    EXPECT_EQ(listed(bundle["debtors"]), open(debtors, true));
    EXPECT_EQ(listed(bundle["creditors"]), open(creditors, false));
    EXPECT_FALSE(listed(bundle["debtors"]).empty());
  }
}

// ---- the pages -----------------------------------------------------------------------------

// Every page of the client portal's bookings under each filter, newest date first, and its total.
TEST_F(ReadsAsScans, EveryPageOfTheClientsBookingsIsTheirScan) {
  const std::pair<std::string, std::string> filters[] = {
      {"", ""}, {"&filter=business", " AND is_private = 0"}, {"&filter=private", " AND is_private = 1"}};
  for (const auto& [filter, condition] : filters) {
    SCOPED_TRACE(filter);
    // Bookings that are not posted belong in this list, so there is no condition on is_posted. The
    // id decides between bookings of one day; without it their order, and so the page they fall
    // on, would be open.
    const std::vector<std::string> expected =
        column("SELECT id FROM transactions WHERE company_id = 'klant'" + condition + " ORDER BY date DESC, id DESC");
    ASSERT_GT(expected.size(), 7u);
    std::vector<std::string> listed;
    // Asks at least one page past the end. With 15 bookings 15 / 7 + 2 = 4 pages are read, holding
    // 7, 7, 1 and 0; the total must be the full count on the empty one as well.
    for (std::size_t page = 1; page <= expected.size() / 7 + 2; ++page) {
      const Json reply =
          get_json("/api/v1/client/transactions?company_id=klant&per_page=7&page=" + std::to_string(page) + filter);
      EXPECT_EQ(reply["total"].get<std::size_t>(), expected.size());
      for (const Json& item : reply["items"]) listed.push_back(std::to_string(item["id"].get<std::int64_t>()));
    }
    // The pages laid end to end must be the scan itself, so a booking skipped or repeated at a
    // page break shows here.
    EXPECT_EQ(listed, expected);
  }
}

// Every page of the bookings list, the last and the one past it included, under the filters
// its kept counts serve and in each order, and its total.
TEST_F(ReadsAsScans, EveryPageOfTheBookingsListIsTheirScan) {
  const struct {
    const char* query;
    const char* condition;
    const char* order;
  } cases[] = {
      {"", "", "id DESC"},
      {"&sort_dir=asc", "", "id ASC"},
      {"&sort_by=date", "", "date DESC, id DESC"},
      {"&sort_by=description&sort_dir=asc", "", "description ASC, id ASC"},
      {"&fiscal_year=2025", " AND fiscal_year = 2025", "id DESC"},
      {"&journal_id=VK&sort_dir=asc", " AND journal_id = 'VK'", "id ASC"},
      {"&fiscal_year=2024&period_number=3", " AND fiscal_year = 2024 AND period_number = 3", "id DESC"},
      {"&search=booking&fiscal_year=2024", " AND description LIKE '%booking%' AND fiscal_year = 2024", "id DESC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const std::vector<std::string> expected = column(
        std::string("SELECT id FROM transactions WHERE company_id = 'klant'") + c.condition + " ORDER BY " + c.order);
    // The page size of size() - 1 below is also a divisor, so a single result would divide by
    // zero.
    ASSERT_GT(expected.size(), 2u);
    // Small pages, then a last page of one booking, then one page that is exactly full. For 89
    // bookings that is 24, 3 and 3 requests, each series ending on an empty page.
    for (const std::size_t per_page : {std::size_t{4}, expected.size() - 1, expected.size()}) {
      std::vector<std::string> listed;
      for (std::size_t page = 1; page <= expected.size() / per_page + 2; ++page) {
        const Json reply = get_json("/api/v1/transactions?company_id=klant&per_page=" + std::to_string(per_page) +
                                    "&page=" + std::to_string(page) + c.query);
        EXPECT_EQ(reply["total"].get<std::size_t>(), expected.size());
        for (const Json& item : reply["items"]) listed.push_back(std::to_string(item["id"].get<std::int64_t>()));
      }
      EXPECT_EQ(listed, expected) << per_page << " a page";
    }
  }
}

// ---- the dashboard -------------------------------------------------------------------------

TEST_F(ReadsAsScans, TheDashboardsReviewCountsAreACountOfTheBookings) {
  std::map<std::string, std::map<std::string, std::int64_t>> counted;
  storage::query(*db.storage.acquire(),
                 "SELECT company_id, review_status, COUNT(*) FROM transactions GROUP BY company_id, review_status",
                 [&](const storage::Row& row) {
                   counted[row.text_at(0).value_or("")][row.text_at(1).value_or("")] = row.integer_at(2);
                 });
  const Json items = get_json("/api/v1/companies/dashboard")["items"];
  ASSERT_GE(items.size(), 3u);
  for (const Json& item : items) {
    // The index operator adds what is missing, so a company without bookings, or a state that does
    // not occur, is expected as 0.
    std::map<std::string, std::int64_t>& company = counted[item["id"].get<std::string>()];
    const std::int64_t total = company["open"] + company["question"] + company["approved"];
    // Compares the whole object as text, so a member too many or a number sent as a string fails
    // as well.
    EXPECT_EQ(item["review"].dump(), Json({{"open", company["open"]},
                                           {"question", company["question"]},
                                           {"approved", company["approved"]},
                                           {"total", total}})
                                         .dump())
        << item["id"];
  }
  // Without reviewed bookings the comparison above would match zeros with zeros; these two lines
  // make sure the reviews from the constructor were counted.
  EXPECT_GT(counted[kCompany]["question"], 0);
  EXPECT_GT(counted[kCompany]["approved"], 0);
}

}  // namespace
}  // namespace brevanto::testing::reads_as_scans
