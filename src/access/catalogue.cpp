#include "access/catalogue.h"

#include <algorithm>
#include <string>

#include "core/uuid.h"

namespace brevanto::access {

const std::array<PermissionInfo, 27> ALL_PERMISSIONS = {{
    {"booking.create", "booking", "Nieuwe boekingen maken"},
    {"booking.update", "booking", "Bestaande boekingen wijzigen"},
    {"booking.delete", "booking", "Boekingen verwijderen"},
    {"booking.reverse", "booking", "Storno-boekingen aanmaken"},
    {"booking.review", "booking", "Boekingen reviewen / afvinken"},
    {"booking.approve", "booking", "Approval-requests beslissen"},
    {"report.view", "report", "Rapportages bekijken"},
    {"report.export", "report", "Rapporten exporteren (CSV/HTML/PDF)"},
    {"report.custom", "report", "Eigen rapporten ontwerpen (rapport-bouwer)"},
    {"ledger.manage", "data", "Grootboekrekeningen beheren"},
    {"journal.manage", "data", "Dagboeken beheren"},
    {"relations.manage", "data", "Relaties (debiteuren/crediteuren) beheren"},
    {"analysis.manage", "data", "Analyse-dimensies + waardes beheren"},
    {"integration.manage", "integration", "Koppelingen (Mollie/Stripe/PSD2/...) instellen"},
    {"integration.confirm", "integration", "Integratie-drafts bevestigen"},
    {"bank.import", "integration", "Bankafschriften importeren"},
    {"mailbox.read", "integration", "Mailbox-inbox lezen"},
    {"approval.manage_rules", "workflow", "Approval-regels aanmaken/wijzigen"},
    {"admin.users", "admin", "Gebruikers beheren"},
    {"admin.groups", "admin", "Groepen + permissions beheren"},
    {"admin.companies", "admin", "Companies beheren"},
    {"admin.api_keys", "admin", "API-keys beheren"},
    {"admin.settings", "admin", "Systeem-instellingen wijzigen"},
    {"admin.audit", "admin", "Audit-log inzien"},
    {"client.view", "client", "Eigen administratie bekijken (read-only)"},
    {"client.upload", "client", "Documenten uploaden naar de inbox"},
    {"client.tag_private", "client", "Boekingen als priv\u00e9 markeren"},
}};

const std::array<SystemGroup, 5> SYSTEM_GROUPS = {{
    {"Admin", "Volledig systeembeheer en alle boekhoud-acties."},
    {"Boekhouder", "Boekingen, rapportages en stamdata \u2014 geen user-beheer."},
    {"Readonly", "Alleen lezen: rapportages bekijken en exporteren."},
    {"Api", "Machine-to-machine integraties (webshops, payment-providers)."},
    {"Klant",
     "End-klant van een accountantskantoor \u2014 read-only eigen administratie, documenten uploaden, "
     "priv\u00e9-tag."},
}};

std::vector<std::string_view> system_group_permissions(std::string_view group_name) {
  std::vector<std::string_view> keys;
  if (group_name == "Admin" || group_name == "Boekhouder") {
    for (const PermissionInfo& p : ALL_PERMISSIONS) {
      if (group_name == "Admin" || is_boekhouder_permission(p.key)) keys.push_back(p.key);
    }
  } else if (group_name == "Readonly") {
    keys = {"report.view", "report.export"};
  } else if (group_name == "Api") {
    keys = {"booking.create", "booking.update", "report.view", "report.export", "relations.manage",
            "integration.confirm"};
  } else if (group_name == "Klant") {
    keys = {"client.view", "client.upload", "client.tag_private", "report.view", "report.export"};
  }
  return keys;
}

bool is_boekhouder_permission(std::string_view key) {
  constexpr std::array<std::string_view, 6> kWithheld = {"booking.delete", "admin.users",   "admin.groups",
                                                         "admin.companies", "admin.api_keys", "admin.settings"};
  return std::find(kWithheld.begin(), kWithheld.end(), key) == kWithheld.end();
}

void seed_permissions(const storage::SqliteStorage& storage) {
  auto conn = storage.acquire();
  for (const PermissionInfo& p : ALL_PERMISSIONS) {
    storage::execute(*conn, "INSERT OR REPLACE INTO permissions (key, namespace, description) VALUES (?1, ?2, ?3)",
                     p.key, p.namespace_name, p.description);
  }
  std::vector<std::string> companies;
  storage::query(*conn, "SELECT id FROM companies",
                 [&](const storage::Row& row) { companies.push_back(row.text("id")); });
  for (const std::string& company : companies) {
    for (const SystemGroup& group : SYSTEM_GROUPS) {
      std::optional<std::string> group_id;
      storage::query(
          *conn, "SELECT id FROM groups WHERE company_id = ?1 AND name = ?2",
          [&](const storage::Row& row) {
            if (!group_id) group_id = row.text("id");
          },
          company, group.name);
      if (!group_id) {
        group_id = "grp_" + core::new_uuid_simple();
        storage::execute(*conn,
                         "INSERT INTO groups (id, company_id, name, description, is_system) VALUES (?1, ?2, ?3, ?4, 1)",
                         *group_id, company, group.name, group.description);
      }
      storage::execute(*conn, "DELETE FROM group_permissions WHERE company_id = ?1 AND group_id = ?2", company,
                       *group_id);
      for (std::string_view key : system_group_permissions(group.name)) {
        storage::execute(*conn,
                         "INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES (?1, ?2, ?3)",
                         company, *group_id, key);
      }
    }
  }
}

}  // namespace brevanto::access
