/*
 * Sorts IPv4 and IPv6 addresses into public, loopback and forbidden, and decides from that class
 * whether a check lets a connection through. Text is first parsed to bytes and then takes the same
 * path as the raw bytes of a socket address, so both forms get the same verdict. Input that is no
 * address has no class and is refused.
 */
#include "net/address.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace brevanto::net {

namespace {

AddressClass classify_v4(const unsigned char* b) {
  if (b[0] == 127) return AddressClass::Loopback;
  if (b[0] == 0 || b[0] == 10) return AddressClass::Forbidden;                   // unspecified, private
  // The mask keeps the top two bits, so the second byte runs from 64 to 127: 100 & 0xC0 is 64 and
  // matches, 128 & 0xC0 is 128 and does not.
  if (b[0] == 100 && (b[1] & 0xC0) == 64) return AddressClass::Forbidden;        // shared (carrier NAT)
  if (b[0] == 169 && b[1] == 254) return AddressClass::Forbidden;                // link-local
  if (b[0] == 172 && b[1] >= 16 && b[1] <= 31) return AddressClass::Forbidden;   // private
  if (b[0] == 192 && b[1] == 0 && b[2] == 0) return AddressClass::Forbidden;     // protocol assignments
  if (b[0] == 192 && b[1] == 168) return AddressClass::Forbidden;                // private
  if (b[0] == 198 && (b[1] & 0xFE) == 18) return AddressClass::Forbidden;        // benchmarking
  if (b[0] >= 224) return AddressClass::Forbidden;                               // multicast, reserved
  return AddressClass::Public;
}

AddressClass classify_v6(const unsigned char* b) {
  static const unsigned char zeros[16] = {};
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static const unsigned char nat64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(b, zeros, 15) == 0 && (b[15] == 0 || b[15] == 1)) {
    return b[15] == 1 ? AddressClass::Loopback : AddressClass::Forbidden;  // ::1, ::
  }
  if (std::memcmp(b, mapped, 12) == 0 || std::memcmp(b, nat64, 12) == 0 || std::memcmp(b, zeros, 12) == 0) {
    return classify_v4(b + 12);
  }
  if (b[0] == 0xFF) return AddressClass::Forbidden;                              // multicast ff00::/8
  if ((b[0] & 0xFE) == 0xFC) return AddressClass::Forbidden;                     // unique local fc00::/7
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return AddressClass::Forbidden;     // link-local fe80::/10
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return AddressClass::Forbidden;     // site-local fec0::/10
  return AddressClass::Public;
}

std::optional<AddressClass> classify_text(std::string_view address) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(address);
  unsigned char bytes[16];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return classify_v4(bytes);
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return classify_v6(bytes);
  return std::nullopt;
}

}  // namespace

std::optional<AddressClass> classify_address(int family, const unsigned char* bytes) {
  if (family == AF_INET) return classify_v4(bytes);
  if (family == AF_INET6) return classify_v6(bytes);
  return std::nullopt;
}

bool admits(AddressCheck check, AddressClass address) {
  switch (check) {
    case AddressCheck::None: return true;
    case AddressCheck::PublicOnly: return address == AddressClass::Public;
    case AddressCheck::PublicOrLoopback: return address != AddressClass::Forbidden;
  }
  // Reached only by a value outside the enumerators, which is refused.
  return false;
}

bool address_allowed(std::string_view address, AddressCheck check) {
  const auto c = classify_text(address);
  return c && admits(check, *c);
}

// An empty result never equals Loopback, so text that is no address gives false.
bool is_loopback_address(std::string_view address) { return classify_text(address) == AddressClass::Loopback; }

}  // namespace brevanto::net
