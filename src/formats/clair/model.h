/*
 * Plain value types that nest the way the audit file does. The root holds the header, the ledger,
 * the parties and the transactions; a journal owns its transactions and a transaction owns its
 * lines, all by value, so copying the root copies the whole tree. Lines carry their account and
 * party as id text, not as pointers, so a lookup is the caller's work.
 */
#pragma once
// The records a CLAIR 2.x audit file is read into. Every leaf is text, exactly as read; absent
// optional texts read empty.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::formats::clair {

using OptText = std::optional<std::string>;

struct ClairHeader {
  std::string auditfile_version;
  std::string company_id;
  std::string tax_registration_nr;
  std::string company_name;
  std::string company_address;
  std::string company_city;
  std::string company_postal_code;
  std::string fiscal_year;
  std::string start_date;
  std::string end_date;
  std::string currency_code;
  std::string date_created;
  std::string product_id;
  std::string product_version;
};
struct ClairLedgerAccount {
  std::string account_id;
  std::string account_desc;
  std::string account_type;
  std::string lead_code;
  std::string lead_description;
};
struct ClairGeneralLedger {
  std::vector<ClairLedgerAccount> ledger_accounts;
};
struct ClairAddress {
  std::string address;
  std::string city;
  std::string postal_code;
  std::string country;
};
struct ClairCustomerSupplier {
  std::string cust_sup_id;
  std::string tax_registration_nr;
  std::string company_name;
  std::string contact;
  // Empty when there is no address at all, which differs from an address whose four texts are
  // empty.
  std::optional<ClairAddress> street_address;
  std::optional<ClairAddress> postal_address;
  std::string telephone;
  std::string fax;
  std::string e_mail;
  std::string website;
};
struct ClairCustomersSuppliers {
  std::vector<ClairCustomerSupplier> customer_suppliers;
};
struct ClairTransactionLine {
  std::string record_id;
  std::string account_id;
  std::string document_id;
  std::string effective_date;
  std::string description;
  std::string cust_sup_id;
  // Debit and credit are two texts, not one signed amount; parse them before doing sums.
  std::string debit_amount;
  std::string credit_amount;
};
struct ClairTransaction {
  std::string transaction_id;
  std::string description;
  std::string period;
  std::string transaction_date;
  std::vector<ClairTransactionLine> lines;
};
struct ClairJournal {
  std::string journal_id;
  std::string description;
  std::string type;
  std::vector<ClairTransaction> transactions;
};
struct ClairTransactions {
  // The count and both totals are values of their own beside the journals, so adding or removing a
  // journal does not update them.
  std::string number_entries;
  std::string total_debit;
  std::string total_credit;
  std::vector<ClairJournal> journals;
};
// The root, read from the document's first element whatever its name.
struct ClairAuditFile {
  ClairHeader header;
  ClairGeneralLedger general_ledger;
  // Check before use: no value is distinct from a present record with an empty list.
  std::optional<ClairCustomersSuppliers> customers_suppliers;
  ClairTransactions transactions;
};

// The whole document, or formats::xml::XmlError with the reading's one message.
ClairAuditFile read_clair_audit_file(std::string_view text);

}  // namespace brevanto::formats::clair
