#pragma once
// Which ledger accounts hold the company's debtors and which its creditors: known here only,
// and read by every road that asks (the bank's open items and matching, the debtors,
// creditors, ageing and liquidity reports, payment providers, the revaluation of foreign
// items). They are the accounts of the company's chart whose number matches the setting
// "debtor_account_pattern" (default "130%") or "creditor_account_pattern" ("160%"): an SQL
// LIKE pattern, or several separated by commas (an audit-file import names the accounts of
// the file one by one); the company's own value, else the installation's.
//
//   const ledger::RelationAccounts debtors = ledger::required_relation_accounts(storage, company, Side::Debtors);
//   storage::query(conn, "... tl.account_id IN (SELECT value FROM json_each(?2))", on_row, company, debtors.json());

#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::ledger {

enum class RelationSide { Debtors, Creditors };

struct RelationAccounts {
  std::string_view setting;           // "debtor_account_pattern" or "creditor_account_pattern"
  std::vector<std::string> accounts;  // the matching accounts of the chart, by id

  // The accounts as one JSON array text, to bind for "IN (SELECT value FROM json_each(?))".
  std::string json() const;
  bool holds(std::string_view account_id) const;
};

// The setting's key and its value when no row sets it.
std::string_view relation_account_setting(RelationSide side);
std::string_view relation_account_default(RelationSide side);
// The message key of a chart without the side's accounts: "error.ledger.no_debtor_accounts" or
// "error.ledger.no_creditor_accounts".
std::string_view missing_relation_accounts_key(RelationSide side);

// The accounts of the company's chart that a pattern setting's value matches, by id.
std::vector<std::string> accounts_matching(const storage::SqliteStorage& storage, const std::string& company_id,
                                           std::string_view patterns);

// The side's accounts; none when the chart has no account the setting matches. Throws Storage.
RelationAccounts relation_accounts(const storage::SqliteStorage& storage, const std::string& company_id,
                                   RelationSide side);

// The debtor and the creditor accounts together (setting empty), for what reads both sides.
RelationAccounts all_relation_accounts(const storage::SqliteStorage& storage, const std::string& company_id);

// The side's accounts for a list that would be empty without them: Validation
// "error.ledger.no_debtor_accounts|setting=debtor_account_pattern" (or
// "error.ledger.no_creditor_accounts|setting=creditor_account_pattern") when the chart has
// none, so that the company learns which setting to put right instead of seeing nothing open.
RelationAccounts required_relation_accounts(const storage::SqliteStorage& storage, const std::string& company_id,
                                            RelationSide side);

// The message key of a setting that names the wrong accounts:
// "error.ledger.debtor_accounts_without_relations" or the creditors'.
std::string_view unrelated_accounts_key(RelationSide side);

// Whether the side's accounts are not where the company books its relations: they are some,
// none of them holds a line with a relation or an invoice reference, and a relation's invoice
// (a line with a relation and an invoice reference) stands on a balance account that is no
// debtor, creditor or VAT account. A list read from them is then empty because of the
// setting, not because everything is settled. Throws Storage.
bool hold_no_relations(const storage::SqliteStorage& storage, const std::string& company_id,
                       const RelationAccounts& accounts);

}  // namespace brevanto::ledger
