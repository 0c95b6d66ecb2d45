#include "integrations/providers/mollie/provider.h"

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/uuid.h"
#include "integrations/provider_config_wire.h"
#include "integrations/providers/payments/matching.h"
#include "integrations/providers/payments/proposals.h"
#include "integrations/providers/payments/settlements.h"
#include "storage/sqlite.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;
using Kind = IntegrationError::Kind;

constexpr std::string_view kTestPrefix = "test_";
constexpr std::string_view kLivePrefix = "live_";
constexpr std::string_view kPageSize = "250";
// A bound on one sync's pages (250 payments each); a service that keeps linking on is cut off.
constexpr int kMaxPages = 4000;

constexpr std::string_view kEventExists =
    "SELECT 1 FROM integration_events WHERE integration_id = ?1 AND external_id = ?2 AND event_type = ?3";
// The draft of a paid-like event, unless the payment already has one: one statement, so two
// syncs at once cannot both propose it.
constexpr std::string_view kInsertPaymentDraft =
    "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
    "payload_json, processed_at, match_confidence, match_reasons_json, suggested_lines_json, matched_invoice_id, "
    "matched_relation_id, match_status) "
    "SELECT ?1, ?2, ?3, 'mollie', ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 'pending_review' "
    "WHERE NOT EXISTS (SELECT 1 FROM integration_events WHERE integration_id = ?2 AND external_id = ?4 "
    "AND event_type IN ('payment.paid', 'payment.authorized'))";
constexpr std::string_view kInsertEvent =
    "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
    "payload_json, processed_at, match_confidence, match_reasons_json, suggested_lines_json, matched_invoice_id, "
    "matched_relation_id, match_status) VALUES (?1, ?2, ?3, 'mollie', ?4, ?5, ?6, ?7, ?8, ?9, ?10, NULL, NULL, ?11)";
// A later paid-like event of a payment with a draft: the draft, while still under review,
// shows the payment as it is now.
constexpr std::string_view kRefreshPaymentDraft =
    "UPDATE integration_events SET payload_json = ?1 WHERE integration_id = ?2 AND external_id = ?3 "
    "AND event_type IN ('payment.paid', 'payment.authorized') AND event_type <> ?4 AND match_status = 'pending_review'";

bool is_paid_like(std::string_view status) { return status == "paid" || status == "authorized"; }
// A payment in these states may still change (be paid), so the next sync must read it again.
bool is_unsettled(std::string_view status) { return status == "open" || status == "pending" || status == "authorized"; }

std::string text_or_empty(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The first of paidAt, authorizedAt and createdAt that is present, when it is a text.
std::optional<std::string> payment_date(const Json& payment) {
  for (const char* name : {"paidAt", "authorizedAt", "createdAt"}) {
    const auto it = payment.find(name);
    if (it == payment.end()) continue;
    if (it->is_string()) return it->get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

// One sync's work: the rows it writes and how they count.
class MollieSync {
 public:
  MollieSync(const SyncContext& context, const ProviderLimits& limits)
      : context_(context),
        limits_(limits),
        key_(required_credential(context.credentials, "api_key")),
        base_(provider_base_url(context.config, kMollieApi, MockBase::AnyStringReplaces)),
        booking_(config_view<MollieBookingConfig>(context.config)),
        settlement_(config_view<MollieSettlementConfig>(context.config)) {
    check_mollie_key(key_, context.sandbox);
  }

  SyncOutcome run() {
    std::optional<std::string> newest;
    std::optional<std::string> oldest_unsettled;
    read_pages("payments", [&](const MolliePage& page) {
      if (!newest) newest = page.rows.front().id;
      for (const stripe::ProviderRow& payment : page.rows) {
        write_payment(payment);
        if (is_unsettled(payment.status)) oldest_unsettled = payment.id;
        if (payment.id == context_.last_cursor) return false;  // the rest was read before, all settled
      }
      return true;
    });
    read_pages("settlements", [&](const MolliePage& page) {
      for (const stripe::ProviderRow& settlement : page.rows) write_settlement(settlement);
      return true;
    });
    try {
      match_mollie_settlements(context_.storage, context_.integration_id, context_.company_id, settlement_);
    } catch (const IntegrationError&) {
      // The waiting settlements are tried again at the next sync or match-payouts request.
    }
    outcome_.new_cursor = oldest_unsettled ? oldest_unsettled : newest ? newest : context_.last_cursor;
    return outcome_;
  }

  void test() const {
    const ProviderClient client = provider_http_client(limits_, base_.is_fixed);
    const net::Response answer = provider_get(client, base_.url + "/methods", headers(), key_);
    if (is_success(answer.status)) return;
    if (answer.status == 401) throw IntegrationError(Kind::InvalidCredentials, "Mollie wees de API-key af (401)");
    throw provider_error("Mollie", "/methods", answer, key_);
  }

 private:
  std::vector<std::string> headers() const { return {"Authorization: Bearer " + key_, "Accept: application/json"}; }

  // Each page of the list, newest first, until on_page answers false, a page is empty or
  // has no next page.
  template <class OnPage>
  void read_pages(std::string_view list, OnPage on_page) {
    const std::string path = "/" + std::string(list);
    std::optional<std::string> from;
    for (int page_number = 0; page_number < kMaxPages; ++page_number) {
      std::string url = base_.url + path + "?limit=" + std::string(kPageSize);
      if (from) url += "&from=" + percent_encode(*from);
      const ProviderClient client = provider_http_client(limits_, base_.is_fixed);
      const net::Response answer = provider_get(client, url, headers(), key_);
      if (!is_success(answer.status)) throw provider_error("Mollie", path, answer, key_);
      const MolliePage page = mollie_page(parse_answer(answer, key_), list);
      if (page.rows.empty() || !on_page(page) || !page.next_from || page.next_from == from) return;
      from = page.next_from;
    }
  }

  bool exists(const std::string& external_id, const std::string& event_type) const {
    auto conn = context_.storage.acquire();
    return storage::query_int(*conn, kEventExists, context_.integration_id, external_id, event_type) == 1;
  }

  void count(bool inserted) { ++(inserted ? outcome_.events_processed : outcome_.events_skipped); }

  template <class Write>
  bool stored(Write write) const {
    try {
      auto conn = context_.storage.acquire();
      write(*conn);
      return conn->changes() == 1;
    } catch (const IntegrationError&) {
      throw;
    } catch (const std::exception& e) {
      throw IntegrationError::storage(e.what());
    }
  }

  bool insert_event(const std::string& external_id, const std::string& event_type, const std::string& payload,
                    const std::optional<std::string>& confidence = std::nullopt,
                    const std::optional<std::string>& reasons = std::nullopt,
                    const std::optional<std::string>& suggestion = std::nullopt,
                    const std::optional<std::string>& status = std::nullopt) const {
    return stored([&](storage::Connection& conn) {
      storage::execute(conn, kInsertEvent, core::new_uuid(), context_.integration_id, context_.company_id, external_id,
                       event_type, payload, core::format_rfc3339_utc(core::now()), confidence, reasons, suggestion,
                       status);
    });
  }

  void write_payment(const stripe::ProviderRow& payment) {
    const std::string event_type = "payment." + payment.status;
    if (exists(payment.id, event_type)) return count(false);
    if (!is_paid_like(payment.status)) return count(insert_event(payment.id, event_type, payment.json));

    const Json raw = Json::parse(payment.json, nullptr, false);
    const Json object = raw.is_object() ? raw : Json::object();
    const auto metadata = object.find("metadata");
    PaymentMatchInput input{text_or_empty(object, "description"),
                            decimal_at(object, "/amount/value").value_or(core::Decimal{}),
                            metadata != object.end() ? &*metadata : nullptr, payment_date(object)};
    const PaymentMatch match = match_payment(context_.storage, context_.company_id, input);
    const PaymentFacts facts{payment.id, input.description, input.date.value_or(""), input.amount,
                             decimal_at(object, "/settlementAmount/value")};
    const std::string suggestion = json::to_json(build_payment_booking(facts, match, booking_, "Mollie"));
    const bool drafted = stored([&](storage::Connection& conn) {
      storage::execute(conn, kInsertPaymentDraft, core::new_uuid(), context_.integration_id, context_.company_id,
                       payment.id, event_type, payment.json, core::format_rfc3339_utc(core::now()),
                       std::string(confidence_text(match.confidence)), serialize_match_reasons(match.reasons),
                       suggestion, match.transaction_id, match.relation_id);
    });
    if (drafted) return count(true);
    // The payment has its draft from an earlier event: this one is recorded without a proposal.
    const bool inserted = insert_event(payment.id, event_type, payment.json);
    if (inserted) {
      stored([&](storage::Connection& conn) {
        storage::execute(conn, kRefreshPaymentDraft, payment.json, context_.integration_id, payment.id, event_type);
      });
    }
    count(inserted);
  }

  void write_settlement(const stripe::ProviderRow& settlement) {
    if (settlement.status != "paidout") return;  // recorded once it is paid out
    if (exists(settlement.id, "settlement.paid")) return count(false);
    const SettlementFacts facts = settlement_facts(Json::parse(settlement.json, nullptr, false));
    if (settlement_bank_line_exists(context_.storage, context_.company_id, facts.reference, facts.amount)) {
      const SettlementProposal proposal = settlement_proposal(settlement.id, facts, settlement_);
      return count(insert_event(settlement.id, "settlement.paid", settlement.json, "high", proposal.match_reasons_json,
                                proposal.suggested_lines_json, "pending_review"));
    }
    count(insert_event(settlement.id, "settlement.paid", settlement.json, std::nullopt, std::nullopt, std::nullopt,
                       "settlement_pending_bank"));
  }

  const SyncContext& context_;
  const ProviderLimits& limits_;
  std::string key_;
  ProviderBase base_;
  MollieBookingConfig booking_;
  MollieSettlementConfig settlement_;
  SyncOutcome outcome_;
};

}  // namespace

void check_mollie_key(std::string_view api_key, bool sandbox) {
  if (api_key.size() > 4 && api_key.starts_with(kTestPrefix)) {
    if (sandbox) return;
    throw IntegrationError(Kind::Config, "live-integratie verwacht een live_-key, maar kreeg een test_-key");
  }
  if (api_key.size() > 4 && api_key.starts_with(kLivePrefix)) {
    if (!sandbox) return;
    throw IntegrationError(Kind::Config, "sandbox-integratie verwacht een test_-key, maar kreeg een live_-key");
  }
  throw IntegrationError(Kind::InvalidCredentials, "Mollie API key must start with 'test_' or 'live_'");
}

std::optional<std::string> next_from_value(std::string_view href) {
  const std::size_t question = href.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = href.substr(question + 1);
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (part.size() > 4 && part.starts_with("from=")) return std::string(part.substr(5));
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

MolliePage mollie_page(const nlohmann::ordered_json& answer, std::string_view list) {
  MolliePage page;
  const std::string pointer = "/_embedded/" + std::string(list);
  const Json::json_pointer elements(pointer);
  if (answer.contains(elements)) page.rows = stripe::provider_rows(answer.at(elements));
  const Json::json_pointer next("/_links/next/href");
  if (answer.contains(next) && answer.at(next).is_string()) page.next_from = next_from_value(answer.at(next).get_ref<const std::string&>());
  return page;
}

std::vector<FieldSpec> MollieProvider::credential_fields() const {
  return {{"api_key", "integrations.mollie.field.api_key", "integrations.mollie.help.api_key", FieldKind::Password, {},
           true, std::string(kTestPrefix) + std::string(30, 'x')}};
}

std::vector<FieldSpec> MollieProvider::config_fields() const {
  return {{"profile_id", "integrations.mollie.field.profile_id", "integrations.mollie.help.profile_id", FieldKind::Text,
           {}, false, "pfl_" + std::string(10, 'x')}};
}

void MollieProvider::test(const SyncContext& context) const { MollieSync(context, limits_).test(); }

SyncOutcome MollieProvider::sync(const SyncContext& context) const { return MollieSync(context, limits_).run(); }

}  // namespace brevanto::integrations::providers
