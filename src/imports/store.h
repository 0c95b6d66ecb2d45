#pragma once
// The one statement of each master-data import. An existing row is overwritten with
// INSERT ... ON CONFLICT ... DO UPDATE, never INSERT OR REPLACE: a replace deletes the row
// first, and the cascades would take the relation's bank accounts and external mappings, or
// the VAT code's rate periods, with it. Each runs on the caller's connection (the import's
// transaction) and throws DomainError::storage with the database's text.

#include <cstdint>
#include <optional>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::imports {

struct ImportedRelation {
  std::string company_id;
  std::string id;
  std::string name;
  std::optional<std::string> contact, telephone, email, website, commerce_nr;
  std::string tax_registration_country;
  std::optional<std::string> tax_ident;
  std::string street, postal_code, city, country;  // the street address
};

struct ImportedVatCode {
  std::string company_id;
  std::string id;
  std::string description;
  std::string rate;
  std::optional<std::string> to_pay_account_id, to_claim_account_id;
};

struct ImportedCurrency {
  std::string code;
  std::string name;
  std::string symbol;
  std::int64_t decimals = 2;
  bool active = true;
};

struct ImportedRate {
  std::string date;
  std::string from_currency;
  std::string to_currency;
  std::string rate;
};

// Fax, postal address, creation time and what hangs on the relation are kept; updated_at is
// set.
void upsert_relation(storage::Connection& conn, const ImportedRelation& relation);
// The creation time and the rate periods are kept.
void upsert_vat_code(storage::Connection& conn, const ImportedVatCode& code);
void upsert_currency(storage::Connection& conn, const ImportedCurrency& currency);
// A new pair and date adds a row; an existing one gets the new rate and keeps its id.
void upsert_exchange_rate(storage::Connection& conn, const ImportedRate& rate);

}  // namespace brevanto::imports
