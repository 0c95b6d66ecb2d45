/*
 * Runs the read-only queries behind the e-invoice code, each function acquiring its own connection
 * and copying rows into plain structs through a callback. The single-row reads start from an empty
 * optional that the callback fills, so an empty result means that no row matched. The two supplier
 * lookups share first_match, which turns a failure into "no match"; the other functions let
 * exceptions through to the caller.
 */
#include "einvoice/store.h"

namespace brevanto::einvoice {
namespace {

constexpr std::string_view kJournalType = "SELECT journal_type FROM journals WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kAccountTypes = "SELECT id, account_type FROM ledger_accounts WHERE company_id = ?1";
// The NOT NULL filter leaves out codes without a payable account, so vat_payable_accounts can read
// the column as plain text.
constexpr std::string_view kVatPayableAccounts =
    "SELECT to_pay_account_id FROM vat_codes WHERE company_id = ?1 AND to_pay_account_id IS NOT NULL";
// relation_party reads these columns by name, so a column renamed here must be renamed there too.
constexpr std::string_view kRelationParty =
    "SELECT name, tax_ident, commerce_nr, email, street_address_street, street_address_city, "
    "street_address_postal_code, street_address_country FROM relations WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kCompanyParty =
    "SELECT name, tax_ident, street, city, postal_code, country FROM companies WHERE id = ?1";
// When several relations share the number, the lowest id wins, so the same invoice matches the
// same relation each time.
constexpr std::string_view kRelationByTaxIdent =
    "SELECT id, name FROM relations WHERE company_id = ?1 AND tax_ident = ?2 ORDER BY id LIMIT 1";
// LOWER folds ASCII letters only, so "ÉCLAIR" and "éclair" stay apart.
constexpr std::string_view kRelationByName =
    "SELECT id, name FROM relations WHERE company_id = ?1 AND LOWER(name) = LOWER(?2) ORDER BY id LIMIT 1";

// Expects a statement that selects id and name and takes the company as ?1 and the searched value
// as ?2.
std::optional<RelationMatch> first_match(const storage::SqliteStorage& storage, std::string_view sql,
                                         const std::string& company_id, const std::string& value) {
  // The try covers acquiring the connection as well as the query. The caller cannot tell a failure
  // from no match: in purchase.cpp a failed lookup by VAT number simply goes on to the lookup by
  // name.
  try {
    std::optional<RelationMatch> found;
    auto conn = storage.acquire();
    storage::query(
        *conn, sql,
        [&](const storage::Row& row) {
          // Keeps the first row should a statement return more. A relation without a name still
          // matches, with an empty name.
          if (!found) found = RelationMatch{row.text("id"), row.opt_text("name").value_or("")};
        },
        company_id, value);
    return found;
  } catch (const std::exception&) {
    return std::nullopt;  // no match is the answer to a lookup that cannot run
  }
}

}  // namespace

std::optional<std::string> journal_type(const storage::SqliteStorage& storage, const std::string& company_id,
                                        const std::string& journal_id) {
  std::optional<std::string> type;
  auto conn = storage.acquire();
  // A null type becomes empty text, so the optional stays empty only when there is no such
  // journal.
  storage::query(
      *conn, kJournalType, [&](const storage::Row& row) { type = row.opt_text("journal_type").value_or(""); },
      company_id, journal_id);
  return type;
}

std::unordered_map<std::string, bool> profit_loss_accounts(const storage::SqliteStorage& storage,
                                                          const std::string& company_id) {
  std::unordered_map<std::string, bool> accounts;
  auto conn = storage.acquire();
  storage::query(
      *conn, kAccountTypes,
      [&](const storage::Row& row) {
        // The comparison is exact, and an account with another type or none is stored as false.
        // That differs from being absent: derive in invoice.cpp treats false as a balance account
        // and leaves debits on unknown accounts out.
        accounts[row.text("id")] = row.opt_text("account_type").value_or("") == "ProfitLoss";
      },
      company_id);
  return accounts;
}

// Repeats do no harm to derive, which only searches the list for a line's account.
std::vector<std::string> vat_payable_accounts(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<std::string> accounts;
  auto conn = storage.acquire();
  storage::query(
      *conn, kVatPayableAccounts, [&](const storage::Row& row) { accounts.push_back(row.text("to_pay_account_id")); },
      company_id);
  return accounts;
}

std::optional<RelationParty> relation_party(const storage::SqliteStorage& storage, const std::string& company_id,
                                            const std::string& relation_id) {
  std::optional<RelationParty> party;
  auto conn = storage.acquire();
  storage::query(
      *conn, kRelationParty,
      [&](const storage::Row& row) {
        // Filled by position, so the order must follow the fields of RelationParty. Nearly all are
        // optional strings, and two swapped ones would still compile.
        party = RelationParty{row.opt_text("name").value_or(""),
                              row.opt_text("tax_ident"),
                              row.opt_text("commerce_nr"),
                              row.opt_text("email"),
                              row.opt_text("street_address_street"),
                              row.opt_text("street_address_city"),
                              row.opt_text("street_address_postal_code"),
                              row.opt_text("street_address_country")};
      },
      company_id, relation_id);
  return party;
}

std::optional<CompanyParty> company_party(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::optional<CompanyParty> party;
  auto conn = storage.acquire();
  storage::query(
      *conn, kCompanyParty,
      [&](const storage::Row& row) {
        // Also filled by position. The name stays optional here, unlike a relation's, so that
        // supplier_party can put the company id in its place.
        party = CompanyParty{row.opt_text("name"),        row.opt_text("tax_ident"), row.opt_text("street"),
                             row.opt_text("city"),        row.opt_text("postal_code"),
                             row.opt_text("country")};
      },
      company_id);
  return party;
}

// The number goes into the query as given, with no trimming or case folding, so "NL 123" is not
// turned into "NL123" first.
std::optional<RelationMatch> relation_by_tax_ident(const storage::SqliteStorage& storage,
                                                   const std::string& company_id, const std::string& tax_ident) {
  return first_match(storage, kRelationByTaxIdent, company_id, tax_ident);
}

// Both sides are lowered in the statement, so "ACME bv" finds "Acme BV"; spaces and punctuation
// still have to agree.
std::optional<RelationMatch> relation_by_name(const storage::SqliteStorage& storage, const std::string& company_id,
                                              const std::string& name) {
  return first_match(storage, kRelationByName, company_id, name);
}

}  // namespace brevanto::einvoice
