#pragma once
// The e-invoice of a sales booking: a UBL 2.1 Invoice (EN 16931 with the Dutch NLCIUS
// customisation, Peppol billing profile) derived from the booking's lines, never stored.
//
//   const UblInvoiceFile file = generate_ubl_invoice(storage, "acme", 42);
//   // file.filename "invoice-2024_001.xml", file.xml the document
//
// The figures come from the lines: Credit lines on a VAT payable account are the VAT, other
// Credit lines on profit-and-loss accounts the net revenue, Debit lines on balance accounts
// the receivable. The invoice has one line carrying the whole net amount and one VAT subtotal.
// A Dutch receiver refuses an invoice without a buyer reference, so every invoice has one: the
// document reference a line of the booking carries (the customer's own), else the invoice
// number. The parties carry the chamber-of-commerce numbers the books have (the company's
// setting "company_kvk", the relation's number).

#include <cstdint>
#include <optional>
#include <string>

#include "core/date.h"
#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::einvoice {

// One trading party as the document names it.
struct UblParty {
  std::string name;  // written as party name and as registration name
  std::string country;
  std::optional<std::string> tax_ident;
  std::optional<std::string> commerce_nr;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_code;
  std::optional<std::string> email;  // the electronic endpoint
  std::optional<std::string> iban;   // the supplier's account for payment
};

// Everything the document prints.
struct UblInvoiceData {
  std::string invoice_number;  // cbc:ID, also the payment reference
  std::string buyer_reference;  // never empty
  std::string currency;
  std::string note;          // may be empty
  std::string tax_category;  // "S" standard rate, "Z" zero rate
  UblParty supplier;
  core::Decimal net_amount;
  core::Decimal vat_amount;
  core::Decimal payable_amount;
  core::Decimal vat_percent;
  std::optional<UblParty> customer;  // absent: an unnamed customer in the supplier's country
  core::Date issue_date;
  core::Date due_date;
};

struct UblInvoiceFile {
  std::string filename;  // "invoice-" + the cleaned invoice number + ".xml"
  std::string xml;
};

// The invoice of one booking of the company. Throws DomainError: NotFound "Transaction",
// "Journal" or "Relation"; Validation "error.ubl.not_sales_journal",
// "error.ubl.reversal_not_supported", "error.ubl.no_revenue"; Storage when a query fails;
// Export when an amount leaves the decimal range. Reads only.
UblInvoiceFile generate_ubl_invoice(const storage::SqliteStorage& storage, const std::string& company_id,
                                    std::int64_t transaction_id);

// The company's own value of a setting (no fallback to "default"); empty when there is none
// or it cannot be read.
std::string read_company_setting(const storage::SqliteStorage& storage, const std::string& company_id,
                                 const std::string& key);

// The whole document: every data text escaped, two-space indentation, "\n" line ends.
std::string write_ubl_document(const UblInvoiceData& data);
// Appends the cac:Party block of a party (always at four spaces).
void write_ubl_party(std::string& out, const UblParty& party);

// "invoice-" + the number with every character but ASCII letters, digits and "-" turned into
// one "_" + ".xml": safe inside a quoted header value and as a file name.
std::string ubl_file_name(std::string_view invoice_number);

}  // namespace brevanto::einvoice
