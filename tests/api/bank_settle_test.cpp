// The bank as a bookkeeper meets it: a company made at run time on a built-in chart books a
// purchase and a sale invoice, uploads the statement that pays both (the sale in part) and
// books its lines as proposed. The payments settle the invoices in the open items and leave
// the year's costs and revenue as the invoices made them. A booking request refused at one of
// its entries books none of them and names that entry; sent again corrected, it books all.

#include <gtest/gtest.h>

#include <sstream>

#include "bank_stack.h"
#include "core/decimal.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

class BankSettles : public BankStack {
 protected:
  BankSettles() {
    create_company_as_boss(client(), "bv", "Groothandel BV");
    const HttpResponse chart =
        send("POST", "/api/v1/coa-templates/apply?company_id=bv", {{"template_id", "groothandel"}, {"company_id", "bv"}});
    EXPECT_EQ(chart.status, 200) << chart.body;
    add_relation_in_bv("TEL", "Telefonie B.V.", "NL55ABNA0000000425");
    add_relation_in_bv("JA", "Jansen Agrotechniek", "NL20INGB0001234567");
    purchase_ = book_invoice("INKOOP", "2025-01-10",
                             {{"45100", "Debit", "50.00", "", ""},
                              {"15200", "Debit", "10.50", "", ""},
                              {"16000", "Credit", "60.50", "TEL", "TEL-0425"}});
    sale_ = book_invoice("VERKOOP", "2025-01-12",
                         {{"13000", "Debit", "121.00", "JA", "JA-2025-001"},
                          {"80000", "Credit", "100.00", "", ""},
                          {"15010", "Credit", "21.00", "", ""}});
  }

  struct InvoiceLine {
    std::string account, side, amount, relation, invoice;
  };

  void add_relation_in_bv(const std::string& id, const std::string& name, const std::string& iban) {
    const HttpResponse reply = send("POST", "/api/v1/relations?company_id=bv",
                                    {{"company_id", "bv"},
                                     {"id", id},
                                     {"name", name},
                                     {"tax_registration_country", "NL"},
                                     {"street_address", {{"street", "Markt 1"}, {"city", "Delft"},
                                                         {"postal_code", "2611 GS"}, {"country", "NL"}}},
                                     {"bank_accounts", Json::array({{{"account_nr", iban}}})}});
    EXPECT_EQ(reply.status, 200) << reply.body;
  }

  std::int64_t book_invoice(const std::string& journal, const std::string& date, const std::vector<InvoiceLine>& lines) {
    std::vector<BodyLine> body_lines;
    for (const InvoiceLine& line : lines) body_lines.push_back({line.account, line.side, line.amount});
    Json body = booking(date, body_lines, "factuur");
    body["company_id"] = "bv";
    body["journal_id"] = journal;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].relation.empty()) continue;
      body["lines"][i]["relation_id"] = lines[i].relation;
      body["lines"][i]["invoice_ref"] = lines[i].invoice;
    }
    return book_created(body);
  }

  Json upload_statement(const std::string& csv) const {
    HeaderList headers = as("boss");
    headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBankBoundary);
    const HttpResponse reply = client().send("POST", "/api/v1/bank/parse?company_id=bv&account_iban=NL91RABO0123456789",
                                             headers, bank_form({{"afschrift.csv", csv}}));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply)["statements"][0]["entries"];
  }

  // The entries as the upload proposed them.
  static std::vector<Json> as_proposed(const Json& lines) {
    std::vector<Json> entries;
    for (const Json& line : lines) {
      entries.push_back({{"date", line["date"]},
                         {"amount", line["amount"]},
                         {"credit_debit", line["credit_debit"]},
                         {"description", line["description"]},
                         {"counter_account_id", line["matched_account_id"]},
                         {"relation_id", line["matched_relation_id"]},
                         {"invoice_ref", line.value("matched_invoice_ref", Json())}});
    }
    return entries;
  }

  HttpResponse book_in_bv(const std::vector<Json>& entries) const {
    return send("POST", "/api/v1/bank/book?company_id=bv",
                {{"company_id", "bv"},
                 {"journal_id", "BANK"},
                 {"bank_account_id", "11000"},
                 {"fiscal_year", 2025},
                 {"entries", Json(entries)}});
  }

  std::string open_items(const std::string& kind) const { return open_items_of("bv", "&kind=" + kind); }

  std::int64_t bookings() const { return count("SELECT COUNT(*) FROM transactions WHERE company_id = 'bv'"); }
  std::string staging() const {
    return text("SELECT group_concat(status, ' ') FROM (SELECT status FROM bank_staging_lines "
                "WHERE company_id = 'bv' ORDER BY id)")
        .value_or("");
  }

  // The open items as the lines say: the list with the settled items, less those under a cent.
  // The list without them, which leaves the settled items unread, is the same.
  void expect_the_lines_figures(const std::string& query) const {
    std::string expected;
    std::istringstream all(open_items_of("bv", query + "&min_open=0"));
    for (std::string item; all >> item;) {
      const core::Decimal open = core::Decimal::parse(item.substr(item.find(':') + 1));
      if (open.abs() >= core::Decimal::from_parts(1, 2)) expected += (expected.empty() ? "" : " ") + item;
    }
    EXPECT_EQ(open_items_of("bv", query), expected) << query;
  }

  std::int64_t purchase_ = 0;
  std::int64_t sale_ = 0;
};

TEST_F(BankSettles, AStatementBookedAsProposedSettlesTheInvoicesItPays) {
  const Json lines = upload_statement(
      "date,amount,description,name,iban\n"
      "2025-02-03,-60.50,Factuur TEL-0425,Telefonie B.V.,NL55ABNA0000000425\n"
      "2025-02-04,100.00,Betaling JA-2025-001 eerste deel,Jansen Agrotechniek,NL20INGB0001234567\n");
  ASSERT_EQ(lines.size(), 2u);
  // Each line proposes the invoice's own debtor or creditor account and names the invoice.
  const auto proposal = [](const Json& line) {
    return line["matched_relation_id"].get<std::string>() + " " + line["matched_account_id"].get<std::string>() + " " +
           line["matched_invoice_ref"].get<std::string>() + " #" + std::to_string(line["matched_transaction_id"].get<std::int64_t>());
  };
  EXPECT_EQ(proposal(lines[0]), "TEL 16000 TEL-0425 #" + std::to_string(purchase_));
  EXPECT_EQ(proposal(lines[1]), "JA 13000 JA-2025-001 #" + std::to_string(sale_));
  EXPECT_EQ(open_items("creditor"), "TEL-0425:60.50");
  EXPECT_EQ(open_items("debtor"), "JA-2025-001:121.00");
  const std::string profit_and_loss = get("/api/v1/reports/profit-loss?company_id=bv&fiscal_year=2025").body;

  // One entry on an account the chart lacks: nothing is booked, and the refusal names it.
  std::vector<Json> entries = as_proposed(lines);
  Json wrong = entries;
  wrong[1]["counter_account_id"] = "13999";
  const std::int64_t before = bookings();
  const HttpResponse refused = book_in_bv({wrong[0], wrong[1]});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(body_of(refused)["error_key"], "error.booking.account_missing") << refused.body;
  EXPECT_EQ(body_of(refused)["error_params"], (Json{{"accounts", "13999"}, {"entry", 1}})) << refused.body;
  EXPECT_EQ(bookings(), before);
  EXPECT_EQ(staging(), "unbooked unbooked");

  // The same request corrected books both.
  const HttpResponse booked = book_in_bv(entries);
  EXPECT_EQ(booked.body, R"({"status":"booked","count":2})");
  EXPECT_EQ(staging(), "booked booked");
  EXPECT_EQ(open_items("creditor"), "");
  EXPECT_EQ(open_items("debtor"), "JA-2025-001:21.00");
  EXPECT_EQ(get("/api/v1/reports/profit-loss?company_id=bv&fiscal_year=2025").body, profit_and_loss);
  const Json trial = body_of(get("/api/v1/reports/trial-balance?company_id=bv&fiscal_year=2025"));
  EXPECT_EQ(trial["total_debit"], trial["total_credit"]) << trial.dump();

  // Sent once more, the first entry is booked already: named with its staged line.
  const HttpResponse again = book_in_bv(entries);
  EXPECT_EQ(body_of(again)["error_key"], "error.bank.already_booked") << again.body;
  const std::int64_t first_line = count("SELECT MIN(id) FROM bank_staging_lines WHERE company_id = 'bv'");
  EXPECT_EQ(body_of(again)["error_params"], (Json{{"staging_line_id", first_line}, {"entry", 0}})) << again.body;
  EXPECT_EQ(bookings(), before + 2);
}

// The rest of a part-paid invoice: its second payment is proposed against the invoice, not the
// first payment that carries the same number on the same debtor account, and settles it.
TEST_F(BankSettles, TheSecondPaymentOfAPartPaidInvoiceIsProposedAgainstTheInvoice) {
  for (const auto& [line, open_after] :
       {std::pair{"2025-02-04,100.00,Betaling JA-2025-001 eerste deel,Jansen Agrotechniek,NL20INGB0001234567",
                  "JA-2025-001:21.00"},
        std::pair{"2025-02-11,21.00,Betaling JA-2025-001 rest,Jansen Agrotechniek,NL20INGB0001234567", ""}}) {
    const Json lines = upload_statement(std::string("date,amount,description,name,iban\n") + line + "\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("matched_invoice_ref", ""), "JA-2025-001") << line;
    EXPECT_EQ(lines[0].value("matched_transaction_id", std::int64_t{0}), sale_) << line;
    EXPECT_EQ(lines[0]["matched_account_id"], "13000") << line;
    EXPECT_EQ(book_in_bv(as_proposed(lines)).body, R"({"status":"booked","count":1})");
    EXPECT_EQ(open_items("debtor"), open_after);
  }
  EXPECT_EQ(open_items_of("bv", "&kind=debtor&min_open=0"), "JA-2025-001:0.00");
}

// A relation's settled invoices, however many, are left out of the open items unread, and every
// road that writes lines (book, change, reversal, deletion) keeps what is settled in step: the
// figures are those of all the lines.
TEST_F(BankSettles, SettledInvoicesLeaveTheOpenItemsAsTheLinesMakeThem) {
  std::vector<std::int64_t> payments;
  for (int i = 1; i <= 40; ++i) {
    const std::string ref = "JA-2025-1" + std::to_string(100 + i);
    const std::string amount = std::to_string(i * 7) + (i % 3 == 0 ? "" : i % 3 == 1 ? ".5" : ".25");
    book_invoice("VERKOOP", "2025-03-01", {{"13000", "Debit", amount, "JA", ref}, {"80000", "Credit", amount, "", ""}});
    payments.push_back(
        book_invoice("BANK", "2025-03-20", {{"11000", "Debit", amount, "", ""}, {"13000", "Credit", amount, "JA", ref}}));
  }
  const auto not_settled = [&] {
    return count("SELECT COUNT(*) FROM open_item_balances WHERE company_id = 'bv' "
                 "AND (balance <> 0 OR typeof(balance) <> 'integer' OR unkept <> 0)");
  };
  EXPECT_EQ(not_settled(), 2) << "the sale and the purchase alone";
  EXPECT_EQ(open_items("debtor"), "JA-2025-001:121.00");

  // A payment changed to a part, one reversed, one deleted: their invoices are open again.
  Json changed = booking("2025-03-20", {{"11000", "Debit", "7.00"}, {"13000", "Credit", "7.00"}}, "factuur");
  changed["company_id"] = "bv";
  changed["journal_id"] = "BANK";
  changed["id"] = payments[0];
  changed["lines"][1]["relation_id"] = "JA";
  changed["lines"][1]["invoice_ref"] = "JA-2025-1101";
  EXPECT_EQ(body_of(send("PUT", "/api/v1/transactions/update?company_id=bv", changed)).value("status", ""), "updated");
  const HttpResponse reversed =
      send("POST", "/api/v1/transactions/reverse?company_id=bv", {{"company_id", "bv"}, {"id", payments[1]}});
  EXPECT_EQ(body_of(reversed).value("status", ""), "reversed") << reversed.body;
  EXPECT_EQ(client()
                .send("DELETE", "/api/v1/transactions/delete?company_id=bv&id=" + std::to_string(payments[2]),
                      as("boss"))
                .status,
            200);
  EXPECT_EQ(open_items("debtor"), "JA-2025-1102:14.25 JA-2025-1101:0.50 JA-2025-1103:21.00 JA-2025-001:121.00");
  EXPECT_EQ(not_settled(), 5);
  for (const char* query : {"&kind=debtor", "&kind=creditor", "&kind=debtor&relation_id=JA", "&kind=debtor&amount=14.25"}) {
    expect_the_lines_figures(query);
  }

  // A line written past the server, by another program, counts as well.
  storage::execute(*db.storage.acquire(),
                   "UPDATE transaction_lines SET amount = '7.4899999' WHERE company_id = 'bv' AND transaction_id = ?1 "
                   "AND account_id = '13000'",
                   payments[0]);
  EXPECT_EQ(open_items_of("bv", "&kind=debtor&relation_id=JA"),
            "JA-2025-1102:14.25 JA-2025-1101:0.0100001 JA-2025-1103:21.00 JA-2025-001:121.00");
  expect_the_lines_figures("&kind=debtor");
}

}  // namespace
}  // namespace brevanto::testing
