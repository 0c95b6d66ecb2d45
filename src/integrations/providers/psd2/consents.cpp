/*
 * Keeps the rows of psd2_consents: inserts a pending row under a fresh random state, finds it
 * again by that state, and moves it to active or failed. Both moves match only a pending row, so
 * the database decides which of two completions wins and the count of changed rows tells the
 * caller. The bank token is sealed on activation and opened again when the newest active consent
 * is read for a sync.
 */
#include "integrations/providers/psd2/consents.h"

#include <openssl/rand.h>

#include <array>
#include <chrono>

#include "core/clock.h"
#include "core/error.h"
#include "core/uuid.h"
#include "integrations/error.h"
#include "integrations/store.h"
#include "storage/sqlite.h"

namespace brevanto::integrations::providers {
namespace {

constexpr std::string_view kInsert =
    "INSERT INTO psd2_consents (id, company_id, integration_id, provider, bank_id, state, status, created_at, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'pending', ?7, ?7)";
// The column external_consent_id has two uses: the provider's request id while the consent is
// pending, then the sealed token once kActivate overwrites it. kLatestActive reads it from active
// rows only.
constexpr std::string_view kSetRequestId = "UPDATE psd2_consents SET external_consent_id = ?1 WHERE id = ?2";
// The state alone picks the row, with no company in the condition. A consent that was settled no
// longer matches.
constexpr std::string_view kFindPending =
    "SELECT id, company_id, integration_id, provider, bank_id FROM psd2_consents "
    "WHERE state = ?1 AND status = 'pending' ORDER BY created_at, id LIMIT 1";
// Only a pending row moves on: of two callbacks with one state, the second changes nothing.
constexpr std::string_view kActivate =
    "UPDATE psd2_consents SET status = 'active', external_consent_id = ?1, expires_at = ?2, updated_at = ?3 "
    "WHERE id = ?4 AND status = 'pending'";
// The same condition as in kActivate: a failure that comes late cannot undo an active consent.
constexpr std::string_view kFail =
    "UPDATE psd2_consents SET status = 'failed', error = ?1, updated_at = ?2 WHERE id = ?3 AND status = 'pending'";
// Newest by the moment the attempt was started, not by the moment it was activated.
constexpr std::string_view kLatestActive =
    "SELECT external_consent_id, bank_id FROM psd2_consents "
    "WHERE company_id = ?1 AND integration_id = ?2 AND status = 'active' ORDER BY created_at DESC LIMIT 1";

constexpr auto kConsentLifetime = std::chrono::seconds(7'776'000);  // 90 days

// Writes two digits for each byte, high half first: the byte 0xA7 gives "a7", and 32 bytes give 64
// digits. A request for more than the 64 bytes of the buffer throws, as does a generator that
// fails, so no predictable text is returned.
std::string random_hex(std::size_t bytes_wanted) {
  std::array<unsigned char, 64> bytes{};
  if (bytes_wanted > bytes.size() || RAND_bytes(bytes.data(), static_cast<int>(bytes_wanted)) != 1) {
    throw IntegrationError::crypto("no secure random bytes");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes_wanted * 2);
  for (std::size_t i = 0; i < bytes_wanted; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

NewConsent create_psd2_consent(const storage::SqliteStorage& storage, const std::string& company_id,
                               const std::string& integration_id, const std::string& provider,
                               const std::string& bank_id) {
  NewConsent consent{"psd2_" + core::new_uuid_simple(), random_hex(32)};
  // The time is bound once, as ?7, and the statement uses it for both created_at and updated_at.
  write_statement(storage, kInsert, consent.id, company_id, integration_id, provider, bank_id, consent.state,
                  core::format_rfc3339_utc(core::now()));
  return consent;
}

void set_psd2_consent_request_id(const storage::SqliteStorage& storage, const std::string& consent_id,
                                 const std::string& request_id) {
  write_statement(storage, kSetRequestId, request_id, consent_id);
}

std::optional<PendingConsent> find_pending_consent(const storage::SqliteStorage& storage, const std::string& state) {
  try {
    auto conn = storage.acquire();
    storage::Statement st = conn->prepare(kFindPending);
    st.bind_all(state);
    // No row means that the state is unknown or that its consent was already settled; the caller
    // cannot tell which.
    if (!st.step()) return std::nullopt;
    const storage::Row row = st.row();
    return PendingConsent{row.text("id"), row.text("company_id"), row.text("integration_id"), row.text("provider"),
                          row.text("bank_id")};
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
}

bool activate_psd2_consent(const storage::SqliteStorage& storage, const MasterKey& key, const std::string& consent_id,
                           const std::string& token) {
  // One reading of the clock serves both columns, so expires_at lies exactly kConsentLifetime
  // after updated_at.
  const core::Timestamp now = core::now();
  // Sealed before the statement is built, so the token in clear is not among the values bound to
  // it.
  const std::string sealed = seal_text(key, token);
  return write_statement(storage, kActivate, sealed, core::format_rfc3339_utc(now + kConsentLifetime),
                         core::format_rfc3339_utc(now), consent_id) > 0;
}

bool mark_psd2_consent_failed(const storage::SqliteStorage& storage, const std::string& consent_id,
                              const std::string& reason) {
  return write_statement(storage, kFail, reason, core::format_rfc3339_utc(core::now()), consent_id) > 0;
}

std::optional<ActiveConsent> latest_active_consent(const storage::SqliteStorage& storage, const MasterKey* key,
                                                   const std::string& company_id, const std::string& integration_id) {
  // Copied out of the row, so that the token is opened after the statement and the connection have
  // gone out of scope.
  std::optional<std::string> stored;
  ActiveConsent consent;
  try {
    auto conn = storage.acquire();
    storage::Statement st = conn->prepare(kLatestActive);
    st.bind_all(company_id, integration_id);
    if (!st.step()) return std::nullopt;
    const storage::Row row = st.row();
    // A token column that holds no text leaves this empty. The consent is still returned then:
    // nothing at all means no active consent, while a missing token means one that cannot be used,
    // and run_psd2_sync has a separate note for each.
    if (row.type_at(0) == storage::ColumnType::Text) stored = row.text_at(0);
    if (row.type_at(1) == storage::ColumnType::Text) consent.bank_id = row.text_at(1).value_or("");
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
  if (stored && key != nullptr) {
    try {
      consent.token = open_sealed_text(*key, *stored);
    } catch (const IntegrationError&) {
      // A value kept in clear, or sealed under another key: not a token this sync may send.
    }
  }
  return consent;
}

}  // namespace brevanto::integrations::providers
