/*
 * Maps the integration and draft routes' data between C++ structs and JSON. The structs come
 * first; the specializations in brevanto::json then list, member by member, the name each value
 * has on the wire. Tables for request bodies are built with field, those for replies with written,
 * and a struct member without an entry in its table does not reach the wire. ProviderKind and
 * DraftStatus only document values that the structs hold as plain text. A draft has two reply
 * forms, and the detailed one builds on the table of the list form.
 */
#pragma once
// The bodies, queries and replies of the integration and draft routes: credentials and config
// are taken as given, any JSON value, and the stored config and a draft's payload are answered
// as they are stored.
//
// Includes the full JSON library: include this only where these bodies are read or replies
// written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/catalog.h"
#include "integrations/drafts.h"
#include "integrations/providers/payments/matching.h"
#include "integrations/registry.h"
#include "integrations/store.h"
#include "integrations/suggested_booking_wire.h"
#include "json/free_value.h"
#include "json/patch.h"
#include "json/query.h"
#include "json/record.h"
#include "json/shared_replies.h"

namespace brevanto::integrations {

using OptText = std::optional<std::string>;

using json::FreeValue;

// The kinds of the catalogue that an integration can be made of (those not "coming_soon"), for
// the reference: the catalogue and the registry judge the provider.
enum class ProviderKind { Mollie, Stripe, Tink, Yapily, WooCommerce, Shopify, Loket, Nmbrs, Employes, Pipedrive, HubSpot };

// POST /integrations: credentials and config are taken as given, any JSON value.
struct IntegrationCreatePayload {
  OptText company_id;
  std::string provider;  // a provider id of the catalogue
  std::string name;
  bool sandbox = false;
  FreeValue credentials;
  // An empty object rather than null, so a body without config still yields an object.
  FreeValue config = FreeValue::object();
  OptText sync_journal_id;
  // The same default as Integration::sync_interval_minutes in the store; change the two together.
  std::int64_t sync_interval_minutes = 15;

  friend bool operator==(const IntegrationCreatePayload&, const IntegrationCreatePayload&) = default;
};

// POST /integrations/update: absent or null keeps the stored value, except sync_journal_id,
// which null clears.
struct IntegrationUpdate {
  OptText name;
  std::optional<bool> enabled;
  std::optional<bool> sandbox;
  // Since null counts as absent here, an update cannot set the credentials or the config to a bare
  // JSON null; an empty object is a value like any other and replaces what is stored.
  std::optional<FreeValue> credentials;
  std::optional<FreeValue> config;
  // A Patch tells three cases apart: absent keeps the journal, null clears it and a string
  // replaces it. A std::optional would merge the first two, and the journal could no longer be
  // cleared.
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
  // The proposal is replaced as a whole: its lines and issues come from the body and are not
  // merged with the stored ones, so an editor sends back the lines it wants to keep as well.
  std::optional<SuggestedBooking> suggestion;
  OptText matched_invoice_id;
  OptText matched_relation_id;
};

// The review states of a draft, which the draft list filters on.
enum class DraftStatus { PendingReview, SettlementPendingBank, Confirmed, AutoBooked, Rejected };

// ---- replies ----

using IntegrationList = json::Items<Integration, "IntegrationList">;           // GET /integrations
using IntegrationRunList = json::Items<IntegrationRun, "IntegrationRunList">;  // GET /integrations/runs

struct ProviderListing {  // a registered provider
  std::string kind;
  std::string label_key;
};
struct ProviderList {  // GET /integrations/providers
  std::vector<ProviderListing> providers;
};

// The entry is held as a member but written flat: its members and in_registry share one JSON
// object.
struct CatalogListing {  // an entry of the catalogue, and whether this server has its client
  CatalogEntry entry;
  bool in_registry = false;
};
using CatalogList = json::Items<CatalogListing, "IntegrationCatalog">;  // GET /integrations/catalog

// Has no data because its record writes a constant; the type exists to give the reply a record of
// its own.
struct IntegrationDeleted {};  // POST /integrations/delete: {"deleted":true}

struct PayoutsMatched {  // POST /integrations/match-payouts
  std::int64_t matched = 0;
};

// GET /integrations/drafts/get: the list form with the stored payload and match reasons.
struct DraftDetail {
  IntegrationDraft draft;
};
using DraftList = json::Items<IntegrationDraft, "IntegrationDraftList">;  // GET /integrations/drafts

// Holds only the id, as the status text in the reply is a constant of the record.
struct DraftConfirmed {  // POST /integrations/drafts/confirm
  std::int64_t transaction_id = 0;
};

}  // namespace brevanto::integrations

namespace brevanto::json {

template <>
struct JsonEnum<integrations::ProviderKind> {
  // The texts stand in the order of the enumerators of ProviderKind. A new provider takes the same
  // position in both lists, or the names after it shift by one.
  static constexpr std::string_view texts[] = {"mollie", "stripe", "tink",     "yapily",    "woocommerce", "shopify",
                                               "loket",  "nmbrs",  "employes", "pipedrive", "hubspot"};
};

template <>
struct JsonRecord<integrations::IntegrationCreatePayload> {
  using T = integrations::IntegrationCreatePayload;
  static constexpr std::string_view name = "CreatePayload";
  static constexpr std::string_view component = "IntegrationCreatePayload";
  // The kDefaulted members keep the struct's initial values when the body leaves them out, and the
  // two OptText members may be absent by their type. A body with just provider, name and
  // credentials thus gives sandbox false, config {} and an interval of 15 minutes.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      documented_as<integrations::ProviderKind>(field<&T::provider>("provider")),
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
  // The std::optional members need no flag to be left out. sync_journal_id goes through
  // patch_field because its Patch has to learn whether a null was sent or nothing at all.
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
  // status is documented with the values of DraftStatus but held as text, so code that uses the
  // query gets a string to compare with the stored states, not an enumerator.
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      documented_as<integrations::DraftStatus>(query_field<&T::status>("status")),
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

template <>
struct JsonEnum<integrations::DraftStatus> {
  // Built from the constants of the drafts code, so the documented states follow the stored ones
  // when a constant changes. The order is that of the enumerators of DraftStatus.
  static constexpr std::string_view texts[] = {
      integrations::kDraftPendingReview, integrations::kDraftSettlementPendingBank, integrations::kDraftConfirmed,
      integrations::kDraftAutoBooked, integrations::kDraftRejected};
};

template <>
struct JsonRecord<integrations::Integration> {  // never a credential
  using T = integrations::Integration;
  static constexpr std::string_view name = "Integration";
  // The optional members do not carry kOmitWhenAbsent, so an integration that has never synced
  // still shows its last_sync keys. A field added to Integration stays out of the replies until it
  // is listed here.
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::company_id>("company_id"),
      written<&T::provider>("provider"),
      written<&T::name>("name"),
      written<&T::enabled>("enabled"),
      written<&T::sandbox>("sandbox"),
      written<&T::config>("config"),
      written<&T::sync_journal_id>("sync_journal_id"),
      written<&T::sync_interval_minutes>("sync_interval_minutes"),
      written<&T::last_sync_at>("last_sync_at"),
      written<&T::last_sync_status>("last_sync_status"),
      written<&T::last_sync_error>("last_sync_error"),
      written<&T::last_cursor>("last_cursor"),
      written<&T::created_at>("created_at"),
      written<&T::updated_at>("updated_at"),
  };
};

template <>
struct JsonRecord<integrations::IntegrationRun> {
  using T = integrations::IntegrationRun;
  static constexpr std::string_view name = "IntegrationRun";
  // finished_at and error keep their keys when they have no value, so a client finds the same set
  // of keys on each run, failed or not.
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::started_at>("started_at"),
      written<&T::finished_at>("finished_at"),
      written<&T::status>("status"),
      written<&T::events_processed>("events_processed"),
      written<&T::error>("error"),
      written<&T::trigger>("trigger"),
  };
};

template <>
struct JsonRecord<integrations::ProviderListing> {
  using T = integrations::ProviderListing;
  static constexpr std::string_view name = "ProviderListing";
  static constexpr MemberDesc members[] = {written<&T::kind>("kind"), written<&T::label_key>("label_key")};
};

template <>
struct JsonRecord<integrations::ProviderList> {
  using T = integrations::ProviderList;
  static constexpr std::string_view name = "ProviderList";
  // The list sits under a key of its own: {"providers":[{"kind":..,"label_key":..}]}.
  static constexpr MemberDesc members[] = {written<&T::providers>("providers")};
};

template <>
struct JsonEnum<integrations::FieldKind> {
  // FieldKind is not declared in this header, so an enumerator added there needs its text here at
  // the same position. The same holds for the category and status texts below.
  static constexpr std::string_view texts[] = {"text", "password", "url", "email", "select", "account"};
};

template <>
struct JsonEnum<integrations::CatalogCategory> {
  static constexpr std::string_view texts[] = {"payment", "psd2_bank", "webshop", "payroll", "crm"};
};

template <>
struct JsonEnum<integrations::CatalogStatus> {
  static constexpr std::string_view texts[] = {"available", "beta", "coming_soon"};
};

template <>
struct JsonRecord<integrations::SelectOption> {
  using T = integrations::SelectOption;
  static constexpr std::string_view name = "SelectOption";
  static constexpr MemberDesc members[] = {written<&T::value>("value"), written<&T::label_key>("label_key")};
};

namespace integration_members {

// The options of a field are written for a select field only.
inline constexpr MemberDesc options = [] {
  // Starts from the ordinary descriptor of the member and replaces only its presence test, so the
  // kind of the field decides, not the length of the list. A select field without options still
  // writes an empty list, while options set on a text field are left out.
  MemberDesc desc = written<&integrations::FieldSpec::options>("options", kDefaulted | kOmitWhenAbsent);
  // The pointer is cast to FieldSpec unchecked, so this descriptor belongs in the table of
  // FieldSpec alone.
  desc.present = [](const void* o) {
    return static_cast<const integrations::FieldSpec*>(o)->kind == integrations::FieldKind::Select;
  };
  return desc;
}();

// These two overloads let stored_json reach the draft the same way from either holder: a draft is
// returned as it is, a DraftDetail gives its member. Both return references into the argument and
// copy nothing.
inline const integrations::IntegrationDraft& draft_of(const integrations::IntegrationDraft& draft) { return draft; }
inline const integrations::IntegrationDraft& draft_of(const integrations::DraftDetail& detail) { return detail.draft; }

// A stored JSON text of the draft as it parses (null when absent or no JSON), documented as Doc.
template <class Holder, auto Ptr, class Doc>
constexpr MemberDesc stored_json(std::string_view name) {
  // The descriptor is put together by hand because the member holds JSON text, which the usual
  // descriptor would write as a quoted string. Holder must be the type whose table uses it, since
  // the object arrives as an untyped pointer. With DraftDetail and payload_json, draft_of steps to
  // detail.draft and Ptr then picks the text. The presence test answers true throughout, so the
  // key is there even when its value is null, and the documented type is optional for that reason.
  return MemberDesc{name, kOptional, nullptr,
                    [](Writer& w, const void* o) {
                      integrations::write_stored_json(w, draft_of(*static_cast<const Holder*>(o)).*Ptr);
                    },
                    [](const void*) { return true; }, &type_doc<std::optional<Doc>>};
}

}  // namespace integration_members

template <>
struct JsonRecord<integrations::FieldSpec> {
  using T = integrations::FieldSpec;
  static constexpr std::string_view name = "FieldSpec";
  // help_key and placeholder vanish when they have no value, and options depends on kind, so a
  // plain text field without them is written with id, label_key, kind and required only.
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::label_key>("label_key"),
      written<&T::help_key>("help_key", kOmitWhenAbsent),
      written<&T::kind>("kind"),
      integration_members::options,
      written<&T::required>("required"),
      written<&T::placeholder>("placeholder", kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<integrations::CatalogEntry> {  // empty lists as []
  using T = integrations::CatalogEntry;
  static constexpr std::string_view name = "CatalogEntry";
  // CatalogListing spreads this table into its own object, so a member added here shows up in the
  // catalogue reply too, and none may be named in_registry.
  static constexpr MemberDesc members[] = {
      written<&T::kind>("kind"),
      written<&T::label_key>("label_key"),
      written<&T::description_key>("description_key"),
      written<&T::category>("category"),
      written<&T::status>("status"),
      written<&T::supports_sandbox>("supports_sandbox"),
      written<&T::credential_fields>("credential_fields"),
      written<&T::config_fields>("config_fields"),
      written<&T::docs_url>("docs_url"),
  };
};

template <>
struct JsonRecord<integrations::CatalogListing> {
  using T = integrations::CatalogListing;
  static constexpr std::string_view name = "CatalogListing";
  static constexpr MemberDesc members[] = {spread<&T::entry>(), written<&T::in_registry>("in_registry")};
};

template <>
struct JsonRecord<integrations::IntegrationDeleted> {
  static constexpr std::string_view name = "IntegrationDeleted";
  // Reads nothing from the struct; the flag is fixed at compile time.
  static constexpr MemberDesc members[] = {constant_flag<true>("deleted")};
};

template <>
struct JsonRecord<integrations::SyncOutcome> {
  using T = integrations::SyncOutcome;
  static constexpr std::string_view name = "SyncOutcome";
  // new_cursor and note carry no omit flag, so they keep their keys whatever the sync brought.
  static constexpr MemberDesc members[] = {
      written<&T::events_processed>("events_processed"),
      written<&T::events_skipped>("events_skipped"),
      written<&T::new_cursor>("new_cursor"),
      written<&T::note>("note"),
  };
};

template <>
struct JsonRecord<integrations::PayoutsMatched> {
  using T = integrations::PayoutsMatched;
  static constexpr std::string_view name = "PayoutsMatched";
  static constexpr MemberDesc members[] = {written<&T::matched>("matched")};
};

template <>
struct JsonRecord<integrations::IntegrationDraft> {  // the list form
  using T = integrations::IntegrationDraft;
  static constexpr std::string_view name = "IntegrationDraft";
  // The draft also holds payload_json and match_reasons_json, which are left out here and written
  // by DraftDetail alone, so a list does not carry the outside events. The suggestion is parsed
  // from its stored text and is null when that text is absent or no JSON.
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::integration_id>("integration_id"),
      written<&T::integration_name>("integration_name"),
      written<&T::provider>("provider"),
      written<&T::external_id>("external_id"),
      written<&T::event_type>("event_type"),
      written<&T::match_confidence>("match_confidence"),
      written<&T::matched_invoice_id>("matched_invoice_id"),
      written<&T::matched_relation_id>("matched_relation_id"),
      written<&T::match_status>("match_status"),
      written<&T::processed_at>("processed_at"),
      written<&T::transaction_id>("transaction_id"),
      integration_members::stored_json<T, &T::suggested_lines_json, integrations::SuggestedBooking>("suggestion"),
  };
};

template <>
struct JsonRecord<integrations::DraftDetail> {
  using T = integrations::DraftDetail;
  using D = integrations::IntegrationDraft;
  // The name differs from that of the struct; a search for IntegrationDraftDetail leads here.
  static constexpr std::string_view name = "IntegrationDraftDetail";
  // The payload is the outside service's event as it came.
  static constexpr MemberDesc members[] = {
      spread<&T::draft>(),
      integration_members::stored_json<T, &D::payload_json, FreeValue>("payload"),
      integration_members::stored_json<T, &D::match_reasons_json, std::vector<integrations::providers::MatchReason>>(
          "match_reasons"),
  };
};

template <>
struct JsonRecord<integrations::DraftCounts> {
  using T = integrations::DraftCounts;
  static constexpr std::string_view name = "DraftCounts";
  static constexpr MemberDesc members[] = {
      written<&T::pending_total>("pending_total"),
      written<&T::pending_high>("pending_high"),
      written<&T::pending_medium>("pending_medium"),
      written<&T::pending_low_or_none>("pending_low_or_none"),
      written<&T::auto_booked_last_7d>("auto_booked_last_7d"),
  };
};

template <>
struct JsonRecord<integrations::DraftConfirmed> {
  using T = integrations::DraftConfirmed;
  static constexpr std::string_view name = "DraftConfirmed";
  // status comes from the record, not from the struct: a booking with id 42 gives
  // {"status":"confirmed","transaction_id":42}.
  static constexpr MemberDesc members[] = {constant<"confirmed">("status"),
                                           written<&T::transaction_id>("transaction_id")};
};

}  // namespace brevanto::json
