/*
 * Ties the elements of a Clair audit file to its records and reads such a file in one call. The
 * tables build up from single accounts, addresses and lines to ClairAuditFile, whose four sections
 * are the header, the ledger, the customers and suppliers, and the transactions.
 * xml::read_document walks the text along these tables. The strings are XML names, which are
 * case-sensitive, so spellings such as `companyID` and `eMail` have to stay exactly as they are.
 */
#include "formats/clair/model.h"

#include "formats/xml/record.h"

namespace brevanto::formats::xml {

using namespace clair;

// Each header field carries kDefaulted, so a sparse header does not make the file unreadable. Code
// that needs, say, the fiscal year or the currency has to test for it.
template <>
struct XmlRecord<ClairHeader> {
  using T = ClairHeader;
  static constexpr std::string_view name = "ClairHeader";
  static constexpr FieldDesc fields[] = {
      field<&T::auditfile_version>("auditfileVersion", kDefaulted),
      field<&T::company_id>("companyID", kDefaulted),
      field<&T::tax_registration_nr>("taxRegistrationNr", kDefaulted),
      field<&T::company_name>("companyName", kDefaulted),
      field<&T::company_address>("companyAddress", kDefaulted),
      field<&T::company_city>("companyCity", kDefaulted),
      field<&T::company_postal_code>("companyPostalCode", kDefaulted),
      field<&T::fiscal_year>("fiscalYear", kDefaulted),
      field<&T::start_date>("startDate", kDefaulted),
      field<&T::end_date>("endDate", kDefaulted),
      field<&T::currency_code>("currencyCode", kDefaulted),
      field<&T::date_created>("dateCreated", kDefaulted),
      field<&T::product_id>("productID", kDefaulted),
      field<&T::product_version>("productVersion", kDefaulted),
  };
};

// Only the lead code and its description are defaulted; the id, description and type of an account
// are not.
template <>
struct XmlRecord<ClairLedgerAccount> {
  using T = ClairLedgerAccount;
  static constexpr std::string_view name = "ClairLedgerAccount";
  static constexpr FieldDesc fields[] = {
      field<&T::account_id>("accountID"),
      field<&T::account_desc>("accountDesc"),
      field<&T::account_type>("accountType"),
      field<&T::lead_code>("leadCode", kDefaulted),
      field<&T::lead_description>("leadDescription", kDefaulted),
  };
};

// The string is the name of a single account element, hence singular, while the member stands for
// all of them. The tables for customers, lines, transactions and journals follow the same pattern.
template <>
struct XmlRecord<ClairGeneralLedger> {
  using T = ClairGeneralLedger;
  static constexpr std::string_view name = "ClairGeneralLedger";
  static constexpr FieldDesc fields[] = {
      field<&T::ledger_accounts>("ledgerAccount"),
  };
};

template <>
struct XmlRecord<ClairAddress> {
  using T = ClairAddress;
  static constexpr std::string_view name = "ClairAddress";
  static constexpr FieldDesc fields[] = {
      field<&T::address>("address", kDefaulted),
      field<&T::city>("city", kDefaulted),
      field<&T::postal_code>("postalCode", kDefaulted),
      field<&T::country>("country", kDefaulted),
  };
};

// custSupID is the one plain value without a default, as transaction lines refer to a party by an
// element of the same name. The two address elements carry no default flag either.
template <>
struct XmlRecord<ClairCustomerSupplier> {
  using T = ClairCustomerSupplier;
  static constexpr std::string_view name = "ClairCustomerSupplier";
  static constexpr FieldDesc fields[] = {
      field<&T::cust_sup_id>("custSupID"),
      field<&T::tax_registration_nr>("taxRegistrationNr", kDefaulted),
      field<&T::company_name>("companyName", kDefaulted),
      field<&T::contact>("contact", kDefaulted),
      field<&T::street_address>("streetAddress"),
      field<&T::postal_address>("postalAddress"),
      field<&T::telephone>("telephone", kDefaulted),
      field<&T::fax>("fax", kDefaulted),
      field<&T::e_mail>("eMail", kDefaulted),
      field<&T::website>("website", kDefaulted),
  };
};

template <>
struct XmlRecord<ClairCustomersSuppliers> {
  using T = ClairCustomersSuppliers;
  static constexpr std::string_view name = "ClairCustomersSuppliers";
  static constexpr FieldDesc fields[] = {
      field<&T::customer_suppliers>("customerSupplier"),
  };
};

// Debit and credit are separate elements and both defaulted, so a line may state just one side.
// custSupID is defaulted here too, since a line need not concern a customer or supplier.
template <>
struct XmlRecord<ClairTransactionLine> {
  using T = ClairTransactionLine;
  static constexpr std::string_view name = "ClairTransactionLine";
  static constexpr FieldDesc fields[] = {
      field<&T::record_id>("recordID"),
      field<&T::account_id>("accountID"),
      field<&T::document_id>("documentID", kDefaulted),
      field<&T::effective_date>("effectiveDate", kDefaulted),
      field<&T::description>("description", kDefaulted),
      field<&T::cust_sup_id>("custSupID", kDefaulted),
      field<&T::debit_amount>("debitAmount", kDefaulted),
      field<&T::credit_amount>("creditAmount", kDefaulted),
  };
};

// The id has no default, whereas period and date do, so a transaction can arrive without either
// and its user has to handle that.
template <>
struct XmlRecord<ClairTransaction> {
  using T = ClairTransaction;
  static constexpr std::string_view name = "ClairTransaction";
  static constexpr FieldDesc fields[] = {
      field<&T::transaction_id>("transactionID"),
      field<&T::description>("description", kDefaulted),
      field<&T::period>("period", kDefaulted),
      field<&T::transaction_date>("transactionDate", kDefaulted),
      field<&T::lines>("line"),
  };
};

// A journal holds its transactions and those hold their lines, so an amount is reached through
// journal, transaction and line.
template <>
struct XmlRecord<ClairJournal> {
  using T = ClairJournal;
  static constexpr std::string_view name = "ClairJournal";
  static constexpr FieldDesc fields[] = {
      field<&T::journal_id>("journalID"),
      field<&T::description>("description", kDefaulted),
      field<&T::type>("type", kDefaulted),
      field<&T::transactions>("transaction"),
  };
};

// The entry count and the two totals are what the file itself states. They are read as given and
// not compared here with the lines below them.
template <>
struct XmlRecord<ClairTransactions> {
  using T = ClairTransactions;
  static constexpr std::string_view name = "ClairTransactions";
  static constexpr FieldDesc fields[] = {
      field<&T::number_entries>("numberEntries", kDefaulted),
      field<&T::total_debit>("totalDebit", kDefaulted),
      field<&T::total_credit>("totalCredit", kDefaulted),
      field<&T::journals>("journal"),
  };
};

// No section carries kDefaulted, unlike most of the plain values inside them.
template <>
struct XmlRecord<ClairAuditFile> {
  using T = ClairAuditFile;
  static constexpr std::string_view name = "ClairAuditFile";
  static constexpr FieldDesc fields[] = {
      field<&T::header>("header"),
      field<&T::general_ledger>("generalLedger"),
      field<&T::customers_suppliers>("customersSuppliers"),
      field<&T::transactions>("transactions"),
  };
};

}  // namespace brevanto::formats::xml

namespace brevanto::formats::clair {

// Unlike read_camt_document, this runs no checks after the reading: what the tables accept is what
// the caller gets. Nothing is caught here, so a reading error goes straight to the caller.
ClairAuditFile read_clair_audit_file(std::string_view text) { return xml::read_document<ClairAuditFile>(text); }

}  // namespace brevanto::formats::clair
