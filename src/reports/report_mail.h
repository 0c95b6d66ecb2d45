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

// The address the mail went to, or why nothing was sent: the mail server refused or could not
// be reached (failed_to_send, with the text of mail::send_email); the request or the settings
// leave nothing to send (refused: no recipient, a month outside 1 to 12; `refusal` is the
// Validation key that says so to a caller); or the figures could not be read (failed).
struct MailOutcome {
  std::string to;
  std::optional<std::string> error;
  bool send_failed = false;
  std::optional<std::string> refusal;

  static MailOutcome sent(std::string to) { return {std::move(to), std::nullopt, false, std::nullopt}; }
  static MailOutcome failed(std::string error) { return {{}, std::move(error), false, std::nullopt}; }
  static MailOutcome failed_to_send(std::string error) { return {{}, std::move(error), true, std::nullopt}; }
  static MailOutcome refused(std::string error, std::string key) { return {{}, std::move(error), false, std::move(key)}; }
};

}  // namespace brevanto::reports
