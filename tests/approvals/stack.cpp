/*
 * Builds the world the approvals tests run in and serves it over HTTP. The constructor first
 * writes companies, groups, users, sessions, an API key and the ledger basics into the database,
 * then makes the router over that storage, and last the server that hands each request to the
 * router. Some helpers write rows straight into the database, others go through the HTTP client
 * with a user's session header, so a test can prepare a state by SQL and then act on it as a user.
 */
#include "stack.h"

#include <argon2.h>

#include <stdexcept>

#include "api/api_router.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "access/catalogue.h"
#include "api/rate_limiter.h"
#include "api/routes/approvals/routes.h"
#include "core/clock.h"
#include "journal/booking.h"
#include "journal/store.h"
#include "ledger/journals.h"
#include "journal/wire.h"
#include "json/shared_records.h"
#include "support/session_rows.h"

namespace brevanto::testing {
namespace {

// The booking road itself, forced past the duplicate search; see stack.h.
api::Reply book_route(api::RequestContext& ctx) {
  // The company of the request replaces whatever the body names, so a booking cannot land in
  // another company than the one the request was admitted for.
  core::Transaction tx = api::json_body<core::Transaction>(ctx);
  tx.company_id = ctx.company;
  const auto outcome = journal::book(ctx.app().storage, std::move(tx), /*force=*/true);
  // With the search for duplicates forced past, the outcome is taken to be Booked; another
  // alternative would make std::get throw.
  return api::Reply::json(200, json::to_json(std::get<journal::Booked>(outcome)));
}

void add_api_key(const storage::SqliteStorage& storage, const std::string& token, const std::string& user,
                 const std::string& company) {
  const std::string salt = "saltsaltsaltsalt";
  char encoded[256];
  // One pass over 8 KiB in one lane is the lowest cost argon2 accepts, which keeps the setup
  // quick. The encoded text carries these parameters and the salt. It takes 94 bytes with its end:
  // 27 for the parameters, 22 for the salt, 1 for the separator, 43 for the hash and the closing
  // zero.
  if (argon2id_hash_encoded(1, 8, 1, token.data(), token.size(), salt.data(), salt.size(), 32, encoded,
                            sizeof encoded) != ARGON2_OK) {
    throw std::runtime_error("argon2 hash failed");
  }
  // The prefix is the first eight characters of the token: "apikey-anna-0001" is stored with
  // "apikey-a".
  storage::execute(*storage.acquire(),
                   "INSERT INTO api_keys (id, name, key_hash, key_prefix, user_id, company_id) "
                   "VALUES (?1, ?1, ?2, ?3, ?4, ?5)",
                   "key-" + user, std::string(encoded), token.substr(0, 8), user, company);
}

}  // namespace

ApprovalsStack::ApprovalsStack() {
  const auto& s = storage();
  add_test_companies(s);
  access::seed_permissions(s);
  {
    // The block ends the hold on this connection before the helpers below acquire their own.
    auto conn = s.acquire();
    // Groups without keys: deciding takes the membership of the request's group alone.
    storage::execute(*conn, "INSERT INTO groups (id, company_id, name) VALUES ('grp_ctrl', 'acme', 'Controllers')");
    storage::execute(*conn, "INSERT INTO groups (id, company_id, name) VALUES ('grp_dir', 'acme', 'Directie')");
  }
  add_user("boss", "boss@example.nl");
  add_user("anna", "anna@example.nl");
  add_user("dirk", "dirk@example.nl");
  add_user("carl", std::nullopt);
  for (const char* company : {"default", "acme"}) {
    // The Admin group is looked up by name because its id is not set here. Without such a group
    // the SELECT yields no row and nothing is inserted, with no error, so this must follow the
    // setup of the system groups.
    storage::execute(*s.acquire(),
                     "INSERT INTO user_groups (company_id, user_id, group_id) "
                     "SELECT company_id, 'boss', id FROM groups WHERE company_id = ?1 AND name = 'Admin'",
                     company);
  }
  join("anna", "grp_ctrl");
  join("dirk", "grp_dir");
  join("carl", "grp_ctrl");
  join("carl", "grp_dir");
  for (const char* user : {"boss", "anna", "dirk", "carl"}) {
    // The link is to "acme" alone; boss is Admin of "default" as well but gets no link to it here.
    storage::execute(*s.acquire(), "INSERT INTO user_companies (user_id, company_id) VALUES (?1, 'acme')", user);
    add_session(std::string("s-") + user, user, std::chrono::hours(1));
  }
  add_api_key(s, "apikey-anna-0001", "anna", "acme");
  add_account(s, "acme", "1300", "Debiteuren", core::AccountType::Balance);
  add_account(s, "acme", "4000", "Kosten", core::AccountType::ProfitLoss);
  add_account(s, "acme", "8000", "Omzet", core::AccountType::ProfitLoss);
  ledger::create_journal(s, {"acme", "MEMO", "Memoriaal", core::JournalType::Memorial});
  ledger::create_journal(s, {"acme", "VERK", "Verkoop", core::JournalType::Sales});

  api::RouteGroup journals;
  journals.post("/book", api::needs("booking.create"), book_route, api::reads<core::Transaction>());
  const std::vector<api::Mount> mounts = {{"/api/v1/approvals", api::approvals_routes()},
                                          {"/api/v1/journals", journals}};
  api::AppState app{s, api::make_login_limiter(), api::make_feature_limiter(), nullptr, core::now(), false,
                    /*config_env_path=*/{}};
  router = std::make_unique<api::Router>(
      api::build_api_router(std::move(app), mounts, api::parse_cors_origins(std::nullopt)));
  // The handler keeps a plain pointer, so the router must outlive the server.
  api::Router* served = router.get();
  server = std::make_unique<TestServer>(
      [served](api::Request& request) { return served->handle(request).value_or(api::Reply::empty(404)); });
}

ApprovalsStack::~ApprovalsStack() {
  // The server goes first because its handler still calls the router. The database goes last, as a
  // member destroyed after this body.
  server.reset();
  router.reset();
}

HttpResponse ApprovalsStack::get(const std::string& target, const HeaderList& headers) const {
  return client().get(target, headers);
}

HttpResponse ApprovalsStack::post(const std::string& target, const Json& body, const HeaderList& headers) const {
  return client().post_json(target, body.dump(), headers);
}

Json ApprovalsStack::body_of(const HttpResponse& response) {
  // With exceptions off, nlohmann marks unreadable text as discarded; callers get an ordinary null
  // instead.
  Json body = Json::parse(response.body, nullptr, false);
  return body.is_discarded() ? Json() : body;
}

std::string ApprovalsStack::error_of(const HttpResponse& response) {
  const Json body = body_of(response);
  // An object without error_key gives the status and a trailing blank; a reply that is no object
  // gives its raw body after the status.
  return std::to_string(response.status) + " " + (body.is_object() ? body.value("error_key", "") : response.body);
}

void ApprovalsStack::add_user(const std::string& id, const std::optional<std::string>& email, bool active) {
  storage::execute(*storage().acquire(),
                   "INSERT INTO users (id, username, password_hash, display_name, role, active, email) "
                   "VALUES (?1, ?1, 'x', 'Name of ' || ?1, 'Boekhouder', ?2, ?3)",
                   id, active, email);
}

void ApprovalsStack::join(const std::string& user, const std::string& group_id, const std::string& company) {
  storage::execute(*storage().acquire(), "INSERT INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)",
                   company, user, group_id);
}

void ApprovalsStack::add_session(const std::string& session, const std::string& user, std::chrono::seconds valid_for,
                                 bool verified) {
  // A negative valid_for gives a session that has already expired.
  insert_session(storage(), session, user, core::format_rfc3339_utc(core::now() + valid_for), verified);
}

void ApprovalsStack::set_setting(const std::string& company, const std::string& key, const std::string& value) {
  storage::execute(*storage().acquire(), "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)",
                   company, key, value);
}

std::string ApprovalsStack::create_rule(const std::string& name, const Json& trigger, const std::string& group,
                                        const std::string& mode, const std::string& company) {
  const HttpResponse r = post("/api/v1/approvals/rules/create?company_id=" + company,
                              {{"name", name}, {"trigger", trigger}, {"approver_group_id", group}, {"mode", mode}});
  // Throws because gtest's ASSERT macros need a function returning void. The exception ends the
  // test at once, with the refusal in its text.
  if (r.status != 200) throw std::runtime_error("rule not created: " + error_of(r));
  return body_of(r)["id"].get<std::string>();
}

HttpResponse ApprovalsStack::book(const core::Transaction& tx, const HeaderList& headers) {
  return client().post_json("/api/v1/journals/book?company_id=acme", json::to_json(tx), headers);
}

HttpResponse ApprovalsStack::decide(const std::string& id, const std::string& decision, const std::string& user,
                                    const Json& extra) {
  Json body = {{"id", id}, {"decision", decision}};
  // Written after the two fixed members, so extra can also replace "id" or "decision".
  for (const auto& [key, value] : extra.items()) body[key] = value;
  return post("/api/v1/approvals/decide?company_id=acme", body, as(user));
}

std::int64_t ApprovalsStack::count(const std::string& sql) const {
  return storage::query_int(*storage().acquire(), sql);
}

std::optional<std::string> ApprovalsStack::text(const std::string& sql) const {
  std::optional<std::string> out;
  // Each row overwrites the one before, so the last row counts. No row and a NULL both come back
  // as nullopt.
  storage::query(*storage().acquire(), sql, [&](const storage::Row& row) { out = row.text_at(0); });
  return out;
}

}  // namespace brevanto::testing
