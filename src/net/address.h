#pragma once
// Which addresses an outbound request may connect to. A client that sends requests to
// addresses users configure (an identity provider's endpoints, a shop's address) refuses
// loopback, private, shared, link-local, unspecified, multicast and reserved addresses, so that
// nobody can aim the server at itself, at its internal network or at a cloud's metadata
// service. IPv4 addresses embedded in IPv6 (mapped, compatible, NAT64) are judged as IPv4.

#include <optional>
#include <string_view>

namespace brevanto::net {

enum class AddressCheck {
  None,              // any address (a fixed service's address from the installation)
  PublicOnly,        // no loopback, private, link-local or unspecified address
  PublicOrLoopback,  // the same, but loopback admitted: an installation-level test setting
};

enum class AddressClass { Public, Loopback, Forbidden };

// The class of an address as the socket layer holds it: AF_INET with its 4 bytes, or
// AF_INET6 with its 16 bytes, in network order. Nothing for another family.
std::optional<AddressClass> classify_address(int family, const unsigned char* bytes);

bool admits(AddressCheck check, AddressClass address);

// Whether a request may be sent to this IPv4 or IPv6 address text. Text that is no address: false.
bool address_allowed(std::string_view address, AddressCheck check);

bool is_loopback_address(std::string_view address);

}  // namespace brevanto::net
