// Received UBL invoices and credit notes: the hand-made documents of tests/formats/ubl, and a
// table of small documents for the first-wins and last-wins rules and the three error kinds.

#include <gtest/gtest.h>

#include <string>

#include "core/base64.h"
#include "core/file.h"
#include "formats/ubl/reader.h"
#include "formats/ubl/wire.h"

namespace brevanto::formats::ubl {
namespace {

// UBL_FIXTURES is a macro for the fixture directory that the build has to define. Wrapping it in
// std::string lets the slash and the file name be appended with +.
std::string fixture(const std::string& name) { return core::read_whole_file(std::string(UBL_FIXTURES) + "/" + name); }

// Gives a missing date a text of its own, so that present and absent dates are compared in the
// same way and a mismatch prints readably.
std::string date_text(const std::optional<core::Date>& date) { return date ? date->to_string() : "absent"; }

TEST(UblReader, TheHandMadeInvoice) {
  const UblInvoice inv = read_ubl_invoice(fixture("invoice.xml"));
  EXPECT_EQ(inv.invoice_id, "F2024-0815");
  EXPECT_FALSE(inv.is_credit_note);
  EXPECT_EQ(date_text(inv.issue_date), "2024-03-05");
  EXPECT_EQ(date_text(inv.due_date), "2024-04-04");
  EXPECT_EQ(inv.currency, "EUR");
  // The name of PartyName wins over the later registration name; the customer is not read.
  EXPECT_EQ(inv.supplier_name, "Kantoorartikelen De Vries B.V.");
  // The supplier has two identifiers that both come from CompanyID elements: the one under
  // PartyTaxScheme is the VAT id, the one under PartyLegalEntity the registration number.
  EXPECT_EQ(inv.supplier_vat_id, "NL812345678B01");
  EXPECT_EQ(inv.supplier_reg_number, "12345678");
  EXPECT_EQ(inv.buyer_reference, "PO-77");
  EXPECT_EQ(inv.note, "Levering maart & installatie");  // the self-closing note counts for nothing
  // The second TaxTotal (in the tax currency) leaves the first one's amount standing.
  EXPECT_EQ(inv.tax_amount.to_string(), "25.41");
  // The totals agree with each other: 121.00 without tax plus 25.41 tax, which is 21 percent,
  // makes 146.41. The reader takes each from its own element, and to_string keeps the decimals as
  // they were written.
  EXPECT_EQ(inv.payable_amount.to_string(), "146.41");
  EXPECT_EQ(inv.tax_exclusive_amount.to_string(), "121.00");

  ASSERT_EQ(inv.lines.size(), 2u);
  // Comparing the JSON checks all fields of both lines at once, along with field order and number
  // format. Numbers appear as strings with their original digits, so a percentage of 21 and one of
  // 21.00 stay different texts.
  EXPECT_EQ(json::to_json(inv.lines),
            R"([{"line_id":"1","description":"Printpapier A4, doos","quantity":"4","net_amount":"100.00","vat_percent":"21"},)"
            R"({"line_id":"2","description":"Installatie <ter plaatse>","quantity":"1.5","net_amount":"21.00","vat_percent":"21.00"}])");

  ASSERT_EQ(inv.attachments.size(), 1u);
  const UblAttachment& pdf = inv.attachments[0];
  EXPECT_EQ(pdf.filename, "F2024-0815.pdf");
  EXPECT_EQ(pdf.mime_code, "application/pdf");
  EXPECT_TRUE(pdf.data_base64.starts_with("JVBERi0xLjQK"));
  EXPECT_TRUE(pdf.data_base64.ends_with("Cg=="));  // the surrounding white space is gone
  // Only the ends of the attachment text are trimmed by the reader, so line breaks and spaces
  // within it are removed here before decoding.
  std::string packed;
  for (char c : pdf.data_base64) {
    if (c != '\n' && c != ' ') packed.push_back(c);
  }
  const std::optional<std::string> bytes = core::base64_decode(packed);
  // The decoder answers with an optional, which must be checked before the bytes are used.
  ASSERT_TRUE(bytes.has_value());
  // The first and last bytes together show that the attachment came through whole and not cut
  // short.
  EXPECT_TRUE(bytes->starts_with("%PDF-1.4\n"));
  EXPECT_TRUE(bytes->ends_with("%%EOF\n"));
}

TEST(UblReader, TheHandMadeCreditNote) {
  const UblInvoice cn = read_ubl_invoice(fixture("credit_note.xml"));
  EXPECT_TRUE(cn.is_credit_note);
  EXPECT_EQ(cn.invoice_id, "C2024-0042");
  // The invoice it refers to stands later in the document with a date of its own.
  EXPECT_EQ(date_text(cn.issue_date), "2024-03-20");
  EXPECT_EQ(date_text(cn.due_date), "absent");
  EXPECT_EQ(cn.supplier_name, "Kantoorartikelen De Vries B.V.");  // only the registration name is there
  EXPECT_EQ(cn.supplier_vat_id, std::nullopt);
  EXPECT_EQ(cn.supplier_reg_number, "12345678");
  // Here too the amounts agree: 21.00 net plus 4.41 tax gives the 25.41 payable. They are
  // positive, so is_credit_note is what tells a caller that the money goes the other way.
  EXPECT_EQ(cn.tax_amount.to_string(), "4.41");
  EXPECT_EQ(cn.payable_amount.to_string(), "25.41");
  ASSERT_EQ(cn.lines.size(), 1u);
  EXPECT_EQ(cn.lines[0].quantity.to_string(), "1.5");
  EXPECT_EQ(cn.lines[0].net_amount.to_string(), "21.00");
  EXPECT_TRUE(cn.attachments.empty());
  // No attachments are written as an empty JSON list, not as null, so a consumer can loop over the
  // result without a special case.
  EXPECT_EQ(json::to_json(cn.attachments), "[]");
}

TEST(UblReader, AnExternalEntityIsRefusedNeverRead) {
  try {
    read_ubl_invoice(fixture("external_entity.xml"));
    // FAIL ends the test here, so an accepted document cannot pass by never reaching the checks in
    // the catch block.
    FAIL() << "the document was read";
  } catch (const UblReadError& e) {
    EXPECT_EQ(e.kind(), UblReadError::Kind::Xml);
    EXPECT_TRUE(std::string(e.what()).starts_with("XML-parsefout: ")) << e.what();
    // The message has to contain xxe and must not contain root:, so it may name the entity but
    // cannot carry text such as the first line of a Unix password file.
    EXPECT_NE(std::string(e.what()).find("xxe"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("root:"), std::string::npos) << e.what();
  }
}

TEST(UblReader, AFaultQuotesLittleOfTheDocument) {
  // The 100000 characters before the root are a fault whose offending text is itself huge, which
  // would flood a log if it were quoted in full.
  const std::string text = std::string(100000, 'x') + "<Invoice/>";
  try {
    read_ubl_invoice(text);
    FAIL() << "the document was read";
  } catch (const UblReadError& e) {
    EXPECT_EQ(e.kind(), UblReadError::Kind::Xml);
    // The limit counts bytes, not characters; the closing ellipsis alone takes three in UTF-8.
    // That ellipsis shows the reader of the message that text was cut off.
    EXPECT_LT(e.detail().size(), 400u);
    EXPECT_TRUE(e.detail().ends_with("\u2026")) << e.detail();
  }
}

// A document around the given body: <Invoice> with its ID and supplier name unless the body
// brings them itself.
std::string doc(const std::string& body, const std::string& root = "Invoice") {
  // Adds only the declaration, the root and the two prefixes; an ID and a supplier name are
  // present only if the body holds them, usually through kHead. Reads succeed with urn:a and
  // urn:b, so elements are recognised by name and not by these namespace URIs.
  return "<?xml version=\"1.0\"?>\n<" + root + " xmlns:cbc=\"urn:b\" xmlns:cac=\"urn:a\">" + body + "</" + root + ">";
}
// The two fields a document cannot do without. Cases about a missing ID or name, or about which
// supplier name or VAT id wins, leave this out and write their own, since these values would
// otherwise take part in the result.
const std::string kHead =
    "<cbc:ID>A-1</cbc:ID><cac:AccountingSupplierParty><cac:Party><cac:PartyName><cbc:Name>Lev</cbc:Name>"
    "</cac:PartyName></cac:Party></cac:AccountingSupplierParty>";

// What the case looks at, as text: the field's value, or the error's display text.
std::string probe(const std::string& field, const UblInvoice& inv) {
  auto opt = [](const std::optional<std::string>& v) { return v.value_or("absent"); };
  // The last ID directly under the document wins: A-1 from kHead followed by A-2 gives A-2. An ID
  // within a line or a referenced document does not count.
  if (field == "id") return inv.invoice_id;
  // The first name found in the supplier stands, whether it is a party name or a registration
  // name: Reg followed by Later gives Reg.
  if (field == "name") return inv.supplier_name;
  if (field == "vat") return opt(inv.supplier_vat_id);
  if (field == "reg") return opt(inv.supplier_reg_number);
  // The first note wins, here "een" over "twee". Entities and character references are resolved
  // and outer white space is trimmed, while the CDATA section in the table's case adds nothing to
  // the text.
  if (field == "note") return opt(inv.note);
  if (field == "buyer") return opt(inv.buyer_reference);
  if (field == "currency") return inv.currency;
  // The last issue date directly under the document wins, even when it cannot be read: 2024-01-02
  // followed by "geen datum" ends as absent, not as an error and not as the earlier date. Dates
  // inside the supplier or an order, billing or despatch reference are passed over.
  if (field == "issue") return date_text(inv.issue_date);
  // Only a due date that belongs to the document counts; one placed inside the supplier leaves
  // this absent.
  if (field == "due") return date_text(inv.due_date);
  if (field == "tax point") return date_text(inv.tax_point_date);
  // Both come from LegalMonetaryTotal. The PaidAmount of 9 in a PrepaidPayment is not added, so
  // the case shows 300.00 and not 309.00.
  if (field == "totals") return inv.prepaid_amount.to_string() + " " + inv.payable_rounding_amount.to_string();
  // Each subtotal prints as category, percentage, taxable amount and tax, with "-" for an absent
  // category or percentage. Only the first TaxTotal with subtotals supplies them, so the 54 and
  // 11.34 of the second do not appear, nor does the subtotal inside a line. Mixing them in would
  // count the same tax twice.
  if (field == "subtotals") {
    std::string out;
    for (const UblTaxSubtotal& t : inv.tax_subtotals) {
      out += "[" + t.vat_category.value_or("-") + " " + (t.vat_percent ? t.vat_percent->to_string() : "-") + " " +
             t.taxable_amount.to_string() + " " + t.tax_amount.to_string() + "]";
    }
    return out;
  }
  // The reason is the written text if there is one, else the code: code 95 with Korting prints
  // Korting, while FC alone prints FC. Amounts 1 and 2 from the line and its price stay out,
  // because they belong to that line and not to the document.
  if (field == "allowances") {
    std::string out;
    for (const UblAllowanceCharge& a : inv.allowance_charges) {
      out += std::string("[") + (a.is_charge ? "charge " : "allowance ") + a.reason + " " + a.amount.to_string() +
             " " + a.vat_category.value_or("-") + " " + (a.vat_percent ? a.vat_percent->to_string() : "-") + "]";
    }
    return out;
  }
  // The first amount that is not zero wins: from 0.00, 8.40 and 9.99 the result is 8.40. Taking
  // simply the first would report no tax at all here.
  if (field == "tax") return inv.tax_amount.to_string();
  // In contrast to the tax amount, the last value wins: 1.00 followed by " -2.50 " gives -2.50,
  // trimmed and with its sign kept.
  if (field == "payable") return inv.payable_amount.to_string();
  // The root alone decides this; a CreditNote element nested in an invoice leaves it false.
  if (field == "credit") return inv.is_credit_note ? "true" : "false";
  // A line starts with quantity 1, net amount 0, an empty description and no percentage, and keeps
  // these where nothing usable is found. An invoice line ignores CreditedQuantity, so 3 there
  // still gives 1. A percentage of "hoog" becomes null, whereas an unreadable amount is an error.
  // For the description the first of Name and Description wins.
  if (field == "lines") return json::to_json(inv.lines);
  // An attachment without content is skipped, be it self-closing or only white space, even if it
  // has a file name. One with content is kept without a file name, which then prints as null.
  if (field == "attachments") return json::to_json(inv.attachments);
  // A misspelt field name in the table yields this text, which matches no expected value, so the
  // case fails visibly.
  return "unknown field " + field;
}

struct Case {
  const char* name;
  std::string document;
  // The value "error" is not a field that probe knows; the loop below handles it before probe
  // would be called.
  const char* field;  // what to look at; "error" for the display text of a failed read
  std::string expected;
};

TEST(UblReader, RulesAndErrorsTable) {
  // The line is left open on purpose: each case that uses it adds its own content and the closing
  // InvoiceLine tag. Its ID of 7 makes the line easy to tell from the document's A-1.
  const std::string line_open = "<cac:InvoiceLine><cbc:ID>7</cbc:ID>";
  // The errors come in three texts: a parser fault, a bad number quoted after trimming, and a
  // missing field. Numbers take a point and an optional sign, so 1.234,56 and 1e3 are refused
  // while +4.00 reads as 4.00. A blank ID counts as missing, and ID is checked before the supplier
  // name, so a document lacking both names ID.
  const std::vector<Case> cases = {
      // first wins
      {"first note", doc(kHead + "<cbc:Note>een</cbc:Note><cbc:Note>twee</cbc:Note>"), "note", "een"},
      {"first vat id",
       doc("<cbc:ID>A</cbc:ID><cac:AccountingSupplierParty><cac:Party><cac:PartyTaxScheme><cbc:CompanyID>NL1"
           "</cbc:CompanyID></cac:PartyTaxScheme><cac:PartyTaxScheme><cbc:CompanyID>NL2</cbc:CompanyID>"
           "</cac:PartyTaxScheme><cac:PartyName><cbc:Name>L</cbc:Name></cac:PartyName></cac:Party>"
           "</cac:AccountingSupplierParty>"),
       "vat", "NL1"},
      {"registration name when no party name",
       doc("<cbc:ID>A</cbc:ID><cac:AccountingSupplierParty><cac:PartyLegalEntity><cbc:RegistrationName>Reg"
           "</cbc:RegistrationName><cbc:CompanyID>111</cbc:CompanyID></cac:PartyLegalEntity><cac:PartyName>"
           "<cbc:Name>Later</cbc:Name></cac:PartyName></cac:AccountingSupplierParty>"),
       "name", "Reg"},
      {"first non-zero tax amount",
       doc(kHead + "<cac:TaxTotal><cbc:TaxAmount>0.00</cbc:TaxAmount></cac:TaxTotal><cac:TaxTotal><cbc:TaxAmount>"
                   "8.40</cbc:TaxAmount></cac:TaxTotal><cac:TaxTotal><cbc:TaxAmount>9.99</cbc:TaxAmount></cac:TaxTotal>"),
       "tax", "8.40"},
      {"first item text", doc(kHead + line_open + "<cac:Item><cbc:Name>N</cbc:Name><cbc:Description>D</cbc:Description>"
                                                 "</cac:Item></cac:InvoiceLine>"),
       "lines", R"([{"line_id":"7","description":"N","quantity":"1","net_amount":"0","vat_percent":null}])"},
      // last wins
      {"last id", doc(kHead + "<cbc:ID>A-2</cbc:ID>"), "id", "A-2"},
      {"last buyer reference", doc(kHead + "<cbc:BuyerReference>x</cbc:BuyerReference><cbc:BuyerReference>y"
                                           "</cbc:BuyerReference>"),
       "buyer", "y"},
      {"last payable", doc(kHead + "<cac:LegalMonetaryTotal><cbc:PayableAmount>1.00</cbc:PayableAmount>"
                                   "<cbc:PayableAmount> -2.50 </cbc:PayableAmount></cac:LegalMonetaryTotal>"),
       "payable", "-2.50"},
      {"a later issue date replaces, one that does not read empties",
       doc(kHead + "<cbc:IssueDate>2024-01-02</cbc:IssueDate><cbc:IssueDate>geen datum</cbc:IssueDate>"), "issue",
       "absent"},
      {"the dates of referenced documents are theirs",
       doc(kHead + "<cbc:IssueDate>2024-04-10</cbc:IssueDate><cac:OrderReference><cbc:ID>O</cbc:ID><cbc:IssueDate>"
                   "2024-02-27</cbc:IssueDate></cac:OrderReference><cac:BillingReference><cac:InvoiceDocumentReference>"
                   "<cbc:ID>F</cbc:ID><cbc:IssueDate>2024-03-10</cbc:IssueDate></cac:InvoiceDocumentReference>"
                   "</cac:BillingReference><cac:DespatchDocumentReference><cbc:ID>P</cbc:ID><cbc:IssueDate>2024-03-28"
                   "</cbc:IssueDate></cac:DespatchDocumentReference>"),
       "issue", "2024-04-10"},
      {"the tax point date is the document's own",
       doc(kHead + "<cbc:TaxPointDate>2024-04-08</cbc:TaxPointDate><cac:InvoicePeriod><cbc:TaxPointDate>2024-01-01"
                   "</cbc:TaxPointDate></cac:InvoicePeriod>"),
       "tax point", "2024-04-08"},
      {"issue date of the supplier is not the invoice's",
       doc("<cbc:ID>A</cbc:ID><cbc:IssueDate>2024-01-02</cbc:IssueDate><cac:AccountingSupplierParty><cac:PartyName>"
           "<cbc:Name>L</cbc:Name></cac:PartyName><cbc:IssueDate>2020-01-01</cbc:IssueDate><cbc:DueDate>2024-02-01"
           "</cbc:DueDate></cac:AccountingSupplierParty>"),
       "issue", "2024-01-02"},
      {"a due date elsewhere is not the document's",
       doc("<cbc:ID>A</cbc:ID><cac:AccountingSupplierParty><cac:PartyName><cbc:Name>L</cbc:Name></cac:PartyName>"
           "<cbc:DueDate>2024-02-01</cbc:DueDate></cac:AccountingSupplierParty>"),
       "due", "absent"},
      // document allowances and charges, VAT per rate, prepaid and rounding
      {"allowances and charges of the document, not of a line or a price",
       doc(kHead + "<cac:AllowanceCharge><cbc:ChargeIndicator> true </cbc:ChargeIndicator><cbc:AllowanceChargeReasonCode>"
                   "FC</cbc:AllowanceChargeReasonCode><cbc:Amount>100.00</cbc:Amount><cac:TaxCategory><cbc:ID>S</cbc:ID>"
                   "<cbc:Percent>21</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:TaxCategory>"
                   "</cac:AllowanceCharge><cac:AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator>"
                   "<cbc:AllowanceChargeReasonCode>95</cbc:AllowanceChargeReasonCode><cbc:AllowanceChargeReason>Korting"
                   "</cbc:AllowanceChargeReason><cbc:Amount>5</cbc:Amount><cac:TaxCategory><cbc:ID>E</cbc:ID>"
                   "</cac:TaxCategory></cac:AllowanceCharge>" + line_open +
           "<cac:AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator><cbc:Amount>1</cbc:Amount>"
           "</cac:AllowanceCharge><cac:Price><cac:AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator>"
           "<cbc:Amount>2</cbc:Amount></cac:AllowanceCharge></cac:Price></cac:InvoiceLine>"),
       "allowances", "[charge FC 100.00 S 21][allowance Korting 5 E -]"},
      {"the subtotals of the first tax total that has them",
       doc(kHead + "<cac:TaxTotal><cbc:TaxAmount>19.50</cbc:TaxAmount><cac:TaxSubtotal><cbc:TaxableAmount>50"
                   "</cbc:TaxableAmount><cbc:TaxAmount>10.50</cbc:TaxAmount><cac:TaxCategory><cbc:ID>S</cbc:ID>"
                   "<cbc:Percent>21</cbc:Percent></cac:TaxCategory></cac:TaxSubtotal><cac:TaxSubtotal><cbc:TaxableAmount>"
                   "100</cbc:TaxableAmount><cbc:TaxAmount>9.00</cbc:TaxAmount><cac:TaxCategory><cbc:ID>S</cbc:ID>"
                   "<cbc:Percent>9</cbc:Percent></cac:TaxCategory></cac:TaxSubtotal></cac:TaxTotal><cac:TaxTotal>"
                   "<cbc:TaxAmount>21.00</cbc:TaxAmount><cac:TaxSubtotal><cbc:TaxableAmount>54</cbc:TaxableAmount>"
                   "<cbc:TaxAmount>11.34</cbc:TaxAmount></cac:TaxSubtotal></cac:TaxTotal>" + line_open +
           "<cac:TaxTotal><cac:TaxSubtotal><cbc:TaxAmount>1</cbc:TaxAmount></cac:TaxSubtotal></cac:TaxTotal>"
           "</cac:InvoiceLine>"),
       "subtotals", "[S 21 50 10.50][S 9 100 9.00]"},
      {"prepaid and rounding of the totals",
       doc(kHead + "<cac:PrepaidPayment><cbc:PaidAmount>9</cbc:PaidAmount></cac:PrepaidPayment><cac:LegalMonetaryTotal>"
                   "<cbc:PrepaidAmount>300.00</cbc:PrepaidAmount><cbc:PayableRoundingAmount>-0.50"
                   "</cbc:PayableRoundingAmount></cac:LegalMonetaryTotal>"),
       "totals", "300.00 -0.50"},
      // scope of lines and document
      {"inside a line the document is not read",
       doc(kHead + line_open + "<cbc:Note>in regel</cbc:Note><cbc:ID>8</cbc:ID></cac:InvoiceLine>"), "note", "absent"},
      {"outside a line line fields are not read",
       doc(kHead + "<cbc:LineExtensionAmount>5</cbc:LineExtensionAmount><cbc:InvoicedQuantity>3</cbc:InvoicedQuantity>"),
       "lines", "[]"},
      {"wrong quantity element keeps 1",
       doc(kHead + line_open + "<cbc:CreditedQuantity>3</cbc:CreditedQuantity><cbc:LineExtensionAmount>9.5"
                               "</cbc:LineExtensionAmount><cac:ClassifiedTaxCategory><cbc:Percent>hoog</cbc:Percent>"
                               "</cac:ClassifiedTaxCategory></cac:InvoiceLine>"),
       "lines", R"([{"line_id":"7","description":"","quantity":"1","net_amount":"9.5","vat_percent":null}])"},
      {"credit note root and its lines",
       doc(kHead + "<cac:CreditNoteLine><cbc:ID>1</cbc:ID><cbc:CreditedQuantity>2</cbc:CreditedQuantity>"
                   "<cbc:LineExtensionAmount>+4.00</cbc:LineExtensionAmount></cac:CreditNoteLine>",
           "CreditNote"),
       "lines", R"([{"line_id":"1","description":"","quantity":"2","net_amount":"4.00","vat_percent":null}])"},
      {"a CreditNote that is not the root", doc(kHead + "<CreditNote><x>1</x></CreditNote>"), "credit", "false"},
      {"missing currency is EUR", doc(kHead), "currency", "EUR"},
      {"unprefixed names count alike",
       doc("<ID>U-1</ID><AccountingSupplierParty><PartyName><Name>Plain</Name></PartyName></AccountingSupplierParty>"),
       "name", "Plain"},
      {"references and CDATA in a text", doc(kHead + "<cbc:Note> A &amp; B &#233;<![CDATA[ <c> ]]></cbc:Note>"),
       "note", "A & B \xC3\xA9"},
      {"attachments: self-closing and empty give none, two with content give two",
       doc(kHead + "<cbc:EmbeddedDocumentBinaryObject filename=\"a.pdf\"/><cbc:EmbeddedDocumentBinaryObject "
                   "filename=\"b.pdf\">  </cbc:EmbeddedDocumentBinaryObject><cbc:EmbeddedDocumentBinaryObject "
                   "mimeCode=\"text/plain\"> QQ== </cbc:EmbeddedDocumentBinaryObject>"
                   "<cbc:EmbeddedDocumentBinaryObject filename=\"d &amp; e.png\" mimeCode=\"image/png\" other=\"x\">"
                   "Qg==</cbc:EmbeddedDocumentBinaryObject>"),
       "attachments",
       R"([{"filename":null,"mime_code":"text/plain","data_base64":"QQ=="},)"
       R"({"filename":"d & e.png","mime_code":"image/png","data_base64":"Qg=="}])"},
      // errors
      {"malformed tag", doc(kHead + "<cbc:Note>x</cbc:Nota>"), "error", "XML-parsefout: "},
      {"unknown entity", doc(kHead + "<cbc:Note>&nbsp;</cbc:Note>"), "error", "XML-parsefout: "},
      {"not finished", "<Invoice><cbc:ID>A</cbc:ID>", "error", "XML-parsefout: "},
      {"not UTF-8", doc(kHead + "<cbc:Note>caf\xE9</cbc:Note>"), "error", "XML-parsefout: "},
      {"comma decimal", doc(kHead + "<cac:LegalMonetaryTotal><cbc:PayableAmount> 1.234,56 </cbc:PayableAmount>"
                                    "</cac:LegalMonetaryTotal>"),
       "error", "Ongeldig getal: 1.234,56"},
      {"exponent in a line", doc(kHead + line_open + "<cbc:LineExtensionAmount>1e3</cbc:LineExtensionAmount>"
                                                     "</cac:InvoiceLine>"),
       "error", "Ongeldig getal: 1e3"},
      {"blank id", doc("<cbc:ID>  </cbc:ID><cac:AccountingSupplierParty><cac:PartyName><cbc:Name>L</cbc:Name>"
                       "</cac:PartyName></cac:AccountingSupplierParty>"),
       "error", "Ontbrekend veld: ID"},
      {"id checked before the name", doc("<cbc:Note>x</cbc:Note>"), "error", "Ontbrekend veld: ID"},
      {"a customer name is no supplier name",
       doc("<cbc:ID>A</cbc:ID><cac:AccountingCustomerParty><cac:PartyName><cbc:Name>Klant</cbc:Name></cac:PartyName>"
           "</cac:AccountingCustomerParty>"),
       "error", "Ontbrekend veld: AccountingSupplierParty/Party/PartyName"},
      {"a self-closing root", "<Invoice/>", "error", "Ontbrekend veld: ID"},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      const UblInvoice inv = read_ubl_invoice(c.document);
      // The conversion to std::string is needed because comparing two const char pointers with ==
      // would compare addresses. A document that should fail but is read gives a text that no case
      // expects.
      got = std::string(c.field) == "error" ? "read without error" : probe(c.field, inv);
    } catch (const UblReadError& e) {
      // This also runs when a case expects a value, so an unforeseen read error appears as the
      // actual text in the failure report.
      got = e.what();
    }
    // What follows the prefix comes from the XML parser, so its wording is not pinned down; the
    // length check only asks that some detail is there. The other two kinds are worded by the
    // reader and compared in full.
    if (std::string(c.field) == "error" && c.expected == "XML-parsefout: ") {
      EXPECT_TRUE(got.starts_with(c.expected) && got.size() > c.expected.size()) << c.name << ": " << got;
    } else {
      // EXPECT lets the loop go on after a mismatch, and the case name shows which row of the
      // table it was.
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace brevanto::formats::ubl
