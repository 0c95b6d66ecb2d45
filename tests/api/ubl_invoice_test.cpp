// GET /api/v1/ubl and /api/v1/ubl/preview: a sales booking of "acme" as a UBL invoice, the
// figures worked out by hand, the golden document, and the refusals.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <set>

#include "core/file.h"
#include "core/unicode.h"
#include "journal/store.h"
#include "journals_stack.h"
#include "ledger/journals.h"
#include "new_company.h"
#include "support/schema_check.h"
#include "support/temp_dir.h"
#include "support/xml_query.h"

namespace brevanto::testing {
namespace {

// The customer's name holds every character the document must escape.
const std::string kCustomerName = "Bakker & \"Zn\" <Groothandel> 'Noord'";

// One booking line: account, side ('D' or 'C'), amount, and optionally relation, invoice
// reference and document reference.
struct SaleLine {
  std::string account;
  // Only 'D' is tested for; a line with a different character here is booked as a credit.
  char side = 'D';
  // Kept as text and parsed to a decimal in sale(), so a figure such as "112.345" reaches the
  // books exactly, without a rounding through floating point.
  std::string amount;
  std::optional<std::string> relation = std::nullopt;
  // No value and an empty string are two different inputs: the first books a line without a
  // reference, the second stores "". The buyer reference cases use both and expect the same
  // fallback.
  std::optional<std::string> invoice_ref = std::nullopt;
  std::optional<std::string> doc_ref = std::nullopt;
};

// The defaults make a sale of acme in EUR's absence of a currency, so a case names only the member
// it changes, as in {.currency = "USD"}. The description holds "&", "<" and ">", so tests that
// leave it alone exercise the escaping as well.
struct SaleOptions {
  std::string description = "Koffie & thee <extra>";
  std::string journal = "VERK";
  std::optional<std::string> currency = std::nullopt;
  std::optional<std::int64_t> reverses = std::nullopt;
  // Also decides the fiscal year and the period of the booking, and through the year the
  // "INV-2024-" part of invoice numbers.
  core::Date date = core::Date::from_ymd(2024, 3, 15);
  std::string company = "acme";
};

// acme as a supplier with a VAT number, KvK number and IBAN; revenue 8000 and 8100, debtors
// 1300, VAT payable 1600 (named by two VAT codes); customer R1 with every field filled.
class UblInvoice : public JournalsStack {
 protected:
  // Runs before every test, so each starts from the same acme. Tests that need a poorer supplier
  // or a different company take settings away or add rows themselves.
  UblInvoice() {
    add_accounts({"1300", "1600", "8000", "8100"});
    auto conn = db.storage.acquire();
    // Two codes share account 1600 on purpose: a single credit of 21.00 there must show up once in
    // the invoice, not once for each code. The third code has no account at all.
    storage::execute(*conn,
                     "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) VALUES "
                     "('acme', 'H', 'Hoog', '21', '1600'), ('acme', 'L', 'Laag', '9', '1600'), "
                     "('acme', 'V', 'Verlegd', '0', NULL)");
    storage::execute(*conn,
                     "UPDATE companies SET name = 'Acme B.V.', tax_ident = 'NL001234567B01', street = 'Keizersgracht 1', "
                     "city = 'Amsterdam', postal_code = '1015 AA', country = 'NL' WHERE id = 'acme'");
    storage::execute(*conn,
                     "INSERT INTO relations (company_id, id, name, email, tax_ident, commerce_nr, street_address_street, "
                     "street_address_city, street_address_postal_code, street_address_country) VALUES ('acme', 'R1', ?1, "
                     "'factuur@bakker.example', 'NL123456789B01', '12345678', 'Dorpsstraat 1', 'Ede', '6711 AA', 'NL')",
                     kCustomerName);
    // R2 has nothing but a name, which makes it the counterpart of R1 for the optional parts of
    // the customer block.
    storage::execute(*conn, "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R2', 'Kaal')");
    // Both numbers live in the settings and not in the companies row, so a test can blank or
    // delete one of them without touching the name and address.
    set_setting("acme", "company_kvk", "87654321");
    set_setting("acme", "company_iban", "NL91ABNA0417164300");
  }

  // Books straight into the store instead of through the HTTP route and returns the id of the
  // booking. That lets cases store what they need for a refusal, such as two credits without a
  // debit or a relation "R9" that has no row.
  std::int64_t sale(const std::vector<SaleLine>& lines, const SaleOptions& o = {}) const {
    core::Transaction tx;
    tx.company_id = o.company;
    tx.journal_id = o.journal;
    tx.description = o.description;
    // Year and period follow from the date, so 2024-01-31 books in year 2024, period 1, and a case
    // that moves the date can't leave them behind.
    tx.fiscal_year = static_cast<std::int32_t>(o.date.year());
    tx.period_number = static_cast<std::uint8_t>(o.date.month());
    tx.date = o.date;
    tx.currency = o.currency;
    tx.reverses_id = o.reverses;
    for (const SaleLine& line : lines) {
      core::TransactionLine l;
      // The size is read before the push, so the lines are numbered 1, 2, 3 in the order given.
      // That order matters where the first relation becomes the customer.
      l.line_nr = static_cast<std::int64_t>(tx.lines.size()) + 1;
      l.account_id = line.account;
      l.effective_date = o.date;
      // A fixed text that differs from the booking's description. The expected item names come
      // from the description, so a document built from line texts would fail.
      l.description = "regel";
      l.amount = core::Decimal::parse(line.amount);
      l.debit_credit = line.side == 'D' ? core::DebitCredit::Debit : core::DebitCredit::Credit;
      l.relation_id = line.relation;
      l.invoice_ref = line.invoice_ref;
      l.doc_ref = line.doc_ref;
      tx.lines.push_back(l);
    }
    return journal::create_transaction(db.storage, tx);
  }
  // The standard sale: net 100.00, VAT 21.00, receivable 121.00 from R1.
  std::int64_t standard_sale(const SaleOptions& o = {}) const {
    // The lines without a relation leave it out, so R1 is named only on the debtor line.
    return sale({{"1300", 'D', "121.00", "R1"}, {"8000", 'C', "100.00"}, {"1600", 'C', "21.00"}}, o);
  }
  // Asks for the company "acme", so it serves only bookings of that company; the tests for other
  // companies send their own request. The status check is an EXPECT because a gtest ASSERT can't
  // be used in a function that returns a value.
  Json preview(std::int64_t id) const {
    const HttpResponse reply = get("/api/v1/ubl/preview?company_id=acme&id=" + std::to_string(id));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  // A reply without the member gives an empty text, and the searches for expected parts then fail
  // with a readable message.
  std::string xml_of(std::int64_t id) const { return preview(id).value("xml", ""); }
};

// Names are lowered because HTTP header names don't depend on case. As a set it hides repeated
// headers, so a test that cares about repetition has to count them separately.
std::set<std::string> header_names(const HttpResponse& reply) {
  std::set<std::string> names;
  for (const auto& [name, value] : reply.headers) names.insert(core::ascii_lower(name));
  return names;
}

// The texts of every element with this local name, in document order, as libxml2 reads them;
// nothing when the document is not well formed.
std::optional<std::vector<std::string>> element_texts(const std::string& xml, const std::string& name) {
  // The length is passed along, and without a recovery option libxml2 returns null for a document
  // that is not well formed. NONET keeps the parser from fetching anything over the network.
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (doc == nullptr) return std::nullopt;
  std::vector<std::string> texts;
  // The tree is walked with a stack of its own instead of recursion; the last entry is the next
  // node to visit.
  std::vector<xmlNodePtr> todo = {xmlDocGetRootElement(doc)};
  while (!todo.empty()) {
    xmlNodePtr node = todo.back();
    todo.pop_back();
    // Text and comment nodes are on the stack too and drop out here; their text is collected
    // through the element around them.
    if (node->type != XML_ELEMENT_NODE) continue;
    // libxml2 keeps the prefix apart from the name, so "ID" matches <cbc:ID> wherever it stands.
    if (name == reinterpret_cast<const char*>(node->name)) {
      // Returns a new buffer with the entities already resolved, which is why callers compare with
      // "&" and not "&amp;". The buffer belongs to this function and is freed once copied.
      xmlChar* content = xmlNodeGetContent(node);
      texts.emplace_back(reinterpret_cast<const char*>(content));
      xmlFree(content);
    }
    std::vector<xmlNodePtr> children;
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) children.push_back(child);
    // Pushed in reverse so that the first child is popped first: children a, b, c go on as c, b, a
    // and come off as a, b, c. Pushed forwards, the texts would come out in the wrong order.
    todo.insert(todo.end(), children.rbegin(), children.rend());
  }
  // The texts are copies by now, so nothing returned points into the freed document.
  xmlFreeDoc(doc);
  return texts;
}

TEST_F(UblInvoice, ASaleDownloadsAsTheGoldenFile) {
  // Puts the counter at 6 so that the next booking becomes 7. The golden file carries that number,
  // and without a fixed id the byte comparison couldn't hold.
  storage::execute(*db.storage.acquire(), "INSERT INTO sequences (company_id, name, value) VALUES ('acme', 'transaction_id', 6)");
  ASSERT_EQ(standard_sale(), 7);
  const HttpResponse reply = get("/api/v1/ubl?company_id=acme&id=7");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/xml; charset=utf-8");
  // The sale has no invoice reference, so the number is made of the year and the id, padded to six
  // digits: 7 becomes 000007.
  EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"invoice-INV-2024-000007.xml\"");
  // Compared byte for byte, so a change in indentation or element order also shows up here.
  EXPECT_EQ(reply.body, core::read_whole_file(std::string(UBL_FIXTURES) + "/acme_sale_7.xml"));
  // Its own headers are exactly those two: everything else is what every reply carries.
  const HttpResponse json_reply = get("/api/v1/ubl/preview?company_id=acme&id=7");
  // Takes the names of the download and removes those the preview also has. Content-Type occurs in
  // both replies and drops out, which leaves only the attachment header.
  std::set<std::string> own = header_names(reply);
  for (const std::string& name : header_names(json_reply)) own.erase(name);
  EXPECT_EQ(own, (std::set<std::string>{"content-disposition"}));
  // The sets above would hide a second Content-Type, so the repetition is checked on its own.
  EXPECT_EQ(reply.header_count("Content-Type"), 1u);

  // libxml2 reads it, and every escaped text comes back as it was stored.
  const auto names = element_texts(reply.body, "RegistrationName");
  ASSERT_TRUE(names.has_value()) << "not well formed";
  // Two entries in document order, the supplier before the customer. The customer's name is
  // compared with the raw constant, which proves that escaping and parsing cancel out.
  EXPECT_EQ(*names, (std::vector<std::string>{"Acme B.V.", kCustomerName}));
  EXPECT_EQ(element_texts(reply.body, "Note"), (std::vector<std::string>{"Koffie & thee <extra>"}));
  EXPECT_EQ(element_texts(reply.body, "PayableAmount"), (std::vector<std::string>{"121.00"}));
}

TEST_F(UblInvoice, PreviewAnswersNameDocumentAndSizeInBytes) {
  // The invoice reference is on the debtor line; the description is written as UTF-8 bytes, so the
  // "é" takes two of them.
  const std::int64_t id = sale({{"1300", 'D', "121.00", "R1", "2024/001"}, {"8000", 'C', "100.00"}, {"1600", 'C', "21.00"}},
                               {.description = "Caf\xC3\xA9 & thee"});
  const Json answer = preview(id);
  ASSERT_TRUE(answer.is_object());
  std::vector<std::string> keys;
  // The names are collected into a list and not a set, so their order in the reply is compared as
  // well.
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"filename", "xml", "size_bytes"}));
  // The slash is replaced for the file name only; the ID and the payment reference further down
  // keep 2024/001.
  EXPECT_EQ(answer["filename"], "invoice-2024_001.xml");
  const std::string xml = answer["xml"];
  // Preview and download must give the same document, so a text checked through one holds for the
  // other.
  EXPECT_EQ(xml, get("/api/v1/ubl?company_id=acme&id=" + std::to_string(id)).body);
  EXPECT_NE(xml.find("<cbc:ID>2024/001</cbc:ID>"), std::string::npos);
  EXPECT_NE(xml.find("<cbc:PaymentID>2024/001</cbc:PaymentID>"), std::string::npos);
  // "é" stands in the note and the item name: two bytes each.
  EXPECT_EQ(answer["size_bytes"].get<std::size_t>(), xml.size());
  // The "é" is the only character here longer than one byte. A size counted in characters would
  // therefore come out two too low.
  EXPECT_EQ(xml.size(), core::char_count(xml) + 2);
  EXPECT_EQ(get("/api/v1/ubl?company_id=acme&id=" + std::to_string(id)).header("Content-Disposition"),
            "attachment; filename=\"invoice-2024_001.xml\"");
}

TEST_F(UblInvoice, WithoutACompanyTheDefaultCompanysBooking) {
  auto conn = db.storage.acquire();
  // The fixture gives its accounts to acme only, so the default company needs rows of its own
  // before anything can be booked there.
  storage::execute(*conn,
                   "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                   "('default', '8000', 'Omzet', 'ProfitLoss'), ('default', '1300', 'Debiteuren', 'Balance')");
  ledger::create_journal(db.storage, {"default", "VERK", "Verkoop", core::JournalType::Sales});
  // The description differs from the default one, so finding it in the document shows which
  // company's booking was used.
  const std::int64_t id =
      sale({{"1300", 'D', "8.00"}, {"8000", 'C', "8.00"}}, {.description = "Eigen verkoop", .company = "default"});
  // Members the query does not know are ignored.
  const HttpResponse reply = get("/api/v1/ubl/preview?id=" + std::to_string(id) + "&format=pdf");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string xml = body_of(reply)["xml"];
  EXPECT_NE(xml.find("<cbc:Note>Eigen verkoop</cbc:Note>"), std::string::npos) << xml;
  // The supplier is the default company under the name it already has; nothing of acme's name may
  // appear in its place.
  EXPECT_NE(xml.find("<cac:PartyName><cbc:Name>Mijn Administratie</cbc:Name></cac:PartyName>"), std::string::npos);
}

TEST_F(UblInvoice, FileNamesKeepOnlyLettersDigitsAndDashes) {
  // Each character outside the allowed set becomes one underscore. In F"1, CR, LF, X:, space, y
  // these are the quote, the two line-end characters, the colon and the space, which gives
  // F_1__X__y. A raw quote or line end would break the header itself. The literal with the euro
  // sign is split before the "5", since "\xAC5" would be read as one longer escape.
  const struct {
    std::string reference;
    std::string filename;
  } cases[] = {
      {"2024/001", "invoice-2024_001.xml"},
      {"F\"1\r\nX: y", "invoice-F_1__X__y.xml"},
      {"caf\xC3\xA9-\xE2\x82\xAC" "5", "invoice-caf_-_5.xml"},  // one "_" per character, not per byte
      {"../../etc", "invoice-______etc.xml"},
  };
  for (const auto& c : cases) {
    // The relation is given as nullopt to reach the reference, the next member of the line.
    const std::int64_t id = sale({{"1300", 'D', "1.00", std::nullopt, c.reference}, {"8000", 'C', "1.00"}});
    const HttpResponse reply = get("/api/v1/ubl?company_id=acme&id=" + std::to_string(id));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"" + c.filename + "\"") << c.reference;
  }
}

// Each case books its lines, fetches the document and looks for exact fragments. Where the debtor
// lines and net plus VAT differ, the debtor lines decide what is payable: 100.00 + 21.00 gives
// 121.00 including tax, but only 120.99 is due.
TEST_F(UblInvoice, FiguresWorkedOutByHand) {
  struct Case {
    const char* name;
    std::vector<SaleLine> lines;
    // Empty braces give the standard description, journal and date.
    SaleOptions options;
    // A text may span several lines; it then holds the line end and the indentation between them,
    // as the address of the last case does.
    std::vector<std::string> present;  // lines of the document, without their indentation
    // Guards against a part that appears next to the right one, such as a rate "S" in a zero-rated
    // invoice or an EUR amount in a USD one.
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"a debtor short of a cent, the cent on a cost account",
       {{"1300", 'D', "120.99", "R1"}, {"4000", 'D', "0.01"}, {"8000", 'C', "100.00"}, {"1600", 'C', "21.00"}},
       {},
       {"<cbc:TaxInclusiveAmount currencyID=\"EUR\">121.00</cbc:TaxInclusiveAmount>",
        "<cbc:PayableAmount currencyID=\"EUR\">120.99</cbc:PayableAmount>"},
       {}},
      {"no debtor line: net plus VAT is due",
       {{"4000", 'D', "121.00"}, {"8000", 'C', "60.00"}, {"8100", 'C', "40.00"}, {"1600", 'C', "21.00"}},
       {},
       {"<cbc:PayableAmount currencyID=\"EUR\">121.00</cbc:PayableAmount>",
        "<cbc:LineExtensionAmount currencyID=\"EUR\">100.00</cbc:LineExtensionAmount>"},
       {}},
      {"revenue without VAT is zero-rated",
       {{"1300", 'D', "50"}, {"8000", 'C', "50"}},
       {},
       {"<cbc:TaxAmount currencyID=\"EUR\">0.00</cbc:TaxAmount>", "<cbc:ID>Z</cbc:ID>", "<cbc:Percent>0.00</cbc:Percent>",
        "<cbc:TaxableAmount currencyID=\"EUR\">50.00</cbc:TaxableAmount>"},
       {"<cbc:ID>S</cbc:ID>"}},
      {"a percentage of 21.0021... is written 21.00",
       {{"1300", 'D', "40.33"}, {"8000", 'C', "33.33"}, {"1600", 'C', "7.00"}},
       {},
       {"<cbc:Percent>21.00</cbc:Percent>", "<cbc:ID>S</cbc:ID>"},
       {}},
      {"halves go to the even neighbour",
       {{"1300", 'D', "112.345"}, {"8000", 'C', "100.00"}, {"1600", 'C', "12.345"}},
       {},
       {"<cbc:Percent>12.34</cbc:Percent>", "<cbc:TaxAmount currencyID=\"EUR\">12.34</cbc:TaxAmount>",
        "<cbc:PayableAmount currencyID=\"EUR\">112.34</cbc:PayableAmount>"},
       {}},
      {"a USD booking keeps its own amounts",
       {{"1300", 'D', "242.00", "R1"}, {"8000", 'C', "200.00"}, {"1600", 'C', "42.00"}},
       {.currency = "USD"},
       {"<cbc:DocumentCurrencyCode>USD</cbc:DocumentCurrencyCode>",
        "<cbc:PriceAmount currencyID=\"USD\">200.00</cbc:PriceAmount>",
        "<cbc:PayableAmount currencyID=\"USD\">242.00</cbc:PayableAmount>"},
       {"currencyID=\"EUR\""}},
      {"due thirty days after the booking date",
       {{"1300", 'D', "1"}, {"8000", 'C', "1"}},
       {.date = core::Date::from_ymd(2024, 1, 31)},
       {"<cbc:IssueDate>2024-01-31</cbc:IssueDate>", "<cbc:DueDate>2024-03-01</cbc:DueDate>"},
       {}},
      {"no description: no note, the default item name",
       {{"1300", 'D', "1"}, {"8000", 'C', "1"}},
       {.description = ""},
       {"<cbc:Name>Diensten/goederen volgens factuur</cbc:Name>"},
       {"<cbc:Note>"}},
      {"the first relation in line order is the customer; empty address parts are left out",
       {{"8000", 'C', "10"}, {"1300", 'D', "5", "R2"}, {"1300", 'D', "5", "R1"}},
       {},
       {"<cac:PartyName><cbc:Name>Kaal</cbc:Name></cac:PartyName>",
        "<cac:PostalAddress>\n        <cac:Country><cbc:IdentificationCode>NL</cbc:IdentificationCode></cac:Country>"},
       {"factuur@bakker.example"}},
  };
  for (const Case& c : cases) {
    // Each case makes a booking of its own, so earlier cases can't affect the figures of later
    // ones.
    const std::string xml = xml_of(sale(c.lines, c.options));
    for (const std::string& text : c.present) EXPECT_NE(xml.find(text), std::string::npos) << c.name << ": " << text << "\n" << xml;
    for (const std::string& text : c.absent) EXPECT_EQ(xml.find(text), std::string::npos) << c.name << ": " << text;
    // Only the parse matters here: a well-formed document gives a list, even an empty one,
    // whatever element is asked for.
    EXPECT_TRUE(element_texts(xml, "ID").has_value()) << c.name << ": not well formed";
  }
}

TEST_F(UblInvoice, AnUnknownCustomerAndTheSupplierSettings) {
  // An IBAN of only spaces counts as not set, so the payment block must be missing.
  set_setting("acme", "company_iban", "   ");
  // The row is deleted and not blanked, which is the situation where a fallback to the default
  // company's number would show.
  storage::execute(*db.storage.acquire(), "DELETE FROM settings WHERE company_id = 'acme' AND key = 'company_kvk'");
  set_setting("default", "company_kvk", "11111111");  // never borrowed from "default"
  const std::string xml = xml_of(sale({{"1300", 'D', "1.00"}, {"8000", 'C', "1.00"}}));
  // The block is compared as a whole, which also proves that no tax number, street or city slips
  // in for a customer who isn't known.
  EXPECT_NE(xml.find("  <cac:AccountingCustomerParty>\n"
                     "    <cac:Party>\n"
                     "      <cac:PartyName><cbc:Name>Onbekende afnemer</cbc:Name></cac:PartyName>\n"
                     "      <cac:PostalAddress>\n"
                     "        <cac:Country><cbc:IdentificationCode>NL</cbc:IdentificationCode></cac:Country>\n"
                     "      </cac:PostalAddress>\n"
                     "      <cac:PartyLegalEntity>\n"
                     "        <cbc:RegistrationName>Onbekende afnemer</cbc:RegistrationName>\n"
                     "      </cac:PartyLegalEntity>\n"
                     "    </cac:Party>\n"
                     "  </cac:AccountingCustomerParty>\n"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("PaymentMeans"), std::string::npos);
  // Neither party may have such a number: the supplier's row is gone and the booking names no
  // customer.
  EXPECT_EQ(xml.find("schemeID=\"0106\""), std::string::npos);

  // A set IBAN keeps its spaces, escaped like every other text.
  set_setting("acme", "company_iban", " NL91 <ABNA> ");
  // A second booking, because the first document was made while the IBAN was blank.
  const std::string with_iban = xml_of(sale({{"1300", 'D', "1.00"}, {"8000", 'C', "1.00"}}));
  EXPECT_NE(with_iban.find("      <cbc:ID> NL91 &lt;ABNA&gt; </cbc:ID>\n"), std::string::npos) << with_iban;
}

// The texts of the elements with this local name inside the block of the supplier
// ("AccountingSupplierParty") or of the customer, in document order.
std::vector<std::string> party_texts(const std::string& xml, const std::string& party, const std::string& name) {
  // local-name() lets the query work without registering the namespace prefixes. Both names are
  // pasted between single quotes, so they can't contain one. A query without a result becomes an
  // empty list, so a caller that expects emptiness should first check that the document can be
  // read.
  return xpath_texts(xml, "//*[local-name()='" + party + "']//*[local-name()='" + name + "']")
      .value_or(std::vector<std::string>{});
}

TEST_F(UblInvoice, EveryInvoiceValidatesAgainstTheUblSchema) {
  set_setting("acme", "company_iban", "NL91ABNA0417164300");
  // Together the bookings cover optional parts in both states: customer known, unknown and bare,
  // note present and absent, references given and made up, EUR and USD.
  const std::vector<std::int64_t> ids = {
      standard_sale(),
      sale({{"1300", 'D', "1.00"}, {"8000", 'C', "1.00"}}, {.description = ""}),  // unknown customer, no note
      sale({{"1300", 'D', "242.00", "R2", "2024/001", "PO-77"}, {"8000", 'C', "200.00"}, {"1600", 'C', "42.00"}},
           {.currency = "USD"}),
  };
  std::vector<std::string> documents;
  for (const std::int64_t id : ids) documents.push_back(xml_of(id));
  // The golden file goes through the same check, so it can't be updated to something that matches
  // the code but not the schema.
  documents.push_back(core::read_whole_file(std::string(UBL_FIXTURES) + "/acme_sale_7.xml"));
  TempDir dir;
  // The answer is a text of faults, empty when there are none, so a failing run prints them.
  EXPECT_EQ(schema_faults(kUblInvoiceSchema, documents, dir.path()), "");
}

// A Dutch receiver needs a buyer reference: the customer's document reference on a line, else
// the invoice number, never empty.
TEST_F(UblInvoice, EveryInvoiceCarriesABuyerReference) {
  // The cases go down the order of preference: document reference, invoice reference, invoice
  // number. The first puts PO-77 on the revenue line and not on the customer's, so the search
  // covers more than the debtor line.
  const struct {
    const char* name;
    std::vector<SaleLine> lines;
    std::string reference;
  } cases[] = {
      {"the document reference of a line",
       {{"1300", 'D', "1.00", "R1", "2024/001"}, {"8000", 'C', "1.00", std::nullopt, std::nullopt, "PO-77"}},
       "PO-77"},
      {"a blank document reference counts as none",
       {{"1300", 'D', "1.00", "R1", "2024/001", "  "}, {"8000", 'C', "1.00"}},
       "2024/001"},
      {"the invoice reference", {{"1300", 'D', "1.00", "R1", "F & Z"}, {"8000", 'C', "1.00"}}, "F & Z"},
      {"the invoice number the books give", {{"1300", 'D', "1.00"}, {"8000", 'C', "1.00"}}, "INV-2024-"},
      {"an empty invoice reference", {{"1300", 'D', "1.00", std::nullopt, ""}, {"8000", 'C', "1.00"}}, "INV-2024-"},
  };
  for (const auto& c : cases) {
    const std::int64_t id = sale(c.lines);
    const std::string xml = xml_of(id);
    // Read through the parser, so "F & Z" is compared as stored and not in its escaped form.
    const auto references = element_texts(xml, "BuyerReference");
    ASSERT_TRUE(references.has_value()) << c.name;
    ASSERT_EQ(references->size(), 1u) << c.name;
    std::string expected = c.reference;
    // The id is known only after booking, so the table holds just the prefix and the rest is added
    // here: id 12 gives four zeros and "12". This works for ids of up to six digits; the
    // subtraction is unsigned.
    if (expected == "INV-2024-") expected += std::string(6 - std::to_string(id).size(), '0') + std::to_string(id);
    EXPECT_EQ(references->front(), expected) << c.name;
    // In the place the schema gives it: right after the document currency.
    EXPECT_NE(xml.find("</cbc:DocumentCurrencyCode>\n  <cbc:BuyerReference>"), std::string::npos) << c.name;
  }
}

// A company made at run time with its KvK number, a Dutch customer with one and one without.
TEST_F(UblInvoice, ADutchCompanyInvoicesWithTheKvkNumbersItHas) {
  create_company_as_boss(client(), "noord", "Bakkerij Noord BV");
  // The details follow in a second request, since the creation above is given only an id and a
  // name.
  const HttpResponse details = send("PUT", "/api/v1/companies/noord",
                                    {{"tax_ident", "NL000099998B57"},
                                     {"street", "Markt 1"},
                                     {"city", "Groningen"},
                                     {"postal_code", "9711 AA"},
                                     {"country", "NL"},
                                     {"kvk_number", "12345678"}});
  ASSERT_EQ(details.status, 200) << details.body;
  // The new company gets its own sales journal and accounts; those of acme don't serve it.
  add_journal_as_boss(client(), "noord", "VK", "Sales");
  add_accounts_as_boss(client(), "noord", {"1300", "8000"});
  for (const auto& [id, kvk] : std::vector<std::pair<std::string, std::optional<std::string>>>{{"K1", "87654321"},
                                                                                              {"K2", std::nullopt}}) {
    Json relation = {{"company_id", "noord"},
                     {"id", id},
                     {"name", "Klant " + id},
                     {"tax_registration_country", "NL"},
                     {"street_address", {{"street", "Dorp 2"}, {"city", "Ede"}, {"postal_code", "6711 AA"}, {"country", "NL"}}},
                     {"bank_accounts", Json::array()}};
    // K2's request leaves the member out altogether instead of sending null.
    if (kvk) relation["commerce_nr"] = *kvk;
    ASSERT_EQ(send("POST", "/api/v1/relations?company_id=noord", relation).status, 200);
  }
  std::vector<std::string> documents;
  for (const std::string customer : {"K1", "K2"}) {
    Json entry = booking("2024-05-02", {{"1300", "Debit", "50.00"}, {"8000", "Credit", "50.00"}}, "Brood");
    entry["company_id"] = "noord";
    entry["journal_id"] = "VK";
    // The customer goes on the first line, the debit on 1300.
    entry["lines"][0]["relation_id"] = customer;
    const HttpResponse booked = book(entry, "company_id=noord&force=true");
    ASSERT_EQ(booked.status, 200) << booked.body;
    // The id is taken from the reply to the booking, so the test doesn't depend on the numbering.
    const HttpResponse invoice = get("/api/v1/ubl?company_id=noord&id=" + std::to_string(body_of(booked)["id"].get<std::int64_t>()));
    ASSERT_EQ(invoice.status, 200) << invoice.body;
    documents.push_back(invoice.body);
  }
  for (const std::string& xml : documents) {
    EXPECT_NE(xml.find("<cbc:CompanyID schemeID=\"0106\">12345678</cbc:CompanyID>"), std::string::npos) << xml;
    // An exact list: the VAT number first, then the KvK number, and nothing else for the supplier.
    EXPECT_EQ(party_texts(xml, "AccountingSupplierParty", "CompanyID"),
              (std::vector<std::string>{"NL000099998B57", "12345678"}));
    // Asserted first, because the next line reads through the optional.
    ASSERT_TRUE(element_texts(xml, "BuyerReference").has_value());
    EXPECT_EQ(element_texts(xml, "BuyerReference")->size(), 1u);
  }
  // K1 was sent without a tax number, so its KvK number is the only one in the block.
  EXPECT_EQ(party_texts(documents[0], "AccountingCustomerParty", "CompanyID"), (std::vector<std::string>{"87654321"}));
  EXPECT_NE(documents[0].find("<cbc:CompanyID schemeID=\"0106\">87654321</cbc:CompanyID>"), std::string::npos);
  // The empty list says something because the loop above already showed that this document can be
  // read.
  EXPECT_TRUE(party_texts(documents[1], "AccountingCustomerParty", "CompanyID").empty());
  TempDir dir;
  EXPECT_EQ(schema_faults(kUblInvoiceSchema, documents, dir.path()), "");
}

TEST_F(UblInvoice, BookingsThatCannotBeInvoiced) {
  // The refusal is about the type of the journal, so a purchase journal is added for a booking
  // with otherwise standard lines.
  ledger::create_journal(db.storage, {"acme", "INK", "Inkoop", core::JournalType::Purchase});
  const std::int64_t sold = standard_sale();
  const std::int64_t sold_too = standard_sale();  // a booking is reversed once at most
  // The bookings are made while this table is filled, so all of them exist before the first
  // request. The reversal in MEMO breaks two rules and expects the journal's error, which fixes
  // the order of the checks. In the range case 79228162514264337593543950335 is 2^96 - 1: each
  // line can be stored by itself, and only the sum with 1 no longer fits.
  const struct {
    const char* name;
    std::string query;
    int status;
    std::string error;  // the JSON error key, or the start of a plain-text refusal
  } cases[] = {
      {"purchase journal", "id=" + std::to_string(standard_sale({.journal = "INK"})), 400, "error.ubl.not_sales_journal"},
      {"memorial journal", "id=" + std::to_string(standard_sale({.journal = "MEMO"})), 400, "error.ubl.not_sales_journal"},
      {"a reversal", "id=" + std::to_string(standard_sale({.reverses = sold})), 400, "error.ubl.reversal_not_supported"},
      {"a reversal outside sales names the journal",
       "id=" + std::to_string(standard_sale({.journal = "MEMO", .reverses = sold_too})), 400, "error.ubl.not_sales_journal"},
      {"revenue only on balance accounts",
       "id=" + std::to_string(sale({{"4000", 'D', "10"}, {"1300", 'C', "10"}})), 400, "error.ubl.no_revenue"},
      {"revenue beyond the decimal range",
       "id=" + std::to_string(sale({{"8000", 'C', "79228162514264337593543950335"}, {"8100", 'C', "1"}})), 400,
       "error.export"},
      {"no such booking", "id=999", 404, "error.not_found"},
      {"a booking of another company", "id=" + std::to_string(sold) + "&company_id=default", 404, "error.not_found"},
      {"a relation that does not exist",
       "id=" + std::to_string(sale({{"1300", 'D', "1", "R9"}, {"8000", 'C', "1"}})), 404, "error.not_found"},
      {"no id", "", 400, "Failed to deserialize query string: "},
      {"an empty id", "id=", 400, "Failed to deserialize query string: "},
      {"letters", "id=abc", 400, "Failed to deserialize query string: "},
  };
  for (const auto& c : cases) {
    std::string target = "/api/v1/ubl/preview?" + c.query;
    // A query that names a company keeps it, as the case that asks for acme's booking under
    // "default" needs; the others get acme.
    if (c.query.find("company_id") == std::string::npos) target += "&company_id=acme";
    // The same query goes to the preview and to the download, so both routes must refuse alike.
    for (const std::string& path : {target, std::string("/api/v1/ubl?") + target.substr(target.find('?') + 1)}) {
      const HttpResponse reply = get(path);
      EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
      // Two kinds of refusal: a JSON body with an error key, and plain text for a query that can't
      // be read. For the text only the start is compared.
      if (c.error.starts_with("error.")) {
        EXPECT_EQ(body_of(reply).value("error_key", ""), c.error) << c.name << ": " << reply.body;
      } else {
        EXPECT_TRUE(reply.body.starts_with(c.error)) << c.name << ": " << reply.body;
      }
      // A refusal must not arrive as an attachment, or a browser would save the error as an
      // invoice.
      EXPECT_FALSE(reply.header("Content-Disposition").has_value()) << c.name;
    }
  }
  // The entity of a missing booking and of a missing relation.
  const Json missing = body_of(get("/api/v1/ubl/preview?company_id=acme&id=999"));
  EXPECT_EQ(missing["error_params"]["entity"], "Transaction");
  // The id comes back as text, though the query takes a number.
  EXPECT_EQ(missing["error_params"]["id"], "999");
  // The booking itself is accepted with the unknown relation; only the invoice fails on it.
  const std::int64_t orphan = sale({{"1300", 'D', "1", "R9"}, {"8000", 'C', "1"}});
  EXPECT_EQ(body_of(get("/api/v1/ubl/preview?company_id=acme&id=" + std::to_string(orphan)))["error_params"]["entity"],
            "Relation");
}

}  // namespace
}  // namespace brevanto::testing
