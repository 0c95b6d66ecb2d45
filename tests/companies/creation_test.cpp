// The one road to a new company: the id rule, the system groups that start-up would write,
// the creator in "Admin", and what a scenario takes over of the people of its source.

#include "companies/creation.h"

#include <gtest/gtest.h>

#include <regex>

#include "access/catalogue.h"
#include "access/company_members.h"
#include "core/error.h"
#include "support/test_db.h"

namespace brevanto::companies {
namespace {
namespace creation_test {

using storage::SqliteStorage;

std::int64_t count(const SqliteStorage& storage, const std::string& sql) {
  return storage::query_int(*storage.acquire(), sql);
}

// The rows of every table of the rights model for one company, one line each, in a fixed order.
std::vector<std::string> rights_rows(const SqliteStorage& storage, const std::string& company) {
  // The leading letter tells which table a row came from, and sorting the whole text makes two
  // snapshots comparable whatever order the rows were inserted in.
  std::vector<std::string> rows;
  storage::query(
      *storage.acquire(),
      "SELECT 'g|' || id || '|' || name || '|' || description || '|' || is_system FROM groups WHERE company_id = ?1 "
      "UNION ALL SELECT 'k|' || group_id || '|' || permission_key FROM group_permissions WHERE company_id = ?1 "
      "UNION ALL SELECT 'm|' || user_id || '|' || group_id FROM user_groups WHERE company_id = ?1 "
      "UNION ALL SELECT 'l|' || user_id FROM user_companies WHERE company_id = ?1 ORDER BY 1",
      [&](const storage::Row& row) { rows.push_back(row.text_at(0).value_or("")); }, company);
  return rows;
}

// The names of the user's groups in the company, sorted and joined by ",".
std::string groups_of(const SqliteStorage& storage, const std::string& user, const std::string& company) {
  // The join needs the company as well as the group id, because a scenario keeps the ids of its
  // source's own groups. A user without groups gives an empty text.
  std::string names;
  storage::query(
      *storage.acquire(),
      "SELECT COALESCE(group_concat(name, ','), '') FROM (SELECT g.name FROM user_groups ug JOIN groups g "
      "ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = ?1 AND ug.company_id = ?2 "
      "ORDER BY g.name)",
      [&](const storage::Row& row) { names = row.text_at(0).value_or(""); }, user, company);
  return names;
}

// Gives each test its own database with the test companies, their system groups and five users who
// belong to no group yet.
class CompanyRoad : public ::testing::Test {
 protected:
  CompanyRoad() {
    testing::add_test_companies(db.storage);
    // Comes after the companies are added, since seeding writes the system groups for companies
    // that are already there.
    access::seed_permissions(db.storage);
    for (const char* user : {"boss", "bea", "stan", "dora", "lina"}) {
      storage::execute(
          *db.storage.acquire(),
          "INSERT INTO users (id, username, password_hash, display_name, role) VALUES (?1, ?1, 'x', ?1, 'Boekhouder')",
          user);
    }
  }

  // Creates the company in one transaction; insert_new_company works on the caller's connection,
  // and the commit is done here.
  void create(const NewCompany& company, const std::optional<std::string>& creator) const {
    storage::DbTransaction tx = db.storage.begin();
    insert_new_company(tx.conn(), company, creator);
    tx.commit();
  }
  void sql(const std::string& statement) const { db.storage.acquire()->exec(statement); }

  testing::TestDb db;
};

TEST(CompanyId, ControlCharactersSlashesAndSurroundingBlanksAreRefusedNamingTheField) {
  // A blank, a dot, a dash, an underscore or an accented letter is fine inside an id.
  for (const std::string id : {"beta", "Acme BV", "klant-01", "caf\u00e9", "a.b_c"}) {
    EXPECT_NO_THROW(check_company_id(id, "id")) << id;
  }
  const std::vector<std::string> refused = {
      "",     " beta", "beta ", "\u00a0beta", "be/ta", "be\\ta", "a\tb", "a\nb", std::string("a\x7f") + "b",
      "a\u0085b", "default\x01", std::string("default\0b", 9)};
  for (const std::string& id : refused) {
    try {
      check_company_id(id, "company_id");
      ADD_FAILURE() << "accepted: " << id;
    } catch (const core::DomainError& e) {
      // The error must name the field the caller passed, here "company_id", so that a form can
      // point at its own input.
      EXPECT_EQ(e.text(), "error.company.invalid_id|field=company_id") << id;
    }
  }
}

TEST_F(CompanyRoad, ANewCompanyHasTheGroupsStartUpWouldWriteAndItsCreatorIsItsAdministrator) {
  NewCompany beta;
  beta.id = "beta";
  beta.name = "Beta BV";
  create(beta, std::string("boss"));

  // Five groups, 61 permission keys and the creator's one membership. No link row is counted: the
  // creator gets none in user_companies.
  EXPECT_EQ(rights_rows(db.storage, "beta").size(), 5u + 61u + 1u);
  const std::regex group_id("grp_[0-9a-f]{32}");
  storage::query(*db.storage.acquire(), "SELECT id, is_system FROM groups WHERE company_id = 'beta'",
                 [&](const storage::Row& row) {
                   EXPECT_TRUE(std::regex_match(row.text("id"), group_id)) << row.text("id");
                   EXPECT_EQ(row.integer("is_system"), 1);
                 });
  // The key sets per group as "acme" has them from start-up.
  const std::string keys_per_group =
      "SELECT group_concat(g.name || ':' || n, ' ') FROM (SELECT g.name, COUNT(gp.permission_key) AS n FROM groups g "
      "LEFT JOIN group_permissions gp ON gp.company_id = g.company_id AND gp.group_id = g.id WHERE g.company_id = ?1 "
      "GROUP BY g.name ORDER BY g.name) g";
  // Group ids differ between companies, so the sets are compared by group name and number of keys.
  std::string beta_keys, acme_keys;
  storage::query(
      *db.storage.acquire(), keys_per_group, [&](const storage::Row& r) { beta_keys = r.text_at(0).value_or(""); },
      std::string("beta"));
  storage::query(
      *db.storage.acquire(), keys_per_group, [&](const storage::Row& r) { acme_keys = r.text_at(0).value_or(""); },
      std::string("acme"));
  // These numbers add up to the 61 keys counted above.
  EXPECT_EQ(beta_keys, "Admin:27 Api:6 Boekhouder:21 Klant:5 Readonly:2");
  EXPECT_EQ(beta_keys, acme_keys);
  EXPECT_EQ(groups_of(db.storage, "boss", "beta"), "Admin");
  // The country fields were not set on the new company, so "NL" is what it gets by default.
  EXPECT_EQ(count(db.storage,
                  "SELECT COUNT(*) FROM companies WHERE id = 'beta' AND name = 'Beta BV' AND "
                  "tax_registration_country = 'NL' AND country = 'NL' AND is_scenario = 0"),
            1);

  // The next start finds every group and changes nothing.
  const std::vector<std::string> before = rights_rows(db.storage, "beta");
  // Seeding must recognise the groups by what the creation wrote; if it did not, a second set of
  // groups or keys would show up in the snapshot.
  access::seed_permissions(db.storage);
  EXPECT_EQ(rights_rows(db.storage, "beta"), before);
}

TEST_F(CompanyRoad, AnExistingCompanyIsLeftAsItIsAndANewOneWithoutCreatorHasNoMembers) {
  const std::vector<std::string> acme = rights_rows(db.storage, "acme");
  {
    storage::DbTransaction tx = db.storage.begin();
    // Returns false for a company that exists, and then neither the other name nor the creator may
    // be applied: the snapshot taken before must still match.
    EXPECT_FALSE(ensure_new_company(tx.conn(), "acme", "Other", "company_id", std::string("boss")));
    EXPECT_TRUE(ensure_new_company(tx.conn(), "gamma", "Gamma", "company_id", std::nullopt));
    // The refused id throws inside the open transaction, which stays usable: the commit below
    // still brings in "gamma".
    EXPECT_THROW(ensure_new_company(tx.conn(), "de/lta", "Delta", "company_id", std::string("boss")),
                 core::DomainError);
    tx.commit();
  }
  EXPECT_EQ(rights_rows(db.storage, "acme"), acme);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM companies WHERE name = 'Other' OR id = 'de/lta'"), 0);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM groups WHERE company_id = 'gamma'"), 5);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM user_groups WHERE company_id = 'gamma'"), 0);
}

TEST_F(CompanyRoad, AScenarioTakesOverTheGroupsMembersAndLinksOfItsSource) {
  // Sets up three kinds of member: "bea" in a system group, looked up by its name, "stan" in a
  // group the company made itself, and "ghost", a membership for which this fixture adds no user.
  sql("INSERT INTO groups (id, company_id, name, description) VALUES ('grp_stagiair', 'acme', 'Stagiair', 'Leert');"
      "INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES ('acme', 'grp_stagiair', "
      "'report.view');"
      "INSERT INTO user_groups (company_id, user_id, group_id) SELECT 'acme', 'bea', id FROM groups "
      "WHERE company_id = 'acme' AND name = 'Boekhouder';"
      "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('acme', 'stan', 'grp_stagiair'), "
      "('acme', 'ghost', 'grp_stagiair');"
      "INSERT INTO user_companies (user_id, company_id) VALUES ('bea', 'acme'), ('stan', 'acme');");
  NewCompany scenario;
  scenario.id = "acme__scn_1";
  scenario.name = "Acme BV \u2014 Lening";
  scenario.is_scenario = true;
  scenario.parent_company_id = "acme";
  {
    storage::DbTransaction tx = db.storage.begin();
    // The new company and its five system groups go in first, and the members of the source are
    // added to them within the same transaction, so both are committed together.
    insert_new_company(tx.conn(), scenario, std::string("boss"));
    access::take_over_members(tx.conn(), access::MemberSource::Live, "acme", "acme__scn_1");
    tx.commit();
  }
  // "boss" is no member of the source; this membership comes from being the creator.
  EXPECT_EQ(groups_of(db.storage, "boss", "acme__scn_1"), "Admin");
  // The name is found through the scenario's own groups, so the membership must point to the
  // scenario's "Boekhouder" and not to that of "acme".
  EXPECT_EQ(groups_of(db.storage, "bea", "acme__scn_1"), "Boekhouder");
  EXPECT_EQ(groups_of(db.storage, "stan", "acme__scn_1"), "Stagiair");
  // A membership without a user behind it is not carried over.
  EXPECT_EQ(
      count(db.storage, "SELECT COUNT(*) FROM user_groups WHERE user_id = 'ghost' AND company_id = 'acme__scn_1'"), 0);
  // A group the company made itself keeps its id and description and does not become a system
  // group.
  EXPECT_EQ(count(db.storage,
                  "SELECT COUNT(*) FROM groups WHERE company_id = 'acme__scn_1' AND id = 'grp_stagiair' "
                  "AND description = 'Leert' AND is_system = 0"),
            1);
  EXPECT_EQ(count(db.storage,
                  "SELECT COUNT(*) FROM group_permissions WHERE company_id = 'acme__scn_1' AND "
                  "group_id = 'grp_stagiair' AND permission_key = 'report.view'"),
            1);
  // The 61 keys of the system groups plus the one of "grp_stagiair": taking over the groups must
  // not double the system ones.
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM group_permissions WHERE company_id = 'acme__scn_1'"), 62);
  // The links of "bea" and "stan"; the creator again has none.
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM user_companies WHERE company_id = 'acme__scn_1'"), 2);

  // From "default": a member without links keeps "default" beside the new company.
  sql("INSERT INTO user_groups (company_id, user_id, group_id) SELECT 'default', u.id, g.id FROM "
      "(SELECT 'dora' AS id UNION ALL SELECT 'lina') u JOIN groups g ON g.company_id = 'default' AND g.name = "
      "'Readonly';"
      "INSERT INTO user_companies (user_id, company_id) VALUES ('lina', 'default'), ('lina', 'acme')");
  // The same object serves for the second scenario; its name and scenario flag stay as set above.
  // This one is made without a creator.
  scenario.id = "default__scn_1";
  scenario.parent_company_id = "default";
  {
    storage::DbTransaction tx = db.storage.begin();
    insert_new_company(tx.conn(), scenario, std::nullopt);
    access::take_over_members(tx.conn(), access::MemberSource::Live, "default", "default__scn_1");
    tx.commit();
  }
  // Lists the companies a user is linked to, sorted, so the comparison does not hang on insertion
  // order.
  const auto links = [&](const std::string& user) {
    std::string out;
    storage::query(
        *db.storage.acquire(),
        "SELECT group_concat(company_id, ',') FROM (SELECT company_id FROM user_companies WHERE user_id = ?1 "
        "ORDER BY company_id)",
        [&](const storage::Row& row) { out = row.text_at(0).value_or(""); }, user);
    return out;
  };
  // "dora" had no link at all before, so both of these rows were written by the take-over.
  EXPECT_EQ(links("dora"), "default,default__scn_1");
  // "lina" keeps her two links and gains the new one, with no second row for "default".
  EXPECT_EQ(links("lina"), "acme,default,default__scn_1");
  EXPECT_EQ(groups_of(db.storage, "lina", "default__scn_1"), "Readonly");
}

}  // namespace creation_test
}  // namespace
}  // namespace brevanto::companies
