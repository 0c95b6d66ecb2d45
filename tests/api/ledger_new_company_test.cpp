// The chart of accounts and the relations of a company made at run time: its creator keeps
// them there at once.

#include <gtest/gtest.h>

#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

class LedgerNewCompany : public JournalsStack {
 protected:
  // Runs before each test body, once the base class is set up, so the company is added to a stack
  // that already exists.
  LedgerNewCompany() { create_company_as_boss(client(), "klant", "Klant BV"); }
};

TEST_F(LedgerNewCompany, ItsCreatorKeepsAccountsAndRelationsThere) {
  const HttpResponse added =
      send("POST", "/api/v1/ledger?company_id=klant",
           {{"company_id", "klant"}, {"id", "8000"}, {"description", "Omzet"}, {"account_type", "ProfitLoss"}});
  // Stops the test here on failure, since the update, the read and the delete below all need
  // account 8000.
  ASSERT_EQ(added.status, 200) << added.body;
  const HttpResponse changed =
      send("PUT", "/api/v1/ledger/update?company_id=klant",
           {{"company_id", "klant"}, {"id", "8000"}, {"description", "Omzet hoog"}, {"account_type", "ProfitLoss"}});
  EXPECT_EQ(changed.status, 200) << changed.body;
  // value() falls back to an empty string if the field is absent, so an error reply fails the
  // comparison instead of throwing.
  EXPECT_EQ(body_of(get("/api/v1/ledger/get?company_id=klant&id=8000")).value("description", ""), "Omzet hoog");

  const HttpResponse related = send(
      "POST", "/api/v1/relations?company_id=klant",
      {{"company_id", "klant"},
       {"id", "R1"},
       {"name", "Klant Een"},
       {"tax_registration_country", "NL"},
       {"street_address", {{"street", "Markt 1"}, {"city", "Delft"}, {"postal_code", "2611 GS"}, {"country", "NL"}}},
       {"bank_accounts", Json::array()}});
  EXPECT_EQ(related.status, 200) << related.body;
  // Looks for the row under klant itself, so a relation filed under another company would not
  // pass.
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations WHERE company_id = 'klant' AND id = 'R1'"), 1);

  EXPECT_EQ(client().send("DELETE", "/api/v1/ledger/delete?company_id=klant&id=8000", as("boss")).status, 200);
  // Confirms in the table that the delete took the row away, beyond its status of 200.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = 'klant'"), 0);
}

}  // namespace
}  // namespace brevanto::testing
