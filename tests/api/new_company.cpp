/*
 * Builds a company and its books through the HTTP routes, using one fixed session for every
 * request. The company must be created first, since the other helpers name it in their requests. A
 * reply other than 200 is recorded as a test failure that names the item.
 */
#include "new_company.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brevanto::testing {
namespace {

// The server under test must already know the session "s-boss"; nothing here logs in.
const HeaderList kBoss = {{"X-Session-Id", "s-boss"}, {"Content-Type", "application/json"}};

// Not fatal: the test is marked as failed, but the helper returns and the caller goes on.
void expect_ok(const HttpResponse& reply, const std::string& what) {
  EXPECT_EQ(reply.status, 200) << what << ": " << reply.body;
}

}  // namespace

void create_company_as_boss(const HttpClient& client, const std::string& id, const std::string& name) {
  const nlohmann::json body = {{"id", id}, {"name", name}};
  expect_ok(client.send("POST", "/api/v1/companies", kBoss, body.dump()), "company " + id);
}

void add_journal_as_boss(const HttpClient& client, const std::string& company, const std::string& id,
                         const std::string& type) {
  const nlohmann::json body = {
      {"company_id", company}, {"id", id}, {"description", "Dagboek " + id}, {"journal_type", type}};
  expect_ok(client.send("POST", "/api/v1/journals?company_id=" + company, kBoss, body.dump()), "journal " + id);
}

void add_account_as_boss(const HttpClient& client, const std::string& company, const std::string& id,
                         const std::string& type) {
  const nlohmann::json body = {
      {"company_id", company}, {"id", id}, {"description", "Rekening " + id}, {"account_type", type}};
  expect_ok(client.send("POST", "/api/v1/ledger?company_id=" + company, kBoss, body.dump()), "account " + id);
}

void add_accounts_as_boss(const HttpClient& client, const std::string& company, const std::vector<std::string>& ids) {
  // Compares text, not numbers: "1000" gives Balance and "8000" ProfitLoss, but "10000" is Balance
  // and "500" ProfitLoss.
  for (const std::string& id : ids) add_account_as_boss(client, company, id, id >= "4000" ? "ProfitLoss" : "Balance");
}

void apply_chart_as_boss(const HttpClient& client, const std::string& company, const std::string& chart) {
  const nlohmann::json body = {{"company_id", company}, {"template_id", chart}};
  expect_ok(client.send("POST", "/api/v1/coa-templates/apply?company_id=" + company, kBoss, body.dump()),
            "chart " + chart);
}

}  // namespace brevanto::testing
