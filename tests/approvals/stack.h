#pragma once
// The approvals group behind every layer of the API router, on a loopback port over a fresh
// database, beside a test booking route POST /api/v1/journals/book that posts a booking the
// way the booking road does (posting and approval gate in one database transaction, then the
// checks and the approver mail) and answers {"status","id","warnings","approval"}.
//
// Company "acme" has, besides its system groups, the groups "Controllers" (grp_ctrl) and
// "Directie" (grp_dir), neither holding a key. Users, each with session "s-" + id and linked to "acme":
//   boss   Admin of "default" and "acme"              boss@example.nl
//   anna   Controllers                                anna@example.nl
//   dirk   Directie                                   dirk@example.nl
//   carl   Controllers and Directie                   (no address)
// and the API key "apikey-anna-0001" of anna for "acme". Ledger accounts of "acme": 1300
// Debiteuren, 4000 Kosten, 8000 Omzet; journals MEMO and VERK.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "api/test_server.h"
#include "api/router.h"
#include "checks/bookings.h"
#include "support/test_db.h"

namespace brevanto::testing {

using Json = nlohmann::ordered_json;

inline HeaderList as(const std::string& user) { return {{"X-Session-Id", "s-" + user}}; }

// An approval rule's condition: entries booked in the MEMO journal.
inline const Json kMemo = {{"type", "journal"}, {"journal_id", "MEMO"}};

class ApprovalsStack : public ::testing::Test {
 protected:
  ApprovalsStack();
  ~ApprovalsStack() override;

  const storage::SqliteStorage& storage() const { return db.storage; }
  HttpClient client() const { return server->client(); }

  HttpResponse get(const std::string& target, const HeaderList& headers = as("boss")) const;
  HttpResponse post(const std::string& target, const Json& body, const HeaderList& headers = as("boss")) const;
  // The reply's JSON (null when it is none).
  static Json body_of(const HttpResponse& response);
  // "<status> <error_key>" of an error reply.
  static std::string error_of(const HttpResponse& response);

  void add_user(const std::string& id, const std::optional<std::string>& email, bool active = true);
  void join(const std::string& user, const std::string& group_id, const std::string& company = "acme");
  void add_session(const std::string& session, const std::string& user, std::chrono::seconds valid_for,
                   bool verified = true);
  void set_setting(const std::string& company, const std::string& key, const std::string& value);

  // Creates a rule through the API as boss; returns its id.
  std::string create_rule(const std::string& name, const Json& trigger, const std::string& group,
                          const std::string& mode, const std::string& company = "acme");
  // Posts a booking of "acme" through the test route; returns the reply.
  HttpResponse book(const core::Transaction& tx, const HeaderList& headers = as("boss"));
  // Decides a request through the API.
  HttpResponse decide(const std::string& id, const std::string& decision, const std::string& user,
                      const Json& extra = Json::object());

  std::int64_t count(const std::string& sql) const;
  std::optional<std::string> text(const std::string& sql) const;

  TestDb db;
  std::unique_ptr<api::Router> router;
  std::unique_ptr<TestServer> server;
};

}  // namespace brevanto::testing
