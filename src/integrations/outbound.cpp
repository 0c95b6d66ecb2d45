/*
 * Asks storage on each call; only the exact text "true" gives None, so "TRUE" or "1" still means
 * PublicOnly.
 */
#include "integrations/outbound.h"

namespace brevanto::integrations {

net::AddressCheck outbound_address_check(const storage::SqliteStorage& storage) {
  const std::string allowed =
      storage::get_setting(storage, "default", std::string(kAllowPrivateAddressesSetting), "false");
  return allowed == "true" ? net::AddressCheck::None : net::AddressCheck::PublicOnly;
}

}  // namespace brevanto::integrations
