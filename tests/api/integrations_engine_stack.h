#pragma once
// The journals stack (company "acme" with journals MEMO and VERK, the whole API on a loopback
// port) with the integrations engine around it: a second company "beta", the accounts 1100
// and 8000 of "acme", and an integrations context whose registry holds one stand-in provider
// "standin". The stand-in writes the drafts its script names (pending, bookable proposals
// dated 2024-03-15 unless given) and then returns the scripted outcome or throws the
// scripted error (for every integration, or only for error_only_for); it records the credentials it was given.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "integrations/context.h"
#include "integrations/error.h"
#include "journals_stack.h"

namespace brevanto::testing {

struct ScriptedDraft {
  std::string id;
  std::optional<std::string> confidence;
  std::optional<std::string> suggestion;  // default: a bookable proposal of 121.00
};

struct StandInScript {
  std::mutex mu;
  std::vector<ScriptedDraft> drafts;
  integrations::SyncOutcome outcome;
  std::optional<integrations::IntegrationError> error;
  std::optional<std::string> error_only_for;  // the one integration that gets the error
  std::vector<std::string> credentials_seen;  // compact JSON of each call's credentials
};

// A proposal as stored text: one debit and one credit line per amount pair.
std::string proposal(const std::string& date = "2024-03-15", const std::string& debit = "121.00",
                     const std::string& credit = "121.00", const std::vector<std::string>& issues = {});

struct IntegrationRow {
  std::string id;
  std::string company = "acme";
  std::string provider = "standin";
  std::string config_json = R"({"auto_confirm_mode":"always"})";
  std::optional<std::string> journal = "MEMO";
  int enabled = 1;
  std::optional<std::string> last_sync_at = std::nullopt;
  std::int64_t interval = 15;
  std::optional<std::string> last_cursor = std::nullopt;
  std::optional<std::string> last_sync_error = std::nullopt;
};

class IntegrationsEngine : public JournalsStack {
 protected:
  IntegrationsEngine();

  void add_integration(const IntegrationRow& row);
  // A draft of the integration (in its company) as a provider writes it.
  void add_draft(const std::string& id, const std::string& integration, const std::optional<std::string>& status,
                 const std::optional<std::string>& suggestion = proposal(),
                 const std::optional<std::string>& confidence = "high", const std::string& company = "acme");
  std::optional<std::string> draft_status(const std::string& id) const;
  std::int64_t transactions() const;

  std::shared_ptr<StandInScript> script = std::make_shared<StandInScript>();
  std::shared_ptr<const integrations::IntegrationsContext> context;
};

}  // namespace brevanto::testing
