/*
 * Hands each input a seeded SQLite database from a process-wide slot, building it on the first
 * call and again once its uses run out. A reference from an earlier call dies at renewal, so take
 * a new one for each input.
 */
#include "fuzz/support/database.h"

#include <memory>

#include "app/seeds.h"
#include "core/types.h"
#include "relations/store.h"
#include "support/test_db.h"
#include "templates/coa/apply.h"
#include "templates/coa/catalogue.h"

namespace brevanto::fuzz {
namespace {

core::Relation relation(const std::string& id, const std::string& name, const std::string& iban) {
  core::Relation r;
  r.company_id = kCompany;
  r.id = id;
  r.name = name;
  r.bank_accounts.push_back({iban, std::nullopt});
  return r;
}

std::unique_ptr<testing::TestDb> fresh_database() {
  auto db = std::make_unique<testing::TestDb>();
  app::seed_database(db->storage, testing::test_db_url(db->dir));
  testing::add_test_companies(db->storage);
  const std::vector<coa::Template> charts = coa::load_coa_templates(std::nullopt);
  // The chart and both relations belong to kCompany, so the companies are added first.
  coa::apply_template(db->storage, kCompany, coa::find_coa_template(charts, "algemeen"), std::nullopt);
  relations::create_relation(db->storage, relation("R1", "Bakkerij Jansen B.V.", "NL91ABNA0417164300"));
  relations::create_relation(db->storage, relation("R2", "Garage Noord", "NL20INGB0001234567"));
  return db;
}

}  // namespace

const storage::SqliteStorage& database() {
  static std::unique_ptr<testing::TestDb> db;
  static std::size_t uses = 0;
  // The building call leaves uses at 0; the next 500 calls count to 500, and the one after reaches
  // 501 and renews.
  if (!db || ++uses > kRenewal) {
    db.reset();
    db = fresh_database();
    uses = 0;
  }
  return db->storage;
}

}  // namespace brevanto::fuzz
