#pragma once
// Mailboxes as the settings and callers write them: "jan@example.nl" or
// "Jan de Vries <jan@example.nl>" (the name may be in double quotes).

#include <string>
#include <string_view>

namespace brevanto::mail {

struct Mailbox {
  std::string name;     // display name; empty when none was given
  std::string address;  // local-part@domain, ASCII only
};

// Throws std::invalid_argument with a short reason when the text is no mailbox. Control
// characters (CR and LF among them) are refused anywhere, so nothing read here can break
// a header line.
Mailbox parse_mailbox(std::string_view text);

// The mailbox as a header value: the address alone, or the name (as is, quoted, or
// RFC 2047-encoded when it holds non-ASCII text) followed by the address in angle brackets.
std::string format_mailbox(const Mailbox& mailbox);

}  // namespace brevanto::mail
