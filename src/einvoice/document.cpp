// The invoice text, written by hand: the layout is fixed line by line, so a receiver's
// validator and our golden files see exactly the same bytes every time.

#include "einvoice/invoice.h"
#include "formats/xml/escape.h"

namespace brevanto::einvoice {
namespace {

using formats::xml::xml_escape;

// The EN 16931 compliance identifier with the Dutch customisation, and the billing profile.
constexpr std::string_view kCustomizationId = "urn:cen.eu:en16931:2017#compliant#urn:fdc:nen.nl:nlcius:v1.0";
constexpr std::string_view kProfileId = "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0";
// Dutch for "unknown customer": the party name when the invoice data has no customer.
constexpr std::string_view kUnknownCustomer = "Onbekende afnemer";
// Dutch for "services/goods as per invoice": the item name when the note is empty. It is written
// without escaping, so it must stay free of XML's special characters.
constexpr std::string_view kDefaultItemName = "Diensten/goederen volgens factuur";

// Half to even to two decimals, then exactly two written. Rounding never grows the mantissa,
// and the padding is textual, so no amount can fail here.
std::string amount(const core::Decimal& value) {
  // Examples: 1234.5 has one decimal and gets one zero, "1234.50"; 7 has no point and gets "." and
  // two zeros, "7.00"; 0.125 rounds to the even "0.12".
  std::string text = value.round_dp(2).to_string();
  const std::size_t point = text.find('.');
  const std::size_t decimals = point == std::string::npos ? 0 : text.size() - point - 1;
  if (point == std::string::npos) text.push_back('.');
  // Rounding leaves at most two decimals, so this unsigned subtraction does not wrap.
  text.append(2 - decimals, '0');
  return text;
}

// Appends to a string it holds by reference, which must outlive it. It keeps no other state, so
// several writers can take turns on one string, as the document and party functions do. Pieces go
// out unchanged: a value that may hold '&' or '<' must be escaped before it gets here.
class Lines {
 public:
  explicit Lines(std::string& out) : out_(out) {}
  // One line: the indentation, the text pieces, a line feed.
  template <class... Pieces>
  void line(int indent, const Pieces&... pieces) {
    out_.append(static_cast<std::size_t>(indent), ' ');
    (out_.append(pieces), ...);
    out_.push_back('\n');
  }

 private:
  std::string& out_;
};

}  // namespace

// Writes one party, supplier and customer alike, at the fixed indentation that fits the element
// the caller opens around it. An absent optional member leaves out its whole element; street, city
// and postal code are also left out when set but empty. The UBL schema prescribes the order of the
// elements, so they cannot be rearranged freely.
void write_ubl_party(std::string& out, const UblParty& party) {
  Lines w(out);
  // Escaped once and written twice, as the party name and as the registration name.
  const std::string name = xml_escape(party.name);
  w.line(4, "<cac:Party>");
  if (party.email) w.line(6, "<cbc:EndpointID schemeID=\"EM\">", xml_escape(*party.email), "</cbc:EndpointID>");
  w.line(6, "<cac:PartyName><cbc:Name>", name, "</cbc:Name></cac:PartyName>");
  w.line(6, "<cac:PostalAddress>");
  if (party.street && !party.street->empty()) w.line(8, "<cbc:StreetName>", xml_escape(*party.street), "</cbc:StreetName>");
  if (party.city && !party.city->empty()) w.line(8, "<cbc:CityName>", xml_escape(*party.city), "</cbc:CityName>");
  if (party.postal_code && !party.postal_code->empty()) {
    w.line(8, "<cbc:PostalZone>", xml_escape(*party.postal_code), "</cbc:PostalZone>");
  }
  w.line(8, "<cac:Country><cbc:IdentificationCode>", xml_escape(party.country),
         "</cbc:IdentificationCode></cac:Country>");
  w.line(6, "</cac:PostalAddress>");
  if (party.tax_ident) {
    w.line(6, "<cac:PartyTaxScheme>");
    w.line(8, "<cbc:CompanyID>", xml_escape(*party.tax_ident), "</cbc:CompanyID>");
    w.line(8, "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>");
    w.line(6, "</cac:PartyTaxScheme>");
  }
  w.line(6, "<cac:PartyLegalEntity>");
  w.line(8, "<cbc:RegistrationName>", name, "</cbc:RegistrationName>");
  if (party.commerce_nr) {
    w.line(8, "<cbc:CompanyID schemeID=\"0106\">", xml_escape(*party.commerce_nr), "</cbc:CompanyID>");
  }
  w.line(6, "</cac:PartyLegalEntity>");
  w.line(4, "</cac:Party>");
}

// Builds the invoice from top to bottom in one string, in the element order the UBL schema
// prescribes. The whole invoice is expressed as one VAT category and one invoice line, which is
// why the same net amount returns as taxable amount, totals, line amount and price. The amounts
// are formatted as given and not checked against each other.
std::string write_ubl_document(const UblInvoiceData& d) {
  std::string out;
  out.reserve(2048);
  Lines w(out);
  // These values are used more than once, so they are made ready here. They must not be escaped
  // again: "&amp;" would turn into "&amp;amp;".
  const std::string number = xml_escape(d.invoice_number);
  const std::string currency = xml_escape(d.currency);
  const std::string note = xml_escape(d.note);
  const std::string net = amount(d.net_amount);
  const std::string vat = amount(d.vat_amount);
  const std::string percent = amount(d.vat_percent);
  // An amount element with its currency: <cbc:Name currencyID="EUR">1.00</cbc:Name>
  auto money = [&](int indent, std::string_view element, const std::string& value) {
    w.line(indent, "<cbc:", element, " currencyID=\"", currency, "\">", value, "</cbc:", element, ">");
  };
  // Shared by the tax subtotal and the invoice line, so both show the same category and rate.
  auto tax_category = [&](int indent) {
    w.line(indent, "<cbc:ID>", d.tax_category, "</cbc:ID>");
    w.line(indent, "<cbc:Percent>", percent, "</cbc:Percent>");
    w.line(indent, "<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>");
  };

  w.line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  w.line(0,
         "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
         "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
         "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">");
  w.line(2, "<cbc:CustomizationID>", kCustomizationId, "</cbc:CustomizationID>");
  w.line(2, "<cbc:ProfileID>", kProfileId, "</cbc:ProfileID>");
  w.line(2, "<cbc:ID>", number, "</cbc:ID>");
  w.line(2, "<cbc:IssueDate>", d.issue_date.to_string(), "</cbc:IssueDate>");
  w.line(2, "<cbc:DueDate>", d.due_date.to_string(), "</cbc:DueDate>");
  w.line(2, "<cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>");
  if (!d.note.empty()) w.line(2, "<cbc:Note>", note, "</cbc:Note>");
  w.line(2, "<cbc:DocumentCurrencyCode>", currency, "</cbc:DocumentCurrencyCode>");
  w.line(2, "<cbc:BuyerReference>", xml_escape(d.buyer_reference), "</cbc:BuyerReference>");

  w.line(2, "<cac:AccountingSupplierParty>");
  // Appends to the same string as w, so the party lands between the opening and closing lines
  // written here.
  write_ubl_party(out, d.supplier);
  w.line(2, "</cac:AccountingSupplierParty>");
  w.line(2, "<cac:AccountingCustomerParty>");
  if (d.customer) {
    write_ubl_party(out, *d.customer);
  } else {
    // The customer element is written even without a customer. Only the name and the country are
    // filled in, the country being the supplier's.
    UblParty unknown;
    unknown.name = kUnknownCustomer;
    unknown.country = d.supplier.country;
    write_ubl_party(out, unknown);
  }
  w.line(2, "</cac:AccountingCustomerParty>");

  // Without an IBAN there is no account to pay into, and the whole block is left out. The invoice
  // number serves as the payment reference.
  if (d.supplier.iban) {
    w.line(2, "<cac:PaymentMeans>");
    w.line(4, "<cbc:PaymentMeansCode>30</cbc:PaymentMeansCode>");
    w.line(4, "<cbc:PaymentID>", number, "</cbc:PaymentID>");
    w.line(4, "<cac:PayeeFinancialAccount>");
    w.line(6, "<cbc:ID>", xml_escape(*d.supplier.iban), "</cbc:ID>");
    w.line(4, "</cac:PayeeFinancialAccount>");
    w.line(2, "</cac:PaymentMeans>");
  }

  w.line(2, "<cac:TaxTotal>");
  money(4, "TaxAmount", vat);
  w.line(4, "<cac:TaxSubtotal>");
  money(6, "TaxableAmount", net);
  money(6, "TaxAmount", vat);
  w.line(6, "<cac:TaxCategory>");
  tax_category(8);
  w.line(6, "</cac:TaxCategory>");
  w.line(4, "</cac:TaxSubtotal>");
  w.line(2, "</cac:TaxTotal>");

  w.line(2, "<cac:LegalMonetaryTotal>");
  money(4, "LineExtensionAmount", net);
  money(4, "TaxExclusiveAmount", net);
  // The sum is taken first and rounded afterwards: 100.00 and 21.00 give "121.00". It equals the
  // sum of the two printed amounts as long as both have at most two decimals.
  money(4, "TaxInclusiveAmount", amount(d.net_amount + d.vat_amount));
  // Taken from the invoice data, not derived from net and VAT.
  money(4, "PayableAmount", amount(d.payable_amount));
  w.line(2, "</cac:LegalMonetaryTotal>");

  // The single line has quantity 1 and the net amount as its price, so quantity times price gives
  // the line amount, which in turn equals the LineExtensionAmount in the totals.
  w.line(2, "<cac:InvoiceLine>");
  w.line(4, "<cbc:ID>1</cbc:ID>");
  w.line(4, "<cbc:InvoicedQuantity unitCode=\"C62\">1</cbc:InvoicedQuantity>");
  money(4, "LineExtensionAmount", net);
  w.line(4, "<cac:Item>");
  // The note is already escaped above. When it is empty the Note element is left out, but the item
  // still gets a name.
  w.line(6, "<cbc:Name>", d.note.empty() ? std::string(kDefaultItemName) : note, "</cbc:Name>");
  w.line(6, "<cac:ClassifiedTaxCategory>");
  tax_category(8);
  w.line(6, "</cac:ClassifiedTaxCategory>");
  w.line(4, "</cac:Item>");
  w.line(4, "<cac:Price>");
  money(6, "PriceAmount", net);
  w.line(4, "</cac:Price>");
  w.line(2, "</cac:InvoiceLine>");
  w.line(0, "</Invoice>");
  return out;
}

}  // namespace brevanto::einvoice
