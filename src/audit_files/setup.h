#pragma once
// A company set up from another program's audit file, as applying a built-in chart sets one up
// (templates/coa/chart_defaults.h): what the file says beside its books is learnt while its
// transactions are read (FileFacts), and then written in the import's transaction.
//
//   FileFacts facts;
//   const AuditFileData file = read_audit_file(source, [&](const AuditTransaction& t) { facts.add(t); });
//   ...  // in the transaction, after the accounts and journals
//   set_up_company(storage, db, company_id, file, facts);

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "audit_files/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::audit_files {

class FileFacts {
 public:
  void add(const AuditTransaction& t);

  // The VAT code as the lines that carry it say: the percentage most of them state, and the
  // balance account that most often takes their VAT amount on the side (Credit: to pay, Debit:
  // to claim), among the company's accounts.
  struct VatUse {
    std::map<core::Decimal, std::int64_t> percentages;
    std::map<std::pair<core::DebitCredit, std::string>, std::int64_t> booked_on;  // side and account
    std::map<core::DebitCredit, std::int64_t> sides;   // of the VAT amounts, zero ones included
  };
  const std::map<std::string, VatUse>& vat_uses() const { return vat_; }
  // The lines that carry VAT (not the VAT's own line), by account: how many on each side the
  // file states (a credit note as a negative credit stays a sale) at each percentage.
  using CarriedVat = std::map<std::pair<core::DebitCredit, core::Decimal>, std::int64_t>;
  const std::map<std::string, CarriedVat>& vat_carriers() const { return carriers_; }
  // Lines with a relation, by account, relation and journal.
  const std::map<std::tuple<std::string, std::string, std::string>, std::int64_t>& relation_lines() const {
    return relation_lines_;
  }
  const std::map<std::string, std::int64_t>& journal_transactions() const { return journal_transactions_; }
  bool period_zero() const { return period_zero_; }

 private:
  std::map<std::string, VatUse> vat_;
  std::map<std::string, CarriedVat> carriers_;
  std::map<std::tuple<std::string, std::string, std::string>, std::int64_t> relation_lines_;
  std::map<std::string, std::int64_t> journal_transactions_;
  bool period_zero_ = false;
};

// The relations the file keeps a balance account of their own for, by that account: its
// number is the relation's custSupID and its description holds the relation's name.
std::map<std::string, std::string> own_account_relations(const AuditFileData& file);

// The company's VAT code for the file's code: the file's description and accounts (where the
// company has them), the rate its lines carry, else the accounts its VAT was booked on.
core::VatCode file_vat_code(const storage::SqliteStorage& storage, const std::string& company_id,
                            const AuditVatCode& code, const FileFacts& facts);

// Inside the import's transaction (db), after the accounts, VAT codes and journals: the
// settings of the company's roads pointed at what the file tells, each only where the company
// did not set it itself (ledger::settle_setting):
// - debtor_account_pattern and creditor_account_pattern: the balance accounts the file tells
//   are its debtors' and creditors' (by their leads, the relations whose custSupID is their
//   number, the customer and supplier lines they hold, their descriptions), as a comma list;
//   default_creditor_account the creditors' one account that is no relation's own, else the
//   creditor account most used;
// - sales_journal, purchase_journal, memo_journal, opening_journal: the file's journal of type
//   S, P, M and O with the most transactions;
// - capital_account, result_account, private_drawings_account: the equity account of each
//   kind, by the accounts' leads and descriptions, where the file has exactly one (of two
//   private accounts, the drawings' where the descriptions tell them from the deposits');
// - suspense_account: the file's own suspense account, by its lead or description, else none
//   (bank lines nothing matches then wait without an account);
// - default_vat_input_account: the account to claim of the purchase VAT code with the
//   highest rate;
// - the boxes of the VAT return the company has not mapped: each turnover account in the one
//   box of most of its lines that carry VAT, by their side and rate (sales at the high rate
//   1a, at a low rate 1b, at none 1e), none for an account where most are purchases or costs;
//   5b the accounts to claim of the purchase codes that hold no VAT to pay as well.
// What the file cannot tell (two equity accounts, no result account) stays as it was, and the
// roads keep refusing with the setting named.
void set_up_company(const storage::SqliteStorage& storage, storage::DbTransaction& db, const std::string& company_id,
                    const AuditFileData& file, const FileFacts& facts);

}  // namespace brevanto::audit_files
