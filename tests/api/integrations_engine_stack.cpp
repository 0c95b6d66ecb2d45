/*
 * Sets up the integrations engine on top of the journals stack, with a provider whose behaviour is
 * set by a script that the tests share with it. The constructor registers the provider and builds
 * the context, then add_integration encrypts credentials under that context's key, so it relies on
 * the constructor having finished. A test fills in the script before a sync; the sync writes the
 * scripted drafts as event rows and then throws or returns. Rows can also be put in directly
 * through add_draft, and draft_status and transactions read the results back.
 */
#include "integrations_engine_stack.h"

#include "integrations/crypto.h"
#include "integrations/registry.h"

namespace brevanto::testing {
namespace {

class StandInProvider final : public integrations::IntegrationProvider {
 public:
  explicit StandInProvider(std::shared_ptr<StandInScript> script) : script_(std::move(script)) {}
  std::string_view id() const override { return "standin"; }
  std::string_view api_version() const override { return "v1"; }
  std::string_view docs_url() const override { return "https://docs.invalid/standin"; }
  std::vector<integrations::FieldSpec> credential_fields() const override { return {}; }
  bool supports_sandbox() const override { return false; }
  void test(const integrations::SyncContext&) const override {}

  integrations::SyncOutcome sync(const integrations::SyncContext& context) const override {
    // Held for the whole call, so syncs that overlap run one after another and credentials_seen is
    // not appended to by two threads at once.
    std::lock_guard lock(script_->mu);
    script_->credentials_seen.push_back(context.credentials.dump());
    for (const ScriptedDraft& draft : script_->drafts) {
      // The draft's id also serves as its external id. With OR IGNORE a second sync over the same
      // script leaves the existing row as it is, including a match_status changed since.
      storage::execute(*context.storage.acquire(),
                       "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, provider, "
                       "external_id, event_type, payload_json, processed_at, match_confidence, "
                       "suggested_lines_json, match_status) "
                       "VALUES (?1, ?2, ?3, 'standin', ?1, 'payment.paid', '{}', '2024-03-15T10:00:00+00:00', ?4, ?5, "
                       "'pending_review')",
                       draft.id, context.integration_id, context.company_id, draft.confidence,
                       draft.suggestion.value_or(proposal()));
    }
    // With error_only_for unset, the integration's id is compared with itself, so the error hits
    // whichever integration is syncing. The throw comes after the inserts, so a failing sync has
    // already written its drafts.
    if (script_->error && script_->error_only_for.value_or(context.integration_id) == context.integration_id) {
      throw *script_->error;
    }
    return script_->outcome;
  }

 private:
  std::shared_ptr<StandInScript> script_;
};

}  // namespace

// The debit amount goes to 1100 and the credit amount to 8000. Nothing checks that they agree:
// "121.00" against "120.00" gives an unbalanced proposal.
std::string proposal(const std::string& date, const std::string& debit, const std::string& credit,
                     const std::vector<std::string>& issues) {
  Json lines = Json::array();
  lines.push_back({{"account_id", "1100"}, {"debit", debit}, {"credit", "0"}, {"description", "Saldo"}});
  lines.push_back({{"account_id", "8000"}, {"debit", "0"}, {"credit", credit}, {"description", "Omzet"}});
  Json body = {{"date", date}, {"description", "Betaling 42"}};
  body["lines"] = lines;
  body["issues"] = issues;
  return body.dump();
}

IntegrationsEngine::IntegrationsEngine() : JournalsStack(storage::PoolOptions{}) {
  storage::execute(*db.storage.acquire(), "INSERT OR IGNORE INTO companies (id, name) VALUES ('beta', 'Beta BV')");
  add_accounts({"1100", "8000"});
  integrations::MasterKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(255 - i);
  auto registry = std::make_shared<integrations::Registry>();
  // The provider gets the same script object as the fixture, so what a test changes in it later
  // takes effect at the next sync.
  integrations::registry_register(*registry, std::make_shared<StandInProvider>(script));
  context = std::make_shared<const integrations::IntegrationsContext>(
      integrations::IntegrationsContext{db.storage, key, std::move(registry)});
}

void IntegrationsEngine::add_integration(const IntegrationRow& row) {
  // Encrypted with the key held by the context, the one the engine is given too. The buffer has to
  // outlive the insert below, whose blob is a view into it.
  const integrations::Bytes sealed =
      integrations::encrypt_credentials(context->master_key, R"({"client_id":"cid-7f3a","secret":"s3cr3t-value"})");
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO integrations (id, company_id, provider, name, enabled, credentials_encrypted, "
                   "config_json, sync_journal_id, sync_interval_minutes, last_sync_at, last_cursor, "
                   "last_sync_error, created_at, updated_at) "
                   "VALUES (?1, ?2, ?3, ?1, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, '2024-01-01T00:00:00+00:00', "
                   "'2024-01-01T00:00:00+00:00')",
                   row.id, row.company, row.provider, row.enabled,
                   storage::Blob{std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size())},
                   row.config_json, row.journal, row.interval, row.last_sync_at, row.last_cursor,
                   row.last_sync_error);
}

// The company is stored as given and not looked up from the integration, so a draft for an
// integration of "beta" must name "beta" itself.
void IntegrationsEngine::add_draft(const std::string& id, const std::string& integration,
                                   const std::optional<std::string>& status,
                                   const std::optional<std::string>& suggestion,
                                   const std::optional<std::string>& confidence, const std::string& company) {
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, "
                   "event_type, payload_json, processed_at, match_confidence, suggested_lines_json, match_status) "
                   "VALUES (?1, ?2, ?3, 'standin', ?1, 'payment.paid', '{}', '2024-03-15T10:00:00+00:00', ?4, ?5, ?6)",
                   id, integration, company, confidence, suggestion, status);
}

std::optional<std::string> IntegrationsEngine::draft_status(const std::string& id) const {
  return text("SELECT match_status FROM integration_events WHERE id = '" + id + "'");
}

// Counts over all companies, so a booking made in the wrong company shows up as well.
std::int64_t IntegrationsEngine::transactions() const { return count("SELECT COUNT(*) FROM transactions"); }

}  // namespace brevanto::testing
