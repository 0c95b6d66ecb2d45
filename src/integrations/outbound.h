#pragma once
// Where requests to addresses that users typed may go (a shop's address, a replaced service
// address): to public addresses only, checked by the outbound client on every connection it
// opens (net/http.h), so that nobody can aim the server at itself, its network or a cloud's
// metadata service. An installation whose stand-ins of outside services run on this machine
// or its network (a test installation) allows private addresses with the installation-wide
// setting below, which only administrators of the installation may change.

#include <string_view>

#include "net/address.h"
#include "storage/sqlite_storage.h"

namespace brevanto::integrations {

// "true" in company "default" allows private addresses; anything else, or no row, does not.
inline constexpr std::string_view kAllowPrivateAddressesSetting = "outbound_allow_private_addresses";

// PublicOnly, or None when the setting allows private addresses. A setting that cannot be
// read counts as not set.
net::AddressCheck outbound_address_check(const storage::SqliteStorage& storage);

}  // namespace brevanto::integrations
