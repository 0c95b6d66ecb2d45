#pragma once
// The body of the consent start.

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

}  // namespace brevanto::json
