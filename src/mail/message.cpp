#include "mail/message.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/base64.h"
#include "core/unicode.h"
#include "core/uuid.h"

namespace brevanto::mail {
namespace {

// Bytes of text in one encoded word: 45 bytes make 60 base64 characters, and with the
// 12 characters of "=?utf-8?b?" and "?=" the word stays within 75.
constexpr std::size_t kWordBytes = 45;
// Longest line of a 7bit body (RFC 5322 allows 998 characters before CRLF).
constexpr std::size_t kMaxLine = 998;
// Longest line of a quoted-printable body, soft break included.
constexpr std::size_t kQpLine = 76;
// Characters of one base64 line of an attachment.
constexpr std::size_t kBase64Line = 76;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// "Tue, 07 Mar 2025 14:05:00 +0000"
std::string rfc5322_date(core::Timestamp t) {
  using namespace std::chrono;
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<seconds>(t - day)};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04d %02d:%02d:%02d +0000",
                kDays[weekday{day}.c_encoding()], static_cast<unsigned>(ymd.day()),
                kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buffer;
}

// The body as lines without their line ends (CRLF, LF and a lone CR all end a line).
std::vector<std::string_view> body_lines(std::string_view body) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\r' && body[i] != '\n') continue;
    lines.push_back(body.substr(start, i - start));
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < body.size()) lines.push_back(body.substr(start));
  return lines;
}

bool is_7bit_line(std::string_view line) {
  if (line.size() > kMaxLine) return false;
  for (unsigned char c : line) {
    if ((c < 0x20 && c != '\t') || c >= 0x7f) return false;
  }
  return true;
}

void append_quoted_printable(std::string& out, std::string_view line) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    const bool literal = (c >= 0x21 && c <= 0x7e && c != '=') || ((c == ' ' || c == '\t') && !last);
    const std::size_t width = literal ? 1 : 3;
    // Leave room for the "=" of a soft break unless this is the line's last character.
    if (column + width > kQpLine - (last ? 0 : 1)) {
      out += "=\r\n";
      column = 0;
    }
    if (literal) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
    column += width;
  }
  out += "\r\n";
}

}  // namespace

std::string encode_words(std::string_view text) {
  const std::string utf8 = core::sanitize_utf8(text);
  std::string out;
  std::size_t start = 0;
  while (start < utf8.size()) {
    std::size_t end = std::min(utf8.size(), start + kWordBytes);
    while (end < utf8.size() && end > start && is_continuation(static_cast<unsigned char>(utf8[end]))) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?utf-8?b?" + core::base64_encode(std::string_view(utf8).substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

std::string header_text(std::string_view text) {
  std::string value(text);
  bool printable = true;
  for (char& c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = ' ';
    if (u >= 0x80) printable = false;
  }
  // Plain text keeps its line, header name included, within the limit; text that would
  // read as an encoded word is encoded itself.
  if (printable && value.size() <= kMaxLine - 80 && value.find("=?") == std::string::npos) return value;
  return encode_words(value);
}

namespace {

void append_headers(std::string& out, const MessageParts& parts) {
  out += "Date: " + rfc5322_date(parts.date) + "\r\n";
  out += "From: " + format_mailbox(parts.from) + "\r\n";
  out += "To: " + format_mailbox(parts.to) + "\r\n";
  out += "Subject: " + header_text(parts.subject) + "\r\n";
  out += "Message-ID: <" + parts.message_id + ">\r\n";
  out += "MIME-Version: 1.0\r\n";
}

// The text's Content-Type and Content-Transfer-Encoding headers, the blank line and the lines.
void append_text_entity(std::string& out, std::string_view text) {
  const std::string body = core::sanitize_utf8(text);
  const std::vector<std::string_view> lines = body_lines(body);
  bool seven_bit = true;
  for (std::string_view line : lines) seven_bit = seven_bit && is_7bit_line(line);
  out += "Content-Type: text/plain; charset=utf-8\r\n";
  out += seven_bit ? "Content-Transfer-Encoding: 7bit\r\n" : "Content-Transfer-Encoding: quoted-printable\r\n";
  out += "\r\n";
  for (std::string_view line : lines) {
    if (seven_bit) {
      out.append(line);
      out += "\r\n";
    } else {
      append_quoted_printable(out, line);
    }
  }
}

// The filename parameter: a quoted ASCII name, or the RFC 2231 form for other text. Quotes,
// backslashes and control characters are left out, so the name cannot end the parameter or
// start a header of its own.
std::string filename_parameter(std::string_view name) {
  std::string clean;
  bool ascii = true;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '"' || c == '\\') continue;
    if (u >= 0x80) ascii = false;
    clean.push_back(c);
  }
  if (ascii) return "filename=\"" + clean + "\"";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded = "filename*=utf-8''";
  for (unsigned char c : core::sanitize_utf8(clean)) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0f];
    }
  }
  return encoded;
}

}  // namespace

std::string build_message(const MessageParts& parts) {
  std::string out;
  append_headers(out, parts);
  append_text_entity(out, parts.body);
  return out;
}

std::string build_message(const MessageParts& parts, const Attachment& attachment) {
  // A fresh random boundary cannot occur in the base64 lines or, in practice, in the text.
  const std::string boundary = "=_brevanto_" + core::new_uuid();
  std::string out;
  append_headers(out, parts);
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
  out += "\r\n";
  out += "--" + boundary + "\r\n";
  append_text_entity(out, parts.body);
  // The line break before a boundary belongs to the boundary: one more keeps the text's last.
  out += "\r\n--" + boundary + "\r\n";
  const std::string disposition = filename_parameter(attachment.filename);
  out += "Content-Type: " + attachment.content_type + "\r\n";
  out += "Content-Transfer-Encoding: base64\r\n";
  out += "Content-Disposition: attachment; " + disposition + "\r\n";
  out += "\r\n";
  const std::string encoded = core::base64_encode(attachment.bytes);
  out.reserve(out.size() + encoded.size() + encoded.size() / 38 + 64);
  for (std::size_t i = 0; i < encoded.size(); i += kBase64Line) {
    out.append(encoded, i, kBase64Line);
    out += "\r\n";
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

MessageParts new_message(Mailbox from, Mailbox to, std::string subject, std::string body) {
  MessageParts parts{std::move(from), std::move(to), std::move(subject), std::move(body), core::now(), {}};
  parts.message_id = core::new_uuid() + "@" + parts.from.address.substr(parts.from.address.rfind('@') + 1);
  return parts;
}

}  // namespace brevanto::mail
