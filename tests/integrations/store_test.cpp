/*
 * Covers the stored side of integrations: reading rows, opening their encrypted credentials,
 * listing runs, and the JSON written for integrations and drafts. The fixture gives each test its
 * own database with test companies and a fixed key; add seals credentials under that key, so a
 * later load succeeds only with the same key. The tests outside the fixture need no database and
 * check how errors become API replies and how drafts are written.
 */
#include "integrations/store.h"

#include <gtest/gtest.h>

#include "app/log_capture.h"
#include "integrations/drafts.h"
#include "integrations/log.h"
#include "integrations/wire.h"
#include "support/test_db.h"

namespace brevanto::integrations {
namespace {

using Kind = IntegrationError::Kind;

// The members are declared below the constructor but are built before its body runs, so db and key
// are ready for use there.
class IntegrationStore : public ::testing::Test {
 protected:
  IntegrationStore() {
    testing::add_test_companies(db.storage);
    // Fills the key with 3, 4, 5 and so on, the same for every test.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 3);
  }

  // The config is stored as given, so a test can insert text that is not JSON. enabled is an int,
  // not a bool, so that values other than 0 and 1 can be stored too.
  void add(const std::string& id, const std::string& company, const std::string& config, int enabled,
           std::string_view credentials) {
    // The blob bound below is only a view of these bytes, so they must stay alive until the insert
    // has run.
    const Bytes sealed = encrypt_credentials(key, credentials);
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO integrations (id, company_id, provider, name, enabled, sandbox, "
                     "credentials_encrypted, config_json, created_at, updated_at) "
                     "VALUES (?1, ?2, 'mollie', ?1, ?3, 0, ?4, ?5, 'c', 'u')",
                     id, company, enabled,
                     storage::Blob{std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size())},
                     config);
  }
  static std::string json_of(const Integration& integration) { return json::to_json(integration); }

  testing::TestDb db;
  MasterKey key{};
};

TEST_F(IntegrationStore, ReadsWithinTheCompanyAndWritesEveryMember) {
  add("i1", "acme", "{}", 2, R"({"api_key":"live_secret_1"})");
  // Another company's row gives the same empty answer as an id that does not exist.
  EXPECT_FALSE(get_integration(db.storage, "i1", "default"));  // another company's id is absent
  EXPECT_FALSE(get_integration(db.storage, "nope", "acme"));
  const std::optional<Integration> found = get_integration(db.storage, "i1", "acme");
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->enabled);  // any value but 0
  EXPECT_FALSE(found->sandbox);
  // add does not set the sync interval, so the 15 is a default. The credentials do not appear in
  // this JSON, and name equals the id because add binds ?1 to both columns.
  EXPECT_EQ(json_of(*found),
            R"({"id":"i1","company_id":"acme","provider":"mollie","name":"i1","enabled":true,"sandbox":false,)"
            R"("config":{},"sync_journal_id":null,"sync_interval_minutes":15,"last_sync_at":null,)"
            R"("last_sync_status":null,"last_sync_error":null,"last_cursor":null,"created_at":"c","updated_at":"u"})");
  // This lookup takes no company and reports the owner instead, so it does not keep companies
  // apart the way get_integration does.
  EXPECT_EQ(get_integration_by_id(db.storage, "i1")->company_id, "acme");

  const IntegrationsContext context{db.storage, key, nullptr};
  EXPECT_EQ(load_credentials(context, "i1").dump(), R"({"api_key":"live_secret_1"})");
}

TEST_F(IntegrationStore, RefusedReads) {
  // The two rows fail at different stages: the first has an unreadable config, the second has
  // credentials that decrypt properly but are not JSON.
  add("broken", "acme", "{not json", 1, "{}");
  add("plain", "acme", "{}", 1, "not json");
  const IntegrationsContext context{db.storage, key, nullptr};
  MasterKey other = key;
  // One flipped bit in the first byte is enough to make the key wrong.
  other[0] ^= 1;
  const IntegrationsContext wrong_key{db.storage, other, nullptr};
  struct Case {
    std::string name;
    std::function<void()> read;
    Kind kind;
    // Only the start is compared, because the JSON parser's own message may follow the prefix.
    std::string detail_start;
  };
  const std::vector<Case> cases = {
      {"config", [&] { get_integration(db.storage, "broken", "acme"); }, Kind::Config, "config_json parse: "},
      {"no row", [&] { load_credentials(context, "nope"); }, Kind::NotFound, "nope"},
      {"no JSON", [&] { load_credentials(context, "plain"); }, Kind::Crypto, "credentials JSON parse: "},
      {"key", [&] { load_credentials(wrong_key, "plain"); }, Kind::Crypto,
       "credentials of integration plain do not open with this installation's master key, enter them again "
       "(decrypt failed (wrong master-key or corrupt blob))"},
  };
  for (const Case& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << c.name;
    } catch (const IntegrationError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.name;
      EXPECT_EQ(e.detail().substr(0, c.detail_start.size()), c.detail_start) << c.name;
      // The plaintext never shows in an error.
      EXPECT_EQ(std::string(e.what()).find("not json"), std::string::npos) << c.name;
    }
  }
  // Credentials under another key answer which integration's credentials to enter again.
  try {
    // The key case in the table has already shown that this call throws; here only the API form of
    // the error matters.
    load_credentials(wrong_key, "plain");
  } catch (const IntegrationError& e) {
    // After the bar come the parameters for the message. The crypto error without them, tested
    // further down, answers the bare key.
    EXPECT_EQ(integration_error_to_api(e).text(),
              "error.integrations.crypto|integration_id=plain&enter_again=credentials");
  }
}

TEST_F(IntegrationStore, RunRowsNewestFirst) {
  auto conn = db.storage.acquire();
  // The rows go in oldest first and use the start time as their id, so insertion order alone would
  // give the wrong answer.
  for (const char* started : {"2024-01-01T10:00:00+00:00", "2024-01-02T10:00:00+00:00"}) {
    storage::execute(*conn,
                     "INSERT INTO integration_runs (id, integration_id, company_id, started_at, finished_at, status, "
                     "events_processed, error, trigger) VALUES (?1, 'i1', 'acme', ?1, NULL, 'error', 0, "
                     "'error.integrations.network', 'scheduled')",
                     std::string(started));
  }
  // With a limit of 1 only the run of 2 January remains, which shows that sorting comes before the
  // cut.
  EXPECT_EQ(json::to_json(list_integration_runs(db.storage, "i1", 1)),
            R"([{"id":"2024-01-02T10:00:00+00:00","started_at":"2024-01-02T10:00:00+00:00","finished_at":null,)"
            R"("status":"error","events_processed":0,"error":"error.integrations.network","trigger":"scheduled"}])");
}

TEST(IntegrationErrorReply, EveryKindAnswersItsKeyAndLogsTheDetail) {
  const std::pair<IntegrationError::Kind, const char*> kinds[] = {
      {Kind::UnknownProvider, "error.integrations.unknown_provider"},
      {Kind::NotFound, "error.integrations.not_found"},
      {Kind::InvalidCredentials, "error.integrations.invalid_credentials"},
      {Kind::Crypto, "error.integrations.crypto"},
      {Kind::Network, "error.integrations.network"},
      {Kind::Provider, "error.integrations.provider"},
      {Kind::Config, "error.integrations.config"},
      {Kind::Storage, "error.integrations.storage"},
  };
  for (const auto& [kind, key] : kinds) {
    // A fresh capture for each kind keeps one kind's log text from satisfying the check for the
    // next.
    testing::LogCapture capture(log());
    const core::DomainError reply = integration_error_to_api(IntegrationError(kind, "detail-9431"));
    EXPECT_EQ(reply.kind(), core::DomainError::Kind::Validation);
    EXPECT_EQ(reply.text(), key);
    // The detail belongs in the log and not in the reply, so it must be absent from one and
    // present in the other.
    EXPECT_EQ(std::string(reply.what()).find("detail-9431"), std::string::npos);
    EXPECT_NE(capture.text().find("detail-9431"), std::string::npos);
  }
}

TEST(DraftJson, ListAndSingleForms) {
  // The values are matched to members by position, so adding or moving a member of
  // IntegrationDraft shifts the ones after it. Here the suggested lines are "not json", the
  // payload is valid and the match reasons are absent.
  IntegrationDraft draft{"d1", "i1", "Mollie", "mollie", "tr_1", "payment.paid", "high", std::nullopt,
                         "rel-1", "pending_review", "2024-03-15T10:00:00+00:00", "17", "not json",
                         R"({"id":"tr_1"})", std::nullopt};
  // The list form has no payload or match reasons. The unreadable suggestion is written as null
  // and does not make the whole draft fail.
  EXPECT_EQ(json::to_json(draft),
            R"({"id":"d1","integration_id":"i1","integration_name":"Mollie","provider":"mollie","external_id":"tr_1",)"
            R"("event_type":"payment.paid","match_confidence":"high","matched_invoice_id":null,)"
            R"("matched_relation_id":"rel-1","match_status":"pending_review",)"
            R"("processed_at":"2024-03-15T10:00:00+00:00","transaction_id":"17","suggestion":null})");
  // Now the suggestion and reasons are valid and the payload is broken, the reverse of the draft
  // above.
  draft.suggested_lines_json = R"({"date":"2024-03-15"})";
  draft.payload_json = "{broken";
  draft.match_reasons_json = R"([{"i18n_key":"match.reason.no_match","detail":null}])";
  // The single form adds payload and match_reasons. Valid stored JSON is embedded as objects and
  // arrays, not as quoted text, and the broken payload becomes null.
  const std::string single = json::to_json(DraftDetail{draft});
  EXPECT_NE(single.find(R"("suggestion":{"date":"2024-03-15"},"payload":null,)"
                               R"("match_reasons":[{"i18n_key":"match.reason.no_match","detail":null}]})"),
            std::string::npos)
      << single;
}

}  // namespace
}  // namespace brevanto::integrations
