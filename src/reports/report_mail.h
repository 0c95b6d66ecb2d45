#pragma once
// What the mailed reports (the weekly summary, the monthly profit and loss) share: the text
// of a mail and the outcome of sending it.

#include <optional>
#include <string>

namespace brevanto::reports {

struct MailText {
  std::string subject;
  std::string body;
};

// The address the mail went to, or why nothing was sent: the mail itself could not be sent
// (failed_to_send: send_failed, with the text of mail::send_email), or it was never handed to the mail server
// (no recipient, the figures could not be read).
struct MailOutcome {
  std::string to;
  std::optional<std::string> error;
  bool send_failed = false;

  static MailOutcome sent(std::string to) { return {std::move(to), std::nullopt}; }
  static MailOutcome failed(std::string error) { return {{}, std::move(error)}; }
  static MailOutcome failed_to_send(std::string error) { return {{}, std::move(error), true}; }
};

}  // namespace brevanto::reports
