// Text that users typed leaves through the one writer of its format: in a company made at run
// time, a name that a spreadsheet would run comes back from the CSV list as text, and names and
// booking texts holding every character XML forbids still give an XAF file and a UBL invoice
// that validate.

#include "journals_stack.h"
#include "new_company.h"
#include "support/schema_check.h"
#include "support/temp_dir.h"

namespace brevanto::testing {
namespace {

class UntrustedText : public JournalsStack {
 protected:
  UntrustedText() {
    create_company_as_boss(client(), "noord", "Bakkerij Noord BV");
    add_journal_as_boss(client(), "noord", "VK", "Sales");
    add_accounts_as_boss(client(), "noord", {"1300", "8000"});
  }
  void add_relation(const std::string& id, const std::string& name) {
    const Json relation = {{"company_id", "noord"},
                           {"id", id},
                           {"name", name},
                           {"tax_registration_country", "NL"},
                           {"street_address", {{"street", ""}, {"city", ""}, {"postal_code", ""}, {"country", "NL"}}},
                           {"bank_accounts", Json::array()}};
    const HttpResponse made = send("POST", "/api/v1/relations?company_id=noord", relation);
    ASSERT_EQ(made.status, 200) << made.body;
  }
  // The CSV list's rows after its byte-order mark and header.
  std::vector<std::string> rows(const std::string& list) {
    const HttpResponse reply = get("/api/v1/exports/csv/" + list + "?company_id=noord");
    EXPECT_EQ(reply.status, 200) << reply.body;
    std::vector<std::string> out;
    std::size_t at = reply.body.find('\n');
    while (at != std::string::npos && at + 1 < reply.body.size()) {
      const std::size_t end = reply.body.find('\n', at + 1);
      out.push_back(reply.body.substr(at + 1, end - at - 1));
      at = end;
    }
    return out;
  }
};

TEST_F(UntrustedText, CsvCellsThatASpreadsheetWouldRunComeBackAsText) {
  add_relation("R1", "=HYPERLINK(\"http://x.example\";\"klik\")");
  add_relation("R2", "@SUM(1+1)");
  add_relation("R3", "=1+2");
  add_relation("R4", "Jansen - Zn");
  EXPECT_EQ(rows("relations"), (std::vector<std::string>{
                                   "R1;\"'=HYPERLINK(\"\"http://x.example\"\";\"\"klik\"\")\";;;;;;NL;;;;;NL",
                                   "R2;'@SUM(1+1);;;;;;NL;;;;;NL",
                                   "R3;'=1+2;;;;;;NL;;;;;NL",
                                   "R4;Jansen - Zn;;;;;;NL;;;;;NL",
                               }));
  const Json code = {{"company_id", "noord"}, {"id", "X"}, {"description", "=cmd|' /C calc'!A0"}, {"rate", "-21"},
                     {"to_pay_account_id", "1300"}};
  const HttpResponse made = send("POST", "/api/v1/vat/codes?company_id=noord", code);
  ASSERT_EQ(made.status, 200) << made.body;
  // The rate is a number and stays one.
  EXPECT_EQ(rows("vat-codes"), (std::vector<std::string>{"X;'=cmd|' /C calc'!A0;-21;1300;"}));
}

TEST_F(UntrustedText, XmlFilesStayXmlWhateverTheTextsHold) {
  const std::string text = text_xml_forbids().substr(0, text_xml_forbids().find('\x80')) + "z";  // JSON carries UTF-8
  add_relation("K1", "Klant " + text);
  Json entry = booking("2024-05-02", {{"1300", "Debit", "50.00"}, {"8000", "Credit", "50.00"}}, "Brood " + text);
  entry["company_id"] = "noord";
  entry["journal_id"] = "VK";
  entry["lines"][0]["relation_id"] = "K1";
  const HttpResponse booked = book(entry, "company_id=noord&force=true");
  ASSERT_EQ(booked.status, 200) << booked.body;

  const HttpResponse xaf = get("/api/v1/xaf/export?company_id=noord&year=2024");
  ASSERT_EQ(xaf.status, 200) << xaf.body;
  EXPECT_NE(xaf.body.find("<custSupName>Klant az</custSupName>"), std::string::npos) << xaf.body;
  const std::int64_t id = body_of(booked)["id"].get<std::int64_t>();
  const HttpResponse ubl = get("/api/v1/ubl?company_id=noord&id=" + std::to_string(id));
  ASSERT_EQ(ubl.status, 200) << ubl.body;
  EXPECT_NE(ubl.body.find("<cbc:Name>Klant az</cbc:Name>"), std::string::npos) << ubl.body;
  TempDir dir;
  EXPECT_EQ(schema_faults(kXafSchema, {xaf.body}, dir.path()), "");
  EXPECT_EQ(schema_faults(kUblInvoiceSchema, {ubl.body}, dir.path()), "");
}

}  // namespace
}  // namespace brevanto::testing
