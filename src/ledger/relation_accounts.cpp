/*
 * Turns a side's pattern setting into the matching account ids of the company's chart.
 * relation_accounts reads the setting and lets accounts_matching run the query; the required and
 * the combined form build on it. The lists are kept in ascending byte order, which holds relies
 * on, so whatever fills or merges them must keep that order. hold_no_relations then sets a side's
 * list against the accounts where relation lines and invoices really stand.
 */
#include "ledger/relation_accounts.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::ledger {
namespace {

// EXISTS rather than a join keeps an account that two patterns match to one row: with 130% and
// 13000, account 13000 comes out once. A pattern without % or _ matches just that id.
constexpr std::string_view kMatchingAccounts =
    "SELECT id FROM ledger_accounts WHERE company_id = ?1 "
    "AND EXISTS (SELECT 1 FROM json_each(?2) p WHERE ledger_accounts.id LIKE p.value) ORDER BY id";  // byte order

// Whether any of the accounts holds what an open item is made of: a line with a relation or
// an invoice reference. Through the accounts' index: the accounts asked about are suspect ones
// with few lines, where the relations' index would offer every line with a relation.
constexpr std::string_view kItemLineOnAccounts =
    "SELECT EXISTS (SELECT 1 FROM transaction_lines INDEXED BY idx_tl_account WHERE company_id = ?1 "
    "AND account_id IN (SELECT value FROM json_each(?2)) "
    "AND ((relation_id IS NOT NULL AND relation_id <> '') OR (invoice_ref IS NOT NULL AND invoice_ref <> '')))";

// Whether a relation's invoice is booked on a balance account that is no debtor or creditor
// account (?2) and takes no VAT: where the wrong setting has left it.
constexpr std::string_view kStrayInvoice =
    "SELECT EXISTS (SELECT 1 FROM transaction_lines tl "
    "JOIN ledger_accounts a ON a.company_id = tl.company_id AND a.id = tl.account_id "
    "WHERE tl.company_id = ?1 AND tl.relation_id IS NOT NULL AND tl.relation_id <> '' "
    "AND tl.invoice_ref IS NOT NULL AND tl.invoice_ref <> '' AND a.account_type = 'Balance' "
    "AND tl.account_id NOT IN (SELECT value FROM json_each(?2)) "
    "AND NOT EXISTS (SELECT 1 FROM vat_codes v WHERE v.company_id = ?1 "
    "AND tl.account_id IN (v.to_pay_account_id, v.to_claim_account_id)))";

}  // namespace

// An empty list gives [], which binds like any other and makes IN match nothing.
std::string RelationAccounts::json() const { return nlohmann::json(accounts).dump(); }

bool RelationAccounts::holds(std::string_view account_id) const {
  // Needs accounts ascending by bytes, as the query and all_relation_accounts leave them; in an
  // unsorted list it could miss an id that is there.
  return std::binary_search(accounts.begin(), accounts.end(), account_id);
}

std::string_view relation_account_setting(RelationSide side) {
  return side == RelationSide::Debtors ? "debtor_account_pattern" : "creditor_account_pattern";
}

std::string_view relation_account_default(RelationSide side) {
  return side == RelationSide::Debtors ? "130%" : "160%";
}

std::string_view missing_relation_accounts_key(RelationSide side) {
  return side == RelationSide::Debtors ? "error.ledger.no_debtor_accounts" : "error.ledger.no_creditor_accounts";
}

std::vector<std::string> accounts_matching(const storage::SqliteStorage& storage, const std::string& company_id,
                                           std::string_view patterns) {
  std::vector<std::string> accounts;
  // The patterns travel as one JSON array text, so the statement stays the same for one pattern or
  // twenty.
  storage::query(
      *storage.acquire(), kMatchingAccounts, [&](const storage::Row& row) { accounts.push_back(row.text("id")); },
      company_id, nlohmann::json(core::comma_list(patterns)).dump());
  return accounts;
}

RelationAccounts relation_accounts(const storage::SqliteStorage& storage, const std::string& company_id,
                                   RelationSide side) {
  RelationAccounts out;
  out.setting = relation_account_setting(side);
  out.accounts = accounts_matching(storage, company_id,
                                   storage::get_setting(storage, company_id, std::string(out.setting),
                                                        std::string(relation_account_default(side))));
  return out;
}

RelationAccounts all_relation_accounts(const storage::SqliteStorage& storage, const std::string& company_id) {
  RelationAccounts both = relation_accounts(storage, company_id, RelationSide::Debtors);
  const RelationAccounts creditors = relation_accounts(storage, company_id, RelationSide::Creditors);
  both.setting = {};
  both.accounts.insert(both.accounts.end(), creditors.accounts.begin(), creditors.accounts.end());
  // unique drops only neighbours, so the sort comes first: when both settings match 13000, the
  // lists 13000, 14000 and 13000, 16000 become 13000, 14000, 16000. holds needs the order too.
  std::sort(both.accounts.begin(), both.accounts.end());
  both.accounts.erase(std::unique(both.accounts.begin(), both.accounts.end()), both.accounts.end());
  return both;
}

RelationAccounts required_relation_accounts(const storage::SqliteStorage& storage, const std::string& company_id,
                                            RelationSide side) {
  RelationAccounts out = relation_accounts(storage, company_id, side);
  if (out.accounts.empty()) {
    throw core::DomainError::validation(std::string(missing_relation_accounts_key(side)) +
                                        "|setting=" + std::string(out.setting));
  }
  return out;
}

std::string_view unrelated_accounts_key(RelationSide side) {
  return side == RelationSide::Debtors ? "error.ledger.debtor_accounts_without_relations"
                                       : "error.ledger.creditor_accounts_without_relations";
}

bool hold_no_relations(const storage::SqliteStorage& storage, const std::string& company_id,
                       const RelationAccounts& accounts) {
  // A side without accounts is another case, the one required_relation_accounts reports.
  if (accounts.accounts.empty()) return false;
  // Gathered before a connection is acquired here, since it acquires its own for its reads.
  const std::string both = all_relation_accounts(storage, company_id).json();
  storage::PooledConnection conn = storage.acquire();
  // The search for a stray invoice runs only when the side's accounts hold no item line. With
  // 13000 bare, 13000 and 16000 as both sides, and a relation's invoice on balance account 14000
  // that no VAT code names, the result is true.
  return storage::query_int(*conn, kItemLineOnAccounts, company_id, accounts.json()) == 0 &&
         storage::query_int(*conn, kStrayInvoice, company_id, both) != 0;
}

}  // namespace brevanto::ledger
