/*
 * Ties the records of approvals to their JSON form through compile-time tables. A record's table
 * pairs member pointers with the names they have in JSON, an enum's table lists its texts, and the
 * templates of json/record.h work from both. The rule trigger has a read and a write of its own
 * instead, because the members it needs depend on its type tag; the rule bodies and the rule
 * listing carry it as an ordinary member. A record member without an entry in its table has no
 * place in the JSON, so a new field needs a line in both.
 */
#pragma once
// The JSON forms of approvals: the rule trigger, the request bodies of the rules and decide
// routes, and the replies of the rules list, the pending list, its count and a booking's
// history.
//
// A trigger is written {"type":"amount_over","amount":"250.00","side":"debit"}; the reader
// takes the members in any order (the tag may come last) and the array form
// ["amount_over","250.00","debit"].

#include <cstdint>
#include <optional>
#include <string>

#include "approvals/engine.h"
#include "approvals/entity.h"
#include "approvals/model.h"
#include "json/ranges.h"
#include "json/record.h"
#include "json/shared_replies.h"

namespace brevanto::approvals {

// The replies of the approval routes.
using RuleList = json::Items<RuleListing, "ApprovalRuleList">;                 // GET /approvals/rules
using HistoryList = json::Items<RequestHistoryItem, "ApprovalHistoryList">;  // GET /approvals/for-transaction

// Whether a pending request holds a booking or a change of master data.
enum class PendingKind { Transaction, Entity };

// One request of GET /approvals/pending: a change's has transaction_id null, a booking's its
// debit_total (0 when it has none) as a JSON floating-point number, as the front-end shows it.
struct PendingItem {
  // The id of the request itself; the booking or the change it holds is named by the two members
  // that follow.
  std::string id;
  std::optional<std::int64_t> transaction_id;
  OptText pending_change_id;
  // Decides which text of its JsonEnum table goes out, "transaction" or "entity".
  PendingKind kind = PendingKind::Transaction;
  // Here mode and status are plain strings, so unlike kind they have no enum table behind them:
  // whatever text the item was given is what the reply shows.
  std::string rule_id, rule_name, mode, required_group_id, status, created_at;
  std::optional<core::Date> tx_date;
  OptText tx_description, journal_id;
  std::optional<bool> is_posted;
  // A double cannot hold most decimal fractions exactly (250.50 is exact, 0.10 is not), so this is
  // a figure to show and not one to add up or compare.
  double debit_total = 0;
  // The payload has the same type as the three texts before it and is listed the same way, as a
  // text and not as a nested object.
  OptText entity_type, operation, entity_id, payload;
};
using PendingItemList = json::Items<PendingItem, "PendingApprovalList">;

// Turns the engine's list into the items above, whose optional members let bookings and changes
// share one record type.
PendingItemList pending_reply(const PendingList& list);

}  // namespace brevanto::approvals

namespace brevanto::json {

// The texts of the rule bodies' mode, of the decision and of a pending request's kind.
template <>
struct JsonEnum<approvals::ApprovalMode> {
  // A text belongs to its enumerator only by its place in the array, so the order here must follow
  // the order of the enum.
  static constexpr std::string_view texts[] = {"soft", "hard"};
};

template <>
struct JsonEnum<approvals::Decision> {
  // Bound by position too: swapping the two would turn an approval into a rejection.
  static constexpr std::string_view texts[] = {"approve", "reject"};
};

template <>
struct JsonEnum<approvals::PendingKind> {
  // Transaction is enumerator 0 and Entity 1, which is the order of these two texts.
  static constexpr std::string_view texts[] = {"transaction", "entity"};
};

// What the approval gate opened for a booking: {"count":2,"hard_locked":true}.
template <>
struct JsonRecord<approvals::CreateResult> {
  using T = approvals::CreateResult;
  static constexpr std::string_view name = "ApprovalsOpened";
  static constexpr MemberDesc members[] = {written<&T::count>("count"), written<&T::hard_locked>("hard_locked")};
};

template <>
struct JsonRecord<approvals::PendingApproval> {
  using T = approvals::PendingApproval;
  static constexpr std::string_view name = "PendingApproval";
  // The status is a constant of the JSON form with no field behind it, so the reply reads
  // {"status":"pending_approval","pending_change_id":...} whatever the record holds.
  static constexpr MemberDesc members[] = {constant<"pending_approval">("status"),
                                           written<&T::pending_change_id>("pending_change_id")};
};

// The members of a trigger vary with its tag, which a fixed member table cannot express; hence a
// hand-written schema, reader and writer. A new kind of trigger has to be added to all three.
template <>
struct JsonCustom<approvals::RuleTrigger> {
  // One string literal joined from pieces at compile time, so the pattern macro must itself be a
  // string literal, already escaped for use inside a JSON string. Each branch fixes another
  // constant for type, so no object can match two of them, as oneOf demands. Only the object form
  // is described, not the array form that the reader also takes.
  static constexpr std::string_view schema = R"({"oneOf":[)"
      R"({"type":"object","properties":{"type":{"const":"journal"},"journal_id":{"type":"string"}},)"
      R"("required":["type","journal_id"]},)"
      R"({"type":"object","properties":{"type":{"const":"amount_over"},)"
      R"("amount":{"type":"string","format":"decimal","pattern":")" BREVANTO_POSITIVE_DECIMAL_PATTERN R"("},)"
      R"("side":{"enum":["debit","credit"]}},)"
      R"("required":["type","amount","side"]},)"
      R"({"type":"object","properties":{"type":{"const":"journal_and_amount"},"journal_id":{"type":"string"},)"
      R"("amount":{"type":"string","format":"decimal","pattern":")" BREVANTO_POSITIVE_DECIMAL_PATTERN R"("},)"
      R"("side":{"enum":["debit","credit"]}},)"
      R"("required":["type","journal_id","amount","side"]},)"
      R"({"type":"object","properties":{"type":{"const":"entity_change"},)"
      R"("entity_type":{"enum":["ledger_account","relation","journal","company"]},)"
      R"("operation":{"enum":["create","update","delete","any"]}},"required":["type","entity_type","operation"]}]})";
  // Because the tag may come last, the other members can turn up before it is known which of them
  // the trigger needs.
  static void read(Reader& r, approvals::RuleTrigger& out);
  static void write(Writer& w, const approvals::RuleTrigger& trigger);
};

template <>
struct JsonRecord<approvals::CreateRulePayload> {
  using T = approvals::CreateRulePayload;
  static constexpr std::string_view name = "CreateRulePayload";
  // The four members marked kDefaulted have a default to fall back on; company, name and trigger
  // have none.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::trigger>("trigger"),
      field<&T::approver_group_id>("approver_group_id", kDefaulted),
      documented_as<approvals::ApprovalMode>(field<&T::mode>("mode", kDefaulted)),
      field<&T::enabled>("enabled", kDefaulted),
      field<&T::sort_order>("sort_order", kDefaulted),
  };
};

template <>
struct JsonRecord<approvals::UpdateRulePayload> {
  using T = approvals::UpdateRulePayload;
  static constexpr std::string_view name = "UpdateRulePayload";
  // Unlike the create body, nothing here is marked kDefaulted: an update states the rule as a
  // whole, and the id says which rule it replaces.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::trigger>("trigger"),
      field<&T::approver_group_id>("approver_group_id"),
      documented_as<approvals::ApprovalMode>(field<&T::mode>("mode")),
      field<&T::enabled>("enabled"),
      field<&T::sort_order>("sort_order"),
  };
};

template <>
struct JsonRecord<approvals::DecidePayload> {
  using T = approvals::DecidePayload;
  static constexpr std::string_view name = "DecidePayload";
  // The reason alone is marked kDefaulted. The decision is documented with the texts of its enum,
  // so the published form names "approve" and "reject" as the choices.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      documented_as<approvals::Decision>(field<&T::decision>("decision")),
      field<&T::reason>("reason", kDefaulted),
  };
};

template <>
struct JsonRecord<approvals::RequestHistoryItem> {
  using T = approvals::RequestHistoryItem;
  static constexpr std::string_view name = "RequestHistoryItem";
  // The group and the decider each appear as an id and as a name, so a reader of the history needs
  // no second lookup.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::rule_id>("rule_id"),
      field<&T::rule_name>("rule_name"),
      field<&T::mode>("mode"),
      field<&T::required_group_id>("required_group_id"),
      field<&T::required_group_name>("required_group_name"),
      field<&T::status>("status"),
      field<&T::decided_by>("decided_by"),
      field<&T::decided_by_name>("decided_by_name"),
      field<&T::decided_at>("decided_at"),
      field<&T::decision_reason>("decision_reason"),
      field<&T::created_at>("created_at"),
  };
};

template <>
struct JsonRecord<approvals::RuleListing> {
  using T = approvals::RuleListing;
  // The name in the JSON description differs from the C++ type's, here and in PendingApprovalItem
  // and PendingApprovalCount; clients see only the former.
  static constexpr std::string_view name = "ApprovalRuleListing";
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::name>("name"),
      written<&T::trigger>("trigger"),
      written<&T::approver_group_id>("approver_group_id"),
      written<&T::mode>("mode"),
      written<&T::enabled>("enabled"),
      written<&T::sort_order>("sort_order"),
      written<&T::created_at>("created_at"),
      written<&T::updated_at>("updated_at"),
  };
};

template <>
struct JsonRecord<approvals::PendingItem> {
  using T = approvals::PendingItem;
  static constexpr std::string_view name = "PendingApprovalItem";
  // One flat table serves both kinds of request: members that belong to a booking and members that
  // belong to a change stand side by side, and kind tells which apply.
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::transaction_id>("transaction_id"),
      written<&T::pending_change_id>("pending_change_id"),
      written<&T::kind>("kind"),
      written<&T::rule_id>("rule_id"),
      written<&T::rule_name>("rule_name"),
      written<&T::mode>("mode"),
      written<&T::required_group_id>("required_group_id"),
      written<&T::status>("status"),
      written<&T::created_at>("created_at"),
      written<&T::tx_date>("tx_date"),
      written<&T::tx_description>("tx_description"),
      written<&T::journal_id>("journal_id"),
      written<&T::is_posted>("is_posted"),
      written<&T::debit_total>("debit_total"),
      written<&T::entity_type>("entity_type"),
      written<&T::operation>("operation"),
      written<&T::entity_id>("entity_id"),
      written<&T::payload>("payload"),
  };
};

template <>
struct JsonRecord<approvals::PendingCount> {
  using T = approvals::PendingCount;
  static constexpr std::string_view name = "PendingApprovalCount";
  static constexpr MemberDesc members[] = {written<&T::count>("count"), written<&T::in_app>("in_app")};
};

}  // namespace brevanto::json
