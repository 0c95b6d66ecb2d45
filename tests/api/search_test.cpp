// The search box over HTTP: relations, accounts, bookings and booking lines of one company,
// with their labels and links, at most ten of each kind, the text always bound as a value.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "checks/bookings.h"
#include "core/percent_encoding.h"
#include "journal/store.h"
#include "reports_fixture.h"
#include "storage/sqlite.h"
#include "storage/text_search.h"

namespace brevanto::testing {
namespace {

class Search : public Reports {
 protected:
  Search() {
    relation("acme", "R-JANSEN", "Jansen Bouw");
    relation("acme", "R2", "Pietersen");
    account("acme", "1300", "Debiteuren", core::AccountType::Balance);
    account("acme", "4000", "Huur", core::AccountType::ProfitLoss);
    rent = book("acme", 2024, 3, {{"4000", 'D', "500.00"}, {"1300", 'C', "500.00"}});
    sql("UPDATE transactions SET description = 'huur maart', journal_id = 'MEM' WHERE id = " + std::to_string(rent));
    sql("UPDATE transaction_lines SET description = 'huur kantoor' WHERE transaction_id = " + std::to_string(rent));
    sql("UPDATE transaction_lines SET doc_ref = 'INV-77' WHERE line_nr = 2 AND transaction_id = " +
        std::to_string(rent));
    relation("beta", "R9", "Jansen Beta");
  }

  void sql(const std::string& text) const { db.storage.acquire()->exec(text); }
  // "type id label url" per hit, and the total.
  std::string hits(const std::string& query) const {
    const Json reply = get_json("/api/v1/search?" + query);
    std::string out;
    for (const Json& hit : reply["results"]) {
      out += hit["type"].get<std::string>() + " " + hit["id"].get<std::string>() + " [" +
             hit["label"].get<std::string>() + "] " + hit["url"].get<std::string>() + "\n";
    }
    return out + "total " + std::to_string(reply["total"].get<int>());
  }

  std::int64_t rent = 0;
};

TEST_F(Search, FindsEachKindWithItsLabelAndLink) {
  const std::string id = std::to_string(rent);
  EXPECT_EQ(hits("company_id=acme&q=jansen"),
            "relation R-JANSEN [Jansen Bouw] /relaties.html?search=jansen\ntotal 1");  // not beta's
  EXPECT_EQ(hits("company_id=acme&q=130"), "account 1300 [Debiteuren] /grootboek.html?search=130\ntotal 1");
  // The header and its two lines of one description give one booking and one line hit.
  EXPECT_EQ(hits("company_id=acme&q=HUUR"),
            "account 4000 [Huur] /grootboek.html?search=HUUR\n"
            "transaction " + id + " [MEM - huur maart (2024-03-01)] /boekingen.html?search=HUUR\n"
            "transaction_line " + id + " [Line: huur kantoor (2024-03-01)] /boekingen.html?search=HUUR\ntotal 3");
  EXPECT_EQ(hits("company_id=acme&q=INV-7"),
            "transaction_line " + id + " [Line: huur kantoor (2024-03-01)] /boekingen.html?search=INV-7\ntotal 1");
  EXPECT_EQ(hits("company_id=acme&q=j%25n+B"),  // "%" is a wildcard, the blank stays in the link
            "relation R-JANSEN [Jansen Bouw] /relaties.html?search=j%n B\ntotal 1");
  EXPECT_EQ(hits("company_id=acme&q=zzz"), "total 0");
}

TEST_F(Search, TheTextIsAValueNeverStatementText) {
  for (const char* q : {"'", "%27%29%20OR%201%3D1%20--", "%22", "%5C"}) {
    EXPECT_EQ(hits(std::string("company_id=acme&q=") + q).substr(0, 7), "total 0") << q;
  }
  EXPECT_EQ(get("/api/v1/search?company_id=acme").status, 400);  // q is required
  EXPECT_EQ(get("/api/v1/search?q=a&q=b").status, 400);
}

TEST_F(Search, AtMostTenHitsOfEachKind) {
  for (int i = 0; i < 12; ++i) {
    relation("acme", "X" + std::to_string(i), "Klant " + std::to_string(i));
    account("acme", "9" + std::to_string(100 + i), "Klantrekening", core::AccountType::Balance);
  }
  const Json reply = get_json("/api/v1/search?company_id=acme&q=klant");
  EXPECT_EQ(reply["total"], 20);
  EXPECT_EQ(reply["results"][9]["type"], "relation");
  EXPECT_EQ(reply["results"][10]["type"], "account");
  // An empty text matches everything, up to ten of each kind; without company_id, "default".
  EXPECT_EQ(get_json("/api/v1/search?company_id=acme&q=")["total"], 10 + 10 + 1 + 1);
  relation("default", "D1", "Eigen");
  EXPECT_EQ(hits("q=eigen"), "relation D1 [Eigen] /relaties.html?search=eigen\ntotal 1");
}


// Books of a company made at run time whose texts try every way the answers could part from a
// scan of the rows: more than a page and more than ten matches, case in and beyond ASCII,
// wildcards, texts shorter than three letters, a booking renamed, one deleted and one of
// another company; and every state of the text index they may meet (none of the rows taken in
// yet, all of them, rows it holds changed and new ones beyond it, a server started again over
// the file after a crash that came before the index took the rows in).
class SearchAnswers : public Reports {
 protected:
  SearchAnswers() {
    create_company("zoek", "Zoek BV");
    account("zoek", "1100", "Bank", core::AccountType::Balance);
    account("zoek", "4000", "Kosten", core::AccountType::ProfitLoss);
    const std::vector<std::string> texts = {
        "Zonnepaneel dak", "zonnepaneel schuur", "ZONNEPANEEL groot", "Café Noir",  "CAFÉ NOIR",
        "Élan vital",      "élan",               "50% korting",       "h_ur kantoor", "huur kantoor",
        "ab",              "Zonnepanelen",       "Omvormer zonnepaneel", "zonnepaneel 4", "zonnepaneel 5",
        "zonnepaneel 6",   "zonnepaneel 7",      "zonnepaneel 8",     "zonnepaneel 9", "zonnepaneel 10"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Later numbers on earlier dates, so an order by date is no order by number.
      const auto day = static_cast<unsigned>(28 - i);
      const std::int64_t id = book_on("zoek", core::Date::from_ymd(2024, 3, day), 2024, 3,
                                      {{"4000", 'D', "10.00"}, {"1100", 'C', "10.00"}});
      sql("UPDATE transactions SET description = '" + texts[i] + "' WHERE company_id = 'zoek' AND id = " +
          std::to_string(id));
      sql("UPDATE transaction_lines SET description = 'regel " + texts[i] + "', doc_ref = 'DOC-" + std::to_string(i) +
          "' WHERE company_id = 'zoek' AND line_nr = 1 AND transaction_id = " + std::to_string(id));
    }
    sql("UPDATE transactions SET description = 'Warmtepomp' WHERE company_id = 'zoek' AND description = 'zonnepaneel 4'");
    sql("UPDATE transaction_lines SET doc_ref = NULL WHERE company_id = 'zoek' AND doc_ref = 'DOC-5'");
    sql("DELETE FROM transactions WHERE company_id = 'zoek' AND description = 'zonnepaneel 6'");
    const std::int64_t other = book("acme", 2024, 3, {{"4000", 'D', "1.00"}, {"1300", 'C', "1.00"}});
    sql("UPDATE transactions SET description = 'zonnepaneel elders' WHERE company_id = 'acme' AND id = " +
        std::to_string(other));
  }

  void sql(const std::string& text) const { db.storage.acquire()->exec(text); }

  // Texts of bookings the index holds changed, one deleted, and new bookings beyond it.
  void change_indexed_rows() const {
    sql("UPDATE transactions SET description = 'Zonnepaneel groot' WHERE company_id = 'zoek' AND description = "
        "'ZONNEPANEEL groot'");
    sql("UPDATE transactions SET description = 'Café Noir' WHERE company_id = 'zoek' AND description = 'Élan vital'");
    sql("UPDATE transaction_lines SET doc_ref = 'DOC-1' WHERE company_id = 'zoek' AND doc_ref = 'DOC-7'");
    sql("UPDATE transaction_lines SET description = 'regel kantoor' WHERE company_id = 'zoek' AND "
        "description = 'regel zonnepaneel 9'");
    sql("DELETE FROM transactions WHERE company_id = 'zoek' AND description = 'zonnepaneel 8'");
    for (const char* text : {"zonnepaneel nieuw", "ÉLAN nieuw"}) {
      const std::int64_t id = book_on("zoek", core::Date::from_ymd(2024, 3, 2), 2024, 3,
                                      {{"4000", 'D', "10.00"}, {"1100", 'C', "10.00"}});
      sql("UPDATE transactions SET description = '" + std::string(text) + "' WHERE company_id = 'zoek' AND id = " +
          std::to_string(id));
      sql("UPDATE transaction_lines SET doc_ref = 'DOC-" + std::to_string(id) +
          "' WHERE company_id = 'zoek' AND transaction_id = " + std::to_string(id));
    }
  }

  // More bookings of another company than a search takes from the text index or by their rowids,
  // matching many of the texts searched for, straight into the file (beyond the index's mark).
  void add_many_elsewhere() const {
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i <= " +
        std::to_string(storage::kIndexCandidates) +
        ") INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
        "SELECT 'acme', 100000 + i, (SELECT journal_id FROM transactions WHERE company_id = 'acme' ORDER BY id "
        "LIMIT 1), 'Zonnepaneel elders ' || i, 3, 2024, '2024-03-05' FROM n;"
        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
        "description, doc_ref, amount, debit_credit) SELECT 'acme', id, s.nr, s.account, date, "
        "'regel zonnepaneel elders', 'DOC-' || id, '1.00', s.side FROM transactions, (SELECT 1 AS nr, '4000' AS "
        "account, 'Debit' AS side UNION ALL SELECT 2, '1300', 'Credit') s WHERE company_id = 'acme' AND id > 100000");
  }

  // The server started again over its file: a new pool and a new server, the rows as the file
  // holds them (a crash after a commit leaves the file so).
  void restart() {
    server.reset();
    router.reset();
    db.storage = storage::SqliteStorage::connect(test_db_url(db.dir), fast_pool_options());
    start();
  }

  // The bookings and lines the text index has not taken in yet.
  std::int64_t not_indexed() const {
    return count("SELECT (SELECT COUNT(*) FROM (" + std::string(storage::kBookingsNotIndexed) +
                 ")) + (SELECT COUNT(*) FROM (" + std::string(storage::kLinesNotIndexed) + "))");
  }

  void expect_answers_of_a_scan() const;

  // The rows a scan of the company's rows with LIKE gives, one "a|b|..." text per row.
  std::vector<std::string> scan(const std::string& statement, const std::string& text) const {
    std::vector<std::string> rows;
    storage::query(
        *db.storage.acquire(), statement,
        [&](const storage::Row& row) {
          std::string out;
          for (int i = 0; i < row.column_count(); ++i) out += (i ? "|" : "") + row.text_at(i).value_or("");
          rows.push_back(out);
        },
        std::string("zoek"), "%" + text + "%");
    return rows;
  }
};

void SearchAnswers::expect_answers_of_a_scan() const {
  const std::vector<std::string> queries = {"zonnepaneel", "ZONNE", "Zonnepaneel 1", "café", "CAFÉ", "élan", "ÉLAN",
                                            "Éla", "50%", "h_ur", "n_e", "%", "ab", "é", "",  "regel z", "DOC-1",
                                            "doc-", "DOC-5", "kantoor", "warmtepomp", "zzz", "'"};
  for (const std::string& q : queries) {
    SCOPED_TRACE("search " + q);
    const std::string encoded = core::percent_encode(q);
    // The bookings list: every page and its total.
    const std::vector<std::string> bookings = scan(
        "SELECT id FROM transactions WHERE company_id = ?1 AND description LIKE ?2 ORDER BY id DESC", q);
    std::vector<std::string> listed;
    for (int page = 1; page <= 5; ++page) {
      const Json reply = get_json("/api/v1/transactions?company_id=zoek&per_page=4&page=" + std::to_string(page) +
                                  "&search=" + encoded);
      EXPECT_EQ(reply["total"].get<std::size_t>(), bookings.size());
      for (const Json& tx : reply["items"]) listed.push_back(std::to_string(tx["id"].get<int>()));
    }
    EXPECT_EQ(listed, bookings);

    // The search box: at most ten bookings and ten lines, in the order of their numbers.
    std::vector<std::string> expected;
    for (const std::string& row : scan("SELECT id FROM transactions WHERE company_id = ?1 AND description LIKE ?2 "
                                       "ORDER BY id LIMIT 10",
                                       q)) {
      expected.push_back("transaction " + row);
    }
    for (const std::string& row :
         scan("SELECT DISTINCT transaction_id, description FROM transaction_lines WHERE company_id = ?1 AND "
              "(description LIKE ?2 OR doc_ref LIKE ?2) ORDER BY transaction_id, line_nr LIMIT 10",
              q)) {
      expected.push_back("transaction_line " + row);
    }
    std::vector<std::string> found;
    const Json reply = get_json("/api/v1/search?company_id=zoek&q=" + encoded);
    for (const Json& hit : reply["results"]) {
      const std::string type = hit["type"].get<std::string>();
      if (type == "transaction") found.push_back(type + " " + hit["id"].get<std::string>());
      if (type == "transaction_line") {
        const std::string label = hit["label"].get<std::string>();  // "Line: <description> (<date>)"
        found.push_back(type + " " + hit["id"].get<std::string>() + "|" +
                        label.substr(6, label.rfind(" (") - 6));
      }
    }
    EXPECT_EQ(found, expected);
  }
}

TEST_F(SearchAnswers, AreThoseOfAScanOfTheRowsWhateverTheTextIndexHoldsOfThem) {
  const auto catch_up = [&] { storage::catch_up_text_index(db.storage); };
  const struct {
    const char* state;
    std::function<void()> reach;
    bool all_indexed;
  } states[] = {
      {"none of the rows taken into the text index", [] {}, false},
      {"every row taken in", catch_up, true},
      {"rows it holds changed and deleted, new ones beyond it", [&] { change_indexed_rows(); }, false},
      {"the server started again before the index took the new ones in", [&] { restart(); }, false},
      {"those taken in after the start", catch_up, true},
      {"more rows of another company past the mark than a search reads by rowid", [&] { add_many_elsewhere(); },
       false},
      {"those taken in: more matches of another company in the index than a search reads", catch_up, true},
  };
  for (const auto& s : states) {
    SCOPED_TRACE(s.state);
    s.reach();
    EXPECT_EQ(not_indexed() == 0, s.all_indexed) << not_indexed();
    expect_answers_of_a_scan();
  }
  // The index holds exactly the texts of the rows (FTS5's own check throws when not).
  EXPECT_NO_THROW(sql("INSERT INTO transaction_search (transaction_search) VALUES ('integrity-check');"
                      "INSERT INTO transaction_line_search (transaction_line_search) VALUES ('integrity-check')"));
}

// Bookings written one after another while the text index takes them in and the bookings list
// searches them: every answer holds the bookings written up to one moment, and none after it, so
// it is a first part of them that never shrinks; the last holds them all. Whatever the
// interleaving, no wait on time.
TEST_F(SearchAnswers, WhileBookingsAreWrittenEachAnswerIsThatOfOneMoment) {
  constexpr int kBookings = 40;
  std::atomic<bool> written = false;
  std::jthread writer([&] {
    for (int i = 0; i < kBookings; ++i) {
      core::Transaction tx = make_booking("zoek", "2024-04-01", {debit("4000", "5.00"), credit("1100", "5.00")},
                                          "gelijktijdig " + std::to_string(i), "M");
      for (core::TransactionLine& line : tx.lines) line.description = "regel";
      journal::create_transaction(db.storage, tx);
    }
    written = true;
  });
  std::jthread keeper([&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      storage::catch_up_text_index(db.storage);
      std::this_thread::yield();
    }
  });
  // The numbers i of the bookings "gelijktijdig i" the list answers, in ascending order.
  const auto answer = [&] {
    std::vector<int> found;
    const Json reply = get_json("/api/v1/transactions?company_id=zoek&per_page=100&search=gelijktijdig");
    for (const Json& tx : reply["items"]) found.push_back(std::stoi(tx["description"].get<std::string>().substr(13)));
    std::sort(found.begin(), found.end());
    return found;
  };
  std::size_t seen = 0;
  for (bool last = false; !last;) {
    last = written;  // read before the search: an answer after it holds every booking
    const std::vector<int> found = answer();
    std::vector<int> first_part(found.size());
    std::iota(first_part.begin(), first_part.end(), 0);
    ASSERT_EQ(found, first_part);
    EXPECT_GE(found.size(), seen);
    seen = found.size();
  }
  EXPECT_EQ(seen, static_cast<std::size_t>(kBookings));
}

}  // namespace
}  // namespace brevanto::testing
