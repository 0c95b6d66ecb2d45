// XAF 3.2 files as other programs write them: the published test file and variants of our own,
// each checked against the published schema first, imported through HTTP into a company made
// by the import, and every balance of the trial balance compared with the file's own lines.
// Files the schema refuses keep their refusals.

#include <cctype>
#include <map>

#include "support/process.h"
#include "support/schema_check.h"
#include "support/temp_dir.h"
#include "xaf_balances.h"
#include "xaf_stack.h"

namespace brevanto::testing {
namespace {

const std::string kHeader =
    "<header><fiscalYear>2023</fiscalYear><startDate>2023-01-01</startDate><endDate>2023-12-31</endDate>"
    "<curCode>EUR</curCode><dateCreated>2024-02-01</dateCreated></header>";

std::string auditfile(const std::string& header, const std::string& company) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<auditfile xmlns=\"http://www.auditfiles.nl/XAF/3.2\">\n" +
         header + "\n<company>" + company + "</company>\n</auditfile>\n";
}

// Only what the schema demands.
const std::string kBare =
    auditfile(kHeader, "<companyName>Kaal BV</companyName><taxRegistrationCountry>NL</taxRegistrationCountry>"
                       "<taxRegIdent/>");

// Every section, each element with only what the schema demands: relation and period without
// name or description, journals without type or a type the books do not have, transactions
// without description (one without lines), line numbers as texts (and one repeated), an
// account of mixed kind, a negative amount, the other decimal and date forms of the schema, and
// the opening balance apart from the journals.
const std::string kLean = auditfile(kHeader, R"(
<companyName>Mager BV</companyName><taxRegistrationCountry>NL</taxRegistrationCountry><taxRegIdent>NL001</taxRegIdent>
<customersSuppliers><customerSupplier><custSupID>K1</custSupID></customerSupplier></customersSuppliers>
<generalLedger>
  <ledgerAccount><accID>0100</accID><accDesc>Eigen vermogen</accDesc><accTp>B</accTp></ledgerAccount>
  <ledgerAccount><accID>1100</accID><accDesc>Bank</accDesc><accTp>M</accTp></ledgerAccount>
  <ledgerAccount><accID>1300</accID><accDesc>Debiteuren</accDesc><accTp>B</accTp></ledgerAccount>
  <ledgerAccount><accID>1600</accID><accDesc>Af te dragen btw</accDesc><accTp>B</accTp></ledgerAccount>
  <ledgerAccount><accID>8000</accID><accDesc>Omzet</accDesc><accTp>P</accTp></ledgerAccount>
</generalLedger>
<vatCodes><vatCode><vatID>H</vatID><vatDesc>Hoog</vatDesc></vatCode></vatCodes>
<periods><period><periodNumber>3</periodNumber><startDatePeriod>2023-03-01</startDatePeriod><endDatePeriod>2023-03-31</endDatePeriod></period></periods>
<openingBalance><opBalDate>2023-01-01</opBalDate><linesCount>2</linesCount><totalDebit>500.00</totalDebit><totalCredit>500.00</totalCredit>
  <obLine><nr>OB-1</nr><accID>1100</accID><amnt>500.00</amnt><amntTp>D</amntTp></obLine>
  <obLine><nr>OB-2</nr><accID>0100</accID><amnt>500.00</amnt><amntTp>C</amntTp></obLine>
</openingBalance>
<transactions><linesCount>5</linesCount><totalDebit>263.00</totalDebit><totalCredit>263.00</totalCredit>
  <journal><jrnID>VK</jrnID><desc>Verkoop</desc>
    <transaction><nr>VK-2023-001</nr><periodNumber>3</periodNumber><trDt>2023-03-10+01:00</trDt>
      <trLine><nr>a</nr><accID>1300</accID><docRef>F1</docRef><effDate>2023-03-10</effDate><amnt>121.00</amnt><amntTp>D</amntTp><custSupID>K1</custSupID></trLine>
      <trLine><nr>b</nr><accID>8000</accID><docRef/><effDate>2023-03-10Z</effDate><amnt>-100.00</amnt><amntTp>D</amntTp></trLine>
      <trLine><nr>c</nr><accID>1600</accID><docRef/><effDate>2023-03-10</effDate><amnt>21</amnt><amntTp>C</amntTp></trLine>
    </transaction>
    <transaction><nr>VK-2023-002</nr><periodNumber>3</periodNumber><trDt>2023-03-11</trDt></transaction>
  </journal>
  <journal><jrnID>BNK</jrnID><desc>Bank</desc><jrnTp>Z</jrnTp>
    <transaction><nr>1</nr><periodNumber>3</periodNumber><trDt>2023-03-20</trDt>
      <trLine><nr>1</nr><accID>1100</accID><docRef/><effDate>2023-03-20</effDate><amnt>+121.</amnt><amntTp>D</amntTp></trLine>
      <trLine><nr>1</nr><accID>1300</accID><docRef/><effDate>2023-03-20</effDate><amnt>121.00</amnt><amntTp>C</amntTp></trLine>
    </transaction>
  </journal>
</transactions>
)");

// The same books with the namespace under a prefix, declared in single quotes.
std::string prefixed(const std::string& document) {
  std::string out;
  for (std::size_t i = 0; i < document.size(); ++i) {
    out += document[i];
    if (document[i] != '<' || i + 1 >= document.size()) continue;
    if (document[i + 1] == '/') {
      out += '/';
      ++i;
    }
    if (std::isalpha(static_cast<unsigned char>(document[i + 1]))) out += "x:";
  }
  const std::string from = "xmlns=\"http://www.auditfiles.nl/XAF/3.2\"";
  return out.replace(out.find(from), from.size(), "xmlns:x='http://www.auditfiles.nl/XAF/3.2'");
}

class XafFormatFiles : public XafStack {
 protected:
  std::string published() const { return read_file(published_format_file(kXafPublishedTestFile)); }

  HttpResponse import(const std::string& company, const std::string& file) const {
    return upload("/api/v1/xaf/import?company_id=" + company, {file});
  }

  // The trial balance's balance of each account, in cents.
  std::map<std::string, std::int64_t> trial_balance(const std::string& company, std::int32_t year) const {
    std::map<std::string, std::int64_t> balances;
    const Json report =
        get_json("/api/v1/reports/trial-balance?company_id=" + company + "&fiscal_year=" + std::to_string(year));
    for (const Json& line : report["lines"]) balances[line["account_id"]] = cents(line["balance"]);
    return balances;
  }

  TempDir dir;
};

TEST_F(XafFormatFiles, SchemaValidFilesImportWithTheFilesBalances) {
  const struct {
    const char* company;
    std::string file;
    std::int32_t year;
    int transactions;  // booked, the opening balance included
  } cases[] = {
      {"published", published(), 2016, 2},
      {"bare", kBare, 2023, 0},
      {"lean", kLean, 2023, 3},
      {"prefixed", prefixed(kLean), 2023, 3},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) files.push_back(c.file);
  ASSERT_EQ(schema_faults(kXafSchema, files, dir.path()), "");

  for (const auto& c : cases) {
    const HttpResponse peek = upload("/api/v1/xaf/peek", {c.file});
    ASSERT_EQ(peek.status, 200) << c.company << ": " << peek.body;
    EXPECT_EQ(body_of(peek)["fiscal_year"], c.year) << c.company;
    const HttpResponse reply = import(c.company, c.file);
    ASSERT_EQ(reply.status, 200) << c.company << ": " << reply.body;
    EXPECT_EQ(body_of(reply)["transactions"], c.transactions) << c.company;
    EXPECT_EQ(trial_balance(c.company, c.year), file_balances(c.file)) << c.company;
  }
  // The published file's one account holds its credit line and its opening credit.
  EXPECT_EQ(file_balances(published()), (std::map<std::string, std::int64_t>{{"String", -628}}));
  // What the books made of the lean file.
  EXPECT_EQ(text("SELECT name FROM relations WHERE company_id = 'lean' AND id = 'K1'"), "K1");
  EXPECT_EQ(text("SELECT account_type FROM ledger_accounts WHERE company_id = 'lean' AND id = '1100'"), "Balance");
  EXPECT_EQ(text("SELECT group_concat(kind, ' ') FROM (SELECT id || ':' || journal_type AS kind FROM journals "
                 "WHERE company_id = 'lean' ORDER BY id)"),
            "BEGIN:Opening BNK:Memorial VK:Memorial");
  EXPECT_EQ(text("SELECT group_concat(line_nr || debit_credit || amount, ' ') FROM transaction_lines "
                 "WHERE company_id = 'lean' AND account_id = '8000'"),
            "2Credit100.00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions t JOIN journals j ON j.company_id = t.company_id AND "
                  "j.id = t.journal_id WHERE t.company_id = 'lean' AND t.period_number = 0 AND j.id = 'BEGIN'"),
            1);
}

// Our own file of an imported year validates (also of books without a chart or an address),
// and brings the same balances into another company.
TEST_F(XafFormatFiles, TheExportOfAnImportedYearValidatesAndReadsBack) {
  ASSERT_EQ(import("origin", kLean).status, 200);
  ASSERT_EQ(import("empty", kBare).status, 200);
  const HttpResponse exported = get("/api/v1/xaf/export?company_id=origin&year=2023");
  ASSERT_EQ(exported.status, 200) << exported.body;
  const HttpResponse empty = get("/api/v1/xaf/export?company_id=empty&year=2023");
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_EQ(schema_faults(kXafSchema, {exported.body, empty.body}, dir.path()), "");
  ASSERT_EQ(import("copy", exported.body).status, 200);
  EXPECT_EQ(trial_balance("copy", 2023), trial_balance("origin", 2023));
  EXPECT_EQ(trial_balance("copy", 2023), file_balances(kLean));
}

TEST_F(XafFormatFiles, TheOpeningBalanceFollowsTheOpeningBalanceMode) {
  ASSERT_EQ(import("obmode", kLean).status, 200);
  const HttpResponse again = upload("/api/v1/xaf/import?company_id=obmode", {kLean});
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(body_of(again)["opening_balance_rows_skipped"], 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'obmode' AND period_number = 0"), 1);
}

TEST_F(XafFormatFiles, FilesTheSchemaRefusesKeepTheirRefusals) {
  auto without = [](std::string text, const std::string& piece) { return text.replace(text.find(piece), piece.size(), ""); };
  auto with = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const struct {
    const char* name;
    std::string file;
    const char* error;
  } cases[] = {
      {"no header", without(kLean, kHeader), "XAF parse error: missing field `header`"},
      {"a line without its account", without(kLean, "<accID>1600</accID><docRef/>"),
       "XAF parse error: missing field `accID`"},
      {"a line without its amount", without(kLean, "<amnt>21</amnt>"), "XAF parse error: missing field `amnt`"},
      {"an amount that is no decimal", with(kLean, "<amnt>21</amnt>", "<amnt>21,00</amnt>"),
       "Invalid amount '21,00': Invalid decimal: "},
      {"a side that is no code", with(kLean, "<amntTp>C</amntTp></trLine>", "<amntTp>K</amntTp></trLine>"),
       "Unknown amount type 'K' on line c"},
      {"an account type that is no code", with(kLean, "<accTp>M</accTp>", "<accTp>X</accTp>"),
       "Unknown account type 'X' for account 1100"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(schema_faults(kXafSchema, {c.file}, dir.path()), "") << c.name << ": the schema accepts it";
    const HttpResponse reply = import(std::string("refused"), c.file);
    EXPECT_EQ(reply.status, 400) << c.name << ": " << reply.body;
    const std::string error = body_of(reply).value("error", "");
    EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = 'refused'"), 0);
}

}  // namespace
}  // namespace brevanto::testing
