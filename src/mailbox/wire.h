/*
 * Defines the JSON shapes of the mailbox and capture routes in two layers. The structs in the
 * mailbox namespace hold the values, and the JsonRecord specializations in the json namespace tie
 * each member to its JSON name. Fixed texts such as the status are constants of the record, so the
 * structs do not carry them. Some records describe types from other headers, such as PollResult
 * and ProcessedMessage, so a member added there stays out of the JSON until it is listed here.
 */
#pragma once
// Request bodies and replies of the mailbox and mobile capture routes.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/record.h"
#include "json/shared_bodies.h"
#include "json/shared_replies.h"
#include "mailbox/capture.h"
#include "mailbox/inbox_store.h"
#include "mailbox/model.h"
#include "mailbox/process.h"

namespace brevanto::mailbox {

// CompanyOnlyBody takes its name as a type, which lets a body with no members of its own still be
// called "PollNowBody".
struct PollNowBodyName {
  static constexpr std::string_view value = "PollNowBody";
};

using PollNowBody = json::CompanyOnlyBody<PollNowBodyName>;        // POST /mailbox/poll-now, /mailbox/test-connection

// POST /mailbox/filters and PUT /mailbox/filters/:id: the whole filter; members left out take
// their defaults (an update without sender_pattern clears it).
struct FilterBody {
  json::OptText company_id;
  std::string name;
  // The initializers here and on the two other plain members below are the defaults meant by
  // kDefaulted in the record.
  bool enabled = true;
  json::OptText sender_pattern;   // stored as sent
  json::OptText subject_pattern;  // stored as sent
  // Held as text rather than as RequireAttachment, so code that needs the enum has to convert it.
  std::string require_attachment = "any";  // exactly "any", "yes" or "no"
  std::int64_t sort_order = 0;
};

// The replies.
struct InboxMessageList {  // GET /mailbox/messages
  std::vector<InboxMessageRow> items;
  // Belongs to the list as a whole, not to a single message.
  std::string status_filter;
};

struct MessageDismissed {  // POST /mailbox/messages/:id/dismiss
  std::int64_t id = 0;
};

using FilterList = json::Items<MailboxFilterRow, "MailboxFilterList">;  // GET /mailbox/filters

struct FilterCreated {  // POST /mailbox/filters
  std::int64_t id = 0;
};

// POST /mailbox/poll-now: {"status":"skipped","reason":"mailbox_not_configured"} for a mailbox
// without settings, else the counts {"status":"ok","fetched":..,"saved":..,"skipped":..}.
struct PollSkipped {};
// Two alternatives give each outcome its own record, so a skipped poll shows a reason and no
// counts. The configured flag decides between them and is not itself written.
std::variant<PollSkipped, PollResult> poll_reply(const PollResult& result);

struct CaptureSaved {  // POST /mobile-capture
  std::int64_t mailbox_message_id = 0;
  // Text rather than a number, and optional like category.
  json::OptText amount;
  std::string currency;
  json::OptText category;
  std::string filename;
  std::int64_t bytes = 0;
};

}  // namespace brevanto::mailbox

namespace brevanto::json {

// The texts stand in the order of the enumerators Any, Yes, No; keep the two in step.
template <>
struct JsonEnum<mailbox::RequireAttachment> {
  static constexpr std::string_view texts[] = {"any", "yes", "no"};
};

// name is the one member that is neither optional nor marked kDefaulted.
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
      documented_as<mailbox::RequireAttachment>(field<&T::require_attachment>("require_attachment", kDefaulted)),
      field<&T::sort_order>("sort_order", kDefaulted),
  };
};

// The element type of FilterList. Unlike in FilterBody no member is kDefaulted, since a stored row
// has a value for each plain member.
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

// Describes the elements of InboxMessageList::items.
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

template <>
struct JsonRecord<mailbox::InboxMessageList> {
  using T = mailbox::InboxMessageList;
  static constexpr std::string_view name = "InboxMessageList";
  static constexpr MemberDesc members[] = {written<&T::items>("items"), written<&T::status_filter>("status_filter")};
};

// The JSON side calls this InboxMessageDismissed; that name is separate from the C++ type, so
// renaming one does not rename the other.
template <>
struct JsonRecord<mailbox::MessageDismissed> {
  using T = mailbox::MessageDismissed;
  static constexpr std::string_view name = "InboxMessageDismissed";
  static constexpr MemberDesc members[] = {constant<"dismissed">("status"), written<&T::id>("id")};
};

// The status can be constant because process_inbox_message throws when the service fails and
// returns only after setting 'processed'. succeeded and failed are left out for a message without
// attachments, but null when the service was asked and did not send them. A message 7 without
// attachments gives {"status":"processed","id":7,"items":[],"draft":null}.
template <>
struct JsonRecord<mailbox::ProcessedMessage> {
  using T = mailbox::ProcessedMessage;
  static constexpr std::string_view name = "InboxMessageProcessed";
  static constexpr MemberDesc members[] = {
      constant<"processed">("status"),
      written<&T::id>("id"),
      written<&T::items>("items"),
      written<&T::succeeded>("succeeded", kOmitWhenAbsent),
      written<&T::failed>("failed", kOmitWhenAbsent),
      written<&T::draft>("draft"),
  };
};

// Carries the new id alone, with no status member.
template <>
struct JsonRecord<mailbox::FilterCreated> {
  using T = mailbox::FilterCreated;
  static constexpr std::string_view name = "MailboxFilterCreated";
  static constexpr MemberDesc members[] = {written<&T::id>("id")};
};

// Both members are constants, so the empty struct needs no fields to read from.
template <>
struct JsonRecord<mailbox::PollSkipped> {
  static constexpr std::string_view name = "MailboxPollSkipped";
  static constexpr MemberDesc members[] = {constant<"skipped">("status"),
                                           constant<"mailbox_not_configured">("reason")};
};

// Used when configured is true, which is why that flag is not listed. Counts of 3, 2 and 1 give
// {"status":"ok","fetched":3,"saved":2,"skipped":1}.
template <>
struct JsonRecord<mailbox::PollResult> {
  using T = mailbox::PollResult;
  static constexpr std::string_view name = "MailboxPolled";
  static constexpr MemberDesc members[] = {
      constant<"ok">("status"),
      written<&T::fetched>("fetched"),
      written<&T::saved>("saved"),
      written<&T::skipped>("skipped"),
  };
};

// amount and category are optional but not marked kOmitWhenAbsent, unlike succeeded and failed of
// a processed message.
template <>
struct JsonRecord<mailbox::CaptureSaved> {
  using T = mailbox::CaptureSaved;
  static constexpr std::string_view name = "MobileCaptureSaved";
  static constexpr MemberDesc members[] = {
      constant<"saved">("status"),
      written<&T::mailbox_message_id>("mailbox_message_id"),
      written<&T::amount>("amount"),
      written<&T::currency>("currency"),
      written<&T::category>("category"),
      written<&T::filename>("filename"),
      written<&T::bytes>("bytes"),
  };
};

}  // namespace brevanto::json
