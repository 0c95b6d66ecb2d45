#pragma once
// The plain-text message: RFC 5322 headers and a UTF-8 body, lines ending in CRLF.

#include <string>
#include <string_view>

#include "core/clock.h"
#include "mail/address.h"

namespace brevanto::mail {

// UTF-8 text as RFC 2047 encoded words ("=?utf-8?b?...?="), each at most 75 characters,
// split between characters and folded onto continuation lines.
std::string encode_words(std::string_view text);

// An unstructured header value (the subject): CR, LF and other control characters become
// blanks, so a value can never start a header of its own; text that is not printable
// ASCII is written as encoded words.
std::string header_text(std::string_view text);

struct MessageParts {
  Mailbox from;
  Mailbox to;
  std::string subject;
  std::string body;
  core::Timestamp date;
  std::string message_id;  // without angle brackets
};

// Headers Date, From, To, Subject, Message-ID, MIME-Version, Content-Type
// "text/plain; charset=utf-8" and Content-Transfer-Encoding: 7bit when every body line is
// short ASCII, else quoted-printable. Line ends of the body become CRLF.
std::string build_message(const MessageParts& parts);

// A file sent along with the text.
struct Attachment {
  std::string filename;      // offered to the recipient; quotes, backslashes and controls are left out
  std::string content_type;  // e.g. "application/zip"
  std::string bytes;
};

// The same headers, but Content-Type multipart/mixed with two parts: the body as above
// (text/plain, charset utf-8), then the attachment in base64 with its file name.
std::string build_message(const MessageParts& parts, const Attachment& attachment);

// The parts of a new message, dated now, with a fresh Message-ID in the sender's domain.
MessageParts new_message(Mailbox from, Mailbox to, std::string subject, std::string body);

}  // namespace brevanto::mail
