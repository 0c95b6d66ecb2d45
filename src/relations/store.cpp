/*
 * Keeps a relation in two tables, its row in relations and its accounts in relation_bank_accounts,
 * and joins them again on reading. Readers fetch the row first and then the accounts over the same
 * connection. Writers run inside storage::with_transaction, so row and accounts change together,
 * and write the row first because the accounts refer to it. The insert and the update share
 * bind_relation, which ties both SQL texts to one parameter order.
 */
#include "relations/store.h"

#include <string>

#include "core/error.h"
#include "storage/paging.h"
#include "storage/references.h"
#include "storage/row_readers.h"

namespace brevanto::relations {
namespace {

using storage::Connection;
using storage::execute;
using storage::PooledConnection;
using storage::query;
using storage::query_int;
using storage::Row;
using storage::SqliteStorage;
using storage::Statement;

constexpr std::string_view kSelectRelation = "SELECT * FROM relations WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kSelectBankAccounts =
    "SELECT account_nr, bank_id FROM relation_bank_accounts WHERE company_id = ?1 AND relation_id = ?2";


constexpr std::string_view kInsertRelation =
    "INSERT INTO relations (company_id, id, name, contact, telephone, fax, email, website, commerce_nr, "
    "tax_registration_country, tax_ident, street_address_street, street_address_city, street_address_postal_code, "
    "street_address_country, postal_address_street, postal_address_city, postal_address_postal_code, "
    "postal_address_country) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
    "?18, ?19)";

// Numbered like kInsertRelation, so that bind_relation fits both: ?1 and ?2 are the company and
// the id, used here in the WHERE clause, and ?3 to ?19 are the same columns. A new column needs
// the same number in both texts and the same place in bind_all.
constexpr std::string_view kUpdateRelation =
    "UPDATE relations SET name = ?3, contact = ?4, telephone = ?5, fax = ?6, email = ?7, website = ?8, "
    "commerce_nr = ?9, tax_registration_country = ?10, tax_ident = ?11, street_address_street = ?12, "
    "street_address_city = ?13, street_address_postal_code = ?14, street_address_country = ?15, "
    "postal_address_street = ?16, postal_address_city = ?17, postal_address_postal_code = ?18, "
    "postal_address_country = ?19, updated_at = datetime('now') WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kDeleteBankAccounts =
    "DELETE FROM relation_bank_accounts WHERE company_id = ?1 AND relation_id = ?2";

constexpr std::string_view kInsertBankAccount =
    "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr, bank_id) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kRelationExists = "SELECT 1 FROM relations WHERE company_id = ?1 AND id = ?2";

// Has no condition on the posted flag, so a line of an unposted booking blocks the deletion too.
constexpr std::string_view kCountRelationLines =
    "SELECT COUNT(*) FROM transaction_lines WHERE company_id = ?1 AND relation_id = ?2";

constexpr std::string_view kDeleteRelation = "DELETE FROM relations WHERE company_id = ?1 AND id = ?2";

// COUNT gives a row even when nothing matches, so relation_exists can read a number in either
// case; kRelationExists gives no row for a missing relation.
constexpr std::string_view kCountRelation = "SELECT COUNT(*) FROM relations WHERE company_id = ?1 AND id = ?2";

// The result becomes part of the SQL text, where a column name cannot be a bound parameter, so
// only these fixed names may be returned and never the caller's text. An absent or unknown sort_by
// gives "id"; "city" means the city of the street address, not of the postal one.
std::string_view sort_column(const std::optional<std::string>& sort_by) {
  if (sort_by == "name") return "name";
  if (sort_by == "telephone") return "telephone";
  if (sort_by == "tax_ident") return "tax_ident";
  if (sort_by == "email") return "email";
  if (sort_by == "city") return "street_address_city";
  return "id";
}

std::vector<core::BankAccount> load_relation_bank_accounts(Connection& conn, const std::string& company_id,
                                                           const std::string& relation_id) {
  std::vector<core::BankAccount> accounts;
  query(conn, kSelectBankAccounts, [&](const Row& row) { accounts.push_back(storage::row_to_bank_account(row)); },
        company_id, relation_id);
  return accounts;
}

// Binds the 19 columns of the relation row in their fixed order.
void bind_relation(Statement& st, const core::Relation& r) {
  // Without a postal address all four of its columns get an empty optional. With one, each part is
  // bound as it stands, so an empty street stays an empty text and the two cases remain distinct.
  const std::optional<core::Address>& postal = r.postal_address;
  const auto postal_part = [&](std::string core::Address::*member) {
    return postal ? std::optional<std::string>((*postal).*member) : std::nullopt;
  };
  st.bind_all(r.company_id, r.id, r.name, r.contact, r.telephone, r.fax, r.email, r.website, r.commerce_nr,
              r.tax_registration_country, r.tax_ident, r.street_address.street, r.street_address.city,
              r.street_address.postal_code, r.street_address.country, postal_part(&core::Address::street),
              postal_part(&core::Address::city), postal_part(&core::Address::postal_code),
              postal_part(&core::Address::country));
}

// Opens no transaction of its own: both callers run it inside theirs, so an account that fails
// takes the relation's row back with it.
void insert_bank_accounts(Connection& conn, const core::Relation& r) {
  for (const core::BankAccount& account : r.bank_accounts) {
    execute(conn, kInsertBankAccount, r.company_id, r.id, account.account_nr, account.bank_id);
  }
}

}  // namespace

std::optional<core::Relation> get_relation(const SqliteStorage& storage, const std::string& company_id,
                                           const std::string& id) {
  PooledConnection conn = storage.acquire();
  std::optional<core::Relation> relation;
  query(*conn, kSelectRelation, [&](const Row& row) { relation = storage::row_to_relation(row); }, company_id, id);
  // Skipped for a missing relation, which saves the second query and leaves the optional empty.
  if (relation) relation->bank_accounts = load_relation_bank_accounts(*conn, company_id, id);
  return relation;
}

core::PaginatedResult<core::Relation> list_relations(const SqliteStorage& storage, const std::string& company_id,
                                                     const std::optional<std::string>& search,
                                                     const core::ListParams& params) {
  storage::Conditions where;
  where.add("company_id = ?", company_id);
  // The parentheses keep the OR inside the company condition; without them a match on the id alone
  // could bring in another company's relations. A search for "jan" is bound as "%jan%" and so
  // matches anywhere in the text.
  if (search) where.add("(name LIKE ? OR id LIKE ?)", "%" + *search + "%");
  PooledConnection conn = storage.acquire();
  // Only the exact text "desc" sets the last flag; an absent or differently written direction
  // leaves it false.
  const storage::PageQuery query{"SELECT *", "FROM relations", sort_column(params.sort_by), "id",
                                 params.sort_dir == "desc"};
  auto result = storage::page_of<core::Relation>(*conn, query, where, params, storage::row_to_relation);
  // One further query for each relation on the page, not for each match: a page of 50 costs 50
  // more, all over the connection already held.
  for (core::Relation& relation : result.items) {
    relation.bank_accounts = load_relation_bank_accounts(*conn, company_id, relation.id);
  }
  return result;
}

void create_relation(const SqliteStorage& storage, const core::Relation& relation, storage::DbTransaction* db) {
  storage::with_transaction(storage, db, [&](Connection& conn) {
    Statement st = conn.prepare(kInsertRelation);
    bind_relation(st, relation);
    st.run();
    insert_bank_accounts(conn, relation);
  });
}

void update_relation(const SqliteStorage& storage, const core::Relation& relation, storage::DbTransaction* db) {
  storage::with_transaction(storage, db, [&](Connection& conn) {
    // An unknown id matches no row, which SQL does not treat as an error, so the steps below still
    // run.
    Statement st = conn.prepare(kUpdateRelation);
    bind_relation(st, relation);
    st.run();
    // The old accounts go before the new ones are written, so the list given replaces the stored
    // one: with A and B stored and B and C given, B is deleted and written again, and an empty
    // list leaves none.
    execute(conn, kDeleteBankAccounts, relation.company_id, relation.id);
    // The bank accounts are what refers to the relation: one that is not there is named.
    storage::naming_references(conn, relation.company_id, {{"id", relation.id, kRelationExists}},
                               [&] { insert_bank_accounts(conn, relation); });
  });
}

void delete_relation(const SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  // Count and delete under one write lock, so a line booked in between cannot be missed.
  storage::with_transaction(storage, nullptr, [&](Connection& conn) {
    // The exception leaves the lambda before the DELETE is reached, so with 3 lines the message
    // says 3 and the relation stays.
    const std::int64_t count = query_int(conn, kCountRelationLines, company_id, id);
    if (count > 0) {
      throw core::DomainError::validation("Cannot delete relation '" + id + "': " + std::to_string(count) +
                                          " transaction lines reference it");
    }
    execute(conn, kDeleteRelation, company_id, id);
  });
}

bool relation_exists(const SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  // The pooled connection is a temporary that lives to the end of this expression, so it is held
  // until the count has been read.
  return query_int(*storage.acquire(), kCountRelation, company_id, id) > 0;
}

}  // namespace brevanto::relations
