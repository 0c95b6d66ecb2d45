// The intra-community listing over HTTP: one quarter of "acme" with German, Greek, Belgian,
// Dutch, no-relation and unknown-relation lines as JSON; the refused quarter on both routes;
// and the CSV file, read back by a plain CSV reader.

#include <gtest/gtest.h>

#include "ledger_relations_stack.h"

namespace brevanto::testing {
namespace {

using core::DebitCredit;

// Fixture for the listing tests. Relations and sales are written directly to storage and only the
// listing is read over HTTP, so a reply depends on nothing but the rows a test puts in. The
// helpers write to "acme" alone, which leaves "default" empty for the check without company_id.
class VatIcp : public MasterDataStack {
 protected:
  void relation(const std::string& id, const std::string& name, const std::string& country,
                const std::optional<std::string>& vat_number) const {
    // Inserted as plain SQL, so the country and VAT number are stored exactly as spelled ("gr",
    // "el 123 456 789") and the listing itself has to tidy them up. A nullopt number is how a test
    // makes a customer without one.
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO relations (company_id, id, name, tax_registration_country, tax_ident) "
                     "VALUES ('acme', ?1, ?2, ?3, ?4)",
                     id, name, country, vat_number);
  }
  // A posted booking of one line of "acme" in 2024.
  void sale(std::uint8_t period, const std::string& account, const std::optional<std::string>& relation,
            DebitCredit side, const std::string& amount) const {
    // The period doubles as the month of the date: period 3 gives 10 March 2024. It must therefore
    // be 1 to 12, and periods 1 to 3 make up the first quarter.
    core::Transaction tx;
    tx.company_id = "acme";
    tx.journal_id = "MEMO";
    tx.description = "Levering";
    tx.period_number = period;
    tx.fiscal_year = 2024;
    tx.date = core::Date::from_ymd(2024, period, 10);
    tx.lines = {line(1, account, amount, side, relation)};
    journal::create_transaction(db.storage, tx);
  }
  HttpResponse csv(const std::string& query = "year=2024&quarter=1&company_id=acme") const {
    return get("/api/v1/vat/icp/csv?" + query);
  }
};

TEST_F(VatIcp, AQuarterListsEveryEuCustomerWithTheLinesItDoubts) {
  // Makes 80004 count as services. 80003 needs no setting in this test to count as goods.
  storage::execute(*db.storage.acquire(), "INSERT INTO settings (company_id, key, value) VALUES "
                                          "('acme', 'icp_services_accounts', '80004')");
  // Spaces are dropped and letters raised on the way out: this number is listed as DE123456789,
  // and EL1's "el 123 456 789" as EL123456789.
  relation("DE1", "Müller GmbH", "DE", "DE 123 456 789");
  relation("EL1", "Papadopoulos AE", "GR", "el 123 456 789");
  // The country is raised to GR in the reply, but the number's own GR prefix is not rewritten to
  // the EL expected for Greece, hence the mismatch warning.
  relation("EL2", "Kostas OE", "gr", "GR987654321");
  relation("BE1", "Dupont SA", "BE", std::nullopt);
  relation("NL1", "Jansen BV", "NL", "NL123456789B01");
  sale(1, "80003", "DE1", DebitCredit::Credit, "1000.00");
  sale(1, "80003", "BE1", DebitCredit::Credit, "200.00");
  sale(1, "80003", std::nullopt, DebitCredit::Credit, "50.00");
  sale(2, "80004", "DE1", DebitCredit::Credit, "300.50");
  sale(2, "80003", "EL1", DebitCredit::Credit, "400.00");
  sale(2, "80003", "EL2", DebitCredit::Credit, "250.00");
  // A debit on a sales account lowers the customer's amount, as a credit note would.
  sale(3, "80003", "DE1", DebitCredit::Debit, "100.00");
  // GHOST has no row in relations, so it has no country either. Its 75.00 appears only as a
  // warning: total_services is 300.50 + 12.34 = 312.84.
  sale(3, "80004", "GHOST", DebitCredit::Credit, "75.00");
  // A second sale to the customer without a number gives a second warning; warnings are not merged
  // per relation, and both BE1 amounts stay out of the totals.
  sale(3, "80003", "BE1", DebitCredit::Credit, "10.00");
  // A domestic customer is left out without a warning, so this 500.00 shows up nowhere in the
  // reply.
  sale(3, "80003", "NL1", DebitCredit::Credit, "500.00");
  sale(3, "80004", "EL1", DebitCredit::Credit, "12.345");
  sale(4, "80003", "DE1", DebitCredit::Credit, "9999.00");  // the next quarter
  sale(3, "40000", "DE1", DebitCredit::Credit, "9999.00");  // not a listed account

  const HttpResponse reply = get("/api/v1/vat/icp?year=2024&quarter=1&company_id=acme");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("content-type"), "application/json");
  // DE1: goods 1000.00 - 100.00, services 300.50. EL2 keeps its country GR and is listed despite
  // its prefix; EL1's 12.345 is cut to 12.34. Greece sorts by name: Kostas before Papadopoulos.
  EXPECT_EQ(reply.body,
            R"({"year":2024,"quarter":1,"period_from":"2024-01-01","period_to":"2024-03-31","items":[)"
            R"({"relation_id":"DE1","relation_name":"Müller GmbH","country_code":"DE","vat_number":"DE123456789",)"
            R"("amount_goods":"900.00","amount_services":"300.50","total":"1200.50"},)"
            R"({"relation_id":"EL2","relation_name":"Kostas OE","country_code":"GR","vat_number":"GR987654321",)"
            R"("amount_goods":"250.00","amount_services":"0.00","total":"250.00"},)"
            R"({"relation_id":"EL1","relation_name":"Papadopoulos AE","country_code":"GR",)"
            R"("vat_number":"EL123456789","amount_goods":"400.00","amount_services":"12.34","total":"412.34"}],)"
            R"("warnings":[{"relation_id":"BE1","issue":"missing_vat_number"},)"
            R"({"account_id":"80003","issue":"no_relation"},)"
            R"({"relation_id":"EL2","issue":"vat_prefix_mismatch","expected":"EL","got":"GR987654321"},)"
            R"({"relation_id":"GHOST","issue":"missing_country"},)"
            R"({"relation_id":"BE1","issue":"missing_vat_number"}],)"
            R"("total_goods":"1550.00","total_services":"312.84","grand_total":"1862.84"})");
  // The setup leaves no audit rows either, so any row found here would come from the request.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);  // a read

  // Without company_id the routes read "default", which has no sales.
  const Json empty = body_of(get("/api/v1/vat/icp?year=2024&quarter=1"));
  EXPECT_EQ(empty["items"].size(), 0u);
  EXPECT_EQ(empty["grand_total"], "0.00");
  // With nothing to list, the file still has its heading and a zero total row.
  EXPECT_EQ(get("/api/v1/vat/icp/csv?year=2024&quarter=1").body,
            "Land;BTW-nummer;Relatie;Leveringen (EUR);Diensten (EUR);Totaal (EUR)\nTOTAAL;;;0.00;0.00;0.00\n");
}

TEST_F(VatIcp, AQuarterOutsideOneToFourIsAJsonErrorOnBothRoutes) {
  for (const char* path : {"/api/v1/vat/icp", "/api/v1/vat/icp/csv"}) {
    // 255 still gets through the query reader and is refused as a quarter, while 256 below is
    // refused by the reader itself. The two limits give different bodies under the same status
    // 400.
    for (const char* quarter : {"0", "5", "255"}) {
      const HttpResponse r = get(std::string(path) + "?company_id=acme&year=2024&quarter=" + quarter);
      EXPECT_EQ(r.status, 400) << path << " " << quarter;
      EXPECT_EQ(r.header("content-type"), "application/json") << path;
      // Without this header a browser shows the error instead of saving it as the CSV file.
      EXPECT_FALSE(r.header("content-disposition").has_value()) << path;
      const Json body = body_of(r);
      EXPECT_EQ(body["error_key"], "error.invalid_quarter") << r.body;
      // The refused quarter comes back as text, not as a number.
      EXPECT_EQ(body["error_params"]["quarter"], quarter) << r.body;
    }
    // What the query reader refuses never reaches the listing.
    for (const char* query : {"year=2024&quarter=256", "year=2024", "quarter=1", "year=x&quarter=1"}) {
      const HttpResponse r = get(std::string(path) + "?company_id=acme&" + query);
      EXPECT_EQ(r.status, 400) << path << " " << query;
      // The status equals that of a bad quarter, so the plain-text opening is what tells the two
      // refusals apart.
      EXPECT_TRUE(r.body.starts_with("Failed to deserialize query string: ")) << r.body;
    }
  }
}

// A reader of the standard form: ";" between fields, a quoted field may hold ";", line breaks
// and doubled quotes. Records are ended by LF.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
  // Fields collect in field, move to record at a separator and to records at a line feed. Only
  // quoted decides whether a separator counts as data.
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Looks one character ahead, because a quote inside a quoted field is either half of a
      // doubled pair or the end. In "The ""Quote"" Co" each pair yields one quote and the extra
      // step skips its second half; this test must come before the closing one.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      // The exchange hands over the finished field and leaves an empty one for the next, so two
      // separators in a row give an empty field, as in the TOTAAL row.
      record.push_back(std::exchange(field, {}));
    } else if (c == '\n') {
      // Reached only outside quotes; the line break in "FR12\n345" is added to the field above.
      record.push_back(std::exchange(field, {}));
      records.push_back(std::exchange(record, {}));
    } else {
      field += c;
    }
  }
  // Text left over here belongs to a record without its line feed, which would otherwise be
  // missing from the result unnoticed.
  EXPECT_TRUE(field.empty() && record.empty()) << "the text does not end with a line feed";
  return records;
}

// Each relation carries one awkward value: a separator in a name, quotes and a separator, a line
// break, and leading "=" and "-", which a spreadsheet could take for a formula.
TEST_F(VatIcp, TheCsvFileOpensWithSixColumnsOnEveryLine) {
  relation("BE1", "Smith; Jones Ltd", "BE", "BE0123456789");
  relation("DE1", "The \"Quote\" Co", "DE", "DE1;2");
  relation("FR1", "Bistro", "FR", "FR12\n345");
  relation("AT1", "=SUM(A1)", "AT", "-AT1");
  sale(1, "80003", "BE1", DebitCredit::Credit, "100");
  sale(1, "80003", "DE1", DebitCredit::Credit, "20");
  // This debit offsets the rest: 100 + 20 + 0.50 - 120.50 = 0.00 in the total row.
  sale(1, "80003", "FR1", DebitCredit::Debit, "120.50");
  sale(1, "80003", "AT1", DebitCredit::Credit, "0.50");

  const HttpResponse reply = csv();
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("content-type"), "text/csv; charset=utf-8");
  EXPECT_EQ(reply.header("content-disposition"), "attachment; filename=\"icp-2024-Q1.csv\"");
  // Names are always quoted and have ";" turned into ",", while a VAT number is quoted only when
  // it needs it. Text opening with "=" or "-" gets an apostrophe; the negative amount does not, so
  // it stays a number. Rows go by country, not by booking order.
  EXPECT_EQ(reply.body,
            "Land;BTW-nummer;Relatie;Leveringen (EUR);Diensten (EUR);Totaal (EUR)\n"
            "AT;'-AT1;\"'=SUM(A1)\";0.50;0.00;0.50\n"
            "BE;BE0123456789;\"Smith, Jones Ltd\";100.00;0.00;100.00\n"
            "DE;\"DE1;2\";\"The \"\"Quote\"\" Co\";20.00;0.00;20.00\n"
            "FR;\"FR12\n345\";\"Bistro\";-120.50;0.00;-120.50\n"
            "TOTAAL;;;0.00;0.00;0.00\n");
  EXPECT_EQ(reply.body.find('\r'), std::string::npos);

  const std::vector<std::vector<std::string>> expected = {
      {"Land", "BTW-nummer", "Relatie", "Leveringen (EUR)", "Diensten (EUR)", "Totaal (EUR)"},
      {"AT", "'-AT1", "'=SUM(A1)", "0.50", "0.00", "0.50"},
      {"BE", "BE0123456789", "Smith, Jones Ltd", "100.00", "0.00", "100.00"},
      {"DE", "DE1;2", "The \"Quote\" Co", "20.00", "0.00", "20.00"},
      {"FR", "FR12\n345", "Bistro", "-120.50", "0.00", "-120.50"},
      {"TOTAAL", "", "", "0.00", "0.00", "0.00"},
  };
  // The exact text above pins the quoting; reading it back shows that every record still splits
  // into six fields.
  EXPECT_EQ(read_csv(reply.body), expected);

  EXPECT_EQ(csv("year=2025&quarter=3&company_id=acme").header("content-disposition"),
            "attachment; filename=\"icp-2025-Q3.csv\"");
}

}  // namespace
}  // namespace brevanto::testing
