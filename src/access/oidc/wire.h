#pragma once
// The replies of the identity-provider routes: the anonymous list of providers (never a
// secret) and the answer of a save.

#include <string>
#include <string_view>

#include "access/oidc/store.h"
#include "json/record.h"
#include "json/shared_replies.h"

namespace brevanto::oidc {

using ProviderList = json::Items<ProviderItem, "OidcProviderList">;  // GET /oauth/providers

struct ProviderSaved {  // POST /oauth/providers
  std::string id;
};

}  // namespace brevanto::oidc

namespace brevanto::json {

template <>
struct JsonRecord<oidc::ProviderItem> {
  using T = oidc::ProviderItem;
  static constexpr std::string_view name = "OidcProvider";
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::name>("name"),
      written<&T::enabled>("enabled"),
      written<&T::issuer_url>("issuer_url"),
      written<&T::client_id>("client_id"),
      written<&T::scopes>("scopes"),
      written<&T::auto_create_users>("auto_create_users"),
      written<&T::default_role>("default_role"),
  };
};

template <>
struct JsonRecord<oidc::ProviderSaved> {
  using T = oidc::ProviderSaved;
  static constexpr std::string_view name = "OidcProviderSaved";
  static constexpr MemberDesc members[] = {constant<"saved">("status"), written<&T::id>("id")};
};

}  // namespace brevanto::json
