#pragma once
// What the CRM syncs share: one CRM record made into a relation of the company. The record is
// tied to its relation by a row of relation_external_mappings (company, source, the CRM's id),
// so a later sync updates that relation instead of making a second one.
//
//   switch (upsert_crm_relation(context, "pipedrive", record)) { Created / Updated / Missing }
//
// A new relation and its mapping are written in one database transaction: a failed mapping
// leaves no relation behind that the next sync would make again.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "integrations/registry.h"

namespace brevanto::integrations::providers {

// An absent field keeps the stored value on update and takes the column default on insert;
// an empty text is written as it is.
struct CrmRelation {
  std::string external_id;
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> telephone;
  std::optional<std::string> website;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> tax_ident;
};

// Missing: the mapping names a relation that is gone (deleted by hand); it is not made again,
// and the mapping's sync time is still moved on.
enum class UpsertOutcome { Created, Updated, Missing };

// source: the provider id. Throws IntegrationError Storage with the database's text.
UpsertOutcome upsert_crm_relation(const SyncContext& context, std::string_view source, const CrmRelation& record);

// The "value" of the first element of the array member whose "value" is a non-empty text.
std::optional<std::string> first_list_value(const nlohmann::ordered_json& object, std::string_view member);

// The synced and missing counts of a CRM sync, as its outcome.
struct CrmTally {
  std::uint64_t synced = 0;
  std::uint64_t missing = 0;

  void add(UpsertOutcome outcome) { (outcome == UpsertOutcome::Missing ? missing : synced) += 1; }
  SyncOutcome outcome() const {
    SyncOutcome out;
    out.events_processed = synced;
    out.events_skipped = missing;
    return out;
  }
};

}  // namespace brevanto::integrations::providers
