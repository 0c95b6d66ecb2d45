#pragma once
// The annual-report layout stack with two years of "acme" booked and laid out ("Acme VOF" of
// Utrecht), worked out by hand; partners and assets are added by the tests that need them.
//
// Sections (label: accounts in mapping order):
//   assets       Materiele vaste activa: 0100 | Vlottende activa: 1300, 1000 (sort_order puts 1300 first)
//   liabilities  Eigen Vermogen: 0900, 0950 | Totaal (calculated) | Kortlopende schulden: 1600, 9995
//   revenue      Netto-omzet: 4900 "Resultaat huidig boekjaar", 8000
//   cost         Kostprijs van de omzet: 7000
//   expenses     Bedrijfskosten: 4000, 4400, 4800 "Diversen", 9990 "Tussenrekening"
//   financial    Financiele baten en lasten: 9000, 9100
//   tax          Belastingen: 9500 (never part of the data set)
// 2023: capital 6000.00 (Anna, 0900) + 4000.00 (Bram, 0950) into the bank; revenue 5000.00 on
// account, cost of sales 2000.00 and tax 450.00 payable, rent 1000.00 and interest 50.00 by bank.
// Result before tax 2050.00; the balance is off by the net result 1600.00 (14050.00 against
// 12450.00), and by -450.00 (the tax) once the result is added to equity.
// 2024: the opening entry of period 0 carries 2023 over, the result shared 800.00 each; revenue
// 8000.00 and 400.00 (4900), cost of sales 3000.00, rent "1500" (no decimals), depreciation
// 200.00, 100.00 (4800), 300.00 (9990), interest 10.005 received and 2.115 paid, Anna draws
// 500.00. Bank 5857.890, result before tax 3307.890.

#include <string>
#include <tuple>
#include <vector>

#include "annual_report_layout_stack.h"

namespace brevanto::testing {

class AnnualReportDataStack : public AnnualReportLayoutStack {
 protected:
  AnnualReportDataStack() {
    storage::execute(*db.storage.acquire(), "UPDATE companies SET name = 'Acme VOF', city = 'Utrecht' WHERE id = 'acme'");
    for (const auto& [id, description, type] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"0100", "Inventaris", "Balance"},      {"0900", "Kapitaal Anna", "Balance"},
             {"0950", "Kapitaal Bram", "Balance"},   {"1000", "Bank", "Balance"},
             {"1300", "Debiteuren", "Balance"},      {"1600", "Crediteuren", "Balance"},
             {"9995", "Resultaat huidig boekjaar", "Balance"},
             {"4000", "Huur", "ProfitLoss"},         {"4400", "Afschrijvingen", "ProfitLoss"},
             {"4800", "Diversen", "ProfitLoss"},     {"4900", "Resultaat Huidig Boekjaar", "ProfitLoss"},
             {"7000", "Inkoopwaarde", "ProfitLoss"}, {"8000", "Omzet", "ProfitLoss"},
             {"9000", "Rentebaten", "ProfitLoss"},   {"9100", "Rentelasten", "ProfitLoss"},
             {"9500", "Vennootschapsbelasting", "ProfitLoss"}, {"9990", "Tussenrekening", "ProfitLoss"}}) {
      storage::execute(*db.storage.acquire(),
                       "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', ?1, ?2, ?3)",
                       id, description, type);
    }
    const auto mapped = [&](const std::string& parent, const std::string& label, int sort,
                            const std::vector<std::string>& accounts, bool calculated = false) {
      const HttpResponse reply = write("POST", "sections", {{"parent", parent}, {"label", label}, {"sort_order", sort},
                                                            {"calculated", calculated}});
      ASSERT_EQ(reply.status, 200) << reply.body;
      for (const std::string& account : accounts) {
        const HttpResponse added = map(body_of(reply)["id"], account, {{"sort_order", account == "1000" ? 1 : 0}});
        ASSERT_EQ(added.status, 200) << added.body;
      }
    };
    mapped("balance_assets", "Vlottende activa", 1, {"1000", "1300"});
    mapped("balance_assets", "Materiele vaste activa", 0, {"0100"});
    mapped("balance_liabilities", "Eigen Vermogen", 0, {"0900", "0950"});
    mapped("balance_liabilities", "Totaal", 1, {}, true);
    mapped("balance_liabilities", "Kortlopende schulden", 2, {"9995", "1600"});
    mapped("pl_revenue", "Netto-omzet", 0, {"8000", "4900"});
    mapped("pl_cost_of_sales", "Kostprijs van de omzet", 0, {"7000"});
    mapped("pl_expenses", "Bedrijfskosten", 0, {"9990", "4800", "4400", "4000"});
    mapped("pl_financial", "Financiele baten en lasten", 0, {"9000", "9100"});
    mapped("pl_tax", "Belastingen", 0, {"9500"});

    entry("2023-01-02", 1, {{"1000", "Debit", "10000.00"}, {"0900", "Credit", "6000.00"}, {"0950", "Credit", "4000.00"}});
    entry("2023-03-10", 3, {{"1300", "Debit", "5000.00"}, {"8000", "Credit", "5000.00"}});
    entry("2023-04-10", 4, {{"7000", "Debit", "2000.00"}, {"1600", "Credit", "2000.00"}});
    entry("2023-05-10", 5, {{"4000", "Debit", "1000.00"}, {"1000", "Credit", "1000.00"}});
    entry("2023-06-10", 6, {{"1000", "Debit", "50.00"}, {"9000", "Credit", "50.00"}});
    entry("2023-12-20", 12, {{"9500", "Debit", "450.00"}, {"1600", "Credit", "450.00"}});

    entry("2024-01-01", 0, {{"1000", "Debit", "9050.00"}, {"1300", "Debit", "5000.00"}, {"0900", "Credit", "6800.00"},
                            {"0950", "Credit", "4800.00"}, {"1600", "Credit", "2450.00"}});
    entry("2024-02-10", 2, {{"1300", "Debit", "8000.00"}, {"8000", "Credit", "8000.00"}});
    entry("2024-03-15", 3, {{"0100", "Debit", "1200.00"}, {"1000", "Credit", "1200.00"}});
    entry("2024-04-10", 4, {{"7000", "Debit", "3000.00"}, {"1600", "Credit", "3000.00"}});
    entry("2024-05-10", 5, {{"4000", "Debit", "1500"}, {"1000", "Credit", "1500"}});
    entry("2024-06-10", 6, {{"4800", "Debit", "100.00"}, {"1000", "Credit", "100.00"}});
    entry("2024-07-10", 7, {{"9990", "Debit", "300.00"}, {"1000", "Credit", "300.00"}});
    entry("2024-08-10", 8, {{"1000", "Debit", "400.00"}, {"4900", "Credit", "400.00"}});
    older_entry("2024-09-10", 9, {{"1000", "Debit", "10.005"}, {"9000", "Credit", "10.005"}});
    older_entry("2024-09-11", 9, {{"9100", "Debit", "2.115"}, {"1000", "Credit", "2.115"}});
    entry("2024-10-10", 10, {{"0900", "Debit", "500.00"}, {"1000", "Credit", "500.00"}});
    entry("2024-12-31", 12, {{"4400", "Debit", "200.00"}, {"0100", "Credit", "200.00"}});
  }

  void entry(const std::string& date, int period, const std::vector<BodyLine>& lines) {
    Json body = booking(date, lines);
    body["period_number"] = period;
    book_created(body);
  }
  // A booking as an older release could store it, with more decimals than the books now keep:
  // booked at a cent a line, then given its amounts behind the server's back.
  void older_entry(const std::string& date, int period, const std::vector<BodyLine>& lines) {
    std::vector<BodyLine> cents = lines;
    for (BodyLine& line : cents) line.amount = "0.01";
    Json body = booking(date, cents);
    body["period_number"] = period;
    const std::int64_t id = book_created(body);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      storage::execute(*db.storage.acquire(),
                       "UPDATE transaction_lines SET amount = ?1 WHERE company_id = 'acme' AND transaction_id = ?2 "
                       "AND line_nr = ?3",
                       lines[i].amount, id, static_cast<std::int64_t>(i + 1));
    }
  }
  std::string partner(const std::string& name, Json body) {
    body["name"] = name;
    const HttpResponse reply = write("POST", "stakeholders", body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply).value("id", "");
  }
  HttpResponse generate(const std::string& query, const HeaderList& headers = as("boss")) const {
    return get(path("generate", query), headers);
  }
  Json report(const std::string& query) const {
    const HttpResponse reply = generate(query);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
};

}  // namespace brevanto::testing
