#pragma once
// A client company made at run time, the way an accounting office makes one: boss (Admin of
// "default" in the journals stack) posts it to the company route and is its administrator from
// then on, without a restart. The write features run their main path in such a company too,
// not only in the fixtures' own companies. What the company books onto is made through the API
// as well.

#include <string>
#include <vector>

#include "support/http_client.h"

namespace brevanto::testing {

// POST /api/v1/companies as boss; fails the test unless it is created.
void create_company_as_boss(const HttpClient& client, const std::string& id, const std::string& name);
// A journal of the company, as boss.
void add_journal_as_boss(const HttpClient& client, const std::string& company, const std::string& id,
                         const std::string& type = "Memorial");
// A ledger account of the company ("Balance" or "ProfitLoss"), as boss.
void add_account_as_boss(const HttpClient& client, const std::string& company, const std::string& id,
                         const std::string& type);
// Ledger accounts of the company, as boss: "ProfitLoss" for ids from "4000" on (text order),
// else "Balance".
void add_accounts_as_boss(const HttpClient& client, const std::string& company, const std::vector<std::string>& ids);
// A built-in chart of accounts ("algemeen", "horeca", ...) applied to the company, as boss:
// its accounts, journals, VAT codes and settings.
void apply_chart_as_boss(const HttpClient& client, const std::string& company, const std::string& chart);

}  // namespace brevanto::testing
