#pragma once
// The body that adds an integration: credentials and config are taken as given.
//
// Includes the full JSON library: include this only where such a body is read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/free_value.h"
#include "json/record.h"

namespace brevanto::integrations {

using OptText = std::optional<std::string>;

using json::FreeValue;

// POST /integrations: credentials and config are taken as given, any JSON value.
struct IntegrationCreatePayload {
  OptText company_id;
  std::string provider;  // a provider id of the catalogue
  std::string name;
  bool sandbox = false;
  FreeValue credentials;
  FreeValue config = FreeValue::object();
  OptText sync_journal_id;
  std::int64_t sync_interval_minutes = 15;

  friend bool operator==(const IntegrationCreatePayload&, const IntegrationCreatePayload&) = default;
};

}  // namespace brevanto::integrations

namespace brevanto::json {

template <>
struct JsonRecord<integrations::IntegrationCreatePayload> {
  using T = integrations::IntegrationCreatePayload;
  static constexpr std::string_view name = "CreatePayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::provider>("provider"),
      field<&T::name>("name"),
      field<&T::sandbox>("sandbox", kDefaulted),
      field<&T::credentials>("credentials"),
      field<&T::config>("config", kDefaulted),
      field<&T::sync_journal_id>("sync_journal_id"),
      field<&T::sync_interval_minutes>("sync_interval_minutes", kDefaulted),
  };
};

}  // namespace brevanto::json
