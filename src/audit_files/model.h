#pragma once
// What an audit file (XAF 3.2 or CLAIR 2) holds once read and checked: one record for both
// formats, in the system's own value types. Lists keep the file's order; the totals and the
// line count are the file's own statements, not sums of the lines.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "formats/xaf/model.h"

namespace brevanto::audit_files {

using OptText = std::optional<std::string>;

struct AuditRelation {
  std::string id;
  std::string name;
  OptText kind;  // XAF's custSupTp: "C" customer, "S" supplier, "B" both, "O" other
  core::Address street_address;  // four empty texts when the file has none
  std::vector<core::BankAccount> bank_accounts;
  OptText contact;
  OptText telephone;
  OptText fax;
  OptText email;
  OptText website;
  OptText commerce_nr;
  OptText tax_registration_country;
  OptText tax_ident;
  std::optional<core::Address> postal_address;
};

struct AuditAccount {
  std::string id;
  std::string description;
  OptText category;
  OptText rgs_code;
  core::AccountType account_type = core::AccountType::Balance;
  // The group the file puts the account in: lead code and description, and the lead
  // reference (an RGS code with some programs, the side of the balance sheet with others).
  OptText lead_code;
  OptText lead_description;
  OptText lead_reference;
};

struct AuditVatCode {
  std::string id;
  std::string description;
  OptText to_pay_account_id;
  OptText to_claim_account_id;
};

struct AuditPeriod {
  std::string description;
  core::Date start_date;
  core::Date end_date;
  std::uint8_t period_number = 0;
};

struct AuditJournal {
  std::string id;
  std::string description;
  core::JournalType journal_type = core::JournalType::Memorial;
  std::string type_code;  // as the file states it ("S", "M", ...), empty when it states none
};

// The VAT a line carries: the code, its percentage and the VAT amount with its side.
struct AuditVat {
  std::string vat_id;
  core::Decimal percentage;
  core::Decimal amount;  // as the file states it, sign included
  core::DebitCredit debit_credit = core::DebitCredit::Credit;
};

struct AuditTransactionLine {
  std::string account_id;
  std::string description;
  OptText doc_ref;
  OptText relation_id;
  OptText invoice_ref;
  // The file's line number when every line of the transaction has a distinct whole number,
  // else the line's position (from 1): the books number a transaction's lines apart.
  std::int64_t line_nr = 0;
  core::Decimal amount;  // as the file states it, sign included
  core::Date effective_date;
  core::DebitCredit debit_credit = core::DebitCredit::Debit;
  std::vector<AuditVat> vats;
};

struct AuditTransaction {
  std::string journal_id;  // the enclosing journal's id; empty for the file's opening balance
  std::string description;
  std::vector<AuditTransactionLine> lines;
  std::int64_t id = 0;  // the file's number when it is a whole number, else the position in its journal
  std::string nr;       // the file's number as written ("2025-0003"); empty for the opening balance
  core::Date date;
  std::uint8_t period_number = 0;
};

struct AuditFileData {
  formats::xaf::XafHeader header;  // its texts as the file gives them
  std::int32_t fiscal_year = 0;
  std::string company_ident;
  std::string company_name;
  std::string tax_registration_country;
  std::string tax_reg_ident;
  std::vector<AuditRelation> relations;
  std::vector<AuditAccount> accounts;
  std::vector<AuditVatCode> vat_codes;
  std::vector<AuditPeriod> periods;
  std::vector<AuditJournal> journals;
  // The year's opening balance when the file gives it apart from its journals: period 0, no
  // journal of its own (the company's opening journal takes it).
  std::optional<AuditTransaction> opening_balance;
  // Journal after journal; filled when the file is read from memory (parse_audit_file of its
  // bytes). A file read from a source hands its transactions to a visitor instead.
  std::vector<AuditTransaction> transactions;
  core::Decimal total_debit;
  core::Decimal total_credit;
  std::int64_t lines_count = 0;
};

}  // namespace brevanto::audit_files
