#pragma once
// The approval mail: each active member with an address of a rule's approver group is told
// that a request waits for them. It never fails its caller; a message that cannot be sent
// is logged at warning level. The switch approval.notify.email is per company ("1" or
// "true" exactly); the mail server is the installation's (smtp_* of company "default").

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "mail/send_email.h"
#include "storage/sqlite_storage.h"

namespace brevanto::approvals {

struct BookingMailSubject {
  std::int64_t transaction_id = 0;
  std::string journal_id;
  std::string description;
};

struct EntityMailSubject {
  std::string entity_type;
  std::string operation;
  std::optional<std::string> entity_id;
};

using ApprovalMailSubject = std::variant<BookingMailSubject, EntityMailSubject>;

struct ApprovalMail {
  std::string subject;  // one line: CR and LF of the inserted values become blanks
  std::string body;     // lines ending in a line feed
};

// mode_text: "hard" gives the blocking mode line, any other text the soft one.
ApprovalMail format_approval_mail(const std::string& rule_name, const std::string& mode_text,
                                  const ApprovalMailSubject& subject);

// One message to one recipient over settings read once for all recipients of one call;
// the error text ("from: ", "to: ", "build: ", "send: " and the cause) when it was not sent.
std::optional<std::string> send_approval_mail(const mail::SmtpSettings& smtp, const std::string& to,
                                              const ApprovalMail& mail);

// Mails every active member with an address of the group, one message each, one after the
// other; does nothing when the company's switch is off, smtp_host is empty or the group
// has no such member.
void notify_approvers(const storage::SqliteStorage& storage, const std::string& company_id,
                      const std::string& approver_group_id, const std::string& rule_name,
                      const std::string& mode_text, const ApprovalMailSubject& subject);

}  // namespace brevanto::approvals
