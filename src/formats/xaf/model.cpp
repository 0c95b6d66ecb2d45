/*
 * Describes to the XML reader how each audit file record is filled, and offers two ways to read
 * one. Every XmlRecord specialisation is a constant table that pairs members with element names;
 * the tables hold no logic, and the generic reader does the work from them. They run from the
 * innermost records up to XafAuditFile, because a specialisation must be declared before any use
 * that would instantiate it. The two functions at the end start from the root's table, one on text
 * in memory and one on a byte source with callbacks for chosen items.
 */
#include "formats/xaf/model.h"

#include "formats/xml/record.h"

namespace brevanto::formats::xml {

using namespace xaf;

template <>
struct XmlRecord<XafAddress> {
  using T = XafAddress;
  static constexpr std::string_view name = "XafAddress";
  // The string is the element name as the file spells it, so postal_code is filled from
  // postalCode. Renaming a member leaves the format alone, while changing a string changes which
  // element is read.
  static constexpr FieldDesc fields[] = {
      field<&T::streetname>("streetname"),
      field<&T::city>("city"),
      field<&T::postal_code>("postalCode"),
      field<&T::country>("country"),
  };
};

template <>
struct XmlRecord<XafBankAccount> {
  using T = XafBankAccount;
  static constexpr std::string_view name = "XafBankAccount";
  static constexpr FieldDesc fields[] = {
      field<&T::bank_acc_nr>("bankAccNr"),
      field<&T::bank_id_cd>("bankIdCd"),
  };
};

template <>
struct XmlRecord<XafCustomerSupplier> {
  using T = XafCustomerSupplier;
  static constexpr std::string_view name = "XafCustomerSupplier";
  // Flags belong to a single entry: here only custSupName carries kDefaulted.
  static constexpr FieldDesc fields[] = {
      field<&T::cust_sup_id>("custSupID"),
      field<&T::cust_sup_name>("custSupName", kDefaulted),
      field<&T::contact>("contact"),
      field<&T::telephone>("telephone"),
      field<&T::fax>("fax"),
      field<&T::e_mail>("eMail"),
      field<&T::website>("website"),
      field<&T::commerce_nr>("commerceNr"),
      field<&T::tax_registration_country>("taxRegistrationCountry"),
      field<&T::tax_reg_ident>("taxRegIdent"),
      field<&T::cust_sup_tp>("custSupTp"),
      field<&T::street_addresses>("streetAddress"),
      field<&T::postal_addresses>("postalAddress"),
      field<&T::bank_accounts>("bankAccount"),
  };
};

// The wrapper element customersSuppliers is a record of its own with the repeated customerSupplier
// inside it. Addresses and bank accounts have no such wrapper: their elements stand directly in
// the customer or supplier.
template <>
struct XmlRecord<XafCustomersSuppliers> {
  using T = XafCustomersSuppliers;
  static constexpr std::string_view name = "XafCustomersSuppliers";
  static constexpr FieldDesc fields[] = {
      field<&T::customer_suppliers>("customerSupplier"),
  };
};

template <>
struct XmlRecord<XafLedgerAccount> {
  using T = XafLedgerAccount;
  static constexpr std::string_view name = "XafLedgerAccount";
  static constexpr FieldDesc fields[] = {
      field<&T::acc_id>("accID"),
      field<&T::acc_desc>("accDesc"),
      field<&T::acc_tp>("accTp"),
      field<&T::lead_code>("leadCode"),
      field<&T::lead_description>("leadDescription"),
      field<&T::lead_reference>("leadReference"),
  };
};

template <>
struct XmlRecord<XafGeneralLedger> {
  using T = XafGeneralLedger;
  static constexpr std::string_view name = "XafGeneralLedger";
  static constexpr FieldDesc fields[] = {
      field<&T::ledger_accounts>("ledgerAccount"),
  };
};

// The two account entries hold ids in the same form of reference as accID elsewhere; this table
// only stores them and does not look them up.
template <>
struct XmlRecord<XafVatCode> {
  using T = XafVatCode;
  static constexpr std::string_view name = "XafVatCode";
  static constexpr FieldDesc fields[] = {
      field<&T::vat_id>("vatID"),
      field<&T::vat_desc>("vatDesc"),
      field<&T::vat_to_pay_acc_id>("vatToPayAccID"),
      field<&T::vat_to_claim_acc_id>("vatToClaimAccID"),
  };
};

template <>
struct XmlRecord<XafVatCodes> {
  using T = XafVatCodes;
  static constexpr std::string_view name = "XafVatCodes";
  static constexpr FieldDesc fields[] = {
      field<&T::vat_codes>("vatCode"),
  };
};

template <>
struct XmlRecord<XafPeriod> {
  using T = XafPeriod;
  static constexpr std::string_view name = "XafPeriod";
  static constexpr FieldDesc fields[] = {
      field<&T::period_number>("periodNumber"),
      field<&T::period_desc>("periodDesc", kDefaulted),
      field<&T::start_date_period>("startDatePeriod"),
      field<&T::end_date_period>("endDatePeriod"),
  };
};

template <>
struct XmlRecord<XafPeriods> {
  using T = XafPeriods;
  static constexpr std::string_view name = "XafPeriods";
  static constexpr FieldDesc fields[] = {
      field<&T::periods>("period"),
  };
};

// Distinct from XafVatCode, though both have a vatID: this record holds the VAT figures of a
// transaction line, the other defines a code.
template <>
struct XmlRecord<XafVat> {
  using T = XafVat;
  static constexpr std::string_view name = "XafVat";
  static constexpr FieldDesc fields[] = {
      field<&T::vat_id>("vatID"),
      field<&T::vat_perc>("vatPerc"),
      field<&T::vat_amnt>("vatAmnt"),
      field<&T::vat_amnt_tp>("vatAmntTp"),
  };
};

// The amount and its debit or credit side are separate elements, so amnt should not be summed
// without looking at amntTp. The same holds for vatAmnt with vatAmntTp and for opening balance
// lines.
template <>
struct XmlRecord<XafTransactionLine> {
  using T = XafTransactionLine;
  static constexpr std::string_view name = "XafTransactionLine";
  static constexpr FieldDesc fields[] = {
      field<&T::nr>("nr"),
      field<&T::acc_id>("accID"),
      field<&T::doc_ref>("docRef"),
      field<&T::eff_date>("effDate"),
      field<&T::desc>("desc", kDefaulted),
      field<&T::amnt>("amnt"),
      field<&T::amnt_tp>("amntTp"),
      field<&T::cust_sup_id>("custSupID"),
      field<&T::inv_ref>("invRef"),
      field<&T::vats>("vat"),
  };
};

// The element names nr and desc recur in other records. Each table is looked at for its own
// record, so the names do not clash.
template <>
struct XmlRecord<XafTransaction> {
  using T = XafTransaction;
  static constexpr std::string_view name = "XafTransaction";
  static constexpr FieldDesc fields[] = {
      field<&T::nr>("nr"),
      field<&T::desc>("desc", kDefaulted),
      field<&T::period_number>("periodNumber"),
      field<&T::tr_dt>("trDt"),
      field<&T::tr_lines>("trLine"),
  };
};

// Transactions sit directly in their journal, next to the journal's id, description and type.
template <>
struct XmlRecord<XafJournal> {
  using T = XafJournal;
  static constexpr std::string_view name = "XafJournal";
  static constexpr FieldDesc fields[] = {
      field<&T::jrn_id>("jrnID"),
      field<&T::desc>("desc", kDefaulted),
      field<&T::jrn_tp>("jrnTp", kDefaulted),
      field<&T::transactions>("transaction"),
  };
};

// The count and the totals are entries like any other, so they hold what the file states and not a
// sum over the journals.
template <>
struct XmlRecord<XafTransactions> {
  using T = XafTransactions;
  static constexpr std::string_view name = "XafTransactions";
  static constexpr FieldDesc fields[] = {
      field<&T::lines_count>("linesCount"),
      field<&T::total_debit>("totalDebit"),
      field<&T::total_credit>("totalCredit"),
      field<&T::journals>("journal"),
  };
};

// Shorter than a transaction line: it has no date, description, party or VAT entries.
template <>
struct XmlRecord<XafOpeningBalanceLine> {
  using T = XafOpeningBalanceLine;
  static constexpr std::string_view name = "XafOpeningBalanceLine";
  static constexpr FieldDesc fields[] = {
      field<&T::nr>("nr"),
      field<&T::acc_id>("accID"),
      field<&T::amnt>("amnt"),
      field<&T::amnt_tp>("amntTp"),
  };
};

template <>
struct XmlRecord<XafOpeningBalance> {
  using T = XafOpeningBalance;
  static constexpr std::string_view name = "XafOpeningBalance";
  static constexpr FieldDesc fields[] = {
      field<&T::op_bal_date>("opBalDate"),
      field<&T::op_bal_desc>("opBalDesc", kDefaulted),
      field<&T::ob_lines>("obLine"),
  };
};

template <>
struct XmlRecord<XafHeader> {
  using T = XafHeader;
  static constexpr std::string_view name = "XafHeader";
  static constexpr FieldDesc fields[] = {
      field<&T::fiscal_year>("fiscalYear"),
      field<&T::start_date>("startDate"),
      field<&T::end_date>("endDate"),
      field<&T::cur_code>("curCode"),
      field<&T::date_created>("dateCreated"),
      field<&T::software_desc>("softwareDesc", kDefaulted),
      field<&T::software_version>("softwareVersion", kDefaulted),
  };
};

template <>
struct XmlRecord<XafCompany> {
  using T = XafCompany;
  static constexpr std::string_view name = "XafCompany";
  // taxRegIdent is flagged kDefaulted here but not in XafCustomerSupplier, so do not copy entries
  // between the two tables without checking the flags.
  static constexpr FieldDesc fields[] = {
      field<&T::company_ident>("companyIdent", kDefaulted),
      field<&T::company_name>("companyName"),
      field<&T::tax_registration_country>("taxRegistrationCountry"),
      field<&T::tax_reg_ident>("taxRegIdent", kDefaulted),
      field<&T::street_addresses>("streetAddress"),
      field<&T::customers_suppliers>("customersSuppliers"),
      field<&T::general_ledger>("generalLedger"),
      field<&T::vat_codes>("vatCodes"),
      field<&T::periods>("periods"),
      field<&T::opening_balance>("openingBalance"),
      field<&T::transactions>("transactions"),
  };
};

template <>
struct XmlRecord<XafAuditFile> {
  using T = XafAuditFile;
  static constexpr std::string_view name = "XafAuditFile";
  // Only the root's children are listed; the name of the root element itself does not appear in
  // the table.
  static constexpr FieldDesc fields[] = {
      field<&T::header>("header"),
      field<&T::company>("company"),
  };
};

}  // namespace brevanto::formats::xml

namespace brevanto::formats::xaf {

XafAuditFile read_xaf_audit_file(std::string_view text) { return xml::read_document<XafAuditFile>(text); }

// The result goes into the caller's file, not a return value, and items of the chosen kinds go to
// the callbacks in sinks.
void stream_xaf_audit_file(XafAuditFile& file, const core::ByteSource& source, const XafSinks& sinks) {
  std::vector<xml::ItemSink> taken;
  // A sink that is not set is left out of the list, so with only transaction set, taken holds one
  // entry. The item type given to item_sink must be the record its callback accepts. Journals and
  // transaction lines have no sink of their own here.
  if (sinks.customer_supplier) taken.push_back(xml::item_sink<XafCustomerSupplier>(sinks.customer_supplier));
  if (sinks.ledger_account) taken.push_back(xml::item_sink<XafLedgerAccount>(sinks.ledger_account));
  if (sinks.vat_code) taken.push_back(xml::item_sink<XafVatCode>(sinks.vat_code));
  if (sinks.period) taken.push_back(xml::item_sink<XafPeriod>(sinks.period));
  if (sinks.transaction) taken.push_back(xml::item_sink<XafTransaction>(sinks.transaction));
  // The list is local and complete before reading starts, and it stays alive until the call
  // returns.
  xml::read_document(file, source, taken);
}

}  // namespace brevanto::formats::xaf
