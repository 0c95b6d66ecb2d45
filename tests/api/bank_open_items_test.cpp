// The open-items list and its summary per relation over HTTP, on a small ledger worked out by
// hand: grouping by account, relation and invoice, the filters, the order, and exact totals.

#include <gtest/gtest.h>

#include "bank_stack.h"
#include "ledger/journals.h"

namespace brevanto::testing {
namespace {

class BankOpenItems : public BankStack {
 protected:
  BankOpenItems() {
    add_accounts({"1300", "1600"});
    ledger::create_journal(db.storage, {"acme", "OPEN", "Opening", core::JournalType::Opening});
    add_relation("R1", "Jansen BV");
    add_relation("R2", "Pietersen");
    // R1: an invoice partly paid, and a credit note under a reference of its own.
    add_invoice_line("R1", "F1", "1300", "Debit", "1210.00", 2, "MEMO", "2024-02-01");
    add_invoice_line("R1", "F1", "1300", "Credit", "500.00", 3, "MEMO", "2024-03-01");
    add_invoice_line("R1", "CN1", "1300", "Credit", "100.00", 3, "MEMO", "2024-03-01");
    // R1: an invoice paid in full.
    add_invoice_line("R1", "F3", "1300", "Debit", "300.00", 1, "MEMO", "2024-01-10");
    add_invoice_line("R1", "F3", "1300", "Credit", "300.00", 1, "MEMO", "2024-01-20");
    add_invoice_line("R2", "F2", "1300", "Debit", "1200.50", 2, "MEMO", "2024-02-15");
    // A payment without a relation, and a relation the company does not have.
    add_invoice_line(std::nullopt, "F4", "1300", "Credit", "50.00", 1, "MEMO", "2024-01-05");
    add_invoice_line("R9", "F5", "1300", "Debit", "20.00", 1, "MEMO", "2024-01-03");
    // Never open items: an opening period, an opening journal, an account not in the chart,
    // a line without a reference; and a creditor invoice.
    add_invoice_line("R1", "F6", "1300", "Debit", "999.00", 0);
    add_invoice_line("R1", "F7", "1300", "Debit", "999.00", 1, "OPEN");
    add_invoice_line("R1", "F8", "1399", "Debit", "999.00");
    add_invoice_line("R1", "", "1300", "Debit", "999.00");
    add_invoice_line("R2", "V1", "1600", "Credit", "400.00", 4, "MEMO", "2024-04-01");
  }

  // "ref:open" of each item of the list as rita reads it, in order.
  std::string listed(const std::string& query) const { return open_items_of("acme", query, as("rita")); }
};

TEST_F(BankOpenItems, ItemsGroupByAccountRelationAndInvoice) {
  const HttpResponse reply = get("/api/v1/bank/open-items?company_id=acme&relation_id=R1", as("rita"));
  EXPECT_EQ(reply.body,
            R"({"kind":"debtor","count":2,"items":[)"
            R"({"account_id":"1300","relation_id":"R1","relation_name":"Jansen BV","invoice_ref":"CN1",)"
            R"("first_date":"2024-03-01","last_date":"2024-03-01","total_debit":"0","total_credit":"100.00",)"
            R"("open_amount":"-100.00"},)"
            R"({"account_id":"1300","relation_id":"R1","relation_name":"Jansen BV","invoice_ref":"F1",)"
            R"("first_date":"2024-02-01","last_date":"2024-03-01","total_debit":"1210.00","total_credit":"500.00",)"
            R"("open_amount":"710.00"}]})");
  const Json all = body_of(get("/api/v1/bank/open-items?company_id=acme", as("rita")));
  EXPECT_EQ(all["items"][3], Json::parse(R"({"account_id":"1300","relation_id":null,"relation_name":null,)"
                                         R"("invoice_ref":"F4","first_date":"2024-01-05","last_date":"2024-01-05",)"
                                         R"("total_debit":"0","total_credit":"50.00","open_amount":"-50.00"})"));
  EXPECT_TRUE(all["items"][4]["relation_name"].is_null());
  EXPECT_EQ(all["items"][4]["relation_id"], "R9");
}

TEST_F(BankOpenItems, FiltersAndOrder) {
  // Latest last date first, then by reference.
  const std::string open = "CN1:-100.00 F1:710.00 F2:1200.50 F4:-50.00 F5:20.00";
  struct Case {
    std::string query;
    std::string items;
  };
  const std::vector<Case> cases = {
      {"", open},
      {"&min_open=0", "CN1:-100.00 F1:710.00 F2:1200.50 F3:0.00 F4:-50.00 F5:20.00"},
      {"&min_open=100", "CN1:-100.00 F1:710.00 F2:1200.50"},
      {"&min_open=veel", open},
      {"&amount=710", "F1:710.00"},
      {"&amount=-710", "F1:710.00"},
      {"&amount=710.01", "F1:710.00"},
      {"&amount=710.02", ""},
      {"&amount=", open},
      {"&relation_id=R2", "F2:1200.50"},
      {"&relation_id=R2&kind=creditor", "V1:400.00"},
      {"&kind=Creditor", open},
  };
  for (const Case& c : cases) EXPECT_EQ(listed(c.query), c.items) << c.query;
  EXPECT_EQ(body_of(get("/api/v1/bank/open-items?company_id=acme&kind=Creditor"))["kind"], "Creditor");
  EXPECT_EQ(get("/api/v1/bank/open-items?company_id=acme&kind=a&kind=b").status, 400);
}

// The debtor accounts are the setting's, whatever their numbers; a chart without any is told
// which setting to put right instead of being shown that nothing is open.
TEST_F(BankOpenItems, TheDebtorAccountsAreTheSettingsAndNeverSilentlyNone) {
  add_accounts({"1100"});
  add_invoice_line("R2", "F9", "1100", "Debit", "75.00", 5, "MEMO", "2024-05-01");
  const auto with_pattern = [&](const std::string& pattern) {
    storage::set_setting(*db.storage.acquire(), "acme", "debtor_account_pattern", pattern);
    return listed("");
  };
  EXPECT_EQ(with_pattern("1100"), "F9:75.00");
  EXPECT_EQ(with_pattern("1100, 130%"), "F9:75.00 CN1:-100.00 F1:710.00 F2:1200.50 F4:-50.00 F5:20.00");
  for (const char* route : {"/api/v1/bank/open-items?company_id=default", "/api/v1/bank/open-items/summary"}) {
    const HttpResponse reply = get(route);
    EXPECT_EQ(reply.status, 400) << route;
    EXPECT_EQ(body_of(reply)["error"], "error.ledger.no_debtor_accounts|setting=debtor_account_pattern") << route;
  }
}

TEST_F(BankOpenItems, TheSummaryTotalsEachRelationExactly) {
  add_relation("R3", "Smit");
  add_invoice_line("R3", "G1", "1300", "Debit", "0.1", 5, "MEMO", "2024-05-01");
  add_invoice_line("R3", "G2", "1300", "Debit", "0.2", 5, "MEMO", "2024-05-02");
  const HttpResponse reply = get("/api/v1/bank/open-items/summary?company_id=acme", as("rita"));
  EXPECT_EQ(reply.body, R"({"items":[)"
                        R"({"relation_id":"R2","relation_name":"Pietersen","count":1,"total_open":"1200.50"},)"
                        R"({"relation_id":"R1","relation_name":"Jansen BV","count":2,"total_open":"610.00"},)"
                        R"({"relation_id":"R9","relation_name":null,"count":1,"total_open":"20.00"},)"
                        R"({"relation_id":"R3","relation_name":"Smit","count":2,"total_open":"0.30"}]})");
  EXPECT_EQ(get("/api/v1/bank/open-items/summary?company_id=acme&min_open=600").body,
            R"({"items":[)"
            R"({"relation_id":"R2","relation_name":"Pietersen","count":1,"total_open":"1200.50"},)"
            R"({"relation_id":"R1","relation_name":"Jansen BV","count":1,"total_open":"710.00"}]})");
}

}  // namespace
}  // namespace brevanto::testing
