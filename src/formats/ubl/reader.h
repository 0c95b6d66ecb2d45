#pragma once
// Received e-invoices: a UBL 2.1 Invoice or CreditNote read in one forward pass into one flat
// record. Elements are matched by local name (prefixes and namespaces are not looked at);
// only what the purchase proposal needs is read, and nothing is validated beyond it.
//
//   const UblInvoice invoice = read_ubl_invoice(text);  // or throws UblReadError
//
// Fields marked "first" keep the first value the document gives, the others the last.
// The reader never loads a DTD, expands no entity and uses no network: a reference other than
// the five predefined entities and character references is a fault of the document.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace brevanto::formats::ubl {

struct UblInvoiceLine {
  std::string line_id;                     // the line's ID
  std::string description;                 // Item/Name, else Item/Description (first)
  core::Decimal quantity{1};               // InvoicedQuantity or CreditedQuantity
  core::Decimal net_amount;                // LineExtensionAmount
  std::optional<core::Decimal> vat_percent;  // ClassifiedTaxCategory/Percent
};

// A document-level allowance (a discount) or charge (freight, say), with its own tax category.
struct UblAllowanceCharge {
  bool is_charge = false;                    // ChargeIndicator
  std::string reason;                        // AllowanceChargeReason, else AllowanceChargeReasonCode
  core::Decimal amount;                      // Amount
  std::optional<std::string> vat_category;   // TaxCategory/ID
  std::optional<core::Decimal> vat_percent;  // TaxCategory/Percent
};

// The VAT of one category and rate (TaxTotal/TaxSubtotal).
struct UblTaxSubtotal {
  core::Decimal taxable_amount;
  core::Decimal tax_amount;
  std::optional<std::string> vat_category;   // TaxCategory/ID
  std::optional<core::Decimal> vat_percent;  // TaxCategory/Percent
};

struct UblAttachment {
  std::optional<std::string> filename;   // attribute "filename"
  std::optional<std::string> mime_code;  // attribute "mimeCode"
  std::string data_base64;               // the content, trimmed, still Base64
};

// The dates are the document's own, the root's children: a referenced invoice, order or
// despatch note has an IssueDate of its own.
struct UblInvoice {
  std::string invoice_id;
  bool is_credit_note = false;  // the root element is a CreditNote
  std::optional<core::Date> issue_date;
  std::optional<core::Date> due_date;
  std::optional<core::Date> tax_point_date;
  std::string currency = "EUR";
  std::string supplier_name;  // PartyName/Name or PartyLegalEntity/RegistrationName (first)
  std::optional<std::string> supplier_vat_id;      // PartyTaxScheme/CompanyID (first)
  std::optional<std::string> supplier_reg_number;  // PartyLegalEntity/CompanyID (first)
  std::optional<std::string> buyer_reference;
  std::optional<std::string> note;  // first
  core::Decimal payable_amount;
  core::Decimal tax_exclusive_amount;
  // The first non-zero TaxTotal/TaxAmount in the document's currency (or naming none).
  core::Decimal tax_amount;
  std::optional<std::string> tax_currency;  // TaxCurrencyCode
  // The TaxTotal/TaxAmount in tax_currency when that is not the document's currency: the VAT as
  // the tax authority counts it.
  std::optional<core::Decimal> tax_amount_in_tax_currency;
  core::Decimal prepaid_amount;            // LegalMonetaryTotal/PrepaidAmount
  core::Decimal payable_rounding_amount;   // LegalMonetaryTotal/PayableRoundingAmount
  // Those of the first TaxTotal in the document's currency that has any; one in the tax
  // currency repeats them.
  std::vector<UblTaxSubtotal> tax_subtotals;
  std::vector<UblAllowanceCharge> allowance_charges;  // the document's, not the lines'
  std::vector<UblInvoiceLine> lines;
  std::vector<UblAttachment> attachments;
};

// A failed read; what() is the display text.
class UblReadError : public std::runtime_error {
 public:
  enum class Kind {
    Xml,            // "XML-parsefout: " + the XML reader's description
    InvalidNumber,  // "Ongeldig getal: " + the text as it stood
    MissingField,   // "Ontbrekend veld: " + "ID" or "AccountingSupplierParty/Party/PartyName"
  };
  UblReadError(Kind kind, std::string detail);
  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

 private:
  Kind kind_;
  std::string detail_;
};

// The document's bytes (UTF-8, a leading byte order mark allowed). Throws UblReadError; no
// partial record is ever returned.
UblInvoice read_ubl_invoice(std::string_view document);

}  // namespace brevanto::formats::ubl
