/*
 * Turns mailbox text into a display name and an address, and turns the pair back into a header
 * value. parse_mailbox separates the name first, then check_address splits the rest at its last
 * '@' and hands each half to its own check. Every rejection leaves through refuse, so a returned
 * Mailbox has passed all of them. format_mailbox checks nothing again and only picks how the name
 * is written.
 */
#include "mail/address.h"

#include <arpa/inet.h>

#include <stdexcept>

#include "core/unicode.h"
#include "mail/message.h"

namespace brevanto::mail {
namespace {

// Plain ranges instead of std::isalnum: the answer does not depend on the locale, and a negative
// char (a non-ASCII byte) is simply false.
bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 5322 atext.
bool is_atext(char c) {
  return is_alnum(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

[[noreturn]] void refuse(const char* reason) { throw std::invalid_argument(reason); }

void check_local_part(std::string_view local) {
  if (local.empty()) refuse("empty local part");
  if (local.size() > 64) refuse("local part longer than 64 characters");
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) {
    refuse("invalid local part");
  }
  for (char c : local) {
    if (c != '.' && !is_atext(c)) refuse("invalid local part");
  }
}

void check_domain(std::string_view domain) {
  if (domain.empty()) refuse("empty domain");
  // An address literal. A lone "[" fails the back() test, so size() - 2 cannot wrap below zero.
  // "[IPv6:::1]" loses its brackets, then the 5 characters of "IPv6:", and inet_pton reads "::1".
  if (domain.front() == '[') {
    if (domain.back() != ']') refuse("invalid domain");
    std::string literal(domain.substr(1, domain.size() - 2));
    unsigned char buffer[16];
    const bool v6 = literal.rfind("IPv6:", 0) == 0;
    if (inet_pton(v6 ? AF_INET6 : AF_INET, v6 ? literal.c_str() + 5 : literal.c_str(), buffer) != 1) {
      refuse("invalid domain");
    }
    return;
  }
  if (domain.size() > 253) refuse("domain longer than 253 characters");
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    // Without a further dot the count is npos and the label runs to the end. A trailing dot, as in
    // "example.nl.", leaves an empty last label and is refused.
    const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') refuse("invalid domain");
    for (char c : label) {
      if (!is_alnum(c) && c != '-') refuse("invalid domain");
    }
    if (dot == std::string_view::npos) return;
    start = dot + 1;
  }
}

void check_address(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) refuse("missing '@'");
  check_local_part(address.substr(0, at));
  check_domain(address.substr(at + 1));
}

// A quoted display name without its quotes, backslash escapes undone.
std::string unquote(std::string_view quoted) {
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '\\') {
      // The backslash stands right before the closing quote, so there is nothing left inside the
      // quotes to escape.
      if (i + 2 >= quoted.size()) refuse("invalid quoted name");
      c = quoted[++i];
    } else if (c == '"') {
      refuse("invalid quoted name");
    }
    out += c;
  }
  return out;
}

}  // namespace

Mailbox parse_mailbox(std::string_view text) {
  // Runs before the trim, so a line end at either edge is refused too, not dropped.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) refuse("control character in address");
  }
  text = core::trim_ascii(text);
  if (text.empty()) refuse("empty address");
  Mailbox mailbox;
  if (text.back() == '>') {
    const std::size_t open = text.rfind('<');
    if (open == std::string_view::npos) refuse("missing '<'");
    const std::string_view name = core::trim_ascii(text.substr(0, open));
    // The size test keeps a single '"' from counting as both opening and closing quote.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      mailbox.name = unquote(name);
    } else if (name.find('"') != std::string_view::npos) {
      refuse("invalid quoted name");
    } else {
      mailbox.name = std::string(name);
    }
    mailbox.address = std::string(text.substr(open + 1, text.size() - open - 2));
  } else {
    mailbox.address = std::string(text);
  }
  check_address(mailbox.address);
  return mailbox;
}

std::string format_mailbox(const Mailbox& mailbox) {
  if (mailbox.name.empty()) return mailbox.address;
  bool plain = true;    // atext and blanks only: written as it stands
  bool ascii = true;
  for (unsigned char c : mailbox.name) {
    if (c >= 0x80) ascii = false;
    if (c != ' ' && !is_atext(static_cast<char>(c))) plain = false;
  }
  std::string out;
  // Non-ASCII bytes clear both flags, so this test must come before the quoted form. "J. Smith" is
  // ASCII but has a dot, which is not atext, and gets quotes.
  if (!ascii) {
    out = encode_words(mailbox.name);
  } else if (plain) {
    out = mailbox.name;
  } else {
    out = "\"";
    for (char c : mailbox.name) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + " <" + mailbox.address + ">";
}

}  // namespace brevanto::mail
