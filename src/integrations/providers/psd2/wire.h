/*
 * Ties the members of the consent start's body and reply to their JSON names. The records point at
 * the structs of consent_flow.h, so a member renamed there must be followed here, while changing a
 * quoted name changes what clients must send or will receive.
 */
#pragma once
// The body and the reply of the consent start.

#include "integrations/providers/psd2/consent_flow.h"
#include "json/record.h"

namespace brevanto::json {

template <>
struct JsonRecord<integrations::providers::StartConsentBody> {
  using T = integrations::providers::StartConsentBody;
  static constexpr std::string_view name = "StartConsentBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      field<&T::bank_id>("bank_id"),
      field<&T::market>("market"),
  };
};

template <>
struct JsonRecord<integrations::providers::StartedConsent> {
  using T = integrations::providers::StartedConsent;
  static constexpr std::string_view name = "StartedConsent";
  static constexpr MemberDesc members[] = {written<&T::consent_id>("consent_id"),
                                           written<&T::authorize_url>("authorize_url")};
};

}  // namespace brevanto::json
