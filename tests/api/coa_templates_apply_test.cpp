// Applying a chart-of-accounts template through HTTP: journals and the chosen accounts created
// in one transaction, what exists left alone and counted, a refused row taking everything
// back, and the callers who may not change a company's chart.

#include <gtest/gtest.h>

#include <string>

#include "coa_templates_stack.h"

namespace brevanto::testing {
namespace {

using CoaApply = CoaTemplatesStack;

Json result_of(const HttpResponse& reply) {
  EXPECT_EQ(reply.status, 200) << reply.body;
  return body_of(reply)["result"];
}

Json counters(int accounts_created, int accounts_skipped, int journals_created, int journals_skipped) {
  return {{"accounts_created", accounts_created},
          {"accounts_skipped_existing", accounts_skipped},
          {"journals_created", journals_created},
          {"journals_skipped_existing", journals_skipped}};
}

Json counters_of(Json result) {
  result.erase("default_widgets");
  return result;
}

TEST_F(CoaApply, AlgemeenFillsAnEmptyCompanyOnce) {
  ASSERT_EQ(rows("ledger_accounts", "default"), 0);
  ASSERT_EQ(rows("journals", "default"), 0);
  // No company in the body nor in the query: "default".
  const HttpResponse first = apply({{"template_id", "algemeen"}}, as("boss"), "");
  ASSERT_EQ(first.status, 200) << first.body;
  const Json reply = body_of(first);
  EXPECT_EQ(reply.value("status", ""), "applied");
  EXPECT_EQ(reply.value("template_id", ""), "algemeen");
  EXPECT_EQ(counters_of(reply["result"]), counters(47, 0, 4, 0));
  EXPECT_EQ(rows("ledger_accounts", "default"), 47);
  EXPECT_EQ(rows("journals", "default"), 4);
  EXPECT_EQ(rows("ledger_accounts", "acme"), 0);
  EXPECT_EQ(text("SELECT description || '|' || account_type || '|' || category || '|' || IFNULL(rgs_code, '-') "
                 "FROM ledger_accounts WHERE company_id = 'default' AND id = '40000'"),
            "Inkoop goederen|ProfitLoss|Inkoop|-");
  EXPECT_EQ(text("SELECT description || '|' || journal_type FROM journals WHERE company_id = 'default' AND id = 'MEMO'"),
            "Memoriaal|Memorial");

  EXPECT_EQ(counters_of(result_of(apply({{"template_id", "algemeen"}, {"company_id", "default"}}))),
            counters(0, 47, 0, 4));
  EXPECT_EQ(rows("ledger_accounts", "default"), 47);
}

// A Boekhouder of "acme", which has the journal MEMO and an account 80000 of its own.
TEST_F(CoaApply, SelectionPicksAccountsAndExistingRowsStay) {
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                   "VALUES ('acme', '80000', 'Eigen omzet', 'Balance')");
  const struct {
    const char* step;
    Json selected;
    Json expected;
  } steps[] = {
      {"an empty selection: the journals only", Json::array(), counters(0, 0, 3, 1)},
      {"an unknown id is counted nowhere", Json::array({"80000", "99999"}), counters(0, 1, 0, 4)},
      {"null selects every account", nullptr, counters(38, 1, 0, 4)},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    const Json body = {{"company_id", "acme"}, {"template_id", "zzp-dienst"}, {"selected_account_ids", s.selected}};
    EXPECT_EQ(counters_of(result_of(apply(body, as("bea"), "company_id=acme"))), s.expected);
  }
  EXPECT_EQ(rows("ledger_accounts", "acme"), 39);
  EXPECT_EQ(text("SELECT description || '|' || account_type FROM ledger_accounts WHERE company_id = 'acme' "
                 "AND id = '80000'"),
            "Eigen omzet|Balance");
  EXPECT_EQ(rows("journals", "acme"), 5);  // MEMO, VERK and three of the template
}

// "acme" chose its own suspense account for unmatched bank lines; the installation's
// depreciation expense account is one the chart has, its VAT input account one the chart
// lacks. The chart fills in what its roads need and leaves the choices alone, but splits the
// ICP accounts its own way; a VAT code whose account was not applied is not made.
TEST_F(CoaApply, TheChartStandsInForDefaultsTheCompanyLacks) {
  set_setting("acme", "suspense_account", "19999");
  set_setting("default", "depreciation_expense_account", "47990");
  set_setting("default", "default_vat_input_account", "15300");
  set_setting("default", "icp_services_accounts", "80004");
  const auto settings = [&](const std::string& company) {
    return text("SELECT group_concat(key || '=' || value, '; ') FROM (SELECT key, value FROM settings "
                "WHERE company_id = '" + company + "' ORDER BY key)");
  };
  const auto codes = [&](const std::string& company) {
    return text("SELECT group_concat(id || ' ' || rate || ' ' || IFNULL(to_pay_account_id, '-') || ' ' || "
                "IFNULL(to_claim_account_id, '-'), '; ') FROM (SELECT * FROM vat_codes WHERE company_id = '" +
                company + "' ORDER BY id)");
  };
  const Json whole = {{"company_id", "acme"}, {"template_id", "zzp-dienst"}};
  for (const char* round : {"first", "again"}) {
    SCOPED_TRACE(round);
    result_of(apply(whole, as("boss"), "company_id=acme"));
    EXPECT_EQ(settings("acme"),
              "default_vat_input_account=15200; depreciation_accumulated_account=02100; icp_goods_accounts=; "
              "icp_services_accounts=80003; margin_vat_account=15010; purchase_journal=INKOOP; "
              "sales_journal=VERKOOP; suspense_account=19999");
    EXPECT_EQ(codes("acme"), "0uit 0 - -; 21in 21 - 15200; 21uit 21 15010 -; 9in 9 - 15200");
  }

  // Without 15010 applied, 21uit would have no account to pay onto.
  result_of(apply({{"template_id", "algemeen"}, {"selected_account_ids", {"80000", "40000", "15200"}}}));
  EXPECT_EQ(codes("default"), "21in 21 - 15200");
  EXPECT_EQ(text("SELECT value FROM settings WHERE company_id = 'default' AND key = 'default_vat_input_account'"),
            "15300");
}

TEST_F(CoaApply, PassesTheWidgetsOn) {
  const Json result = result_of(apply({{"template_id", "zzp-dienst"}}));
  EXPECT_EQ(result["default_widgets"], Json::parse(R"(["stats","missing-bookings","liquidity-forecast",)"
                                                   R"("monthly-trend","ob-deadline","quick-actions"])"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE value LIKE '%ob-deadline%'"), 0);
}

TEST_F(CoaApply, ARefusedRowTakesTheWholeApplyBack) {
  put_local("kapot.json",
            local_template("kapot",
                           R"([{"id":"1000","description":{"nl":"Kas"},"account_type":"Balance"},)"
                           R"({"id":"0100","description":{"nl":"Gebouw"},"account_type":"Asset"}])",
                           R"([{"id":"X","description":"X","journal_type":"Memorial"}])"));
  const HttpResponse refused = apply({{"template_id", "kapot"}});
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(body_of(refused).value("error_key", ""), "error.check_constraint");

  const HttpResponse unknown = apply({{"template_id", "Horeca"}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(body_of(unknown).value("error_key", ""), "error.not_found");

  const HttpResponse unread = apply({{"template_id", 7}});
  EXPECT_EQ(unread.status, 422);
  EXPECT_EQ(rows("ledger_accounts", "default"), 0);
  EXPECT_EQ(rows("journals", "default"), 0);
}

// Apply writes ledger accounts and journals: the caller needs both keys in the target company.
TEST_F(CoaApply, OnlyCallersWhoMayChangeTheChartApply) {
  const struct {
    const char* caller;
    HeaderList headers;
    int status;
    const char* key;
  } cases[] = {
      {"a client of the office (Klant)", as("kees"), 400, "error.permission_denied"},
      {"an API key of an Api-group user", kAdaKey, 400, "error.permission_denied"},
      {"an API key naming another company", kAcmeKey, 403, "error.access_denied"},
      {"a Boekhouder of another company", as("bea"), 403, "error.access_denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caller);
    const std::string company = c.status == 403 ? "default" : "acme";
    const HttpResponse reply =
        apply({{"template_id", "algemeen"}, {"company_id", company}}, c.headers, "company_id=acme");
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(body_of(reply).value("error_key", ""), c.key);
  }
  EXPECT_EQ(rows("journals", "acme"), 2);
  EXPECT_EQ(rows("ledger_accounts", "acme"), 0);
  EXPECT_EQ(rows("ledger_accounts", "default"), 0);
  // The key's own company when the body names none; its owner (Admin of "acme") may.
  EXPECT_EQ(counters_of(result_of(apply({{"template_id", "algemeen"}}, kAcmeKey, "company_id=acme"))),
            counters(47, 0, 3, 1));
}

}  // namespace
}  // namespace brevanto::testing
