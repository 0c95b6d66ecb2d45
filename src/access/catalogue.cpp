/*
 * Holds the permission and group tables as constants and brings the database in line with them.
 * seed_permissions works in one transaction: it compares the stored catalogue with
 * ALL_PERMISSIONS, then asks companies_off_defaults which companies deviate, and passes just those
 * to seed_company_groups. Both the comparison and the writing take a group's keys from
 * system_group_permissions, so a change to the defaults there reaches existing companies at the
 * next seeding.
 */
#include "access/catalogue.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "access/groups.h"
#include "core/uuid.h"

namespace brevanto::access {
namespace {

constexpr std::string_view kSaveCatalogueKey =
    "INSERT OR REPLACE INTO permissions (key, namespace, description) VALUES (?1, ?2, ?3)";

constexpr std::string_view kCatalogue = "SELECT key, namespace, description FROM permissions";

// Every company with its groups and their keys: a company without groups has one row of NULLs,
// a group without keys one NULL key. The system groups are picked out by name afterwards: a
// filter on the name here would take the statement off the groups' index on the company.
constexpr std::string_view kCompanyGroupKeys =
    "SELECT c.id, g.name, gp.permission_key FROM companies c "
    "LEFT JOIN groups g ON g.company_id = c.id "
    "LEFT JOIN group_permissions gp ON gp.company_id = g.company_id AND gp.group_id = g.id";

// The companies whose system groups (by name, as seed_company_groups finds them) differ from
// the defaults, from one read that only counts: a name is unique in a company and a key in a
// group, so a company is as it should be when its system groups hold every default key and no
// other.
std::vector<std::string> companies_off_defaults(storage::Connection& conn) {
  // std::less<> lets contains take the row's string_view without building a string for each row.
  std::set<std::string, std::less<>> names;
  std::unordered_set<std::string> defaults;  // "<group>\n<key>"
  for (const SystemGroup& group : SYSTEM_GROUPS) {
    names.emplace(group.name);
    for (std::string_view key : system_group_permissions(group.name)) {
      defaults.insert(std::string(group.name) + '\n' + std::string(key));
    }
  }
  // A company's count of default pairs found, and whether a system group holds a key outside its
  // defaults. With the present tables a complete company counts 61: Admin 27, Boekhouder 21,
  // Readonly 2, Api 6 and Klant 5.
  struct Tally {
    std::size_t defaults = 0;
    bool other = false;
  };
  std::map<std::string, Tally, std::less<>> companies;
  Tally* company = nullptr;  // the row's, kept while rows of one company follow each other
  std::string company_id;
  std::string pair;
  storage::query(conn, kCompanyGroupKeys, [&](const storage::Row& row) {
    if (company == nullptr || row.view_at(0) != company_id) {
      company_id = row.view_at(0);
      // The pointer stays valid while other companies are added, because std::map does not move
      // its elements. Should a company's rows come in separate runs, the lookup finds the same
      // tally again.
      company = &companies[company_id];
    }
    // The company has its tally by now, so one without any groups stays in the map with a count of
    // 0 and is reported. Groups with other names are left out of the comparison.
    if (row.type_at(1) == storage::ColumnType::Null || !names.contains(row.view_at(1))) return;
    // A system group without keys adds nothing, which leaves the count short and so marks the
    // company.
    if (row.type_at(2) == storage::ColumnType::Null) return;
    pair.assign(row.view_at(1)).append(1, '\n').append(row.view_at(2));
    if (defaults.contains(pair)) {
      ++company->defaults;
    } else {
      // The count alone would miss this: "Readonly" with "booking.create" on top of its own two
      // keys still leaves the company at 61.
      company->other = true;
    }
  });
  // Gathered into a list so that the caller starts writing only after the query over the same
  // tables has ended.
  std::vector<std::string> off;
  for (const auto& [id, tally] : companies) {
    if (tally.defaults != defaults.size() || tally.other) off.push_back(id);
  }
  return off;
}

}  // namespace

// A key added here goes to "Admin" by itself, and to "Boekhouder" unless is_boekhouder_permission
// withholds it; the other groups need it named in system_group_permissions. The array size must
// follow the list: with fewer than 27 entries the rest would be empty keys, and seed_permissions
// would write them too.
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

// These names are also written out as literals in system_group_permissions, resolve_readonly and
// the SQL of join_admin_group, so a rename has to be made in all of them.
const std::array<SystemGroup, 5> SYSTEM_GROUPS = {{
    {"Admin", "Volledig systeembeheer en alle boekhoud-acties."},
    {"Boekhouder", "Boekingen, rapportages en stamdata \u2014 geen user-beheer."},
    {"Readonly", "Alleen lezen: rapportages bekijken en exporteren."},
    {"Api", "Machine-to-machine integraties (webshops, payment-providers)."},
    {"Klant",
     "End-klant van een accountantskantoor \u2014 read-only eigen administratie, documenten uploaden, "
     "priv\u00e9-tag."},
}};

// The views point at string literals, so they stay valid after the vector is gone.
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

// Works by exclusion: any key outside the list gives true, even one the catalogue does not have.
// Callers pass catalogue keys.
bool is_boekhouder_permission(std::string_view key) {
  constexpr std::array<std::string_view, 6> kWithheld = {"booking.delete", "admin.users",   "admin.groups",
                                                         "admin.companies", "admin.api_keys", "admin.settings"};
  return std::find(kWithheld.begin(), kWithheld.end(), key) == kWithheld.end();
}

bool is_known_permission(std::string_view key) {
  return std::any_of(ALL_PERMISSIONS.begin(), ALL_PERMISSIONS.end(),
                     [&](const PermissionInfo& p) { return p.key == key; });
}

void seed_permissions(const storage::SqliteStorage& storage) {
  storage::DbTransaction tx = storage.begin();
  storage::Connection& conn = tx.conn();
  // Read in full before the first write, so each entry can be compared without a query of its own.
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> catalogue;
  storage::query(conn, kCatalogue, [&](const storage::Row& row) {
    catalogue[row.text("key")] = {row.text("namespace"), row.text("description")};
  });
  for (const PermissionInfo& p : ALL_PERMISSIONS) {
    const auto found = catalogue.find(p.key);
    // A changed namespace or description is enough to rewrite the row. Stored keys that
    // ALL_PERMISSIONS lacks are left alone.
    if (found == catalogue.end() || found->second.first != p.namespace_name || found->second.second != p.description) {
      storage::execute(conn, kSaveCatalogueKey, p.key, p.namespace_name, p.description);
    }
  }
  // Every company's groups in one read; only the companies whose system groups differ from the
  // defaults are written.
  for (const std::string& company : companies_off_defaults(conn)) seed_company_groups(conn, company);
  tx.commit();
}

// Clears and refills the keys even where they are already right, which is why seed_permissions
// calls it for deviating companies only. It neither begins nor commits: the caller's transaction
// keeps others from seeing a group between the two steps.
void seed_company_groups(storage::Connection& conn, const std::string& company_id) {
  for (const SystemGroup& group : SYSTEM_GROUPS) {
    // Found by name alone, so an existing group keeps its id, and the memberships that refer to
    // that id keep working.
    std::optional<std::string> group_id = find_group_id(conn, company_id, group.name);
    if (!group_id) {
      group_id = "grp_" + core::new_uuid_simple();
      insert_group(conn, *group_id, company_id, group.name, group.description, true);
    }
    // Clearing first is what removes keys outside the defaults; the inserts below could only add.
    clear_group_permissions(conn, company_id, *group_id);
    for (std::string_view key : system_group_permissions(group.name)) {
      insert_group_permission(conn, company_id, *group_id, key);
    }
  }
}

}  // namespace brevanto::access
