// A client who comes from another program, as an accounting office takes one on: a company
// made at run time, last year's XAF 3.2 audit file of that program imported into it
// (tests/audit_files/fixtures/other_program_2024.xaf: lead codes, customers and suppliers with
// their lines, VAT lines with their percentages, journals of every type), and then a year's
// work on every road with only what the file cannot tell set by hand:
//   capital_account        the file has two equity accounts that could take the result;
//   default_debit_account  the cost account of a received e-invoice's lines.
// A second program's file keeps each relation on an account of its own
// (tests/audit_files/fixtures/other_program_sub_accounts_2024.xaf: the accounts numbered as the
// relations' custSupID with leads DEB and CRE beside the totals accounts, no custSupID on the
// lines, VAT codes without accounts whose VAT to pay and to claim share one account, a cost of
// sales among the revenue, one journal of type Z, private deposits beside drawings, doubtful
// debtors and their provision under a lead of other receivables): the
// company is set up from what the file says on every road as well.
// The published test file of the format imports as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "bank_stack.h"
#include "core/file.h"
#include "new_company.h"
#include "support/schema_check.h"
#include "support/temp_dir.h"
#include "support/xml_query.h"
#include "xaf_balances.h"

namespace brevanto::testing {
namespace {

constexpr const char* kCompany = "overstap";

std::string fixture(const std::string& name) { return core::read_whole_file(std::string(AUDIT_FIXTURES) + "/" + name); }

// The side of the balance sheet the file's lead reference gives each balance account ("1" the
// assets, "2" the liabilities), read apart from the reader under test.
std::map<std::string, std::string> file_sides(const std::string& xml) {
  const std::string balance_accounts = "//*[local-name()='ledgerAccount'][*[local-name()='accTp']='B']";
  const auto texts = [&](const std::string& member) {
    const std::string path = balance_accounts + "/*[local-name()='" + member + "']";
    return xpath_texts(xml, path).value_or(std::vector<std::string>{});
  };
  const std::vector<std::string> ids = texts("accID");
  const std::vector<std::string> references = texts("leadReference");
  EXPECT_EQ(ids.size(), references.size());
  std::map<std::string, std::string> sides;
  for (std::size_t i = 0; i < ids.size() && i < references.size(); ++i) {
    sides[ids[i]] = references[i] == "1" ? "assets" : "liabilities";
  }
  return sides;
}

class ImportedCompany : public BankStack {
 protected:
  ImportedCompany() { app::seed_default_settings(db.storage); }

  static Json ok(const HttpResponse& reply, const std::string& road) {
    EXPECT_EQ(reply.status, 200) << road << ": " << reply.body;
    return reply.status == 200 ? body_of(reply) : Json::object();
  }
  HttpResponse upload(const std::string& path, const FilePart& file, const std::string& company = kCompany) const {
    HeaderList headers = as("boss");
    headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBankBoundary);
    return client().send("POST", path + (path.find('?') == std::string::npos ? "?" : "&") + "company_id=" + company,
                         headers, bank_form({file}));
  }
  Json post(const std::string& path, Json body) const {
    body["company_id"] = kCompany;
    return ok(send("POST", path + "?company_id=" + kCompany, body), path);
  }
  Json read(const std::string& path) const {
    return ok(get(path + (path.find('?') == std::string::npos ? "?" : "&") + "company_id=" + kCompany), path);
  }
  std::string setting(const std::string& key) const {
    return read("/api/v1/settings/get?key=" + key)["value"].get<std::string>();
  }
  void set_by_hand(const std::string& key, const std::string& value) const {
    post("/api/v1/settings", {{"key", key}, {"value", value}});
  }
  std::map<std::string, std::int64_t> trial_balance(std::int32_t year, const std::string& company = kCompany) const {
    std::map<std::string, std::int64_t> balances;
    const Json report = ok(get("/api/v1/reports/trial-balance?company_id=" + company + "&fiscal_year=" +
                               std::to_string(year)),
                           "trial balance");
    for (const Json& line : report["lines"]) balances[line["account_id"]] = cents(line["balance"]);
    return balances;
  }
  // A booking in the company's journal from the setting, its lines dated on the day.
  void book_invoice(const std::string& journal_setting, const std::string& date, const Json& lines) const {
    Json dated = lines;
    int nr = 0;
    for (Json& line : dated) {
      line["line_nr"] = ++nr;
      line["effective_date"] = date;
    }
    post("/api/v1/journals/book", {{"id", 0},
                                   {"journal_id", setting(journal_setting)},
                                   {"description", "Factuur"},
                                   {"date", date},
                                   {"fiscal_year", std::stoi(date.substr(0, 4))},
                                   {"period_number", std::stoi(date.substr(5, 2))},
                                   {"lines", dated}});
  }
  static Json line(const std::string& account, const std::string& side, const std::string& amount,
                   const Json& relation = nullptr, const Json& invoice = nullptr) {
    return {{"account_id", account}, {"debit_credit", side}, {"amount", amount}, {"description", "regel"},
            {"relation_id", relation}, {"invoice_ref", invoice}};
  }
  // The open items of a kind: their invoice references and relations.
  std::map<std::string, Json> open_items(const std::string& kind) const {
    std::map<std::string, Json> items;
    const Json list = read("/api/v1/bank/open-items?kind=" + kind);
    for (const Json& item : list["items"]) items[item["invoice_ref"]] = item["relation_id"];
    return items;
  }
  // The year-end checklist's findings of the close and of the setup, each as its error key and
  // the values of its parameters.
  std::set<std::string> checklist_findings(std::int32_t year) const {
    std::set<std::string> found;
    const Json checklist = read("/api/v1/yearend/" + std::to_string(year) + "/checklist");
    const Json& step = checklist["steps"].back()["auto_detail"];
    for (const char* list : {"findings", "setup_findings", "unbalanced_transactions"}) {
      for (const Json& f : step[list]) {
        std::string finding = f["error"];
        for (const auto& [name, value] : f["params"].items()) finding += " " + value.get<std::string>();
        found.insert(finding);
      }
    }
    return found;
  }
  // The boxes of the VAT return and their accounts.
  std::map<std::string, Json> vat_boxes() const {
    std::map<std::string, Json> boxes;
    const Json mapping = read("/api/v1/vat/ob-mapping");
    for (const Json& b : mapping["items"]) boxes[b["rubriek"]] = b["account_ids"];
    return boxes;
  }
  std::string vat_codes() const {
    std::string codes;
    for (const Json& c : read("/api/v1/vat/codes")) {
      const auto account = [&](const char* member) { return c[member].is_null() ? "-" : c[member].get<std::string>(); };
      codes += c["id"].get<std::string>() + "=" + c["rate"].get<std::string>() + " " + account("to_pay_account_id") +
               " " + account("to_claim_account_id") + "; ";
    }
    return codes;
  }
  // The annual report of the year from the default layout and the automatic assignment: every
  // account placed by what tells, on a side, and its totals in both columns the ledger's.
  // sides: where each balance account of the report stands.
  void expect_report_of_the_ledger(std::int32_t year, const std::map<std::string, std::string>& sides) const {
    ok(client().send("POST", "/api/v1/annual-report/apply-template?company_id=" + std::string(kCompany) +
                                 "&legal_form=vof",
                     as("boss")),
       "report layout");
    post("/api/v1/annual-report/auto-assign-mappings", Json::object());
    const Json report = read("/api/v1/annual-report/generate?fiscal_year=" + std::to_string(year));
    EXPECT_EQ(report["unmapped_accounts"]["accounts"], Json::array());
    EXPECT_EQ(report["guessed_accounts"]["accounts"], Json::array());
    std::map<std::string, std::string> reported;
    const Json& balance = report["balance"];
    for (const char* area : {"assets", "liabilities"}) {
      for (const Json& section : balance[area]["sections"]) {
        for (const Json& account : section["accounts"]) reported[account["account_id"]] = area;
      }
    }
    EXPECT_EQ(reported, sides);
    for (const auto& [column_year, column] : {std::pair{year, "current"}, std::pair{year - 1, "previous"}}) {
      std::int64_t assets = 0;
      for (const auto& [account, cents_balance] : trial_balance(column_year)) {
        if (sides.contains(account) && sides.at(account) == "assets") assets += cents_balance;
      }
      EXPECT_EQ(cents(balance["assets"]["total_" + std::string(column)]), assets) << column;
      EXPECT_EQ(balance["check"]["balanced_" + std::string(column)], true) << column;
    }
  }
  // Credit minus debit over 2025's first quarter of the accounts mapped to a box of the VAT return.
  std::string box(const std::string& rubriek) const {
    std::string accounts = "[]";
    const Json mapping = read("/api/v1/vat/ob-mapping");
    for (const Json& b : mapping["items"]) {
      if (b["rubriek"] == rubriek) accounts = b["account_ids"].dump();
    }
    return text("SELECT printf('%.2f', COALESCE(SUM(CASE debit_credit WHEN 'Credit' THEN amount ELSE -amount END), 0)) "
                "FROM transaction_lines WHERE company_id = '" + std::string(kCompany) +
                "' AND tx_fiscal_year = 2025 AND tx_period_number BETWEEN 1 AND 3 AND account_id IN "
                "(SELECT value FROM json_each('" + accounts + "'))")
        .value_or("");
  }

  TempDir dir;
};

TEST_F(ImportedCompany, AYearsWorkGoesThroughOnEveryRoad) {
  const std::string file = fixture("other_program_2024.xaf");
  ASSERT_EQ(schema_faults(kXafSchema, {file}, dir.path()), "");
  create_company_as_boss(client(), kCompany, "Bakkerij Van Dam");

  const Json imported = ok(upload("/api/v1/xaf/import", {"2024.xaf", file}), "import");
  EXPECT_EQ(imported["transactions"], 11);  // ten of the journals and the opening balance
  EXPECT_EQ(imported["vat_codes"], 4);
  EXPECT_EQ(trial_balance(2024), file_balances(file));

  // What the file told: the accounts of its customer and supplier lines, its journals by type,
  // the one result and private account among its equity, its suspense account, the VAT codes'
  // rates from their lines and accounts from where their VAT was booked, the return's boxes.
  const std::map<std::string, std::string> told = {
      {"debtor_account_pattern", "1100"},   {"creditor_account_pattern", "1600"},
      {"default_creditor_account", "1600"}, {"sales_journal", "VK"},
      {"purchase_journal", "IK"},           {"memo_journal", "MEM"},
      {"opening_journal", "BEG"},           {"result_account", "0590"},
      {"private_drawings_account", "0510"}, {"suspense_account", "1200"},
      {"default_vat_input_account", "1530"}, {"capital_account", "99997"},  // two candidates: not told
  };
  for (const auto& [key, value] : told) EXPECT_EQ(setting(key), value) << key;
  EXPECT_EQ(vat_codes(), "1=21 1510 -; 2=9 1520 -; 3=21 - 1530; 5=9 - 1530; ");

  // What the file cannot tell is refused with the setting named, and the checklist shows all
  // of it at once.
  const Json checklist = read("/api/v1/yearend/2024/checklist");
  const Json& step = checklist["steps"].back()["auto_detail"];
  std::set<std::string> untold;
  for (const char* list : {"findings", "setup_findings"}) {
    for (const Json& f : step[list]) untold.insert(f["params"]["setting"].get<std::string>());
  }
  EXPECT_EQ(untold, (std::set<std::string>{"capital_account", "default_debit_account", "depreciation_expense_account",
                                           "depreciation_accumulated_account"}));
  const HttpResponse refused = client().send("POST", "/api/v1/yearend/2024/close?company_id=" + std::string(kCompany),
                                             as("boss"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(body_of(refused)["error"], "error.yearend.account_missing|setting=capital_account&account_id=99997");
  set_by_hand("capital_account", "0500");
  set_by_hand("default_debit_account", "7000");
  ok(client().send("POST", "/api/v1/yearend/2024/close?company_id=" + std::string(kCompany), as("boss")), "close");

  // A quarter: quick bookings at both rates, invoices in the file's journals.
  for (const auto& [kind, rate, category, gross] :
       {std::tuple{"income", 21, "8000", "121.00"}, std::tuple{"income", 9, "8010", "109.00"},
        std::tuple{"expense", 21, "7000", "121.00"}, std::tuple{"expense", 9, "4300", "109.00"}}) {
    post("/api/v1/transactions/quick-book", {{"kind", kind},
                                             {"amount_inc_vat", gross},
                                             {"vat_rate", rate},
                                             {"date", "2025-02-10"},
                                             {"category_account_id", category},
                                             {"payment_account_id", "1010"}});
  }
  book_invoice("sales_journal", "2025-01-20",
               {line("1100", "Debit", "242.00", "D001", "F2025-001"), line("8000", "Credit", "200.00"),
                line("1510", "Credit", "42.00")});
  book_invoice("sales_journal", "2025-01-21",
               {line("1100", "Debit", "121.00", "D002", "F2025-002"), line("8000", "Credit", "100.00"),
                line("1510", "Credit", "21.00")});
  book_invoice("purchase_journal", "2025-01-25",
               {line("4300", "Debit", "100.00"), line("1530", "Debit", "9.00"),
                line("1600", "Credit", "109.00", "C002", "E-2025-1")});

  // A received e-invoice booked as drafted, in the open year.
  Json draft = ok(upload("/api/v1/peppol/upload",
                         {"factuur.xml", core::read_whole_file(std::string(UBL_FIXTURES) + "/invoice.xml")}),
                  "e-invoice")["draft"];
  EXPECT_EQ(draft["journal_id_suggestion"], "IK");
  std::set<std::string> drafted;
  for (Json& l : draft["lines"]) drafted.insert(l["account_id"].get<std::string>());
  EXPECT_EQ(drafted, (std::set<std::string>{"7000", "1530", "1600"}));
  for (Json& l : draft["lines"]) l["effective_date"] = "2025-03-01";
  post("/api/v1/journals/book", {{"id", 0},
                                 {"journal_id", draft["journal_id_suggestion"]},
                                 {"description", draft["description"]},
                                 {"date", "2025-03-01"},
                                 {"fiscal_year", 2025},
                                 {"period_number", 3},
                                 {"lines", draft["lines"]}});

  // The bank: a customer's payment matches its invoice; money nothing explains waits on the
  // file's suspense account.
  const Json statement = ok(upload("/api/v1/bank/parse", {"bank.csv",
                                                           "date,amount,description,name,iban\n"
                                                           "2025-03-03,242.00,Betaling F2025-001,Hotel De Linde,\n"
                                                           "2025-03-04,500.00,Storting,J. van Dam,\n"
                                                           "2025-03-05,-35.50,Terugboeking,Onbekend,\n"}),
                            "bank upload");
  Json entries = Json::array();
  std::vector<std::string> proposed;
  for (const Json& e : statement["statements"][0]["entries"]) {
    proposed.push_back(e["matched_account_id"]);
    entries.push_back({{"date", e["date"]},
                       {"amount", e["amount"]},
                       {"credit_debit", e["credit_debit"]},
                       {"description", e["description"]},
                       {"counter_account_id", e["matched_account_id"]},
                       {"relation_id", e["matched_relation_id"]},
                       {"invoice_ref", e.value("matched_invoice_ref", Json())}});
  }
  EXPECT_EQ(proposed, (std::vector<std::string>{"1100", "1200", "1200"}));
  post("/api/v1/bank/book", {{"journal_id", "BNK"}, {"bank_account_id", "1010"}, {"fiscal_year", 2025},
                             {"entries", entries}});

  // The open invoices, of last year's file and of this year.
  const auto debtors = open_items("debtor");
  EXPECT_TRUE(debtors.contains("F2025-002") && debtors.contains("F2024-002")) << Json(debtors).dump();
  EXPECT_FALSE(debtors.contains("F2025-001") || debtors.contains("F2024-001")) << Json(debtors).dump();
  const auto creditors = open_items("creditor");
  EXPECT_TRUE(creditors.contains("E-2025-1") && creditors.contains("E-12")) << Json(creditors).dump();

  // The VAT return: box 1a holds the sales at the high rate only, none of the unknown money.
  EXPECT_EQ(box("1a"), "400.00");
  EXPECT_EQ(box("1b"), "100.00");

  // The annual report: every balance account on the side its lead puts it, the totals the
  // ledger's, nothing placed by a guess.
  expect_report_of_the_ledger(
      2025, {{"0200", "assets"}, {"1000", "assets"}, {"1010", "assets"}, {"1100", "assets"}, {"1200", "assets"},
             {"0500", "liabilities"}, {"0510", "liabilities"}, {"0520", "liabilities"}, {"0590", "liabilities"},
             {"1510", "liabilities"}, {"1520", "liabilities"}, {"1530", "liabilities"}, {"1600", "liabilities"},
             {"1835", "liabilities"}});
}

TEST_F(ImportedCompany, RelationsOnAccountsOfTheirOwnAndOneVatAccountGoThroughOnEveryRoad) {
  const std::string file = fixture("other_program_sub_accounts_2024.xaf");
  ASSERT_EQ(schema_faults(kXafSchema, {file}, dir.path()), "");
  create_company_as_boss(client(), kCompany, "Installatiebedrijf Smit");
  ok(upload("/api/v1/xaf/import", {"2024.xaf", file}), "import");
  EXPECT_EQ(trial_balance(2024), file_balances(file));

  // The relations' own accounts and the totals accounts hold the debtors and the creditors (not
  // the doubtful debtors and their provision, whose lead files them under other receivables),
  // the creditors' totals account takes what comes without a relation's account, and the
  // drawings are told from the deposits.
  const std::map<std::string, std::string> told = {
      {"debtor_account_pattern", "1100,11000,11010,11020"},
      {"creditor_account_pattern", "1600,21000,21010,21020"},
      {"default_creditor_account", "1600"},
      {"private_drawings_account", "0510"},
      {"capital_account", "0500"},
  };
  for (const auto& [key, value] : told) EXPECT_EQ(setting(key), value) << key;

  // Straight after the import the open invoices, with no setting made by hand, each of the
  // relation whose own account it stands on; those on the totals accounts stay without one.
  EXPECT_EQ(open_items("debtor"), (std::map<std::string, Json>{
                                      {"2024-002", "11010"}, {"2024-003", "11020"}, {"2024-004", "11000"},
                                      {"2024-005", nullptr}}));
  EXPECT_EQ(open_items("creditor"),
            (std::map<std::string, Json>{{"DS-12", "21020"}, {"ED-5", "21010"}, {"KV-1", nullptr}}));

  // The ageing of the debtors totals them per relation as well.
  const Json ageing = read("/api/v1/reports/aging?fiscal_year=2024&type=debtors");
  std::map<std::string, std::string> aged;
  for (const Json& item : ageing["items"]) aged[item["relation_id"]] = item["total"];
  EXPECT_EQ(aged, (std::map<std::string, std::string>{{"11000", "109.00"}, {"11010", "121.00"}, {"11020", "218.00"}}));

  // A customer's payment naming its invoice gets that invoice proposed, on the customer's account.
  const Json statement = ok(upload("/api/v1/bank/parse", {"bank.csv",
                                                           "date,amount,description,name,iban\n"
                                                           "2024-12-20,121.00,Betaling factuur 2024-002,"
                                                           "De Groot Installatie,\n"}),
                            "bank upload");
  const Json& paid = statement["statements"][0]["entries"][0];
  EXPECT_EQ(paid["matched_relation_id"], "11010");
  EXPECT_EQ(paid.value("matched_invoice_ref", Json()), "2024-002");
  EXPECT_EQ(paid["matched_account_id"], "11010");

  // The year's audit file names those relations on their lines, and stays valid.
  const HttpResponse exported = get("/api/v1/xaf/export?company_id=" + std::string(kCompany) + "&year=2024");
  ASSERT_EQ(exported.status, 200) << exported.body;
  EXPECT_EQ(schema_faults(kXafSchema, {exported.body}, dir.path()), "");
  const auto found = [&](const std::string& path) {
    return xpath_texts(exported.body, "//*[local-name()='trLine']" + path).value_or(std::vector<std::string>{});
  };
  const std::string relation = "*[local-name()='custSupID']";
  EXPECT_EQ(found("/" + relation).size(), 9u);  // the lines on the relations' own accounts
  EXPECT_EQ(found("[" + relation + " != *[local-name()='accID']]"), std::vector<std::string>{});

  // The VAT to pay and to claim share one account: the return's boxes read nothing from it,
  // and the checklist names it. Each turnover account feeds the one box most of its sales
  // say; the cost of sales among the revenue feeds none.
  EXPECT_EQ(vat_codes(), "1=21 1500 -; 2=9 1500 -; 3=21 - 1500; 4=9 - 1500; ");
  EXPECT_EQ(vat_boxes(), (std::map<std::string, Json>{{"1a", Json::array({"8100"})}, {"1b", Json::array({"8110"})}}));
  EXPECT_EQ(checklist_findings(2024),
            (std::set<std::string>{
                "error.vat.pay_and_claim_on_one_account 1500",
                "error.yearend.account_missing result_account 99998",
                "error.yearend.journal_missing memo_journal MEMO",
                "error.settings.journal_missing sales_journal VERKAE",
                "error.settings.journal_missing purchase_journal INK",
                "error.settings.account_missing default_debit_account 47990",
                "error.settings.account_missing depreciation_expense_account 44400",
                "error.settings.account_missing depreciation_accumulated_account 00400",
            }));

  // What the file cannot tell set by hand, the year closes, and the next year's report stands
  // on the file's sides.
  post("/api/v1/ledger", {{"id", "0590"}, {"description", "Resultaat boekjaar"}, {"account_type", "Balance"}});
  set_by_hand("result_account", "0590");
  set_by_hand("memo_journal", "ALG");
  ok(client().send("POST", "/api/v1/yearend/2024/close?company_id=" + std::string(kCompany), as("boss")), "close");
  std::map<std::string, std::string> sides = file_sides(file);
  sides["0590"] = "liabilities";
  expect_report_of_the_ledger(2025, sides);
}

// Another program's transaction that does not balance goes into the books as that program held
// it; the import's reply and the year-end checklist name it. A file that is not UTF-8 is
// refused with the place of its first bad byte, and nothing is written.
TEST_F(ImportedCompany, AnUnbalancedTransactionIsBookedAndNamedAndABadByteIsPlaced) {
  const std::string file = fixture("unbalanced_2024.xaf");
  ASSERT_EQ(schema_faults(kXafSchema, {file}, dir.path()), "");
  create_company_as_boss(client(), kCompany, "Bakkerij Jansen");

  std::string latin1 = file;
  const std::size_t bad = latin1.find("Dagomzet 12 maart") + 4;
  latin1.replace(bad, 1, "\xF6");  // "Dago\xF6zet": a Latin-1 letter
  const std::size_t line_start = latin1.rfind('\n', bad) + 1;
  const std::string place = "byte offset " + std::to_string(bad) + ", line " +
                            std::to_string(std::count(latin1.begin(), latin1.begin() + bad, '\n') + 1) +
                            ", column " + std::to_string(bad - line_start + 1);
  const HttpResponse refused = upload("/api/v1/xaf/import", {"2024.xaf", latin1});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(body_of(refused)["error"],
            "Failed to read XAF file: stream did not contain valid UTF-8 (" + place + ")");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = '" + std::string(kCompany) + "'"), 0);

  const Json imported = ok(upload("/api/v1/xaf/import", {"2024.xaf", file}), "import");
  EXPECT_EQ(trial_balance(2024), file_balances(file));  // off by the difference, as the file is
  const std::int64_t booked = count("SELECT id FROM transactions WHERE company_id = '" + std::string(kCompany) +
                                    "' AND description = 'Dagomzet 12 maart'");
  EXPECT_EQ(imported["unbalanced_transaction_count"], 1);
  EXPECT_EQ(imported["unbalanced_transactions"],
            Json::parse(R"([{"journal_id":"KAS","number":"41","transaction_id":)" + std::to_string(booked) +
                        R"(,"date":"2024-03-12","difference":"0.80"}])"));
  EXPECT_TRUE(checklist_findings(2024).contains("error.yearend.transaction_unbalanced KAS " + std::to_string(booked) +
                                                " 2024-03-12 0.80"));
  EXPECT_EQ(read("/api/v1/yearend/2024/checklist")["steps"].back()["auto_status"], false);
}

// The file's own number of a transaction that does not balance is the name the user finds it
// by in the program that wrote the file: it comes back as written, beside the booking's id.
TEST_F(ImportedCompany, AnUnbalancedTransactionIsNamedByTheFilesOwnNumber) {
  std::string file = fixture("unbalanced_2024.xaf");
  const std::size_t nr = file.find("<nr>41</nr>");
  ASSERT_NE(nr, std::string::npos);
  file.replace(nr, 11, "<nr>2024-0003</nr>");
  ASSERT_EQ(schema_faults(kXafSchema, {file}, dir.path()), "");
  create_company_as_boss(client(), kCompany, "Bakkerij Jansen");
  const Json imported = ok(upload("/api/v1/xaf/import", {"2024.xaf", file}), "import");
  const std::int64_t booked = count("SELECT id FROM transactions WHERE company_id = '" + std::string(kCompany) +
                                    "' AND description = 'Dagomzet 12 maart'");
  EXPECT_EQ(imported["unbalanced_transactions"],
            Json::parse(R"([{"journal_id":"KAS","number":"2024-0003","transaction_id":)" + std::to_string(booked) +
                        R"(,"date":"2024-03-12","difference":"0.80"}])"));
}

// A debtors' setting that names accounts where the company books no relations, while a
// relation's invoice stands elsewhere: the empty list of open items says which setting to put
// right, and so does the checklist.
TEST_F(ImportedCompany, AnEmptyListOfOpenItemsNamesTheSettingWhoseAccountsHoldNoRelations) {
  create_company_as_boss(client(), kCompany, "Installatiebedrijf Smit");
  post("/api/v1/ledger", {{"id", "1300"}, {"description", "Transitoria actief"}, {"account_type", "Balance"}});
  const std::string bare = R"({"kind":"debtor","count":0,"items":[]})";
  EXPECT_EQ(read("/api/v1/bank/open-items").dump(), bare);  // no relation's invoice anywhere yet

  // The file's invoices stand on the relations' own accounts.
  ok(upload("/api/v1/xaf/import", {"2024.xaf", fixture("other_program_sub_accounts_2024.xaf")}), "import");
  const std::string imported = setting("debtor_account_pattern");
  set_by_hand("debtor_account_pattern", "130%");  // prepayments and interest to receive on this chart
  const std::string finding = "error.ledger.debtor_accounts_without_relations";
  EXPECT_EQ(read("/api/v1/bank/open-items").dump(),
            R"({"kind":"debtor","count":0,"items":[],"warning":")" + finding + R"(|setting=debtor_account_pattern"})");
  EXPECT_TRUE(checklist_findings(2024).contains(finding + " debtor_account_pattern"));
  EXPECT_FALSE(read("/api/v1/bank/open-items?kind=creditor").contains("warning"));  // they hold their invoices

  set_by_hand("debtor_account_pattern", imported);
  const Json listed = read("/api/v1/bank/open-items");
  EXPECT_FALSE(listed.contains("warning"));
  EXPECT_TRUE(open_items("debtor").contains("2024-002"));
  EXPECT_FALSE(checklist_findings(2024).contains(finding + " debtor_account_pattern"));
}

// The format's published test file sets its company up as far as it tells: its one VAT code at
// the rate of its line, on the account the file names.
TEST_F(ImportedCompany, ThePublishedTestFileImports) {
  const std::string file = core::read_whole_file(published_format_file(kXafPublishedTestFile));
  create_company_as_boss(client(), "gepubliceerd", "Voorbeeldbedrijf");
  const Json imported = ok(upload("/api/v1/xaf/import", {"test.xml", file}, "gepubliceerd"), "import");
  EXPECT_EQ(imported["transactions"], 2);
  EXPECT_EQ(trial_balance(2016, "gepubliceerd"), file_balances(file));
  const Json codes = ok(get("/api/v1/vat/codes?company_id=gepubliceerd"), "codes");
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0]["rate"], "0");
  EXPECT_EQ(codes[0]["to_pay_account_id"], "String");
}

}  // namespace
}  // namespace brevanto::testing
