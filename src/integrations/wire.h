#pragma once
// The bodies and queries of the integration and draft routes: credentials and config are
// taken as given, any JSON value.
//
// Includes the full JSON library: include this only where such a body is read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "integrations/suggested_booking_wire.h"
#include "json/free_value.h"
#include "json/patch.h"
#include "json/query.h"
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

// POST /integrations/update: absent or null keeps the stored value, except sync_journal_id,
// which null clears.
struct IntegrationUpdate {
  OptText name;
  std::optional<bool> enabled;
  std::optional<bool> sandbox;
  std::optional<FreeValue> credentials;
  std::optional<FreeValue> config;
  json::Patch<std::string> sync_journal_id;
  std::optional<std::int64_t> sync_interval_minutes;
};

// GET /integrations/drafts.
struct DraftListQuery {
  OptText company_id;
  OptText status;  // absent: "pending_review"
  OptText integration_id;
  std::optional<std::int64_t> limit;
};

// POST /integrations/drafts/confirm: without a journal the integration's sync journal.
struct ConfirmBody {
  OptText journal_id;
};

// POST /integrations/drafts/update: what is given replaces the stored value.
struct DraftUpdateBody {
  std::optional<SuggestedBooking> suggestion;
  OptText matched_invoice_id;
  OptText matched_relation_id;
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

template <>
struct JsonRecord<integrations::IntegrationUpdate> {
  using T = integrations::IntegrationUpdate;
  static constexpr std::string_view name = "IntegrationUpdate";
  static constexpr MemberDesc members[] = {
      field<&T::name>("name"),
      field<&T::enabled>("enabled"),
      field<&T::sandbox>("sandbox"),
      field<&T::credentials>("credentials"),
      field<&T::config>("config"),
      patch_field<&T::sync_journal_id>("sync_journal_id"),
      field<&T::sync_interval_minutes>("sync_interval_minutes"),
  };
};

template <>
struct QueryRecord<integrations::DraftListQuery> {
  using T = integrations::DraftListQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::status>("status"),
      query_field<&T::integration_id>("integration_id"),
      query_field<&T::limit>("limit"),
  };
};

template <>
struct JsonRecord<integrations::ConfirmBody> {
  using T = integrations::ConfirmBody;
  static constexpr std::string_view name = "ConfirmBody";
  static constexpr MemberDesc members[] = {field<&T::journal_id>("journal_id")};
};

template <>
struct JsonRecord<integrations::DraftUpdateBody> {
  using T = integrations::DraftUpdateBody;
  static constexpr std::string_view name = "UpdateBody";
  static constexpr MemberDesc members[] = {
      field<&T::suggestion>("suggestion"),
      field<&T::matched_invoice_id>("matched_invoice_id"),
      field<&T::matched_relation_id>("matched_relation_id"),
  };
};

}  // namespace brevanto::json
