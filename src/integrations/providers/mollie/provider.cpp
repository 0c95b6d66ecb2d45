/*
 * Reads a Mollie account's payments and settlements page by page and records them as integration
 * events, with a booking proposal where money is paid or authorized. One MollieSync object serves
 * one call: its constructor reads the key and the configuration, then test() sends a single
 * request or run() does the whole sync. run() walks the payments down to the stored cursor, then
 * all settlements, then retries settlements that wait for a bank line, and hands back the new
 * cursor. Each page is matched in memory first and then written in one go. Event rows are keyed by
 * id and event type, so reading a page again adds nothing.
 */
#include "integrations/providers/mollie/provider.h"

#include <nlohmann/json.hpp>

#include "core/uuid.h"
#include "integrations/drafts.h"
#include "integrations/provider_config_wire.h"
#include "integrations/providers/payments/events.h"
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
// Kept as text because it goes straight into the limit parameter. Together with the page bound
// below, one list asks for at most 4000 x 250 = 1,000,000 rows in a sync.
constexpr std::string_view kMolliePageSize = "250";
// A bound on one sync's pages (250 payments each); a service that keeps linking on is cut off.
constexpr int kMollieMaxPages = 4000;

// The draft of a paid-like event, unless the payment already has one: one statement, so two
// syncs at once cannot both propose it.
constexpr std::string_view kInsertPaymentDraft =
    "INSERT OR IGNORE INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
    "payload_json, processed_at, match_confidence, match_reasons_json, suggested_lines_json, matched_invoice_id, "
    "matched_relation_id, match_status) "
    "SELECT ?1, ?2, ?3, 'mollie', ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 'pending_review' "
    "WHERE NOT EXISTS (SELECT 1 FROM integration_events WHERE integration_id = ?2 AND external_id = ?4 "
    "AND event_type IN ('payment.paid', 'payment.authorized'))";
// A later paid-like event of a payment with a draft: the draft, while still under review,
// shows the payment as it is now.
constexpr std::string_view kRefreshPaymentDraft =
    "UPDATE integration_events SET payload_json = ?1 WHERE integration_id = ?2 AND external_id = ?3 "
    "AND event_type IN ('payment.paid', 'payment.authorized') AND event_type <> ?4 AND match_status = 'pending_review'";

// These two states must stay in step with the event types named in both SQL statements above.
// "authorized" also counts as unsettled below: such a payment gets its draft now and is still read
// again later.
bool is_paid_like(std::string_view status) { return status == "paid" || status == "authorized"; }
// A payment in these states may still change (be paid), so the next sync must read it again.
bool is_mollie_unsettled(std::string_view status) { return status == "open" || status == "pending" || status == "authorized"; }

// The first of paidAt, authorizedAt and createdAt that is present, when it is a text.
std::optional<std::string> payment_date(const Json& payment) {
  for (const char* name : {"paidAt", "authorizedAt", "createdAt"}) {
    const auto it = payment.find(name);
    if (it == payment.end()) continue;
    if (it->is_string()) return it->get<std::string>();
    // A member that is present but no text ends the search. With paidAt null and createdAt a text
    // the answer is none, not createdAt.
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
    // Checked in the constructor, so a key of the wrong kind stops both test() and run() before a
    // request is sent.
    check_mollie_key(key_, context.sandbox);
  }

  // The cursor reaches the caller only when both lists were read without an exception. After a
  // failure halfway, the pages already stored stay, and the next sync starts from the old cursor
  // and skips them as known events.
  SyncOutcome run() {
    std::optional<std::string> newest;
    std::optional<std::string> oldest_unsettled;
    read_pages("payments", [&](const MolliePage& page) {
      // front() is valid because read_pages never passes on an empty page. Only the first page
      // sets this, as the list runs from new to old.
      if (!newest) newest = page.rows.front().id;
      std::vector<EventRow> rows;
      bool more = true;
      for (const stripe::ProviderRow& payment : page.rows) {
        add_payment(rows, payment);
        // Overwritten by each older unsettled payment, so the last one standing is the oldest.
        // This comes before the cursor test: a cursor payment that is still open has to be kept as
        // the cursor again.
        if (is_mollie_unsettled(payment.status)) oldest_unsettled = payment.id;
        if (payment.id == context_.last_cursor) {  // the rest was read before, all settled
          more = false;
          break;
        }
      }
      // Also runs for the page on which the cursor was found, so the rows gathered above it are
      // not lost.
      store(rows);
      return more;
    });
    // Settlements have no cursor, so the callback keeps asking for more until the list ends. Those
    // recorded earlier drop out in add_settlement.
    read_pages("settlements", [&](const MolliePage& page) {
      std::vector<EventRow> rows;
      for (const stripe::ProviderRow& settlement : page.rows) add_settlement(rows, settlement);
      store(rows);
      return true;
    });
    // Runs after the loop above, so settlements stored a moment ago take part too. A failure here
    // must not throw away the outcome, since the events are already written and the cursor would
    // be lost.
    try {
      match_mollie_settlements(context_.storage, context_.integration_id, context_.company_id, settlement_);
    } catch (const IntegrationError&) {
      // The waiting settlements are tried again at the next sync or match-payouts request.
    }
    // For payments listed as p5 paid, p4 open, p3 paid, p2 pending, the cursor becomes p2. Had all
    // four been settled it would be p5, and an empty list keeps the previous cursor.
    outcome_.new_cursor = oldest_unsettled ? oldest_unsettled : newest ? newest : context_.last_cursor;
    return outcome_;
  }

  // Sends one request and writes nothing. Only a 401 is reported as a bad key; another failure
  // status says nothing certain about the key and becomes a provider error.
  void test() const {
    const ProviderClient client = provider_http_client(limits_, base_.is_fixed, context_.address_check);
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
    for (int page_number = 0; page_number < kMollieMaxPages; ++page_number) {
      std::string url = base_.url + path + "?limit=" + std::string(kMolliePageSize);
      // Only the "from" value is taken from the service's next link. The address is built again on
      // base_, so a replaced base holds for each page.
      if (from) url += "&from=" + percent_encode(*from);
      const ProviderClient client = provider_http_client(limits_, base_.is_fixed, context_.address_check);
      const net::Response answer = provider_get(client, url, headers(), key_);
      if (!is_success(answer.status)) throw provider_error("Mollie", path, answer, key_);
      const MolliePage page = mollie_page(parse_answer(answer, key_), list);
      // The order counts: the empty test protects on_page, and on_page runs before the link tests
      // so that the last page is handled too. A next link that points at the page just read, such
      // as from=tr_7 on the page fetched with tr_7, ends the walk instead of repeating it.
      if (page.rows.empty() || !on_page(page) || !page.next_from || page.next_from == from) return;
      from = page.next_from;
    }
  }

  // A row that was stored before.
  void skip() { ++outcome_.events_skipped; }

  // A page's rows, matched and proposed before anything is written.
  void add_payment(std::vector<EventRow>& rows, const stripe::ProviderRow& payment) {
    EventRow row{.external_id = payment.id, .event_type = "payment." + payment.status, .payload = payment.json};
    // The same payment in a new state is a new event: tr_1 seen "open" and later "paid" gives the
    // rows payment.open and payment.paid.
    if (event_exists(context_, row.external_id, row.event_type)) return skip();
    if (!is_paid_like(payment.status)) return rows.push_back(std::move(row));

    // The parse reports bad text as a discarded value instead of throwing. That becomes an empty
    // object, so the payment is still matched, with a zero amount, no metadata and no date.
    const Json raw = Json::parse(payment.json, nullptr, false);
    const Json object = raw.is_object() ? raw : Json::object();
    const auto metadata = object.find("metadata");
    // The metadata pointer refers into object, or is null, so object has to live until
    // match_payment returns.
    PaymentMatchInput input{text_or_empty(object, "description"),
                            decimal_at(object, "/amount/value").value_or(core::Decimal{}),
                            metadata != object.end() ? &*metadata : nullptr, payment_date(object)};
    const PaymentMatch match = match_payment(context_.storage, context_.company_id, input);
    const PaymentFacts facts{payment.id, input.description, input.date.value_or(""), input.amount,
                             decimal_at(object, "/settlementAmount/value")};
    row.confidence = std::string(confidence_text(match.confidence));
    row.reasons = serialize_match_reasons(match.reasons);
    row.suggestion = json::to_json(build_payment_booking(facts, match, booking_, "Mollie"));
    row.invoice = match.transaction_id;
    row.relation = match.relation_id;
    row.status = std::string(kDraftPendingReview);
    // Sends the row through kInsertPaymentDraft in insert(), where the database decides whether
    // the payment already has a draft.
    row.one_draft_per_payment = true;
    rows.push_back(std::move(row));
  }

  void add_settlement(std::vector<EventRow>& rows, const stripe::ProviderRow& settlement) {
    if (settlement.status != "paidout") return;  // recorded once it is paid out
    EventRow row{.external_id = settlement.id, .event_type = "settlement.paid", .payload = settlement.json};
    if (event_exists(context_, row.external_id, row.event_type)) return skip();
    const SettlementFacts facts = settlement_facts(Json::parse(settlement.json, nullptr, false));
    // With a bank line the transfer can be proposed at once. Without one the row is stored bare,
    // and its status marks it as waiting.
    if (const auto bank_line =
            find_settlement_bank_line(context_.storage, context_.company_id, facts.reference, facts.amount)) {
      SettlementProposal proposal = settlement_proposal(settlement.id, facts, settlement_);
      row.bank_line = *bank_line;
      row.confidence = "high";
      row.reasons = std::move(proposal.match_reasons_json);
      row.suggestion = std::move(proposal.suggested_lines_json);
      row.status = std::string(kDraftPendingReview);
    } else {
      row.status = std::string(kDraftSettlementPendingBank);  // match_mollie_settlements completes it
    }
    rows.push_back(std::move(row));
  }

  // A page's rows in one database transaction (one commit, not one per row).
  void store(const std::vector<EventRow>& rows) {
    store_events(context_, rows, outcome_,
                 [this](storage::Connection& conn, const EventRow& row, const std::string& now) {
                   return insert(conn, row, now);
                 });
  }

  // Answers whether a row was stored. Say tr_1 arrives "authorized": the first statement inserts
  // its draft and changes one row. When tr_1 arrives "paid" the same statement changes nothing, a
  // plain row is added, and the older draft receives the new payload. The arguments follow the
  // order of ?1 to ?12.
  bool insert(storage::Connection& conn, const EventRow& row, const std::string& now) const {
    if (row.one_draft_per_payment) {
      storage::execute(conn, kInsertPaymentDraft, core::new_uuid(), context_.integration_id, context_.company_id,
                       row.external_id, row.event_type, row.payload, now, row.confidence, row.reasons, row.suggestion,
                       row.invoice, row.relation);
      // Has to be read directly after the insert, because the next statement on this connection
      // replaces the count.
      if (conn.changes() == 1) return true;
      // The payment has its draft from an earlier event: this one is recorded without a proposal.
      if (!insert_event(conn, context_, "mollie", {row.external_id, row.event_type, row.payload}, now)) return false;
      // The event type passed last keeps the row just added out of the update. Only the payload
      // changes: the draft's proposed lines and match stay as they were first made.
      storage::execute(conn, kRefreshPaymentDraft, row.payload, context_.integration_id, row.external_id,
                       row.event_type);
      return true;
    }
    return insert_event(conn, context_, "mollie", row, now);
  }

  // Context and limits are held by reference, so a MollieSync must not outlive the call that made
  // it.
  const SyncContext& context_;
  const ProviderLimits& limits_;
  std::string key_;
  ProviderBase base_;
  MollieBookingConfig booking_;
  MollieSettlementConfig settlement_;
  SyncOutcome outcome_;
};

}  // namespace

// Looks at the prefix only. Whether the service accepts the key shows at the first request.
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

// For "/payments?limit=250&from=tr_7" the first part is "limit=250", which is dropped with its
// "&"; the next part is "from=tr_7" and gives "tr_7". Comparing whole parts keeps a parameter
// whose name merely ends in "from" out.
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

// An answer without the list gives no rows, which ends the walk in read_pages. A next link that is
// absent, null or no text leaves next_from empty, which marks the last page. contains() comes
// before at() because at() throws on a missing path.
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

// Each call builds its own MollieSync, so two calls on one provider share nothing but the constant
// limits.
void MollieProvider::test(const SyncContext& context) const { MollieSync(context, limits_).test(); }

SyncOutcome MollieProvider::sync(const SyncContext& context) const { return MollieSync(context, limits_).run(); }

}  // namespace brevanto::integrations::providers
