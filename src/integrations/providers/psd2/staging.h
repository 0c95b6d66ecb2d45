#pragma once
// The bank transactions of the PSD2 providers and their road into the bank inbox: each one
// becomes an unbooked line of bank_staging_lines, at most once per company (the unique
// dedup_hash), so a sync may read the whole account again and again.
//
// A sync over one consent's account, as the Tink and Yapily providers run it:
//
//   return run_psd2_sync(context, "yapily", [&](const ActiveConsent& consent, const std::optional<std::string>& cursor) {
//     return page_of(fetch(...));  // the page's transactions and the next cursor
//   });

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "integrations/providers/psd2/consents.h"
#include "integrations/registry.h"

namespace brevanto::integrations::providers {

struct Psd2Transaction {
  std::string id;  // the provider's id; may be empty
  std::string description;
  std::string date;  // as the provider writes it
  std::optional<std::string> counterparty;
  core::Decimal amount;  // negative for money leaving the account

  friend bool operator==(const Psd2Transaction&, const Psd2Transaction&) = default;
};

// "psd2:<provider>:<id>". A transaction without an id is known by its content instead
// (account, date, signed amount, description): "psd2:<provider>#" and the SHA-256 of those, so
// different lines without ids are all kept while one read again is still recognised.
std::string psd2_dedup_hash(std::string_view provider, std::string_view bank_id, const Psd2Transaction& transaction);

// The statement date of a staged line: the calendar date that the provider's date or date-time
// starts with ("2026-11-02T00:00:00Z" gives "2026-11-02"), so that the line is dated, booked
// and found again like an uploaded one; a text that starts with no date is kept as it stands.
std::string staged_statement_date(const std::string& date);

// Writes the unbooked line unless the company has it already: true when written. The
// fingerprint keeps the provider's date text as it came.
bool stage_psd2_transaction(const storage::SqliteStorage& storage, const std::string& company_id,
                            std::string_view provider, const std::string& bank_id, const Psd2Transaction& transaction);

struct Psd2Page {
  std::vector<Psd2Transaction> transactions;
  std::optional<std::string> next;  // the cursor of the next page
};
using Psd2PageReader =
    std::function<Psd2Page(const ActiveConsent& consent, const std::string& token, const std::optional<std::string>& cursor)>;

// The notes of a sync that had no account to read.
inline constexpr std::string_view kNoActiveConsent = "integrations.psd2.no_active_consent";
inline constexpr std::string_view kNoAccessToken = "integrations.psd2.no_access_token";

// Stages every transaction of the newest active consent's account, page by page from the
// first, counting written lines as processed and lines already there as skipped. No consent
// or no usable token ends the sync with its note and zero counts. A failing page ends the sync
// with its error; the lines staged before it stay.
SyncOutcome run_psd2_sync(const SyncContext& context, std::string_view provider, const Psd2PageReader& read_page);

}  // namespace brevanto::integrations::providers
