/*
 * Turns one stored sales booking into the name and XML of a UBL invoice. generate_ubl_invoice
 * loads the transaction and rejects what cannot be invoiced, then reads the company's account
 * kinds and lets derive sum the booking's lines into figures. Those figures and the two parties
 * fill one UblInvoiceData, which write_ubl_document renders. The checks run first, so the
 * percentage is worked out only for a net amount other than zero. Nothing is kept between calls.
 */
#include "einvoice/invoice.h"

#include <algorithm>

#include "core/error.h"
#include "einvoice/store.h"
#include "journal/store.h"
#include "storage/own_setting.h"

namespace brevanto::einvoice {
namespace {

// Empty text counts as blank too, since all_of holds for an empty range. Only ASCII white space is
// listed, so a UTF-8 no-break space counts as text.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; });
}

// A setting that holds only white space counts as not set; a set value keeps its spaces.
std::optional<std::string> filled_setting(const storage::SqliteStorage& storage, const std::string& company_id,
                                          const std::string& key) {
  std::string value = read_company_setting(storage, company_id, key);
  if (is_blank(value)) return std::nullopt;
  return value;
}

// Pads to at least six digits and never cuts: 42 gives "000042", 1234567 stays whole, and -42
// gives "-000042" because the sign goes on after the padding.
std::string padded_id(std::int64_t id) {
  std::string digits = std::to_string(id < 0 ? -id : id);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return id < 0 ? "-" + digits : digits;
}

// Sums and references gathered over the lines of one booking. The sums start at zero, and zero is
// what generate_ubl_invoice tests for "no revenue" and "no receivable".
struct Figures {
  core::Decimal net;
  core::Decimal vat;
  core::Decimal receivable;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
  std::optional<std::string> doc_ref;  // the first that is not blank
};

// One pass over the lines; for each reference the earliest line that has one wins. A debit of 121
// on a balance account with credits of 100 on revenue and 21 on VAT payable gives receivable 121,
// net 100 and vat 21.
Figures derive(const core::Transaction& tx, const std::unordered_map<std::string, bool>& profit_loss,
               const std::vector<std::string>& vat_payable) {
  Figures f;
  for (const core::TransactionLine& line : tx.lines) {
    if (!f.relation_id && line.relation_id) f.relation_id = line.relation_id;
    if (!f.invoice_ref && line.invoice_ref) f.invoice_ref = line.invoice_ref;
    if (!f.doc_ref && line.doc_ref && !is_blank(*line.doc_ref)) f.doc_ref = line.doc_ref;
    const auto account = profit_loss.find(line.account_id);
    // An account missing from the map is neither kind, so its line adds to no figure unless it is
    // a credit on a VAT payable account.
    const bool known = account != profit_loss.end();
    if (line.debit_credit == core::DebitCredit::Credit) {
      // Tested before the account's kind, so a VAT payable account that is also profit-and-loss
      // counts as VAT and not as revenue as well.
      if (std::find(vat_payable.begin(), vat_payable.end(), line.account_id) != vat_payable.end()) {
        f.vat += line.amount;
      } else if (known && account->second) {
        f.net += line.amount;
      }
    } else if (known && !account->second) {
      f.receivable += line.amount;
    }
  }
  return f;
}

UblParty customer_party(const RelationParty& r) {
  UblParty party;
  party.name = r.name;
  party.country = r.country.value_or("NL");
  party.tax_ident = r.tax_ident;
  party.commerce_nr = r.commerce_nr;
  party.email = r.email;
  party.street = r.street;
  party.city = r.city;
  party.postal_code = r.postal_code;
  return party;
}

UblParty supplier_party(const storage::SqliteStorage& storage, const std::string& company_id) {
  UblParty party;
  party.name = company_id;
  // Without a company row the id stands in as the name; a row without a name falls back the same
  // way.
  if (const std::optional<CompanyParty> company = company_party(storage, company_id)) {
    party.name = company->name.value_or(company_id);
    party.tax_ident = company->tax_ident;
    party.street = company->street;
    party.city = company->city;
    party.postal_code = company->postal_code;
    party.country = company->country.value_or("NL");
  } else {
    party.country = "NL";
  }
  // These two come from settings rather than the company row, so they are filled in whether or not
  // that row exists.
  party.commerce_nr = filled_setting(storage, company_id, "company_kvk");
  party.iban = filled_setting(storage, company_id, "company_iban");
  return party;
}

}  // namespace

std::string read_company_setting(const storage::SqliteStorage& storage, const std::string& company_id,
                                 const std::string& key) {
  return storage::get_own_setting(storage, company_id, key).value_or("");
}

std::string ubl_file_name(std::string_view invoice_number) {
  std::string name = "invoice-";
  bool in_character = false;  // inside the continuation bytes of a multi-byte character
  for (const char c : invoice_number) {
    const auto byte = static_cast<unsigned char>(c);
    // A multi-byte character yields one "_": its lead byte writes it and the continuation bytes
    // (top bits 10) are skipped, so "é1" becomes "_1". A continuation byte with no lead before it
    // still writes its own "_".
    if (byte >= 0x80 && (byte & 0xC0) == 0x80 && in_character) continue;
    in_character = byte >= 0x80;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    name.push_back(keep ? c : '_');
  }
  return name + ".xml";
}

UblInvoiceFile generate_ubl_invoice(const storage::SqliteStorage& storage, const std::string& company_id,
                                    std::int64_t transaction_id) {
  const std::optional<core::Transaction> tx = journal::get_transaction(storage, company_id, transaction_id);
  if (!tx) throw core::DomainError::not_found("Transaction", std::to_string(transaction_id));
  // Absent only when the journal is missing; a journal without a type reads as empty text and
  // fails the Sales test instead.
  const std::optional<std::string> type = journal_type(storage, company_id, tx->journal_id);
  if (!type) throw core::DomainError::not_found("Journal", tx->journal_id);
  if (*type != "Sales") throw core::DomainError::validation("error.ubl.not_sales_journal");
  if (tx->reverses_id) throw core::DomainError::validation("error.ubl.reversal_not_supported");

  const auto profit_loss = profit_loss_accounts(storage, company_id);
  const auto vat_payable = vat_payable_accounts(storage, company_id);
  UblInvoiceData data;
  // The try starts at derive because summing the lines can overflow as well as the arithmetic
  // below.
  try {
    const Figures f = derive(*tx, profit_loss, vat_payable);
    // Also keeps the division for vat_percent from dividing by zero.
    if (f.net.is_zero()) throw core::DomainError::validation("error.ubl.no_revenue");
    // A booking without a relation leaves the customer absent, while a relation id that finds no
    // row is an error.
    if (f.relation_id) {
      const std::optional<RelationParty> relation = relation_party(storage, company_id, *f.relation_id);
      if (!relation) throw core::DomainError::not_found("Relation", *f.relation_id);
      data.customer = customer_party(*relation);
    }
    data.supplier = supplier_party(storage, company_id);
    data.net_amount = f.net;
    data.vat_amount = f.vat;
    // One rate for the whole invoice, from the sums: 21 on 100 gives 21.00. The tax category
    // follows this two-decimal value, not the VAT amount.
    data.vat_percent = (f.vat / f.net * core::Decimal(100)).with_scale(2);
    data.tax_category = data.vat_percent.is_zero() ? "Z" : "S";
    const core::Decimal inclusive = f.net + f.vat;  // the document's tax-inclusive total must fit too
    // When the balance-account debits sum to zero, the total stands in: 100 + 21 makes 121
    // payable.
    data.payable_amount = f.receivable.is_zero() ? inclusive : f.receivable;
    // Transaction 42 of fiscal year 2024 becomes "INV-2024-000042".
    const std::string own_number = "INV-" + std::to_string(tx->fiscal_year) + "-" + padded_id(transaction_id);
    data.invoice_number = f.invoice_ref.value_or(own_number);
    // invoice_ref is taken even when it is blank, so the number is tested again here; own_number
    // then keeps the buyer reference from being blank.
    data.buyer_reference = f.doc_ref.value_or(is_blank(data.invoice_number) ? own_number : data.invoice_number);
  } catch (const core::DecimalOverflow&) {
    throw core::DomainError::export_error("UBL: an amount of the booking is out of range");
  }
  data.issue_date = tx->date;
  data.due_date = tx->date.add_days(30);
  data.currency = tx->currency.value_or("EUR");
  data.note = tx->description;
  return {ubl_file_name(data.invoice_number), write_ubl_document(data)};
}

}  // namespace brevanto::einvoice
