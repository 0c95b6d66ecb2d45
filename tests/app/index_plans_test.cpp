// Every index on the bookings and their lines is kept for statements that read through it: the
// stores' own statements, planned as on books whose statistics say nothing yet, each use the
// index named for them, over the columns named, and none reads either table whole. The custom
// report, whose statement is made from its definition, names its index (INDEXED BY): it runs
// only while the index is there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bank/store.h"
#include "budgets/variance.h"
#include "checks/checks/duplicate_invoice.h"
#include "checks/checks/outlier_amount.h"
#include "checks/checks/vat_consistency.h"
#include "client_portal/portal.h"
#include "custom_reports/engine.h"
#include "custom_reports/wire.h"
#include "integrations/providers/payments/matching.h"
#include "journal/duplicates.h"
#include "journal/revaluation.h"
#include "journal/store.h"
#include "ledger/store.h"
#include "reports/liquidity.h"
#include "reports/missing_bookings.h"
#include "reports/open_items.h"
#include "scenarios/copy.h"
#include "start_screen/action_items.h"
#include "start_screen/recap.h"
#include "storage/sqlite.h"
#include "support/test_db.h"
#include "yearend/store.h"

namespace brevanto {
namespace {

using Parameter = std::variant<std::int64_t, std::string>;

// One row of the tables below: a statement, values to bind to it and a piece of the plan SQLite
// must give for it. An index may have several rows, one for each statement that leans on it.
struct Use {
  // Used to label a failure and to tell, at the end of the first test, which indexes have a row.
  // The plan itself is compared with step alone.
  const char* index;
  const char* route;  // what the index is kept for
  // A view, so the text has to live longer than the row. That is why list_page_uses keeps the
  // statements it builds in static storage.
  std::string_view sql;
  // Bound by position, the first value to ?1. The statement is only explained and not run, so the
  // values need not match stored rows.
  std::vector<Parameter> parameters;  // ?1, ?2, ...
  // Searched for as a substring of the plan, so it can start or stop in the middle of a line. The
  // column list is the telling part: an index entered through fewer columns prints a shorter list
  // and does not match. COVERING means that SQLite answers from the index without visiting the
  // table, and <expr> is how it prints an indexed expression.
  const char* step;                   // the step of the plan that reads the index
};

// Statements with a fixed text. An index added to either table needs a row here or in
// list_page_uses, or an exemption in the first test, which otherwise fails for it.
std::vector<Use> uses() {
  // The SQL is asked from the stores and not copied, so an edited statement is planned here as it
  // now reads. The duplicate search is taken by position: [0] is the search and [1] reads the
  // lines of one candidate, so their order matters.
  const auto journal = journal::journal_store_statements();
  const auto duplicates = journal::duplicate_search_statements();
  const auto matching = integrations::providers::payment_matching_statements();
  const auto ledger = ledger::ledger_store_statements();
  const auto yearend = yearend::yearend_store_statements();
  const auto actions = start_screen::action_items_statements();
  const auto portal = client_portal::portal_statements();
  const auto copy = scenarios::scenario_copy_statements();
  const auto outliers = checks::outlier_amount_statements();
  const std::string c = "acme";
  const std::int64_t year = 2024;
  // A statement whose plan reads several indexes has a row for each: kLineByReference is listed
  // once for idx_tl_invoice_ref and once for idx_tl_doc_ref, with the same values and a different
  // step. When such a statement changes, all its rows have to be looked at.
  return {
      {"sqlite_autoindex_transaction_lines_1", "a booking's lines", journal.at("kSelectLines"), {c, 7},
       "SEARCH transaction_lines USING INDEX sqlite_autoindex_transaction_lines_1 (company_id=? AND transaction_id=?)"},
      {"sqlite_autoindex_transaction_lines_1", "duplicate search, a candidate's Debit lines", duplicates[1], {c, 7},
       "(company_id=? AND transaction_id=?)"},
      {"sqlite_autoindex_transaction_lines_1", "payment matching, an invoice's relation", matching.at("kInvoiceById"),
       {c, 7}, "SEARCH l USING INDEX sqlite_autoindex_transaction_lines_1 (company_id=? AND transaction_id=?)"},
      {"sqlite_autoindex_transaction_lines_1", "year close, its entry's lines", yearend.at("kEntryAccountLines"),
       {c, 7, "8000"}, "(company_id=? AND transaction_id=?)"},
      {"sqlite_autoindex_transaction_lines_1", "scenario copy, a batch of lines", copy.at("kNextLinesEnd"),
       {c, 0, 100, 500}, "COVERING INDEX sqlite_autoindex_transaction_lines_1 (company_id=? AND transaction_id>? AND"},
      {"idx_tl_account", "duplicate search", duplicates[0],
       {c, "2024-03-12", "2024-03-18", "4000", "250.00"},
       "SEARCH l USING INDEX idx_tl_account (company_id=? AND account_id=? AND debit_credit=? AND amount=? AND "
       "tx_date>? AND tx_date<?)"},
      {"idx_tl_account_card", "an account's lines", ledger.at("kCountAccountLines"), {c, "4000"},
       "COVERING INDEX idx_tl_account_card (company_id=? AND account_id=?)"},
      {"idx_tl_invoice_ref", "booking check, an invoice number used before",
       checks::duplicate_invoice_statements().at("kMatches"), {c, "2023-01-01", "2024-12-31", "R1", "F1"},
       "SEARCH l USING COVERING INDEX idx_tl_invoice_ref (company_id=? AND invoice_ref=?)"},
      {"idx_tl_relation_date", "booking check, a relation's bookings of the months",
       checks::vat_consistency_statements().at("kHistoryCount"), {c, "2024-01-01", "2024-06-30", "R1"},
       "COVERING INDEX idx_tl_relation_date (company_id=? AND relation_id=? AND tx_date>? AND tx_date<?)"},
      {"idx_tl_relation_accounts", "booking check, the lines of a relation's day and account kept inexactly",
       checks::vat_consistency_statements().at("kHistorySums"), {c, "2024-01-01", "2024-06-30", "R1"},
       "COVERING INDEX idx_tl_relation_accounts (company_id=? AND relation_id=? AND debit_credit=? AND account_id=? AND "
       "tx_date=?)"},
      {"idx_tl_relation_amount", "booking check, the count of a relation's amounts",
       outliers.at("kSampleCount"), {c, "2023-06-01", "2024-05-31", "4000", "R1", "Debit"},
       "COVERING INDEX idx_tl_relation_amount (company_id=? AND relation_id=? AND account_id=? AND debit_credit=? AND "
       "<expr>=?)"},
      {"idx_tl_relation_amount", "booking check, some of a relation's amounts", outliers.at("kSomeSamples"),
       {c, "2023-06-01", "2024-05-31", "4000", "R1", "Debit", 5},
       "COVERING INDEX idx_tl_relation_amount (company_id=? AND relation_id=? AND account_id=? AND debit_credit=? AND "
       "<expr>=?)"},
      {"idx_tl_relation_amount", "booking check, the middle amount", outliers.at("kSampleAt"),
       {c, "2023-06-01", "2024-05-31", "4000", "R1", "Debit", 3},
       "COVERING INDEX idx_tl_relation_amount (company_id=? AND relation_id=? AND account_id=? AND debit_credit=? AND "
       "<expr>=?)"},
      {"idx_tl_relation_amount", "booking check, the amounts up to a tenth", outliers.at("kSamplesUpTo"),
       {c, "2023-06-01", "2024-05-31", "4000", "R1", "Debit", "12.5"},
       "COVERING INDEX idx_tl_relation_amount (company_id=? AND relation_id=? AND account_id=? AND debit_credit=? AND "
       "<expr>=? AND <expr><?)"},
      {"idx_tl_relation_amount", "booking check, the amounts from ten times", outliers.at("kSamplesFrom"),
       {c, "2023-06-01", "2024-05-31", "4000", "R1", "Debit", "1250"},
       "COVERING INDEX idx_tl_relation_amount (company_id=? AND relation_id=? AND account_id=? AND debit_credit=? AND "
       "<expr>=? AND <expr>>?)"},
      {"idx_tl_relation_amount", "booking check, the amounts near the middle", outliers.at("kSamplesBetween"),
       {c, "2023-06-01", "2024-05-31", "4000", "R1", "Debit", "12.4", "12.6"},
       "COVERING INDEX idx_tl_relation_amount (company_id=? AND relation_id=? AND account_id=? AND debit_credit=? AND "
       "<expr>=? AND <expr>>? AND <expr><?)"},
      {"idx_tl_invoice_ref", "bank matching, the lines of open items", bank::bank_store_statements().at("kOpenItemLines"),
       {c}, "SEARCH tl USING COVERING INDEX idx_tl_invoice_ref (company_id=? AND invoice_ref=? AND account_id=? AND "
            "relation_id=?)"},
      {"sqlite_autoindex_transaction_lines_1", "open items, those of the opening journals",
       bank::bank_store_statements().at("kOpenItemLines"), {c},
       "SEARCH transaction_lines USING INDEX sqlite_autoindex_transaction_lines_1 (company_id=? AND transaction_id=?)"},
      {"idx_tl_invoice_ref", "the open-items list with the settled items",
       bank::bank_store_statements().at("kOpenItemListLines"), {c},
       "SEARCH tl USING COVERING INDEX idx_tl_invoice_ref (company_id=? AND invoice_ref>?)"},
      {"idx_tl_invoice_ref", "the open-items list", bank::bank_store_statements().at("kUnsettledListLines"), {c},
       "SEARCH tl USING COVERING INDEX idx_tl_invoice_ref (company_id=? AND invoice_ref=? AND account_id=? AND "
       "relation_id=?)"},
      {"idx_tl_invoice_ref", "the open-items list of a relation",
       bank::bank_store_statements().at("kUnsettledRelationLines"), {c, "[\"1300\"]", "R1"},
       "SEARCH open_item_balances USING INDEX idx_open_item_balances_open (company_id=? AND account_id=? AND "
       "relation_key=?)"},
      {"idx_transactions_journal_year_order", "the open-items list, the bookings of the opening journals",
       bank::bank_store_statements().at("kOpenItemListLines"), {c},
       "USING COVERING INDEX idx_transactions_journal_year_order (company_id=? AND journal_id=?)"},
      {"idx_tl_invoice_ref", "payment matching, a reference", matching.at("kLineByReference"), {c, "F1", "[\"1300\"]"},
       "SEARCH l USING INDEX idx_tl_invoice_ref (company_id=? AND invoice_ref=?)"},
      {"idx_tl_invoice_ref", "payment matching, an item's lines", matching.at("kItemLines"), {c, "F1", "1300", "R1"},
       "SEARCH transaction_lines USING COVERING INDEX idx_tl_invoice_ref (company_id=? AND invoice_ref=? AND "
       "account_id=? AND relation_id=?)"},
      {"idx_tl_doc_ref", "payment matching, a reference", matching.at("kLineByReference"), {c, "F1", "[\"1300\"]"},
       "SEARCH l USING INDEX idx_tl_doc_ref (company_id=? AND doc_ref=?)"},
      {"idx_tl_debit_amount", "payment matching, by amount", matching.at("kAmountCandidates"),
       {c, "2024-03-15", "250.00", "13%"}, "SEARCH l USING INDEX idx_tl_debit_amount (company_id=? AND debit_credit=? "
                                          "AND <expr>>? AND <expr><?)"},
      {"idx_tl_account_card", "the ledger card, a page", ledger.at("kEntriesPage"), {c, "1100", year, 50, 100},
       "COVERING INDEX idx_tl_account_card (company_id=? AND account_id=? AND tx_fiscal_year=? AND tx_is_posted=?)"},
      {"idx_transactions_created", "the recap, bookings made since the last visit",
       start_screen::recap_statements().at("bookings_created"), {c, "2024-03-01 12:00:00"},
       "INDEX idx_transactions_created (company_id=? AND created_at>?)"},
      {"idx_tl_year_balance", "trial balance", ledger.at("kBalanceLines"), {c, year},
       "COVERING INDEX idx_tl_year_balance (company_id=? AND tx_fiscal_year=? AND tx_is_posted=?)"},
      {"idx_tl_relation_date", "debtors and creditors, a relation's lines",
       reports::open_items_statements().at("kRelationLines"), {c, year, "[\"1300\"]", "R1"},
       "SEARCH tl USING INDEX idx_tl_relation_date (company_id=? AND relation_id=?)"},
      {"idx_tl_year_balance", "year close", yearend.at("kAccountLines"), {c, year, "8000"},
       "COVERING INDEX idx_tl_year_balance (company_id=? AND tx_fiscal_year=? AND tx_is_posted=? AND account_id=?)"},
      {"idx_tl_year_balance", "budget variance", budgets::budget_variance_statements().at("kActuals"), {c, year},
       "COVERING INDEX idx_tl_year_balance (company_id=? AND tx_fiscal_year=? AND tx_is_posted=?)"},
      {"sqlite_autoindex_transactions_1", "payment matching, an invoice", matching.at("kInvoiceById"), {c, 7},
       "SEARCH t USING COVERING INDEX sqlite_autoindex_transactions_1 (company_id=? AND id=?)"},
      {"idx_transactions_date", "client portal, recent bookings", portal.at("kRecent"), {c},
       "SEARCH transactions USING INDEX idx_transactions_date (company_id=?)"},
      {"idx_transactions_year_order", "action items, the oldest open year", actions.at("kOldestOpenYear"), {c, year},
       "COVERING INDEX idx_transactions_year_order (company_id=? AND fiscal_year=?)"},
      {"idx_transactions_period_order", "action items, a quarter's bookings", actions.at("kQuarterHasBookings"),
       {c, year, 1, 3}, "COVERING INDEX idx_transactions_period_order (company_id=? AND fiscal_year=? AND period_number>? AND "
                        "period_number<?)"},
      {"idx_transactions_reverses_unique", "a booking's reversal", journal.at("kCountReversals"), {c, 7},
       "COVERING INDEX idx_transactions_reverses_unique (company_id=? AND reverses_id=?)"},
      {"idx_transactions_private_date", "client portal, a page of the private bookings", portal.at("kPrivatePage"),
       {c, 50, 100}, "SEARCH transactions USING INDEX idx_transactions_private_date (company_id=?)"},
      {"idx_transactions_unposted", "year close, held bookings", yearend.at("kHeldBookings"), {c, year},
       "SEARCH transactions USING INDEX idx_transactions_unposted (company_id=? AND fiscal_year=?)"},
      {"idx_transactions_year_posted", "scenario copy, a batch of bookings", copy.at("kNextBookingsEnd"),
       {c, 0, 100, 500}, "COVERING INDEX idx_transactions_year_posted (company_id=? AND id>? AND id<?)"},
      {"idx_transactions_journal_period", "missing bookings, a journal's period",
       reports::missing_bookings_statements().at("kJournalPeriodCounts"), {c, year},
       "INDEX idx_transactions_journal_period (company_id=? AND journal_id=? AND fiscal_year=? AND "
       "period_number=?)"},
      {"idx_transactions_currency", "revaluation, the foreign bookings",
       journal::revaluation_statements().at("kSelectItemLines"), {c, "EUR", year, 12, "[\"1300\"]"},
       "INDEX idx_transactions_currency (company_id=? AND currency<?)"},
      {"idx_tl_invoice_lines", "revaluation, the invoice lines of the foreign bookings",
       journal::revaluation_statements().at("kSelectItemLines"), {c, "EUR", year, 12, "[\"1300\"]"},
       "INDEX idx_tl_invoice_lines (company_id=? AND transaction_id=?"},
      {"idx_transactions_opening", "liquidity forecast, the year the books open",
       reports::liquidity_statements().at("kOpeningYearUntil"), {c, "2024-12-31"},
       "INDEX idx_transactions_opening (company_id=?)"},
      {"idx_transactions_journal_year_order", "action items, the last bank booking", actions.at("kLastBankBooking"),
       {c}, "INDEX idx_transactions_journal_year_order (company_id=? AND journal_id=?)"},
  };
}

// An absent argument sets no condition. The values to bind follow from those that are present, in
// the order company, journal, year, period: BANK, 2024 and 3 are bound after the company as ?2, ?3
// and ?4.
journal::TransactionFilter bookings_of(std::optional<std::string> journal, std::optional<std::int32_t> year,
                                      std::optional<std::uint8_t> period = std::nullopt) {
  journal::TransactionFilter filter;
  filter.journal_id = std::move(journal);
  filter.fiscal_year = year;
  filter.period_number = period;
  return filter;
}

// A page of the bookings list under each filter that the kept counts serve, in booking-number
// order: each reads its rows in that order from the index named, so it sorts nothing.
std::vector<Use> list_page_uses() {
  const auto page = [](journal::TransactionFilter filter) {
    // A deque leaves its elements in place when it grows at the end, so views handed out earlier
    // stay valid. A vector could move its strings on growth and leave those views dangling. Each
    // call of list_page_uses adds its statements again, and the older ones stay.
    static std::deque<std::string> kept;  // the statements outlive the uses that view them
    kept.push_back(journal::transaction_list_statements(filter, {}).page);
    return std::string_view(kept.back());
  };
  const std::string c = "acme";
  const std::int64_t year = 2024;
  // Each page statement takes these two after the values of its filter, the page size before the
  // offset; the total of the search takes neither.
  const std::int64_t per_page = 50;
  const std::int64_t offset = 100;
  // A word in many bookings, which the text index does not narrow down: its page reads the
  // company's bookings in the page's order until the page is full, its total their texts alone.
  journal::TransactionFilter searched;
  // The rows below bind this word between percent signs, as %huur%, so that it is found anywhere
  // in the text.
  searched.search = "huur";
  // Built once, on the first call, and static because the first two rows view its page and its
  // count after this function has returned.
  static const journal::TransactionListStatements common_word = journal::transaction_list_statements(searched, {});
  // Each condition of the filter adds an equality to the search: none gives company_id alone, a
  // year adds fiscal_year, a year and period add both columns. What follows these columns in the
  // index has to supply the order of the page. The page of the word search therefore uses the same
  // index as the unfiltered list, since the word narrows nothing in the index.
  return {
      {"idx_transactions_year_posted", "the bookings search for a common word, a page", common_word.page,
       {c, "%huur%", per_page, offset}, "SEARCH t USING INDEX idx_transactions_year_posted (company_id=?)"},
      {"idx_transactions_search", "the bookings search for a common word, its total", common_word.count,
       {c, "%huur%"}, "SEARCH t USING COVERING INDEX idx_transactions_search (company_id=?)"},
      {"idx_transactions_year_posted", "the bookings list, a page", page(bookings_of(std::nullopt, std::nullopt)),
       {c, per_page, offset}, "SEARCH t USING INDEX idx_transactions_year_posted (company_id=?)"},
      {"idx_transactions_year_order", "the bookings list of a year, a page", page(bookings_of(std::nullopt, 2024)),
       {c, year, per_page, offset}, "SEARCH t USING INDEX idx_transactions_year_order (company_id=? AND fiscal_year=?)"},
      {"idx_transactions_period_order", "the bookings list of a period, a page",
       page(bookings_of(std::nullopt, 2024, 3)), {c, year, 3, per_page, offset},
       "SEARCH t USING INDEX idx_transactions_period_order (company_id=? AND fiscal_year=? AND period_number=?)"},
      {"idx_transactions_journal_order", "the bookings list of a journal, a page", page(bookings_of("BANK", std::nullopt)),
       {c, "BANK", per_page, offset},
       "SEARCH t USING INDEX idx_transactions_journal_order (company_id=? AND journal_id=?)"},
      {"idx_transactions_journal_year_order", "the bookings list of a journal and year, a page",
       page(bookings_of("BANK", 2024)), {c, "BANK", year, per_page, offset},
       "SEARCH t USING INDEX idx_transactions_journal_year_order (company_id=? AND journal_id=? AND fiscal_year=?)"},
  };
}

// Asks SQLite how it would run the statement. Each row of the answer is one step, with its text in
// the detail column, for example SEARCH t USING INDEX followed by the index name and the columns
// used to enter it. Only sql and parameters of the row are read.
std::vector<std::string> plan(storage::Connection& conn, const Use& use) {
  storage::Statement st = conn.prepare("EXPLAIN QUERY PLAN " + std::string(use.sql));
  // SQLite counts parameters from 1 and the vector from 0, hence the i + 1.
  for (std::size_t i = 0; i < use.parameters.size(); ++i) {
    // The visit picks the bind overload for the type held, so a number is bound as a number and a
    // text as a text.
    std::visit([&](const auto& value) { st.bind(static_cast<int>(i + 1), value); }, use.parameters[i]);
  }
  std::vector<std::string> steps;
  while (st.step()) steps.push_back(st.row().text("detail"));
  return steps;
}

// A line break ends each step, so a fragment without one cannot match across two neighbouring
// steps.
std::string joined(const std::vector<std::string>& steps) {
  std::string text;
  for (const std::string& step : steps) text += step + "\n";
  return text;
}

// The schema also lists the indexes that SQLite makes itself for primary keys and unique
// constraints, named sqlite_autoindex and so on. These are returned as well and need their rows
// like the others.
std::vector<std::string> indexes_of(storage::Connection& conn) {
  std::vector<std::string> names;
  storage::query(conn,
                 "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name IN ('transactions', "
                 "'transaction_lines') ORDER BY name",
                 [&](const storage::Row& row) { names.push_back(row.text("name")); });
  return names;
}

// A step that reads one of the two tables row by row, through no index.
bool reads_a_table_whole(const std::string& step) {
  // A plan prints the alias where a statement gives one, so the aliases stand here beside the
  // table names. A statement that calls one of the tables by a new alias needs that alias added,
  // or its scan goes unnoticed.
  for (const char* name : {"t", "tl", "l", "transactions", "transaction_lines"}) {
    const std::string scan = std::string("SCAN ") + name;
    // The name must end the step or be followed by a space, so that SCAN t does not match SCAN tl.
    // A scan with USING in it walks an index and is let through: SCAN t USING COVERING INDEX gives
    // false, plain SCAN t gives true.
    if (step == scan || (step.starts_with(scan + " ") && step.find(" USING ") == std::string::npos)) return true;
  }
  return false;
}

// Works in both directions. Each row must find its step in the plan, which fails when an index is
// dropped or a statement stops using it, and each index in the schema must have a row, which fails
// when one is added without a use.
TEST(IndexPlans, EveryIndexOnTheBookingsServesTheStatementsItIsKeptFor) {
  const testing::TestDb db;
  auto conn = db.storage.acquire();
  // Emptying the table is not enough, because a connection keeps the statistics it has loaded.
  // ANALYZE on the schema table makes it load them again, so this has to run on the connection
  // that plans and before the first plan.
  conn->exec("DELETE FROM sqlite_stat1; ANALYZE sqlite_schema");  // no statistics, as on new books
  std::vector<Use> all = uses();
  for (Use& use : list_page_uses()) all.push_back(std::move(use));
  for (const Use& use : all) {
    // Names the index and the route, since the index alone can stand in several rows.
    SCOPED_TRACE(std::string(use.index) + ", " + use.route);
    const std::vector<std::string> steps = plan(*conn, use);
    const std::string text = joined(steps);
    EXPECT_NE(text.find(use.step), std::string::npos) << text;
    // The match above proves only that one step is as expected. This looks at the other steps too,
    // such as a subquery or the second half of a union that reads a table from end to end.
    EXPECT_FALSE(std::any_of(steps.begin(), steps.end(), reads_a_table_whole)) << text;
  }
  // The plans above need no rows, so the companies are added only for the report calls that
  // follow.
  testing::add_test_companies(db.storage);
  // Dates inside months, which the lines answer rather than the kept month totals.
  const auto report = json::read_body<custom_reports::ReportConfig>(
      R"({"rows":{"type":"account"},"columns":{"type":"period","granularity":"month"},)"
      R"("filter":{"date_range":{"from":"2024-01-02","to":"2024-12-30"}}})");
  // SQLite refuses to prepare a statement whose INDEXED BY names an index that is missing or
  // cannot be used for it. Not throwing is therefore the whole check, and no plan text is
  // compared.
  EXPECT_NO_THROW(custom_reports::build_report_sql(db.storage, "acme", report)) << "idx_tl_posted_date";
  // A filter on relations and one on accounts, because the conditions of a report decide which
  // statement is made for it.
  for (const char* filter : {R"({"relation_ids":["R1"]})", R"({"account_ids":["8000"]})"}) {
    auto of_some = report;
    of_some.filter = json::read_body<custom_reports::ReportFilter>(filter);
    // Reading the filter from JSON replaced all of it, the dates included. They are put back so
    // that these reports also cover parts of months and keep to the lines.
    of_some.filter.date_range = report.filter.date_range;
    EXPECT_NO_THROW(custom_reports::build_report_sql(db.storage, "acme", of_some)) << filter;
  }

  // No index is kept for nothing: each one on the two tables is named above.
  for (const std::string& index : indexes_of(*conn)) {
    // These two have no row to be found in: they are covered by the report calls above, which
    // throw when the index they name is gone.
    if (index == "idx_tl_posted_date" || index == "idx_tl_account_posted_date") continue;  // the custom report's
    // The comparison is by content, since index is a std::string. A failure here means that the
    // index has to get a row for a statement that needs it, or be dropped.
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Use& use) { return use.index == index; }))
        << index << " serves no statement listed here";
  }
}

// Sorting would make SQLite read all matching bookings before it could give the first page, and
// counting them one by one would cost as much for the total. Pages are checked by their plan,
// totals by the table they read.
TEST(IndexPlans, APageOfTheBookingsListSortsNothingAndReadsTheKeptCount) {
  const testing::TestDb db;
  auto conn = db.storage.acquire();
  // This test has its own database and connection, so the statistics have to be cleared here
  // again.
  conn->exec("DELETE FROM sqlite_stat1; ANALYZE sqlite_schema");  // no statistics, as on new books
  for (const Use& use : list_page_uses()) {
    SCOPED_TRACE(use.route);
    const std::string text = joined(plan(*conn, use));
    // SQLite prints USE TEMP B-TREE in a plan when it has to sort or group on its own. Its absence
    // shows that the index already gives the order asked for.
    EXPECT_EQ(text.find("TEMP B-TREE"), std::string::npos) << text;
  }
  struct Count {
    journal::TransactionFilter filter;
    // The values of the filter alone: a total takes no page size and no offset.
    std::vector<Parameter> parameters;
    bool kept;  // answered by the kept counts, or by counting the bookings
  };
  const std::string c = "acme";
  journal::TransactionFilter posted;
  posted.posted_only = true;
  journal::TransactionFilter dated;
  // The kept counts cannot answer for a start date, so this filter is the counterexample whose
  // total comes from the bookings themselves. The date is bound as the text 2024-01-01.
  dated.date_from = core::Date::from_ymd(2024, 1, 1);
  const std::vector<Count> counts{
      {bookings_of(std::nullopt, std::nullopt), {c}, true},
      {bookings_of(std::nullopt, 2024), {c, 2024}, true},
      {bookings_of("BANK", 2024, 3), {c, "BANK", 2024, 3}, true},
      {posted, {c, 1}, true},
      {dated, {c, "2024-01-01"}, false},
  };
  for (const Count& count : counts) {
    const std::string sql = journal::transaction_list_statements(count.filter, {}).count;
    SCOPED_TRACE(sql);
    // Only the statement and its values matter to plan, so the other fields stay empty. The row
    // views sql, which lives until the end of this round.
    const std::vector<std::string> steps = plan(*conn, {"", "", sql, count.parameters, ""});
    const std::string text = joined(steps);
    // Compared with kept and not just expected to be true, so the dated filter fails if it is
    // answered from the counts. The SQL text has to be looked at because the alias t does not tell
    // in the plan which table it is.
    EXPECT_EQ(sql.find("FROM booking_counts t") != std::string::npos, count.kept);
    // The fragment stops after company_id so that a filter with more columns matches too, such as
    // journal, year and period.
    EXPECT_EQ(text.find("SEARCH t USING PRIMARY KEY (company_id=?") != std::string::npos, count.kept) << text;
    // Holds for the dated total as well: it may count bookings, but has to reach them through an
    // index.
    EXPECT_FALSE(std::any_of(steps.begin(), steps.end(), reads_a_table_whole)) << text;
  }
}

}  // namespace
}  // namespace brevanto
