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

// The address the mail went to, or why nothing was sent.
struct MailOutcome {
  std::string to;
  std::optional<std::string> error;

  static MailOutcome sent(std::string to) { return {std::move(to), std::nullopt}; }
  static MailOutcome failed(std::string error) { return {{}, std::move(error)}; }
};

}  // namespace brevanto::reports
