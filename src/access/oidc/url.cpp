/*
 * Turns a text into a Url and back. parse_url cleans the input, reads the scheme up to the first
 * colon and, for a scheme in kReadSchemes, cuts the rest from the outside in: fragment, query,
 * path, userinfo, port, and what is left is the host. The pieces are then normalised by
 * percent_encode, read_host, read_port and read_path, which throw UrlError where a piece cannot be
 * read. Url::text joins the stored pieces without encoding them, so it relies on their being
 * encoded already. form_encode stands apart and shares only the character tests and kHex.
 */
#include "access/oidc/url.h"

#include <arpa/inet.h>

#include <array>
#include <vector>

namespace brevanto::oidc {

namespace {

struct Scheme {
  std::string_view name;
  std::uint16_t default_port;
};
constexpr std::array<Scheme, 5> kReadSchemes = {{{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};

// Compares exactly, so the name must already be in lower case. The pointer goes into the constant
// table and stays valid; null means a scheme that is not read in full.
const Scheme* read_scheme(std::string_view name) {
  for (const Scheme& s : kReadSchemes) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr char kHex[] = "0123456789ABCDEF";

// Bytes outside visible ASCII always; the characters of `extra` as well.
std::string percent_encode(std::string_view text, std::string_view extra) {
  std::string out;
  for (char c : text) {
    // char may be signed; without the cast a byte from 0x80 up could be negative, pass the range
    // test wrongly and index kHex below zero.
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || extra.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Leading and trailing controls and blanks go, tabs and line breaks inside are dropped.
std::string clean_input(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is kept as a plain character, so decoding does not
    // fail.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Gives the normalised host or throws. An IPv6 address goes through binary form and back, so
// different spellings of one address become equal: "[0:0:0:0:0:0:0:1]" becomes "[::1]".
std::string read_host(std::string_view text) {
  if (text.empty()) throw UrlError("empty host");
  if (text.front() == '[') {
    if (text.back() != ']') throw UrlError("invalid IPv6 address");
    const std::string inner(text.substr(1, text.size() - 2));
    unsigned char bytes[16];
    char written[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET6, inner.c_str(), bytes) != 1 || !inet_ntop(AF_INET6, bytes, written, sizeof written)) {
      throw UrlError("invalid IPv6 address");
    }
    return "[" + std::string(written) + "]";
  }
  // Decoding comes before the checks, so an escaped delimiter is refused like a plain one: "a%2Fb"
  // becomes "a/b" and throws. It is done once, so "%2541" leaves "%41", whose "%" is refused.
  std::string host = percent_decode(text);
  for (char& c : host) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) throw UrlError("host outside ASCII is not supported");
    if (b <= 0x20 || b == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos) {
      throw UrlError("invalid domain character");
    }
    c = lower(c);
  }
  return host;
}

std::optional<std::uint16_t> read_port(std::string_view text, const Scheme& scheme) {
  // "host:" with nothing after the colon counts as no port.
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (!is_digit(c)) throw UrlError("invalid port number");
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Tested after each digit, so value stays below 655360 and a long run of digits cannot
    // overflow it. Leading zeros are accepted: "0080" is 80.
    if (value > 65535) throw UrlError("invalid port number");
  }
  if (value == scheme.default_port) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The escaped forms count as dots too, since percent_encode would otherwise let "%2e" through as
// an ordinary segment.
bool is_dot(std::string_view segment) { return segment == "." || segment == "%2e" || segment == "%2E"; }
bool is_dot_dot(std::string_view segment) {
  if (segment.size() < 2) return false;
  std::string s;
  for (char c : segment) s += lower(c);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// "/a/./b/../c" becomes "/a/c"; the segments are percent-encoded.
std::string read_path(std::string_view text) {
  std::vector<std::string> segments;
  std::size_t start = 1;  // text begins with "/" or is empty
  if (text.empty()) return "/";
  while (true) {
    const std::size_t end = text.find('/', start);
    const std::string_view segment = text.substr(start, end == std::string_view::npos ? end : end - start);
    const bool last = end == std::string_view::npos;
    if (is_dot_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves an empty segment, which keeps the closing slash: "/a/b/.."
      // becomes "/a/", not "/a". Going above the root is ignored, so "/../a" becomes "/a".
      if (last) segments.emplace_back();
    } else if (is_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(segment, "\"#<>?`{}"));
    }
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

}  // namespace

std::uint16_t Url::effective_port() const {
  if (port) return *port;
  const Scheme* s = read_scheme(scheme);
  return s ? s->default_port : 0;
}

std::string Url::bare_host() const {
  if (host.size() >= 2 && host.front() == '[') return host.substr(1, host.size() - 2);
  return host;
}

std::string Url::text() const {
  std::string out = scheme + ":";
  // Without a host, as for the schemes kept as written, no "//" is added; the path then holds
  // everything after the colon, including any "//", "?" or "#".
  if (has_authority()) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Url parse_url(std::string_view input) {
  const std::string text = clean_input(input);
  const std::size_t colon = text.find(':');
  // A scheme starts with a letter; digits, "+", "-" and "." are accepted only after it.
  if (colon == std::string::npos || colon == 0 || !is_alpha(text[0])) throw UrlError("relative URL without a base");
  Url url;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') throw UrlError("relative URL without a base");
    url.scheme += lower(c);
  }
  std::string_view rest = std::string_view(text).substr(colon + 1);
  const Scheme* scheme = read_scheme(url.scheme);
  if (!scheme) {
    url.path = rest;
    return url;
  }

  std::string normalised(rest);
  for (char& c : normalised) {
    if (c == '\\') c = '/';
  }
  // The fragment and query go first, so that their "/" and "?" count for nothing else.
  std::string_view body = normalised;
  if (const auto hash = body.find('#'); hash != std::string_view::npos) {
    url.fragment = percent_encode(body.substr(hash + 1), "\"<>`");
    body = body.substr(0, hash);
  }
  if (const auto question = body.find('?'); question != std::string_view::npos) {
    url.query = percent_encode(body.substr(question + 1), "\"#<>'");
    body = body.substr(0, question);
  }
  while (!body.empty() && body.front() == '/') body.remove_prefix(1);
  const std::size_t slash = body.find('/');
  std::string_view authority = body.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : body.substr(slash);

  // The last "@" divides, so earlier ones belong to the userinfo and are encoded: "a@b@host" gives
  // userinfo "a%40b" and host "host". The ":" between user and password is left alone.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = percent_encode(authority.substr(0, at), "\"#<>?`{}/;=@[\\]^|");
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  const std::size_t bracket = authority.rfind(']');
  const std::size_t port_colon = authority.rfind(':');
  // Only a colon after the closing bracket starts a port. In "[::1]:8080" the last colon is at 5
  // and the bracket at 4, so the port is "8080"; in "[::1]" the last colon is at 2 and belongs to
  // the address.
  if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  url.host = read_host(host);
  url.port = read_port(port, *scheme);
  url.path = read_path(path);
  return url;
}

// Unlike percent_encode, this encodes "%" as well, so a text that is already encoded is encoded a
// second time: "a b%20" becomes "a+b%2520".
std::string form_encode(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace brevanto::oidc
