/*
 * Binds each import record to a single upsert. A new key inserts a row; a known key updates the
 * columns listed after SET to the values that were about to be inserted, which SQLite calls
 * excluded. Placeholders are numbered, so the column list, VALUES and the arguments of the
 * matching function must change together.
 */
#include "imports/store.h"

namespace brevanto::imports {
namespace {

// SQLite accepts the conflict target only when a primary key or unique index covers these columns.
// They are absent from SET because they already match. updated_at is named in the update alone, so
// an insert does not set it here.
constexpr std::string_view kUpsertRelation =
    "INSERT INTO relations (company_id, id, name, contact, telephone, email, website, commerce_nr, "
    "tax_registration_country, tax_ident, street_address_street, street_address_postal_code, street_address_city, "
    "street_address_country) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
    "ON CONFLICT (company_id, id) DO UPDATE SET name = excluded.name, contact = excluded.contact, "
    "telephone = excluded.telephone, email = excluded.email, website = excluded.website, "
    "commerce_nr = excluded.commerce_nr, tax_registration_country = excluded.tax_registration_country, "
    "tax_ident = excluded.tax_ident, street_address_street = excluded.street_address_street, "
    "street_address_postal_code = excluded.street_address_postal_code, "
    "street_address_city = excluded.street_address_city, street_address_country = excluded.street_address_country, "
    "updated_at = datetime('now')";

// Both account columns are in SET, so an empty cell, which arrives as NULL, clears an account
// stored earlier.
constexpr std::string_view kUpsertVatCode =
    "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (company_id, id) DO UPDATE SET description = excluded.description, "
    "rate = excluded.rate, to_pay_account_id = excluded.to_pay_account_id, "
    "to_claim_account_id = excluded.to_claim_account_id";

// The code alone is the key: currencies are shared by the installation and carry no company_id.
constexpr std::string_view kUpsertCurrency =
    "INSERT INTO currencies (code, name, symbol, decimals, active) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (code) DO UPDATE SET name = excluded.name, symbol = excluded.symbol, decimals = excluded.decimals, "
    "active = excluded.active";

// The direction is part of the key: EUR to USD and USD to EUR on one date are two rows. The target
// lists the columns in another order than VALUES, which makes no difference to the match.
constexpr std::string_view kUpsertExchangeRate =
    "INSERT INTO exchange_rates (date, from_currency, to_currency, rate) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (from_currency, to_currency, date) DO UPDATE SET rate = excluded.rate";

}  // namespace

// The arguments follow ?1 to ?14, from company_id to country.
void upsert_relation(storage::Connection& conn, const ImportedRelation& r) {
  storage::execute(conn, kUpsertRelation, r.company_id, r.id, r.name, r.contact, r.telephone, r.email, r.website,
                   r.commerce_nr, r.tax_registration_country, r.tax_ident, r.street, r.postal_code, r.city, r.country);
}

void upsert_vat_code(storage::Connection& conn, const ImportedVatCode& c) {
  storage::execute(conn, kUpsertVatCode, c.company_id, c.id, c.description, c.rate, c.to_pay_account_id,
                   c.to_claim_account_id);
}

void upsert_currency(storage::Connection& conn, const ImportedCurrency& c) {
  storage::execute(conn, kUpsertCurrency, c.code, c.name, c.symbol, c.decimals, c.active);
}

void upsert_exchange_rate(storage::Connection& conn, const ImportedRate& r) {
  storage::execute(conn, kUpsertExchangeRate, r.date, r.from_currency, r.to_currency, r.rate);
}

}  // namespace brevanto::imports
