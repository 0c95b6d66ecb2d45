// POST /api/v1/peppol/upload: the hand-made invoice and credit note of tests/formats/ubl as a
// proposed purchase booking of "acme", worked out by hand; the supplier found or suggested;
// the refusals. Nothing is ever stored.

#include <map>
#include <utility>
#include <vector>

#include "api/router.h"
#include "core/base64.h"
#include "core/decimal.h"
#include "core/file.h"
#include "journals_stack.h"
#include "new_company.h"
#include "support/schema_check.h"
#include "support/temp_dir.h"

namespace brevanto::testing {
namespace {
namespace peppol_upload_test {

std::string fixture(const std::string& name) { return core::read_whole_file(std::string(UBL_FIXTURES) + "/" + name); }

// A fixture that writes its namespaces as "{ubl}Invoice-2", with the stem of the UBL namespaces
// as the received invoice's fixture names them, so that they stand written out in one place.
std::string with_ubl_namespaces(std::string xml) {
  const std::string model = fixture("invoice.xml");
  const std::size_t from = model.find("xmlns=\"") + 7;
  const std::string stem = model.substr(from, model.find("Invoice-2", from) - from);
  for (std::size_t at = xml.find("{ubl}"); at != std::string::npos; at = xml.find("{ubl}", at + stem.size())) {
    xml.replace(at, 5, stem);
  }
  return xml;
}

constexpr const char* kBoundary = "peppol-boundary-42";
const std::string kUpload = "/api/v1/peppol/upload?company_id=acme";

struct Part {
  std::string name;
  std::string filename;  // none when empty
  std::string content;
};

std::string form(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& part : parts) {
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"" +
            (part.filename.empty() ? "" : "; filename=\"" + part.filename + "\"") + "\r\n\r\n" + part.content + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

// Supplier L1 of "acme" carries the fixture supplier's VAT number under a name of its own.
class PeppolUpload : public JournalsStack {
 protected:
  PeppolUpload() {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO relations (company_id, id, name, tax_ident) VALUES "
                     "('acme', 'L1', 'De Vries Kantoor', 'NL812345678B01'), ('beta', 'B1', 'Elders', 'NL812345678B01')");
  }
  HttpResponse upload(const std::vector<Part>& parts, const HeaderList& headers = as("bea"),
                      const std::string& target = kUpload) const {
    HeaderList h = headers;
    h.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
    return client().send("POST", target, h, form(parts));
  }
  Json upload_json(const std::vector<Part>& parts) const {
    const HttpResponse reply = upload(parts);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    return body_of(reply);
  }
  std::int64_t stored_rows() const {
    return count("SELECT (SELECT COUNT(*) FROM relations) + (SELECT COUNT(*) FROM transactions) + "
                 "(SELECT COUNT(*) FROM settings) + (SELECT COUNT(*) FROM documents)");
  }
};

TEST_F(PeppolUpload, TheInvoiceAsAPurchaseProposal) {
  const std::int64_t before = stored_rows();
  const std::string xml = fixture("invoice.xml");
  const Json answer = upload_json({{"note", "", "genegeerd"}, {"file", "factuur.xml", xml}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"filename", "document_type", "extracted", "matched_relation",
                                            "new_relation_suggestion", "attachments", "draft", "raw_xml"}));
  EXPECT_EQ(answer["filename"], "factuur.xml");
  EXPECT_EQ(answer["document_type"], "invoice");
  EXPECT_EQ(answer["extracted"].dump(),
            R"({"invoice_id":"F2024-0815","is_credit_note":false,"issue_date":"2024-03-05","due_date":"2024-04-04",)"
            R"("tax_point_date":null,)"
            R"("currency":"EUR","supplier_name":"Kantoorartikelen De Vries B.V.","supplier_vat_id":"NL812345678B01",)"
            R"("supplier_reg_number":"12345678","buyer_reference":"PO-77","payable_amount":"146.41",)"
            R"("tax_exclusive_amount":"121.00","tax_amount":"25.41","prepaid_amount":"0","payable_rounding_amount":"0",)"
            R"("note":"Levering maart & installatie","lines":[)"
            R"({"line_id":"1","description":"Printpapier A4, doos","quantity":"4","net_amount":"100.00","vat_percent":"21"},)"
            R"({"line_id":"2","description":"Installatie <ter plaatse>","quantity":"1.5","net_amount":"21.00","vat_percent":"21.00"}]})");
  // Matched by VAT number in the request's company, under the relation's own name.
  EXPECT_EQ(answer["matched_relation"].dump(), R"({"id":"L1","name":"De Vries Kantoor"})");
  EXPECT_TRUE(answer["new_relation_suggestion"].is_null());
  ASSERT_EQ(answer["attachments"].size(), 1u);
  EXPECT_EQ(answer["attachments"][0]["filename"], "F2024-0815.pdf");
  EXPECT_EQ(answer["attachments"][0]["mime_code"], "application/pdf");
  EXPECT_TRUE(answer["attachments"][0]["data_base64"].get<std::string>().starts_with("JVBERi0xLjQK"));
  // 100.00 + 21.00 + 25.41 on the debit side, 146.41 to the supplier; no settings and no VAT
  // code at 21 %: the fallbacks.
  EXPECT_EQ(answer["draft"].dump(),
            R"({"journal_id_suggestion":"INK","description":"Factuur: Kantoorartikelen De Vries B.V. )" "\u2014" R"( F2024-0815",)"
            R"("date":"2024-03-05","due_date":"2024-04-04","currency":"EUR","lines":[)"
            R"({"line_nr":1,"account_id":"47990","description":"Printpapier A4, doos","amount":"100.00","debit_credit":"Debit","vat_percent":"21"},)"
            R"({"line_nr":2,"account_id":"47990","description":"Installatie <ter plaatse>","amount":"21.00","debit_credit":"Debit","vat_percent":"21.00"},)"
            R"({"line_nr":3,"account_id":"15030","description":"BTW voorbelasting","amount":"25.41","debit_credit":"Debit",)"
            R"("vat_percent":"21","vat_category":"S","vat_code_id":null},)"
            R"({"line_nr":4,"account_id":"16000","description":"Crediteur: Kantoorartikelen De Vries B.V.","amount":"146.41","debit_credit":"Credit","relation_id":"L1","invoice_ref":"F2024-0815"}]})");
  EXPECT_EQ(answer["raw_xml"], xml);
  EXPECT_EQ(stored_rows(), before);
}

TEST_F(PeppolUpload, TheCreditNoteSwapsSidesAndKeepsSigns) {
  set_setting("acme", "default_vat_input_account", "1510");
  set_setting("acme", "default_creditor_account", "1600");
  set_setting("default", "default_debit_account", "47990");  // acme has none of its own
  set_setting("acme", "purchase_journal", "INKOOP");
  const std::int64_t before = stored_rows();
  const Json answer = upload_json({{"file", "", fixture("credit_note.xml")}});
  EXPECT_TRUE(answer["filename"].is_null());
  EXPECT_EQ(answer["document_type"], "credit_note");
  EXPECT_EQ(answer["extracted"]["is_credit_note"], true);
  // No VAT number and no name in acme: a suggestion with the KvK number the document gives.
  EXPECT_TRUE(answer["matched_relation"].is_null());
  EXPECT_EQ(answer["new_relation_suggestion"].dump(),
            R"({"name":"Kantoorartikelen De Vries B.V.","vat_number":null,"coc_number":"12345678","kind":"creditor"})");
  EXPECT_EQ(answer["attachments"].dump(), "[]");
  EXPECT_EQ(answer["draft"].dump(),
            R"({"journal_id_suggestion":"INKOOP","description":"Creditnota: Kantoorartikelen De Vries B.V. )" "\u2014" R"( C2024-0042",)"
            R"("date":"2024-03-20","due_date":null,"currency":"EUR","lines":[)"
            R"({"line_nr":1,"account_id":"47990","description":"Installatie teruggenomen","amount":"21.00","debit_credit":"Credit","vat_percent":"21"},)"
            R"({"line_nr":2,"account_id":"1510","description":"BTW voorbelasting","amount":"4.41","debit_credit":"Credit"},)"
            R"({"line_nr":3,"account_id":"1600","description":"Crediteur: Kantoorartikelen De Vries B.V.","amount":"25.41","debit_credit":"Debit","relation_id":null,"invoice_ref":"C2024-0042"}]})");
  EXPECT_EQ(stored_rows(), before);
}

TEST_F(PeppolUpload, TheSupplierByNameWhenTheVatNumberFindsNone) {
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'L2', 'KANTOORARTIKELEN de vries b.v.')");
  std::string xml = fixture("invoice.xml");
  xml.replace(xml.find("NL812345678B01"), 14, "NL999999999B01");
  // A later, second "file" part is the one that counts; tax amounts of zero give no VAT line.
  for (const char* amount : {"25.41", "25.41", "27.62"}) xml.replace(xml.find(amount), 5, "0.00");
  const Json answer = upload_json({{"file", "eerste.xml", "geen xml"}, {"file", "tweede.xml", xml}});
  EXPECT_EQ(answer["filename"], "tweede.xml");
  EXPECT_EQ(answer["matched_relation"].dump(), R"({"id":"L2","name":"KANTOORARTIKELEN de vries b.v."})");
  const Json lines = answer["draft"]["lines"];
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2]["line_nr"], 3);
  EXPECT_EQ(lines[2]["relation_id"], "L2");
  EXPECT_EQ(lines[2]["amount"], "146.41");
}

TEST_F(PeppolUpload, BytesThatAreNoUtf8AreReplacedBeforeReading) {
  std::string xml = fixture("invoice.xml");
  xml.replace(xml.find("Tweede notitie"), 6, "Tw\xFF\xFE");
  const Json answer = upload_json({{"file", "f.xml", xml}});
  EXPECT_NE(answer["raw_xml"].get<std::string>().find("Tw\xEF\xBF\xBD\xEF\xBF\xBD notitie"), std::string::npos);
}

TEST_F(PeppolUpload, Refusals) {
  const std::string xml = fixture("invoice.xml");
  const std::int64_t before = stored_rows();
  expect_refused(upload({{"file", "f.xml", xml}}, as("ada")), 400, "error.permission_denied");     // Api group
  EXPECT_EQ(upload({{"file", "f.xml", xml}}, as("rita")).status, 403);  // read-only callers never write
  expect_refused(upload({{"file", "f.xml", xml}}, kAcmeKey), 400, "error.unauthorized");          // no session
  expect_refused(upload({{"bestand", "f.xml", xml}}), 400, "error.peppol.no_file");
  expect_refused(upload({}), 400, "error.peppol.no_file");

  const HttpResponse entity = upload({{"file", "f.xml", fixture("external_entity.xml")}});
  expect_refused(entity, 400, "error.peppol.parse");
  EXPECT_TRUE(body_of(entity)["error"].get<std::string>().starts_with("error.peppol.parse|XML-parsefout: ")) << entity.body;
  EXPECT_EQ(entity.body.find("root:"), std::string::npos);
  const HttpResponse no_id = upload({{"file", "f.xml", "<Invoice><Note>x</Note></Invoice>"}});
  EXPECT_EQ(body_of(no_id)["error"], "error.peppol.parse|Ontbrekend veld: ID") << no_id.body;

  // Not a form at all: the framework's refusal before the handler.
  const HttpResponse json = client().post_json(kUpload, R"({"file":"x"})", as("bea"));
  EXPECT_EQ(json.status, 400);
  EXPECT_EQ(json.body, "Expected request with `Content-Type: multipart/form-data`");
  EXPECT_EQ(stored_rows(), before);
}

// The invoice with a PDF of 2.4 MiB embedded, as suppliers send them: still a valid invoice.
std::string with_large_attachment(std::string xml) {
  std::string pdf = "%PDF-1.4\n";
  for (std::uint32_t i = 0; pdf.size() < 2'400'000; ++i) pdf += std::to_string(i * 2654435761u) + " ";
  const std::string reference = "<cac:AdditionalDocumentReference><cbc:ID>GH-2024-311.pdf</cbc:ID><cac:Attachment>"
                                "<cbc:EmbeddedDocumentBinaryObject mimeCode=\"application/pdf\" filename=\"factuur.pdf\">" +
                                core::base64_encode(pdf) +
                                "</cbc:EmbeddedDocumentBinaryObject></cac:Attachment></cac:AdditionalDocumentReference>\n  ";
  xml.insert(xml.find("<cac:AccountingSupplierParty>"), reference);
  return xml;
}

TEST_F(PeppolUpload, TheRouteBodyLimitFitsAnInvoiceWithItsAttachments) {
  const std::string xml = with_large_attachment(fixture("three_rates_prepaid.xml"));
  ASSERT_GT(xml.size(), 3u * 1024 * 1024);
  const Json answer = upload_json({{"file", "groot.xml", xml}});
  ASSERT_EQ(answer["attachments"].size(), 1u);
  EXPECT_EQ(answer["attachments"][0]["filename"], "factuur.pdf");
  // A form larger than the limit is refused before the handler with the limit named: no attempt
  // is counted. A caller who may not upload learns that rather than the limit.
  const std::size_t limit = 64 * 1024 * 1024 + 64 * 1024;
  const HttpResponse refused = upload({{"file", "f.xml", std::string(limit, 'x')}});
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.header("Content-Type"), "application/json");
  EXPECT_EQ(refused.body, R"({"error":"error.request.too_large|limit=)" + std::to_string(limit) +
                              R"(","error_key":"error.request.too_large","error_params":{"limit":")" +
                              std::to_string(limit) + R"("}})");
  expect_refused(upload({{"file", "f.xml", std::string(api::kDefaultBodyLimit + 1, 'x')}}, as("ada")), 400,
                 "error.permission_denied");
  // The big upload was the first of twenty attempts, the refused one was none of them.
  for (int i = 0; i < 19; ++i) expect_refused(upload({{"x", "", ""}}), 400, "error.peppol.no_file");
  EXPECT_EQ(upload({{"x", "", ""}}).status, 429);
}

// The sum of the draft's lines, debit positive.
core::Decimal draft_sum(const Json& lines) {
  core::Decimal sum;
  for (const Json& line : lines) {
    const core::Decimal amount = core::Decimal::parse(line["amount"].get<std::string>());
    sum += line["debit_credit"] == "Debit" ? amount : -amount;
  }
  return sum;
}

// In a company made at run time on a built-in chart with VAT codes to claim at 21 % and 9 %,
// each document becomes a draft equal to it, and booked as proposed each rate's VAT stands on
// the account of that rate's code, which the VAT return reads.
TEST_F(PeppolUpload, TheDraftEqualsTheDocumentAndBooksEachRateApart) {
  create_company_as_boss(client(), "smit", "Installatiebedrijf Smit");
  apply_chart_as_boss(client(), "smit", "groothandel");
  std::map<std::string, std::string> claim_accounts;  // rate -> the purchase code's account
  for (const Json& code : body_of(client().send("GET", "/api/v1/vat/codes?company_id=smit", as("boss")))) {
    if (code["to_claim_account_id"].is_string() && code["to_pay_account_id"].is_null()) {
      claim_accounts[core::Decimal::parse(code["rate"].get<std::string>()).to_string()] = code["to_claim_account_id"];
    }
  }
  ASSERT_TRUE(claim_accounts.contains("21") && claim_accounts.contains("9")) << Json(claim_accounts).dump();
  ASSERT_NE(claim_accounts["21"], claim_accounts["9"]);

  struct Document {
    std::string name;
    std::string xml;
    std::string_view schema;
    std::string date;  // the document's own, not that of the documents it refers to
    std::map<std::string, std::string> vat;  // rate -> amount of its subtotal
  };
  const std::string invoice = fixture("three_rates_prepaid.xml");
  const std::vector<Document> documents = {
      {"three rates, allowance, charge, prepaid, rounding", invoice, kUblInvoiceSchema, "2024-04-10",
       {{"21", "115.50"}, {"9", "18.00"}}},
      {"the same with a large attachment", with_large_attachment(invoice), kUblInvoiceSchema, "2024-04-10",
       {{"21", "115.50"}, {"9", "18.00"}}},
      {"credit note", fixture("credit_note_two_rates.xml"), "ubl21/maindoc/UBL-CreditNote-2.1.xsd", "2024-06-03",
       {{"21", "21.00"}, {"9", "4.50"}}},
  };
  const TempDir dir;
  for (const Document& d : documents) {
    SCOPED_TRACE(d.name);
    ASSERT_EQ(schema_faults(d.schema, {d.xml}, dir.path()), "");
    const HttpResponse reply = upload({{"file", "f.xml", d.xml}}, as("boss"), "/api/v1/peppol/upload?company_id=smit");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json answer = body_of(reply);
    const bool credit_note = answer["extracted"]["is_credit_note"];
    const Json& draft = answer["draft"];
    EXPECT_EQ(draft["date"], d.date);
    EXPECT_EQ(answer["extracted"]["issue_date"], d.date);
    const Json& lines = draft["lines"];
    EXPECT_TRUE(draft_sum(lines).is_zero()) << lines.dump();
    EXPECT_EQ(lines.back()["amount"], answer["extracted"]["payable_amount"]);
    EXPECT_EQ(lines.back()["debit_credit"], credit_note ? "Debit" : "Credit");
    std::map<std::string, std::string> vat;  // rate -> amount, one line each, on the rate's code
    for (const Json& line : lines) {
      if (!line.contains("vat_code_id")) continue;
      const std::string rate = line["vat_percent"];
      EXPECT_FALSE(vat.contains(rate)) << rate;
      vat[rate] = line["amount"];
      EXPECT_EQ(line["account_id"], claim_accounts[rate]) << rate;
      EXPECT_EQ(line["debit_credit"], credit_note ? "Credit" : "Debit");
    }
    EXPECT_EQ(vat, d.vat);

    Json body = {{"company_id", "smit"}, {"id", 0}, {"journal_id", draft["journal_id_suggestion"]},
                 {"description", draft["description"]}, {"date", d.date}, {"lines", Json::array()}};
    for (const Json& line : lines) {
      Json booked = line;
      booked["effective_date"] = d.date;
      body["lines"].push_back(std::move(booked));
    }
    const HttpResponse posted = book(body, "company_id=smit&force=true");
    ASSERT_EQ(posted.status, 200) << posted.body;
    const std::int64_t id = body_of(posted)["id"];
    for (const auto& [rate, amount] : d.vat) {
      EXPECT_EQ(text("SELECT printf('%.2f', SUM(CASE debit_credit WHEN 'Debit' THEN amount ELSE -amount END)) FROM "
                     "transaction_lines WHERE company_id = 'smit' AND transaction_id = " + std::to_string(id) +
                     " AND account_id = '" + claim_accounts[rate] + "'")
                    .value_or(""),
                (credit_note ? "-" : "") + amount)
          << rate;
    }
  }
}

// The draft of the three-rate invoice, line by line: the costs with each line's, allowance's and
// charge's own tax category, one VAT line per rate that has VAT, the rounding, the down payment
// and the payable amount on the supplier.
TEST_F(PeppolUpload, TheDraftLineByLine) {
  set_setting("acme", "default_vat_input_account", "1510");
  set_setting("acme", "default_creditor_account", "1600");
  set_setting("acme", "default_debit_account", "4000");
  const Json answer = upload_json({{"file", "f.xml", fixture("three_rates_prepaid.xml")}});
  EXPECT_EQ(answer["extracted"]["tax_point_date"], "2024-04-08");
  EXPECT_EQ(answer["extracted"]["prepaid_amount"], "300.00");
  EXPECT_EQ(answer["extracted"]["payable_rounding_amount"], "-0.50");
  std::vector<std::string> lines;
  for (const Json& l : answer["draft"]["lines"]) {
    std::string text = l["account_id"].get<std::string>() + " " + l["description"].get<std::string>() + " " +
                       l["amount"].get<std::string>() + " " + l["debit_credit"].get<std::string>();
    for (const char* member : {"vat_percent", "vat_category", "vat_code_id", "relation_id", "invoice_ref"}) {
      if (l.contains(member)) text += " " + (l[member].is_null() ? std::string("-") : l[member].get<std::string>());
    }
    lines.push_back(text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "4000 Koperen fittingen 22 mm 500.00 Debit 21",
                       "4000 Vakliteratuur installatietechniek 200.00 Debit 9",
                       "4000 Verzending naar boorplatform 150.00 Debit 0",
                       "4000 Korting vaste klant 50.00 Credit 21 S",
                       "4000 FC 100.00 Debit 21 S",
                       "1510 BTW voorbelasting 115.50 Debit 21 S -",
                       "1510 BTW voorbelasting 18.00 Debit 9 S -",
                       "4000 Afronding 0.50 Credit",
                       "1600 Vooruitbetaald: Groothandel Noord B.V. 300.00 Credit - GH-2024-311",
                       "1600 Crediteur: Groothandel Noord B.V. 733.00 Credit - GH-2024-311",
                   }));
}

// The booking body of a draft in its own currency, as proposed.
Json booking_of(const Json& draft, const std::string& company) {
  Json body = {{"company_id", company}, {"id", 0}, {"journal_id", draft["journal_id_suggestion"]},
               {"description", draft["description"]}, {"date", draft["date"]},
               {"currency", draft["currency"]}, {"lines", Json::array()}};
  for (Json line : draft["lines"]) {
    line["effective_date"] = draft["date"];
    body["lines"].push_back(std::move(line));
  }
  return body;
}

// An invoice in dollars with its VAT also in euros, the tax currency, in either order of the two
// totals: the draft is in dollars with the file's euro VAT beside the VAT line; booked as
// proposed it is converted at the stored rate, the rounding of the rates' difference on the
// supplier, and without a rate it is refused naming currency and date.
TEST_F(PeppolUpload, AForeignCurrencyInvoiceIsBookedConvertedWithTheFilesEuroVat) {
  create_company_as_boss(client(), "smit", "Installatiebedrijf Smit");
  apply_chart_as_boss(client(), "smit", "groothandel");
  const std::string usd_first = fixture("usd_tax_in_euros.xml");
  const std::string euro_total = "  <cac:TaxTotal>\n    <cbc:TaxAmount currencyID=\"EUR\">77.30</cbc:TaxAmount>\n  </cac:TaxTotal>\n";
  std::string euro_first = usd_first;
  const std::size_t at = euro_first.find(euro_total);
  ASSERT_NE(at, std::string::npos);
  euro_first.erase(at, euro_total.size());
  euro_first.insert(euro_first.find("  <cac:TaxTotal>"), euro_total);
  const TempDir dir;
  for (const std::string& xml : {usd_first, euro_first}) {
    SCOPED_TRACE(xml.find(euro_total) < xml.find("USD\">84.00") ? "euro total first" : "dollar total first");
    ASSERT_EQ(schema_faults(kUblInvoiceSchema, {xml}, dir.path()), "");
    storage::execute(*db.storage.acquire(), "DELETE FROM exchange_rates");
    const HttpResponse reply = upload({{"file", "f.xml", xml}}, as("boss"), "/api/v1/peppol/upload?company_id=smit");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json answer = body_of(reply);
    EXPECT_EQ(answer["extracted"]["currency"], "USD");
    EXPECT_EQ(answer["extracted"]["tax_amount"], "84.00");
    const Json& draft = answer["draft"];
    EXPECT_EQ(draft["currency"], "USD");
    std::vector<std::string> lines;
    for (const Json& l : draft["lines"]) {
      lines.push_back(l["amount"].get<std::string>() + " " + l["debit_credit"].get<std::string>() + " " +
                      (l.contains("base_amount") ? l["base_amount"].get<std::string>() : "-"));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"400.00 Debit -", "84.00 Debit 77.30", "484.00 Credit -"}));

    const Json body = booking_of(draft, "smit");
    const HttpResponse no_rate = book(body, "company_id=smit&force=true");
    EXPECT_EQ(no_rate.status, 400);
    EXPECT_EQ(body_of(no_rate)["error_key"], "error.currency.rate_not_found") << no_rate.body;
    EXPECT_EQ(body_of(no_rate)["error_params"], Json::parse(R"({"currency":"USD","date":"2024-03-05"})"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'smit'"), 0);

    add_rate("USD", "EUR", "0.92", "2024-03-01");
    const HttpResponse posted = book(body, "company_id=smit&force=true");
    ASSERT_EQ(posted.status, 200) << posted.body;
    const std::string id = std::to_string(body_of(posted)["id"].get<std::int64_t>());
    EXPECT_EQ(text("SELECT currency || ' ' || exchange_rate FROM transactions WHERE company_id = 'smit' AND id = " + id),
              "USD 0.92");
    EXPECT_EQ(text("SELECT group_concat(amount || ' ' || base_amount, ', ') FROM (SELECT * FROM transaction_lines "
                   "WHERE company_id = 'smit' AND transaction_id = " + id + " ORDER BY line_nr)"),
              "400.00 368.00, 84.00 77.30, 484.00 445.30");
    storage::execute(*db.storage.acquire(), "DELETE FROM transactions WHERE company_id = 'smit'");
  }
}

// A dollar invoice and credit note with VAT on both sides (+84.00 at 21 %, -9.00 at 9 %) and
// their VAT as 69.00 in euros, the tax currency: each rate takes its signed share of the euro
// figure, so booked at the file's rate every line in euros is the file's and the VAT accounts
// hold 69.00.
TEST_F(PeppolUpload, AForeignInvoiceWithVatOnBothSidesKeepsTheFilesEuroVat) {
  create_company_as_boss(client(), "smit", "Installatiebedrijf Smit");
  apply_chart_as_boss(client(), "smit", "groothandel");
  add_rate("USD", "EUR", "0.92", "2024-03-01");
  struct Document {
    std::string file;
    std::string_view schema;
    std::vector<std::string> lines;   // amount, side and base amount of each draft line
    std::string booked;               // amount, base amount and side of each booked line
    std::string vat;                  // what the VAT accounts hold in euros, debit positive
  };
  const std::vector<Document> documents = {
      {"usd_vat_both_sides.xml", kUblInvoiceSchema,
       {"400.00 Debit -", "100.00 Credit -", "84.00 Debit 77.28", "9.00 Credit 8.28", "375.00 Credit -"},
       "400.00 368.00 Debit, 100.00 92.00 Credit, 84.00 77.28 Debit, 9.00 8.28 Credit, 375.00 345.00 Credit", "69.00"},
      {"usd_credit_note_vat_both_sides.xml", "ubl21/maindoc/UBL-CreditNote-2.1.xsd",
       {"400.00 Credit -", "100.00 Debit -", "84.00 Credit 77.28", "9.00 Debit 8.28", "375.00 Debit -"},
       "400.00 368.00 Credit, 100.00 92.00 Debit, 84.00 77.28 Credit, 9.00 8.28 Debit, 375.00 345.00 Debit", "-69.00"},
  };
  const TempDir dir;
  for (const Document& d : documents) {
    SCOPED_TRACE(d.file);
    const std::string xml = with_ubl_namespaces(fixture(d.file));
    ASSERT_EQ(schema_faults(d.schema, {xml}, dir.path()), "");
    const HttpResponse reply = upload({{"file", "f.xml", xml}}, as("boss"), "/api/v1/peppol/upload?company_id=smit");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json draft = body_of(reply)["draft"];
    std::vector<std::string> lines;
    for (const Json& l : draft["lines"]) {
      lines.push_back(l["amount"].get<std::string>() + " " + l["debit_credit"].get<std::string>() + " " +
                      (l.contains("base_amount") ? l["base_amount"].get<std::string>() : "-"));
    }
    EXPECT_EQ(lines, d.lines);

    const Json body = booking_of(draft, "smit");
    const HttpResponse posted = book(body, "company_id=smit&force=true");
    ASSERT_EQ(posted.status, 200) << posted.body;
    const std::string id = std::to_string(body_of(posted)["id"].get<std::int64_t>());
    EXPECT_EQ(text("SELECT group_concat(amount || ' ' || base_amount || ' ' || debit_credit, ', ') FROM (SELECT * "
                   "FROM transaction_lines WHERE company_id = 'smit' AND transaction_id = " + id + " ORDER BY line_nr)"),
              d.booked);
    // The VAT accounts hold the file's euro figure.
    std::string vat_accounts;
    for (const Json& l : draft["lines"]) {
      if (!l.contains("vat_code_id")) continue;
      vat_accounts += (vat_accounts.empty() ? "'" : ", '") + l["account_id"].get<std::string>() + "'";
    }
    EXPECT_EQ(text("SELECT printf('%.2f', SUM(CASE debit_credit WHEN 'Debit' THEN base_amount ELSE -base_amount END)) "
                   "FROM transaction_lines WHERE company_id = 'smit' AND transaction_id = " + id +
                   " AND account_id IN (" + vat_accounts + ")"),
              d.vat);
  }
}

// A proposal the books could not take as proposed is refused naming its line: they keep cents.
TEST_F(PeppolUpload, AnAmountWithMoreDecimalsThanTheBooksKeepIsRefusedNamingTheDraftLine) {
  std::string xml = fixture("invoice.xml");
  const std::string line_amount = R"(<cbc:LineExtensionAmount currencyID="EUR">21.00</cbc:LineExtensionAmount>)";
  ASSERT_NE(xml.find(line_amount), std::string::npos);
  xml.replace(xml.find(line_amount), line_amount.size(),
              R"(<cbc:LineExtensionAmount currencyID="EUR">21.005</cbc:LineExtensionAmount>)");
  const std::int64_t before = stored_rows();
  const HttpResponse reply = upload({{"file", "f.xml", xml}});
  EXPECT_EQ(reply.status, 422) << reply.body;
  EXPECT_EQ(body_of(reply).value("error_key", ""), "error.amount.too_many_decimals");
  EXPECT_EQ(body_of(reply)["error_params"].value("field", ""), "draft.lines[1].amount");
  EXPECT_EQ(stored_rows(), before);
}

TEST_F(PeppolUpload, TwentyAttemptsInFiveMinutes) {
  // Every attempt that passed the permission counts, whatever follows.
  for (int i = 0; i < 20; ++i) expect_refused(upload({{"x", "", ""}}), 400, "error.peppol.no_file");
  const HttpResponse limited = upload({{"file", "f.xml", fixture("invoice.xml")}});
  expect_refused(limited, 429, "error.rate_limited");
  EXPECT_EQ(body_of(limited)["error"], "error.peppol.rate_limited");
  // Another caller has a bucket of its own.
  EXPECT_EQ(upload({{"file", "f.xml", fixture("invoice.xml")}}, as("boss")).status, 200);
}

}  // namespace peppol_upload_test
}  // namespace
}  // namespace brevanto::testing
