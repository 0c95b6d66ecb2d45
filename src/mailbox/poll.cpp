/*
 * Turns mailbox settings into IMAP sessions and their results into inbox rows, counts and log
 * lines. poll_mailboxes lists the companies and runs poll_mailbox for the enabled ones in turn,
 * while the connection test uses the same settings but only logs in and out. No state is kept
 * between calls: settings and filters are read anew from storage each time. MailboxError becomes
 * DomainError here, of the storage kind for a poll and the validation kind for a test.
 */
#include "mailbox/poll.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/error.h"
#include "core/log.h"
#include "mailbox/config.h"
#include "mailbox/filter_store.h"
#include "mailbox/imap.h"
#include "mailbox/inbox_store.h"
#include "storage/own_setting.h"

namespace brevanto::mailbox {
namespace {

// What-if scenarios are copies of a company, mailbox settings included: polling them would
// race their parent for the same mail.
constexpr std::string_view kPolledCompanies = "SELECT id FROM companies WHERE id <> 'system' AND is_scenario = 0";
// In minutes. It is the start value of the minimum, the reading of unusable text and the answer
// when the companies cannot be listed.
constexpr std::int64_t kLongestInterval = 15;

std::shared_ptr<spdlog::logger> poll_log() { return core::module_logger("brevanto"); }

// The pointer form of dynamic_cast gives null for other exception types, which then fall back to
// what().
std::string failure_text(const std::exception& e) {
  if (const auto* domain = dynamic_cast<const core::DomainError*>(&e)) return domain->text();
  return e.what();
}

}  // namespace

// The sign is kept, so "+5" gives 5 and "-5" gives -5. "+-5", " 5" and an empty text give 15,
// because after one sign only digits may follow.
std::int64_t parse_poll_interval(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return kLongestInterval;
  if (text.starts_with('+')) text.remove_prefix(1);  // from_chars reads a minus sign only
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone do not ensure a fit: a number beyond 64 bits sets ec and ends as 15.
  if (ec != std::errc() || end != text.data() + text.size()) return kLongestInterval;
  return value;
}

PollResult poll_mailbox(const storage::SqliteStorage& storage, const std::string& company_id,
                        std::chrono::milliseconds timeout) {
  std::optional<ImapConfig> config = read_mailbox_settings(storage, company_id);
  if (!config) return PollResult{false};
  config->timeout = timeout;
  const MailboxFilterSet filters = load_mailbox_filter(storage, company_id);
  PollResult result;
  try {
    // The callback runs during the fetch and counts saved and skipped, while fetched is set from
    // the return value at the end. An exception therefore loses all three counts, though not the
    // messages already stored.
    result.fetched = static_cast<std::int64_t>(fetch_imap_mailbox(*config, filters, [&](const FetchedMail& mail) {
      const StoreOutcome outcome = store_fetched_mail(storage, company_id, config->folder, mail);
      ++(outcome == StoreOutcome::Saved ? result.saved : result.skipped);
    }));
  } catch (const MailboxError& e) {
    throw core::DomainError::storage(std::string("imap: ") + e.what());
  }
  return result;
}

std::int64_t poll_mailboxes(const storage::SqliteStorage& storage, std::chrono::milliseconds timeout) {
  std::vector<std::string> companies;
  try {
    auto conn = storage.acquire();
    storage::query(*conn, kPolledCompanies, [&](const storage::Row& row) { companies.push_back(row.text_at(0).value_or("")); });
  } catch (const std::exception& e) {
    poll_log()->warn("mailbox_loop: failed to list companies: {}", failure_text(e));
    return kLongestInterval;
  }
  std::int64_t interval = kLongestInterval;
  for (const std::string& company : companies) {
    // Only the company's own row: the value of "default" must not switch on every company.
    if (storage::get_own_setting(storage, company, "mailbox_enabled") != "true") continue;
    // Taken before the poll, so a company whose poll fails still shapes the next wait. Settings of
    // 5 and 30 give min(min(15, 5), 30) = 5, while 30 alone leaves 15.
    interval = std::min(interval,
                        parse_poll_interval(storage::get_setting(storage, company, "mailbox_poll_interval_minutes", "15")));
    try {
      const PollResult result = poll_mailbox(storage, company, timeout);
      poll_log()->info("mailbox_loop: company={} fetched={} saved={}", company, result.fetched, result.saved);
    } catch (const std::exception& e) {
      poll_log()->warn("mailbox_loop: company={} poll failed: {}", company, failure_text(e));
    }
  }
  return interval;
}

void test_mailbox_connection(const storage::SqliteStorage& storage, const std::string& company_id,
                             std::chrono::milliseconds timeout) {
  std::optional<ImapConfig> config = read_mailbox_settings(storage, company_id);
  if (!config) throw core::DomainError::validation("error.mailbox.not_configured");
  config->timeout = timeout;
  try {
    // A failure of the connection or of the logout, if it is a MailboxError, reaches the same
    // handler.
    imap_connect(*config).logout();
  } catch (const MailboxError& e) {
    throw core::DomainError::validation(std::string("error.mailbox.connection_failed|reason=") + e.what());
  }
}

}  // namespace brevanto::mailbox
