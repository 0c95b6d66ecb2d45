/*
 * Turns one CRM record into a relation inside a single database transaction. The mapping row for
 * company, source and external id is looked up first, and its presence decides between updating
 * the mapped relation and creating a relation plus its mapping. Both branches end in the same
 * commit, so an exception on the way skips it. Exceptions other than IntegrationError leave as
 * storage errors, which gives callers one error type to handle.
 */
#include "integrations/providers/crm/relations.h"

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/types.h"
#include "core/uuid.h"
#include "integrations/error.h"
#include "relations/store.h"
#include "storage/sqlite.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kFindMapping =
    "SELECT relation_id FROM relation_external_mappings WHERE company_id = ?1 AND source = ?2 AND external_id = ?3";

// The name is written on every update, while the other record fields go through COALESCE: a NULL
// parameter keeps the column's value, but an empty text is not NULL and overwrites it.
constexpr std::string_view kUpdateRelation =
    "UPDATE relations SET name = ?1, email = COALESCE(?2, email), telephone = COALESCE(?3, telephone), "
    "website = COALESCE(?4, website), street_address_street = COALESCE(?5, street_address_street), "
    "street_address_city = COALESCE(?6, street_address_city), "
    "street_address_postal_code = COALESCE(?7, street_address_postal_code), "
    "street_address_country = COALESCE(?8, street_address_country), tax_ident = COALESCE(?9, tax_ident), "
    "updated_at = ?10 WHERE company_id = ?11 AND id = ?12";

constexpr std::string_view kTouchMapping =
    "UPDATE relation_external_mappings SET last_synced_at = ?1 WHERE company_id = ?2 AND source = ?3 "
    "AND external_id = ?4";

// Parameter 7 fills both last_synced_at and created_at, so a new mapping starts with two equal
// stamps.
constexpr std::string_view kInsertMapping =
    "INSERT INTO relation_external_mappings (id, company_id, relation_id, source, external_id, integration_id, "
    "last_synced_at, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)";

}  // namespace

UpsertOutcome upsert_crm_relation(const SyncContext& context, std::string_view source, const CrmRelation& record) {
  // One clock reading serves both stamps, so the relation and its mapping agree on the moment
  // although their text forms differ.
  const core::Timestamp now = core::now();
  const std::string synced_at = core::format_rfc3339_utc(now);
  try {
    storage::DbTransaction db = context.storage.begin();
    storage::Connection& conn = db.conn();
    std::optional<std::string> relation_id;
    storage::query(
        conn, kFindMapping, [&](const storage::Row& row) { relation_id = row.text("relation_id"); }, context.company_id,
        source, record.external_id);

    UpsertOutcome outcome = UpsertOutcome::Created;
    if (relation_id) {
      // The relations table keeps the database's own time form in its stamps.
      storage::execute(conn, kUpdateRelation, record.name, record.email, record.telephone, record.website,
                       record.street, record.city, record.postal_code, record.country, record.tax_ident,
                       core::format_sqlite_timestamp(now), context.company_id, *relation_id);
      // Must be read before the next statement, which sets the change count anew. SQLite counts
      // matched rows even when the values stay the same, so zero means that no relation has this
      // id in the company.
      outcome = conn.changes() > 0 ? UpsertOutcome::Updated : UpsertOutcome::Missing;
      storage::execute(conn, kTouchMapping, synced_at, context.company_id, source, record.external_id);
    } else {
      core::Relation relation;
      relation.company_id = context.company_id;
      relation.id = "rel_" + core::new_uuid_simple();
      relation.name = record.name;
      relation.email = record.email;
      relation.telephone = record.telephone;
      relation.website = record.website;
      relation.tax_ident = record.tax_ident;
      relation.street_address.street = record.street.value_or("");
      relation.street_address.city = record.city.value_or("");
      relation.street_address.postal_code = record.postal_code.value_or("");
      // This default applies to new relations only; on update an absent country keeps the stored
      // one.
      relation.street_address.country = record.country.value_or("NL");
      // Passing the open transaction makes the new relation part of it, so that relation and
      // mapping are committed together.
      relations::create_relation(context.storage, relation, &db);
      storage::execute(conn, kInsertMapping, core::new_uuid(), context.company_id, relation.id, source,
                       record.external_id, context.integration_id, synced_at);
    }
    db.commit();
    return outcome;
  } catch (const IntegrationError&) {
    // Rethrown as it is, because the handler below would otherwise turn its kind into a storage
    // error.
    throw;
  } catch (const std::exception& e) {
    throw IntegrationError::storage(e.what());
  }
}

std::optional<std::string> first_list_value(const Json& object, std::string_view member) {
  if (!object.is_object()) return std::nullopt;
  const auto list = object.find(std::string(member));
  if (list == object.end() || !list->is_array()) return std::nullopt;
  // Unusable elements are passed over rather than ending the search: [{"value":""}, 7,
  // {"value":"x"}] gives "x".
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    const auto value = element.find("value");
    if (value != element.end() && value->is_string() && !value->get_ref<const std::string&>().empty()) {
      return value->get<std::string>();
    }
  }
  return std::nullopt;
}

}  // namespace brevanto::integrations::providers
