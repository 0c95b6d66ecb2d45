#pragma once
// Request bodies and replies of the mailbox routes.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/record.h"
#include "json/shared_bodies.h"
#include "mailbox/inbox_store.h"
#include "mailbox/model.h"

namespace brevanto::mailbox {

struct PollNowBodyName {
  static constexpr std::string_view value = "PollNowBody";
};

using PollNowBody = json::CompanyOnlyBody<PollNowBodyName>;        // POST /mailbox/poll-now, /mailbox/test-connection

// POST /mailbox/filters and PUT /mailbox/filters/:id: the whole filter; members left out take
// their defaults (an update without sender_pattern clears it).
struct FilterBody {
  json::OptText company_id;
  std::string name;
  bool enabled = true;
  json::OptText sender_pattern;   // stored as sent
  json::OptText subject_pattern;  // stored as sent
  std::string require_attachment = "any";  // exactly "any", "yes" or "no"
  std::int64_t sort_order = 0;
};

// {"status":"ok","fetched":..,"saved":..,"skipped":..}, or
// {"status":"skipped","reason":"mailbox_not_configured"}.
std::string poll_result_json(const PollResult& result);

}  // namespace brevanto::mailbox

namespace brevanto::json {

template <>
struct JsonRecord<mailbox::FilterBody> {
  using T = mailbox::FilterBody;
  static constexpr std::string_view name = "FilterBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::enabled>("enabled", kDefaulted),
      field<&T::sender_pattern>("sender_pattern"),
      field<&T::subject_pattern>("subject_pattern"),
      field<&T::require_attachment>("require_attachment", kDefaulted),
      field<&T::sort_order>("sort_order", kDefaulted),
  };
};

template <>
struct JsonRecord<mailbox::MailboxFilterRow> {
  using T = mailbox::MailboxFilterRow;
  static constexpr std::string_view name = "MailboxFilterRow";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::enabled>("enabled"),
      field<&T::sender_pattern>("sender_pattern"),
      field<&T::subject_pattern>("subject_pattern"),
      field<&T::require_attachment>("require_attachment"),
      field<&T::sort_order>("sort_order"),
  };
};

template <>
struct JsonRecord<mailbox::InboxMessageRow> {
  using T = mailbox::InboxMessageRow;
  static constexpr std::string_view name = "InboxMessageRow";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::imap_uid>("imap_uid"),
      field<&T::folder>("folder"),
      field<&T::sender>("sender"),
      field<&T::subject>("subject"),
      field<&T::received_at>("received_at"),
      field<&T::attachment_count>("attachment_count"),
      field<&T::status>("status"),
      field<&T::error_message>("error_message"),
      field<&T::created_at>("created_at"),
  };
};

}  // namespace brevanto::json
