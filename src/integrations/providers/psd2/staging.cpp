/*
 * Reads the account of the newest active consent page by page and writes its transactions as lines
 * of bank_staging_lines. The provider supplies only the page reader; the loop picks the consent,
 * checks its token, and stages and counts the transactions. No cursor is kept between syncs: each
 * line carries a fingerprint, and the insert passes over one that is already there.
 */
#include "integrations/providers/psd2/staging.h"

#include <algorithm>

#include "core/date.h"
#include "core/digest.h"
#include "core/error.h"
#include "integrations/error.h"
#include "integrations/store.h"
#include "storage/sqlite.h"

namespace brevanto::integrations::providers {
namespace {

// OR IGNORE turns a clash on dedup_hash into a statement that changes no row, which is how
// stage_psd2_transaction learns that the line was there.
constexpr std::string_view kStage =
    "INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
    "counterparty_name, counterparty_iban, bank_account_iban, dedup_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// A bound on one sync's pages (100 transactions each), and on a service that keeps linking on.
constexpr int kMaxAccountPages = 1000;

// Psd2Transaction has no account number of the counterparty, so the insert binds this empty value
// for it.
const std::optional<std::string> kNoIban;

// The token travels in a header line: a line break in it would start another header.
bool fits_header(std::string_view token) {
  return !token.empty() && std::none_of(token.begin(), token.end(), [](char c) {
    // Where char is signed, a byte above 0x7F would be negative and wrongly count as below 0x20.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

}  // namespace

std::string staged_statement_date(const std::string& date) {
  constexpr std::size_t kDateLength = 10;  // "%Y-%m-%d" with a four-digit year
  if (date.size() < kDateLength) return date;
  // Only a text that ends here or goes on with a time is cut: "2026-11-02 10:15" gives
  // "2026-11-02", but "2026-11-021" stays whole.
  if (date.size() > kDateLength && date[kDateLength] != 'T' && date[kDateLength] != 't' && date[kDateLength] != ' ') {
    return date;
  }
  const std::string day = date.substr(0, kDateLength);
  const std::optional<core::Date> parsed = core::try_parse_date(day);
  // The parsed date must write back to the same ten characters; otherwise the provider's text is
  // kept.
  return parsed && parsed->to_string() == day ? day : date;
}

std::string psd2_dedup_hash(std::string_view provider, std::string_view bank_id, const Psd2Transaction& transaction) {
  // The ":" before an id and the "#" before a digest keep the two kinds apart, even for an id that
  // looks like a digest.
  if (!transaction.id.empty()) return "psd2:" + std::string(provider) + ":" + transaction.id;
  // The unit separator keeps ("a", "bc") and ("ab", "c") apart.
  std::string content(bank_id);
  // The amount goes in with its sign, so a debit and a credit of equal size, date and text get
  // different fingerprints.
  for (const std::string& part : {transaction.date, transaction.amount.normalized().to_string(), transaction.description}) {
    content += '\x1f';
    content += part;
  }
  return "psd2:" + std::string(provider) + "#" + core::sha256_hex(content);
}

bool stage_psd2_transaction(const storage::SqliteStorage& storage, const std::string& company_id,
                            std::string_view provider, const std::string& bank_id, const Psd2Transaction& transaction) {
  // The sign moves into the side: -12.5 is stored as 12.5 with "Debit".
  const std::string amount = transaction.amount.abs().normalized().to_string();
  const char* side = transaction.amount.is_negative() ? "Debit" : "Credit";
  try {
    auto conn = storage.acquire();
    storage::execute(*conn, kStage, company_id, staged_statement_date(transaction.date), amount, side, transaction.description,
                     transaction.counterparty, kNoIban, bank_id, psd2_dedup_hash(provider, bank_id, transaction));
    // SQLite counts changes per connection, so the count is read on the one that ran the insert,
    // directly after it.
    return conn->changes() == 1;
  } catch (const core::DomainError& e) {
    throw storage_failure(e);
  }
}

SyncOutcome run_psd2_sync(const SyncContext& context, std::string_view provider, const Psd2PageReader& read_page) {
  SyncOutcome outcome;
  const std::optional<ActiveConsent> consent =
      latest_active_consent(context.storage, context.master_key, context.company_id, context.integration_id);
  if (!consent) {
    outcome.note = std::string(kNoActiveConsent);
    return outcome;
  }
  if (!consent->token || !fits_header(*consent->token)) {
    outcome.note = std::string(kNoAccessToken);
    return outcome;
  }
  std::optional<std::string> cursor;
  for (int page_number = 0; page_number < kMaxAccountPages; ++page_number) {
    const Psd2Page page = read_page(*consent, *consent->token, cursor);
    for (const Psd2Transaction& transaction : page.transactions) {
      if (stage_psd2_transaction(context.storage, context.company_id, provider, consent->bank_id, transaction)) {
        ++outcome.events_processed;
      } else {
        ++outcome.events_skipped;
      }
    }
    // A service that answers the cursor it was just given would send the same page again. A longer
    // circle runs until kMaxAccountPages.
    if (!page.next || page.next == cursor) break;
    cursor = page.next;
  }
  return outcome;
}

}  // namespace brevanto::integrations::providers
