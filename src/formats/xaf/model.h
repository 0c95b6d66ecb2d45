#pragma once
// The records an XAF 3.2 audit file is read into. They hold what the file says: codes, dates,
// amounts, percentages and the numbers the format writes as texts (the fiscal year,
// transaction and line numbers) stay text; only the period numbers and the line count are
// read as whole numbers.
// What the format lets a file leave out is optional here too: an absent text reads empty (or
// none where the member is optional), an absent section reads as none. Elements of the format
// that the books have no place for are not named, so they are passed over.

#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_source.h"

namespace brevanto::formats::xaf {

using OptText = std::optional<std::string>;

struct XafAddress {
  OptText streetname;
  OptText city;
  OptText postal_code;
  OptText country;
};
struct XafBankAccount {
  std::string bank_acc_nr;
  OptText bank_id_cd;
};
struct XafCustomerSupplier {
  std::string cust_sup_id;
  std::string cust_sup_name;  // empty when absent
  OptText contact;
  OptText telephone;
  OptText fax;
  OptText e_mail;
  OptText website;
  OptText commerce_nr;
  OptText tax_registration_country;
  OptText tax_reg_ident;
  OptText cust_sup_tp;  // "C" customer, "S" supplier, "B" both, "O" other
  std::vector<XafAddress> street_addresses;  // the format allows any number of each
  std::vector<XafAddress> postal_addresses;
  std::vector<XafBankAccount> bank_accounts;
};
struct XafCustomersSuppliers {
  std::vector<XafCustomerSupplier> customer_suppliers;
};
struct XafLedgerAccount {
  std::string acc_id;
  std::string acc_desc;
  std::string acc_tp;
  OptText lead_code;
  OptText lead_description;
  OptText lead_reference;
};
struct XafGeneralLedger {
  std::vector<XafLedgerAccount> ledger_accounts;
};
struct XafVatCode {
  std::string vat_id;
  std::string vat_desc;
  OptText vat_to_pay_acc_id;
  OptText vat_to_claim_acc_id;
};
struct XafVatCodes {
  std::vector<XafVatCode> vat_codes;
};
struct XafPeriod {
  std::uint16_t period_number;  // three digits at most
  std::string period_desc;      // empty when absent
  std::string start_date_period;
  std::string end_date_period;
};
struct XafPeriods {
  std::vector<XafPeriod> periods;
};
// The VAT of a transaction line: its code, percentage and amount.
struct XafVat {
  std::string vat_id;
  std::string vat_perc;
  std::string vat_amnt;
  std::string vat_amnt_tp;
};
struct XafTransactionLine {
  std::string nr;
  std::string acc_id;
  OptText doc_ref;
  std::string eff_date;
  std::string desc;
  std::string amnt;
  std::string amnt_tp;
  OptText cust_sup_id;
  OptText inv_ref;
  std::vector<XafVat> vats;
};
struct XafTransaction {
  std::string nr;
  std::string desc;
  std::uint16_t period_number;
  std::string tr_dt;
  std::vector<XafTransactionLine> tr_lines;
};
struct XafJournal {
  std::string jrn_id;
  std::string desc;
  std::string jrn_tp;  // empty when absent
  std::vector<XafTransaction> transactions;
};
struct XafTransactions {
  std::int64_t lines_count;
  std::string total_debit;
  std::string total_credit;
  std::vector<XafJournal> journals;
};
// The opening balance of the year, beside the journals: one line per account.
struct XafOpeningBalanceLine {
  std::string nr;
  std::string acc_id;
  std::string amnt;
  std::string amnt_tp;
};
struct XafOpeningBalance {
  std::string op_bal_date;
  std::string op_bal_desc;  // empty when absent
  std::vector<XafOpeningBalanceLine> ob_lines;
};
struct XafHeader {
  std::string fiscal_year;  // up to nine characters, not necessarily a number
  std::string start_date;
  std::string end_date;
  std::string cur_code;
  std::string date_created;
  std::string software_desc;     // empty when absent
  std::string software_version;  // empty when absent
};
struct XafCompany {
  std::string company_ident;  // empty when absent
  std::string company_name;
  std::string tax_registration_country;
  std::string tax_reg_ident;  // empty when absent
  std::vector<XafAddress> street_addresses;
  std::optional<XafCustomersSuppliers> customers_suppliers;
  std::optional<XafGeneralLedger> general_ledger;
  std::optional<XafVatCodes> vat_codes;
  std::optional<XafPeriods> periods;
  std::optional<XafOpeningBalance> opening_balance;
  std::optional<XafTransactions> transactions;
};
// The root, read from the document's first element whatever its name.
struct XafAuditFile {
  XafHeader header;
  XafCompany company;
};

// The whole document, or formats::xml::XmlError with the reading's one message.
XafAuditFile read_xaf_audit_file(std::string_view text);
// Where the items of an audit file's lists go as each is read whole, instead of into their
// lists; a list whose function is empty keeps its items.
struct XafSinks {
  std::function<void(XafCustomerSupplier&)> customer_supplier;
  std::function<void(XafLedgerAccount&)> ledger_account;
  std::function<void(XafVatCode&)> vat_code;
  std::function<void(XafPeriod&)> period;
  // A transaction of the journal being read, the last of its list in file.
  std::function<void(XafTransaction&)> transaction;
};

// The document of the source into file, the items of lists with a sink handed to it: a file of
// any size is read in the memory of what it keeps. Throws formats::xml::XmlError.
void stream_xaf_audit_file(XafAuditFile& file, const core::ByteSource& source, const XafSinks& sinks);

}  // namespace brevanto::formats::xaf
