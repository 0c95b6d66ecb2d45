// The intra-community listing at service level: which lines a quarter reads, the account
// settings, the countries that are listed, the amounts as printed, and the CSV file's bytes.
// The whole listing of a mixed quarter is shown over HTTP (tests/api/vat_icp_test.cpp).

#include "vat/icp.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "journal/store.h"
#include "support/test_db.h"

namespace brevanto::vat {
namespace {

using core::DebitCredit;
using core::Decimal;

// Every test starts with one German relation, DE1, in company "acme", and adds its own relations,
// settings and bookings to a fresh database.
class IcpTest : public ::testing::Test {
 protected:
  IcpTest() {
    testing::add_test_companies(storage());
    relation("DE1", "Müller GmbH", "DE", "DE123456789");
  }

  const storage::SqliteStorage& storage() const { return db.storage; }

  void relation(const std::string& id, const std::string& name, const std::string& country,
                const std::optional<std::string>& vat_number) const {
    storage::execute(*storage().acquire(),
                     "INSERT INTO relations (company_id, id, name, tax_registration_country, tax_ident) "
                     "VALUES ('acme', ?1, ?2, ?3, ?4)",
                     id, name, country, vat_number);
  }
  // Replaces an earlier value of the same key, which lets a test go through several account lists
  // in one loop.
  void setting(const std::string& key, const std::string& value) const {
    storage::execute(*storage().acquire(),
                     "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('acme', ?1, ?2)", key, value);
  }
  // A booking of one line of "acme" (the listing reads only the lines on its accounts).
  void book(const std::string& account, const std::optional<std::string>& relation, DebitCredit side,
            const std::string& amount, std::uint8_t period = 2, std::int32_t year = 2024, bool posted = true) const {
    core::Transaction tx;
    tx.company_id = "acme";
    tx.journal_id = "VERK";
    tx.description = "Levering";
    tx.period_number = period;
    tx.fiscal_year = year;
    // The date stays 15 January whatever the period is, so a booking of period 12 can reach
    // quarter 4 only through its period number.
    tx.date = core::Date::from_ymd(year, 1, 15);
    core::TransactionLine line;
    line.line_nr = 1;
    line.account_id = account;
    line.effective_date = tx.date;
    line.description = "Levering";
    line.amount = Decimal::parse(amount);
    line.debit_credit = side;
    line.relation_id = relation;
    tx.lines = {line};
    const std::int64_t id = journal::create_transaction(storage(), tx);
    // The booking is made in the normal way and then unposted with direct SQL, so it differs from
    // a counted one in that column alone.
    if (!posted) storage::execute(*storage().acquire(), "UPDATE transactions SET is_posted = 0 WHERE id = ?1", id);
  }
  IcpListing listing(std::uint8_t quarter = 1, std::int32_t year = 2024) const {
    return icp_listing(storage(), "acme", year, quarter);
  }
  // "relation country vat goods/services/total; ..." of the items.
  std::string items(std::uint8_t quarter = 1) const {
    // Items are joined in the order of the listing, so a comparison with this text checks their
    // order too.
    std::string out;
    for (const IcpItem& i : listing(quarter).items) {
      out += i.relation_id + " " + i.country_code + " " + i.vat_number + " " + i.amount_goods.to_string() + "/" +
             i.amount_services.to_string() + "/" + i.total.to_string() + "; ";
    }
    return out;
  }

  testing::TestDb db;
};

TEST_F(IcpTest, AQuarterReadsItsThreePeriodsOfPostedBookingsOfTheYear) {
  // Each period books its own number as the amount, which makes a wrong period visible in the sum:
  // quarter 2 must give 4 + 5 + 6 = 15.00.
  for (std::uint8_t period = 1; period <= 12; ++period) book("80003", "DE1", DebitCredit::Credit, std::to_string(period), period);
  // The three bookings that must not count are 1000 each, so one that slipped into quarter 1 would
  // turn 6.00 into 1006.00.
  book("80003", "DE1", DebitCredit::Credit, "1000", 2, 2024, false);  // not posted
  book("80003", "DE1", DebitCredit::Credit, "1000", 2, 2023);
  book("80003", "DE1", DebitCredit::Credit, "1000", 0);  // the opening period belongs to no quarter

  struct Case {
    std::uint8_t quarter;
    const char* from;
    const char* to;
    const char* goods;  // the period numbers of the quarter added up
  };
  for (const Case& c : {Case{1, "2024-01-01", "2024-03-31", "6.00"}, Case{2, "2024-04-01", "2024-06-30", "15.00"},
                        Case{3, "2024-07-01", "2024-09-30", "24.00"}, Case{4, "2024-10-01", "2024-12-31", "33.00"}}) {
    const IcpListing l = listing(c.quarter);
    EXPECT_EQ(l.year, 2024);
    EXPECT_EQ(l.quarter, c.quarter);
    EXPECT_EQ(l.period_from.to_string(), c.from);
    EXPECT_EQ(l.period_to.to_string(), c.to);
    ASSERT_EQ(l.items.size(), 1u) << int(c.quarter);
    EXPECT_EQ(l.items[0].amount_goods.to_string(), c.goods);
    EXPECT_EQ(l.grand_total.to_string(), c.goods);
  }
  // The period dates do not depend on bookings: 2028 has none and still gets its range.
  EXPECT_EQ(listing(1, 2028).period_to.to_string(), "2028-03-31");
  EXPECT_TRUE(icp_listing(storage(), "default", 2024, 1).items.empty());
}

TEST_F(IcpTest, AQuarterOutsideOneToFourIsRefusedWithItsNumber) {
  // Both neighbours of the valid range and the largest value of the type.
  for (std::uint8_t quarter : {0, 5, 255}) {
    try {
      listing(quarter);
      // Reached only when nothing was thrown. The cast makes the stream print a number, where a
      // std::uint8_t would come out as a character.
      ADD_FAILURE() << int(quarter);
    } catch (const core::DomainError& e) {
      EXPECT_EQ(e.kind(), core::DomainError::Kind::Validation);
      EXPECT_EQ(e.text(), "error.invalid_quarter|quarter=" + std::to_string(quarter));
    }
  }
}

TEST_F(IcpTest, TheAccountSettingsDecideGoodsAndServices) {
  book("80003", "DE1", DebitCredit::Credit, "100");
  book("80004", "DE1", DebitCredit::Credit, "20");
  book("80005", "DE1", DebitCredit::Credit, "3");
  EXPECT_EQ(items(), "DE1 DE DE123456789 100.00/0.00/100.00; ");  // by default goods are 80003, no services

  struct Case {
    const char* goods;
    const char* services;
    const char* listed;
  };
  // Ids are separated by commas; blanks around them, the no-break space included, and empty pieces
  // are dropped. A space does not separate, so "80003 80004" matches no account. A list holding
  // only " , " means no goods accounts and does not bring back the default 80003, so just the 3.00
  // of services remains.
  for (const Case& c : {
           Case{"80003", "\u00a080004 ,, 80005\t", "DE1 DE DE123456789 100.00/23.00/123.00; "},
           Case{"80004", "80004,80003", "DE1 DE DE123456789 20.00/100.00/120.00; "},  // in both: goods
           Case{" , ", "80005", "DE1 DE DE123456789 0.00/3.00/3.00; "},
           Case{"8000", "80003 80004", ""},  // whole ids only
       }) {
    setting("icp_goods_accounts", c.goods);
    setting("icp_services_accounts", c.services);
    EXPECT_EQ(items(), c.listed) << c.goods << " | " << c.services;
  }

  setting("icp_goods_accounts", " ");
  setting("icp_services_accounts", "");
  // With both lists blank no account is read, so even this line without a relation gives neither
  // an item nor a warning.
  book("80003", std::nullopt, DebitCredit::Credit, "1");
  const IcpListing none = listing();
  EXPECT_TRUE(none.items.empty());
  EXPECT_TRUE(none.warnings.empty());
  EXPECT_EQ(none.total_goods.to_string() + " " + none.total_services.to_string() + " " + none.grand_total.to_string(),
            "0.00 0.00 0.00");
}

TEST_F(IcpTest, OnlyRelationsInAnotherMemberStateAreListed) {
  // The home country is left out in lower case too, and so are countries outside the union. A code
  // must be exactly two letters without blanks; "de" passes and is listed as "DE". The others drop
  // out without a warning.
  const std::pair<const char*, const char*> countries[] = {
      {"nl", "NL1"}, {"US", "US1"}, {"GB", "GB1"}, {"D", "DE1"}, {" DE", "DE1"}, {"DEU", "DE1"}, {"de", "DE2"},
  };
  std::size_t n = 0;
  for (const auto& [country, vat_number] : countries) {
    // Ids follow the order of the table, so R7 is the row with "de".
    const std::string id = "R" + std::to_string(++n);
    relation(id, id, country, vat_number);
    book("80003", id, DebitCredit::Credit, "10");
  }
  const IcpListing l = listing();
  EXPECT_TRUE(l.warnings.empty());
  ASSERT_EQ(l.items.size(), 1u);
  EXPECT_EQ(l.items[0].relation_id, "R7");
  EXPECT_EQ(l.items[0].country_code, "DE");
}

// Credits add and debits subtract per relation, and each sum is cut to cents before the totals are
// made. The two sums of 10.005 become 10.00 each, so with 70.00 the total is 90.00, while adding
// the uncut sums would give 90.01.
TEST_F(IcpTest, SumsAreSignedCutToCentsAndTotalledAsPrinted) {
  relation("AT1", "Alpen", "AT", "ATU1");
  relation("AT2", "Berg", "AT", "ATU2");
  relation("FR1", "Paris", "FR", "FR1");
  book("80003", "DE1", DebitCredit::Credit, "100");
  book("80003", "DE1", DebitCredit::Debit, "30");
  book("80003", "AT1", DebitCredit::Credit, "10.005");
  book("80003", "AT2", DebitCredit::Credit, "10.005");
  book("80003", "FR1", DebitCredit::Credit, "50");
  book("80003", "FR1", DebitCredit::Debit, "50");  // cancels out: not listed
  EXPECT_EQ(items(), "AT1 AT ATU1 10.00/0.00/10.00; AT2 AT ATU2 10.00/0.00/10.00; DE1 DE DE123456789 70.00/0.00/70.00; ");
  EXPECT_EQ(listing().total_goods.to_string(), "90.00");  // not 90.01: the printed amounts are added

  // Cutting goes toward zero for negative sums as well: 70 - 190.499 = -120.499 is printed as
  // -120.49, not -120.50. The grand total follows from the printed amounts, 10.00 + 10.00 - 120.49
  // = -100.49.
  book("80003", "DE1", DebitCredit::Debit, "190.499");
  EXPECT_EQ(listing().items[2].amount_goods.to_string(), "-120.49");
  EXPECT_EQ(listing().grand_total.to_string(), "-100.49");
}

TEST_F(IcpTest, TheCsvFileQuotesWhatWouldShiftOrRunItsColumns) {
  // The listing is filled by hand, without the database, so that fields can hold characters that
  // are awkward in a CSV file.
  IcpListing l;
  l.year = 2024;
  l.quarter = 1;
  l.total_goods = Decimal::parse("-1.00");
  l.total_services = Decimal::parse("2.00");
  l.grand_total = Decimal::parse("1.00");
  struct Case {
    IcpItem item;
    const char* line;
  };
  const auto dec = [](const char* text) { return Decimal::parse(text); };
  // Names come out in quotes, even an empty one, and a semicolon in a name becomes a comma. A VAT
  // number is quoted only when it holds a semicolon, a quote or a line break, and keeps its
  // semicolon. Quotes inside a field are doubled. Text starting with "=", "+" or "@" gets an
  // apostrophe in front, so a spreadsheet does not take it for a formula, while negative amounts
  // keep their bare minus sign.
  const Case cases[] = {
      {{"1", "Smith; Jones Ltd", "BE", "BE0123", dec("1.00"), dec("0.00"), dec("1.00")}, R"(BE;BE0123;"Smith, Jones Ltd";1.00;0.00;1.00)"},
      {{"2", "The \"Best\" BV", "DE", "DE1;2", dec("0.00"), dec("2.00"), dec("2.00")}, R"(DE;"DE1;2";"The ""Best"" BV";0.00;2.00;2.00)"},
      {{"3", "=HYPERLINK(1)", "FR", "FR\r\n1", dec("-2.00"), dec("0.00"), dec("-2.00")}, "FR;\"FR\r\n1\";\"'=HYPERLINK(1)\";-2.00;0.00;-2.00"},
      {{"4", "", "IT", "+IT1", dec("0.00"), dec("0.00"), dec("0.00")}, R"(IT;'+IT1;"";0.00;0.00;0.00)"},
      {{"5", "@x", "LU", "\"LU\"", dec("0.00"), dec("0.00"), dec("0.00")}, R"(LU;"""LU""";"'@x";0.00;0.00;0.00)"},
  };
  std::string expected = "Land;BTW-nummer;Relatie;Leveringen (EUR);Diensten (EUR);Totaal (EUR)\n";
  for (const Case& c : cases) {
    l.items.push_back(c.item);
    expected += std::string(c.line) + "\n";
  }
  // The two empty fields stand for the VAT number and the name, which keeps the totals under their
  // own columns.
  expected += "TOTAAL;;;-1.00;2.00;1.00\n";
  EXPECT_EQ(icp_csv(l), expected);
  EXPECT_EQ(icp_file_name(l), "icp-2024-Q1.csv");
  l.year = 2025;
  l.quarter = 3;
  EXPECT_EQ(icp_file_name(l), "icp-2025-Q3.csv");
}

}  // namespace
}  // namespace brevanto::vat
