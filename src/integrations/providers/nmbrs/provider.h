#pragma once
// The Nmbrs payroll provider, over the service's SOAP 1.1 interface: every call POSTs an
// envelope with the user name and token in its header to <base>/CompanyService.asmx. The test
// calls Company_GetCurrent; the sync calls Journal_GetByYearMonth for the configured company and
// one month, reads the totals from the answer and stores the month as a payroll draft. An
// answer without a Journal or JournalEntry element means the month is not there yet.
//
// The answer is read as a flat run of named values: wherever an element such as GrossWages
// stands, its text sets that total, and a later one replaces an earlier one.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "integrations/providers/client.h"
#include "integrations/providers/payroll/payroll.h"
#include "integrations/registry.h"

namespace brevanto::integrations::providers {

inline constexpr std::string_view kNmbrsApi = "https://api.nmbrs.nl/soap/v3";
// The service's namespace, in the envelope and in SOAPAction; a replaced base keeps it.
inline constexpr std::string_view kNmbrsNamespace = "https://api.nmbrs.nl";

// The configuration's non-empty mock_base_url where the installation allows it, else the
// service's own address.
ProviderBase nmbrs_base_url(const nlohmann::ordered_json& config);

struct NmbrsCredentials {
  std::string username;
  std::string token;
};
// InvalidCredentials "username missing" / "token missing" for a member that is absent, no text
// or empty.
NmbrsCredentials nmbrs_credentials(const nlohmann::ordered_json& credentials);

// The request body: twelve lines joined by "\n". The user name and token are escaped here; the
// caller escapes what it puts into the operation's content.
std::string nmbrs_envelope(std::string_view username, std::string_view token, std::string_view operation,
                           std::string_view content);

// The answer's body as UTF-8 text, decoded with the charset its Content-Type names (UTF-8 when
// it names none or one this system does not know; bytes that do not decode become U+FFFD).
std::string nmbrs_answer_text(const net::Response& answer);

struct NmbrsJournal {
  bool found = false;  // a Journal or JournalEntry element was seen
  PayrollTotals totals;
};
// Scans the answer (UTF-8, whatever its declaration says) without loading a DTD or expanding
// an entity. Provider "parse XML: ..." for a malformed document, "XML unescape: ..." for a
// reference that does not resolve.
NmbrsJournal nmbrs_scan_journal(std::string_view text, const PayrollPeriod& period);

class NmbrsProvider final : public IntegrationProvider {
 public:
  explicit NmbrsProvider(ProviderLimits limits = provider_limits(std::chrono::seconds(30))) : limits_(limits) {}

  std::string_view id() const override { return "nmbrs"; }
  std::string_view api_version() const override { return "v3"; }
  std::string_view docs_url() const override {
    return "https://support.nmbrs.com/hc/en-us/articles/360013384371-Nmbrs-API";
  }
  std::vector<FieldSpec> credential_fields() const override;
  std::vector<FieldSpec> config_fields() const override;
  bool supports_sandbox() const override { return false; }
  void test(const SyncContext& context) const override;
  SyncOutcome sync(const SyncContext& context) const override;

 private:
  net::Response call(const SyncContext& context, const ProviderBase& base, const NmbrsCredentials& credentials,
                     std::string_view operation, std::string_view content) const;

  ProviderLimits limits_;
};

}  // namespace brevanto::integrations::providers
