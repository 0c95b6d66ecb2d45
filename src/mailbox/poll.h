#pragma once
// Polling the receipt mailboxes: one company on demand (poll-now) or all of them in a cycle of
// the mailbox loop, and the connection test of the saved settings.
//
// A poll stores each accepted message before it marks it as seen on the server, so a message
// is never marked and then lost: after a database error the rest stay unseen for the next poll.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "mailbox/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::mailbox {

// The company's mailbox into its inbox: settings (config.h), filters (filter_store.h), fetch,
// store, mark. Not configured: PollResult{configured = false} and nothing else happens.
// Throws DomainError::storage "imap: " + the MailboxError's text, or with the database's message
// when storing fails (the messages stored before it are kept and marked).
PollResult poll_mailbox(const storage::SqliteStorage& storage, const std::string& company_id,
                        std::chrono::milliseconds timeout = kImapTimeout);

// One cycle of the mailbox loop: every company whose own mailbox_enabled row is exactly "true"
// ("system" and scenario companies never), one after another; each result or failure is
// logged and the next company follows. Returns the next wait in minutes: the smallest of 15 and
// the enabled companies' mailbox_poll_interval_minutes (a text that is no 64-bit number counts
// as 15). Never throws.
std::int64_t poll_mailboxes(const storage::SqliteStorage& storage, std::chrono::milliseconds timeout = kImapTimeout);

// An optional sign and decimal digits within the signed 64-bit range, else 15.
std::int64_t parse_poll_interval(std::string_view text);

// Connects with the saved settings (TCP, TLS, LOGIN, SELECT) and logs out. Throws Validation
// "error.mailbox.not_configured", or "error.mailbox.connection_failed|reason=" + the
// MailboxError's text.
void test_mailbox_connection(const storage::SqliteStorage& storage, const std::string& company_id,
                             std::chrono::milliseconds timeout = kImapTimeout);

}  // namespace brevanto::mailbox
