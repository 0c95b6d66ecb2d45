/*
 * Checks a Stripe key and syncs an account's charges and payouts into stored event rows with
 * booking proposals. StripeProvider builds a StripeSync for each call; its constructor validates
 * the key, then test() asks for the balance, or run() reads charges, reads payouts and matches the
 * waiting payouts to bank lines, in that order. Each page is parsed, turned into rows and stored
 * before the next is requested. The charges seen on the way decide the cursor for the next sync,
 * while payouts are read in full each time.
 */
#include "integrations/providers/stripe/provider.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/date.h"
#include "integrations/drafts.h"
#include "integrations/providers/payments/events.h"
#include "integrations/providers/payments/matching.h"
#include "integrations/providers/payments/proposals.h"
#include "integrations/providers/stripe/charge_wire.h"
#include "integrations/providers/stripe/payout_wire.h"
#include "storage/sqlite.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;
using Kind = IntegrationError::Kind;

// Restricted keys (rk_) are accepted beside secret keys; check_stripe_key_mode tells test from
// live by these prefixes alone.
constexpr std::string_view kSecretTest = "sk_test_";
constexpr std::string_view kSecretLive = "sk_live_";
constexpr std::string_view kRestrictedTest = "rk_test_";
constexpr std::string_view kRestrictedLive = "rk_live_";
constexpr std::string_view kStripePageSize = "100";
// A bound on one list's pages (100 items each); a service that keeps saying "has_more" is cut off.
constexpr int kStripeMaxPages = 10000;
constexpr std::int64_t kSecondsPerDay = 86400;

// For these currencies the integer amount is already in whole units, so it gets no decimals. The
// codes must stay in upper case, because stripe_minor_to_decimal raises its input to upper case
// before the lookup.
constexpr std::array<std::string_view, 16> kZeroDecimalCurrencies = {
    "BIF", "CLP", "DJF", "GNF", "JPY", "KMF", "KRW", "MGA", "PYG", "RWF", "UGX", "VND", "VUV", "XAF", "XOF", "XPF"};


// A charge in this state may still succeed or fail, so the next sync must read it again.
bool is_stripe_unsettled(std::string_view status) { return status == "pending"; }

// The value as a signed 64-bit integer, when it is a JSON integer within that range.
std::optional<std::int64_t> int64_of(const Json& value) {
  // The unsigned case comes first because is_number_integer() is also true for unsigned values,
  // and a number above the signed maximum would then be converted to a wrong, negative one instead
  // of being refused.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> int64_member(const Json& object, const char* member) {
  const auto it = object.find(member);
  if (it == object.end()) return std::nullopt;
  return int64_of(*it);
}

// Without a text currency the amount is taken as euros, and so gets two decimals.
std::string currency_of(const Json& object) {
  const auto it = object.find("currency");
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string("eur");
}

// Parsing with exceptions off gives a discarded value for bad JSON, which is no object; the caller
// then gets an empty object, and its lookups fall back to their defaults.
Json parsed_object(const std::string& payload) {
  Json value = Json::parse(payload, nullptr, false);
  return value.is_object() ? value : Json::object();
}

// Days before 1970 round down, so an instant belongs to the day it falls in.
std::int64_t floor_days(std::int64_t seconds) {
  std::int64_t days = seconds / kSecondsPerDay;
  // C++ division rounds toward zero: -1 / 86400 is 0 with remainder -1, so the day is lowered to
  // -1.
  if (seconds % kSecondsPerDay < 0) --days;
  return days;
}

// "2024-03-01T00:00:00+00:00"; "" outside the calendar's years.
std::string rfc3339_utc(std::int64_t seconds) {
  const std::optional<std::string> date = stripe_utc_date(seconds);
  if (!date) return "";
  // Since the day was rounded down, this lies between 0 and 86399 for negative instants too. For
  // 90061 it is 90061 - 86400 = 3661, printed as T01:01:01; for -1 it is 86399, printed as
  // T23:59:59.
  const std::int64_t of_day = seconds - floor_days(seconds) * kSecondsPerDay;
  char time[32];
  std::snprintf(time, sizeof time, "T%02d:%02d:%02d+00:00", static_cast<int>(of_day / 3600),
                static_cast<int>(of_day / 60 % 60), static_cast<int>(of_day % 60));
  return *date + time;
}

// A charge read in this sync, for the cursor.
struct SeenCharge {
  std::string id;
  bool unsettled = false;
};

// One test's or sync's work: the requests, the rows it writes and how they count.
class StripeSync {
 public:
  StripeSync(const SyncContext& context, const ProviderLimits& limits)
      : context_(context),
        limits_(limits),
        key_(required_credential(context.credentials, "secret_key")),
        base_(provider_base_url(context.config, kStripeApi, MockBase::AnyStringReplaces)),
        booking_(mollie_view_of(config_view<StripeBookingConfig>(context.config))),
        payout_(config_view<StripePayoutConfig>(context.config)) {
    // Throwing here means no object exists on which test() or run() could send a request with a
    // key of the wrong form or mode.
    check_stripe_key_mode(key_, context.sandbox);
  }

  void test() const {
    const ProviderClient client = provider_http_client(limits_, base_.is_fixed, context_.address_check);
    const net::Response answer = provider_get(client, base_.url + "/balance", headers(), key_);
    if (is_success(answer.status)) return;
    // A refused key gets its own error kind, apart from other failures, which provider_error
    // words.
    if (answer.status == 401) throw IntegrationError(Kind::InvalidCredentials, "Stripe wees de secret-key af (401)");
    throw provider_error("Stripe", "/balance", answer, key_);
  }

  // Matching comes last so that payouts stored as waiting in this same run take part in it. An
  // error while reading leaves before new_cursor is set, but pages already stored stay; the
  // event_exists checks keep a later run from adding them twice.
  SyncOutcome run() {
    const std::vector<SeenCharge> seen = context_.last_cursor ? read_newer_charges() : read_all_charges();
    read_payouts();
    try {
      match_stripe_payouts(context_.storage, context_.integration_id, context_.company_id, payout_);
    } catch (const IntegrationError&) {
      // The waiting payouts are tried again at the next sync or match-payouts request.
    }
    outcome_.new_cursor = next_cursor(seen);
    return outcome_;
  }

 private:
  std::vector<std::string> headers() const { return {"Authorization: Bearer " + key_, "Accept: application/json"}; }

  // `url` is what is requested, with its query; `path` only names the endpoint in the error.
  Json get(const std::string& url, std::string_view path) const {
    const ProviderClient client = provider_http_client(limits_, base_.is_fixed, context_.address_check);
    const net::Response answer = provider_get(client, url, headers(), key_);
    if (!is_success(answer.status)) throw provider_error("Stripe", path, answer, key_);
    return parse_answer(answer, key_);
  }

  // The position comes from a stored cursor or from an answer, so it is encoded to keep characters
  // such as & from starting another query parameter.
  std::string charges_url(std::string_view position_name, const std::string& position) const {
    return base_.url + "/charges?limit=" + std::string(kStripePageSize) + "&" + std::string(position_name) + "=" +
           percent_encode(position);
  }

  // The first sync: every charge, from the newest down. Seen newest first.
  std::vector<SeenCharge> read_all_charges() {
    std::vector<SeenCharge> seen;
    std::optional<std::string> after;
    for (int page_number = 0; page_number < kStripeMaxPages; ++page_number) {
      const std::string url =
          after ? charges_url("starting_after", *after) : base_.url + "/charges?limit=" + std::string(kStripePageSize);
      const stripe::StripeChargePage page = stripe::read_stripe_charges_page(get(url, "/charges"));
      handle_charges(page, seen);
      // A repeated position would request the same page again until the page limit, so it ends the
      // loop as well.
      if (!page.next_cursor || page.next_cursor == after) break;
      after = page.next_cursor;
    }
    return seen;
  }

  // A later sync: the charges above the cursor, page by page toward the newest. Each page
  // holds the charges just above its position, newest first. Seen newest first.
  std::vector<SeenCharge> read_newer_charges() {
    // With cursor c1 and pages of two, the answers are [c3, c2] and then [c5, c4]. Putting each
    // page in front of the earlier ones gives c5, c4, c3, c2, the newest-first order next_cursor
    // relies on.
    std::vector<SeenCharge> seen;
    std::string before = *context_.last_cursor;
    for (int page_number = 0; page_number < kStripeMaxPages; ++page_number) {
      const stripe::StripeChargePage page = stripe::read_stripe_charges_page(get(charges_url("ending_before", before), "/charges"));
      std::vector<SeenCharge> of_page;
      handle_charges(page, of_page);
      seen.insert(seen.begin(), of_page.begin(), of_page.end());
      // Here next_cursor only tells that more pages exist; its value is the page's lowest id,
      // whereas this walk goes up from the highest, front(). A set next_cursor also proves the
      // page isn't empty, so it must be tested first.
      if (!page.next_cursor || page.charges.front().id == before) break;
      before = page.charges.front().id;
    }
    return seen;
  }

  // The newest charge seen; while one is unsettled, the charge just below the oldest such one
  // (the old cursor when that is the lowest charge read). Nothing new seen: the old cursor.
  std::optional<std::string> next_cursor(const std::vector<SeenCharge>& seen) const {
    // Searching from the back finds the oldest unsettled charge first. With seen = c5, c4
    // (pending), c3, c2 it stops at c4, and std::prev on the reverse iterator steps to the older
    // c3. The next sync then starts above c3 and reads c4 and c5 again.
    const auto oldest_unsettled =
        std::find_if(seen.rbegin(), seen.rend(), [](const SeenCharge& charge) { return charge.unsettled; });
    // front() is the newest charge, and is taken only when something was seen.
    if (oldest_unsettled == seen.rend()) return seen.empty() ? context_.last_cursor : seen.front().id;
    if (oldest_unsettled != seen.rbegin()) return std::prev(oldest_unsettled)->id;
    // The lowest charge read is unsettled: below it lies the old cursor, or, on a first sync,
    // nothing, and the next sync reads everything again.
    return context_.last_cursor;
  }

  void handle_charges(const stripe::StripeChargePage& page, std::vector<SeenCharge>& seen) {
    std::vector<EventRow> rows;
    for (const stripe::StripeCharge& charge : page.charges) {
      // Noted for every charge, also one whose row is already stored: a charge that is still
      // pending must keep holding the cursor back.
      seen.push_back({charge.id, is_stripe_unsettled(charge.status)});
      add_charge(rows, charge);
    }
    store(rows);
  }

  // Payouts have no cursor. Walking the whole list each time lets a payout that was skipped as
  // unpaid be picked up once its status is "paid", however old it is.
  void read_payouts() {
    std::optional<std::string> after;
    for (int page_number = 0; page_number < kStripeMaxPages; ++page_number) {
      std::string url = base_.url + "/payouts?limit=" + std::string(kStripePageSize);
      if (after) url += "&starting_after=" + percent_encode(*after);
      const stripe::StripePayoutPage page = stripe::read_stripe_payout_page(get(url, "/payouts"));
      std::vector<EventRow> rows;
      for (const stripe::StripePayout& payout : page.payouts) add_payout(rows, payout);
      store(rows);
      if (!page.next_cursor || page.next_cursor == after) break;
      after = page.next_cursor;
    }
  }

  // A row that was stored before.
  void skip() { ++outcome_.events_skipped; }

  void add_charge(std::vector<EventRow>& rows, const stripe::StripeCharge& charge) {
    // The status is part of the event type, so a charge stored as charge.pending gets a second
    // row, charge.succeeded, when it is read again after settling.
    EventRow row{.external_id = charge.id, .event_type = "charge." + charge.status, .payload = charge.payload_json};
    if (event_exists(context_, row.external_id, row.event_type)) return skip();
    // Only a succeeded charge gets a match and a booking proposal; others are stored with the
    // row's default values.
    if (charge.status != "succeeded") return rows.push_back(std::move(row));

    const Json object = parsed_object(charge.payload_json);
    const std::string currency = currency_of(object);
    const auto metadata = object.find("metadata");
    // Matched without a date, so the amount-and-date step leaves charges alone: a charge names
    // its invoice through its metadata or description.
    const PaymentMatchInput input{text_or_empty(object, "description"),
                                  stripe_minor_to_decimal(int64_member(object, "amount").value_or(0), currency),
                                  metadata != object.end() ? &*metadata : nullptr, std::nullopt};
    const PaymentMatch match = match_payment(context_.storage, context_.company_id, input);

    // Stays empty when balance_transaction is a plain id or is absent. The contains() test is
    // needed because at() throws on a path that doesn't exist.
    std::optional<core::Decimal> net;
    const Json::json_pointer net_at("/balance_transaction/net");
    if (object.contains(net_at)) {
      if (const auto minor = int64_of(object.at(net_at))) net = stripe_minor_to_decimal(*minor, currency);
    }
    const auto created = int64_member(object, "created");
    // A missing `created`, or one outside the calendar's years, gives an empty date rather than
    // dropping the charge.
    const PaymentFacts facts{charge.id, input.description,
                             created ? stripe_utc_date(*created).value_or("") : std::string(), input.amount, net};
    row.confidence = std::string(confidence_text(match.confidence));
    row.reasons = serialize_match_reasons(match.reasons);
    row.suggestion = json::to_json(build_payment_booking(facts, match, booking_, "Stripe"));
    row.invoice = match.transaction_id;
    row.relation = match.relation_id;
    row.status = std::string(kDraftPendingReview);
    rows.push_back(std::move(row));
  }

  void add_payout(std::vector<EventRow>& rows, const stripe::StripePayout& payout) {
    if (payout.status != "paid") return;  // recorded once it is paid
    // The event type is the same for each payout, so one payout id is stored once, unlike a
    // charge, whose type changes with its status.
    EventRow row{.external_id = payout.id, .event_type = std::string(kStripePayouts.event_type),
                 .payload = payout.payload_json};
    if (event_exists(context_, row.external_id, row.event_type)) return skip();
    const SettlementFacts facts = stripe_payout_facts(parsed_object(payout.payload_json));
    // With a bank line already present the proposal is made at once and waits for review;
    // otherwise the row is stored without a proposal.
    if (const auto bank_line =
            find_settlement_bank_line(context_.storage, context_.company_id, facts.reference, facts.amount)) {
      SettlementProposal proposal = payout_proposal(kStripePayouts, payout.id, facts, accounts());
      row.bank_line = *bank_line;
      row.confidence = "high";
      row.reasons = std::move(proposal.match_reasons_json);
      row.suggestion = std::move(proposal.suggested_lines_json);
      row.status = std::string(kDraftPendingReview);
    } else {
      row.status = std::string(kDraftSettlementPendingBank);  // match_stripe_payouts completes it
    }
    rows.push_back(std::move(row));
  }

  // The same two accounts in the same order as match_stripe_payouts passes on, so a payout matched
  // at once and one matched later are given the same accounts. The initialisation is positional:
  // swapping them would still compile.
  MollieSettlementConfig accounts() const { return {payout_.bank_account_id, payout_.bank_stripe_account_id}; }

  // A page's rows in one database transaction (one commit, not one per row).
  void store(const std::vector<EventRow>& rows) {
    // outcome_ is handed along so that the counts of all pages add up in the one result run()
    // returns.
    store_events(context_, rows, outcome_,
                 [this](storage::Connection& conn, const EventRow& row, const std::string& now) {
                   return insert_event(conn, context_, "stripe", row, now);
                 });
  }

  // Held by reference, so both must outlive this object; the provider's methods use it as a
  // temporary within a single call.
  const SyncContext& context_;
  const ProviderLimits& limits_;
  std::string key_;
  ProviderBase base_;
  MollieBookingConfig booking_;
  StripePayoutConfig payout_;
  SyncOutcome outcome_;
};

}  // namespace

// The form is judged before the mode, which decides the error kind: a key with none of the four
// prefixes is InvalidCredentials, while rk_live_ with sandbox on is a recognised key in the wrong
// place and so a Config error.
void check_stripe_key_mode(std::string_view key, bool sandbox) {
  const bool test_form = key.starts_with(kSecretTest) || key.starts_with(kRestrictedTest);
  const bool live_form = key.starts_with(kSecretLive) || key.starts_with(kRestrictedLive);
  if (!test_form && !live_form) {
    throw IntegrationError(Kind::InvalidCredentials, "Stripe secret-key must start with 'sk_test_' or 'sk_live_'");
  }
  if (sandbox && !test_form) {
    throw IntegrationError(Kind::Config, "sandbox-integratie verwacht sk_test_-key, kreeg sk_live_-key");
  }
  if (!sandbox && !live_form) {
    throw IntegrationError(Kind::Config, "live-integratie verwacht sk_live_-key, kreeg sk_test_-key");
  }
}

// 1250 with "eur" becomes 12.50, while 1250 with "jpy" stays 1250. Only ASCII letters are raised,
// without regard to the locale, and an unlisted code gets two decimals.
core::Decimal stripe_minor_to_decimal(std::int64_t amount, std::string_view currency) {
  std::string code(currency);
  std::transform(code.begin(), code.end(), code.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  const bool zero_decimal =
      std::find(kZeroDecimalCurrencies.begin(), kZeroDecimalCurrencies.end(), code) != kZeroDecimalCurrencies.end();
  return core::Decimal::from_parts(amount, zero_decimal ? 0 : 2);
}

// The day is in UTC, whatever the local time zone. The year is checked before the date is written
// as text, and callers turn the empty result into "".
std::optional<std::string> stripe_utc_date(std::int64_t seconds) {
  const core::Date date = core::Date::from_days(floor_days(seconds));
  if (!core::is_calendar_year(date.year())) return std::nullopt;
  return date.to_string();
}

// Missing members don't fail: the amount becomes 0 and the texts empty. A value that is no object
// gives the default facts.
SettlementFacts stripe_payout_facts(const nlohmann::ordered_json& payout) {
  SettlementFacts facts;
  if (!payout.is_object()) return facts;
  facts.reference = text_or_empty(payout, "statement_descriptor");
  facts.amount = stripe_minor_to_decimal(int64_member(payout, "amount").value_or(0), currency_of(payout));
  const auto arrival = int64_member(payout, "arrival_date");
  facts.date_text = arrival ? rfc3339_utc(*arrival) : std::string();
  return facts;
}

// Works from stored rows and the account settings alone, so it needs neither a key nor a request
// to Stripe and can run outside a sync.
std::int64_t match_stripe_payouts(const storage::SqliteStorage& storage, const std::string& integration_id,
                                  const std::string& company_id, const StripePayoutConfig& config) {
  return match_pending_payouts(storage, integration_id, company_id, kStripePayouts,
                               {config.bank_account_id, config.bank_stripe_account_id});
}

// The id "secret_key" must stay equal to the name the StripeSync constructor looks up.
std::vector<FieldSpec> StripeProvider::credential_fields() const {
  return {
      {"secret_key", "integrations.stripe.field.secret_key", "integrations.stripe.help.secret_key",
       FieldKind::Password, {}, true, "sk_test_... of sk_live_..."},
      {"webhook_secret", "integrations.stripe.field.webhook_secret", "integrations.stripe.help.webhook_secret",
       FieldKind::Password, {}, false, "whsec_..."},
  };
}

// Only the Stripe account is mandatory; the other three may be left unset.
std::vector<FieldSpec> StripeProvider::config_fields() const {
  const auto account = [](const char* id, const char* label, const char* help, bool required) {
    return FieldSpec{id, label, help, FieldKind::Account, {}, required, std::nullopt};
  };
  return {
      account("bank_stripe_account_id", "integrations.stripe.field.bank_stripe_account",
              "integrations.stripe.help.bank_stripe_account", true),
      account("bank_account_id", "integrations.field.bank_account", "integrations.help.bank_account", false),
      account("fee_account_id", "integrations.field.fee_account", "integrations.help.fee_account", false),
      account("default_revenue_account_id", "integrations.field.default_revenue_account",
              "integrations.help.default_revenue_account", false),
  };
}

// A fresh StripeSync for each call keeps counts and key out of the provider, which stays const; a
// bad key throws from the constructor, here and in sync() alike.
void StripeProvider::test(const SyncContext& context) const { StripeSync(context, limits_).test(); }

SyncOutcome StripeProvider::sync(const SyncContext& context) const { return StripeSync(context, limits_).run(); }

}  // namespace brevanto::integrations::providers
