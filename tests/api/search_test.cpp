// The search box over HTTP: relations, accounts, bookings and booking lines of one company,
// with their labels and links, at most ten of each kind, the text always bound as a value.

#include <gtest/gtest.h>

#include <string>

#include "reports_fixture.h"
#include "storage/sqlite.h"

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

}  // namespace
}  // namespace brevanto::testing
