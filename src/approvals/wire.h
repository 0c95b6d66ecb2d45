#pragma once
// The JSON forms of approvals: the rule trigger, the request bodies of the rules and decide
// routes, and the replies of the rules list, the pending list and a booking's history.
//
// A trigger is written {"type":"amount_over","amount":"250.00","side":"debit"}; the reader
// takes the members in any order (the tag may come last) and the array form
// ["amount_over","250.00","debit"].

#include <string>

#include "approvals/engine.h"
#include "approvals/entity.h"
#include "approvals/model.h"
#include "json/record.h"

namespace brevanto::json {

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
  static constexpr MemberDesc members[] = {constant<"pending_approval">("status"),
                                           written<&T::pending_change_id>("pending_change_id")};
};

template <>
struct JsonCustom<approvals::RuleTrigger> {
  static constexpr std::string_view schema = R"({"oneOf":[)"
      R"({"type":"object","properties":{"type":{"const":"journal"},"journal_id":{"type":"string"}},)"
      R"("required":["type","journal_id"]},)"
      R"({"type":"object","properties":{"type":{"const":"amount_over"},)"
      R"("amount":{"type":"string","format":"decimal"},"side":{"type":"string"}},"required":["type","amount","side"]},)"
      R"({"type":"object","properties":{"type":{"const":"journal_and_amount"},"journal_id":{"type":"string"},)"
      R"("amount":{"type":"string","format":"decimal"},"side":{"type":"string"}},)"
      R"("required":["type","journal_id","amount","side"]},)"
      R"({"type":"object","properties":{"type":{"const":"entity_change"},"entity_type":{"type":"string"},)"
      R"("operation":{"type":"string"}},"required":["type","entity_type","operation"]}]})";
  static void read(Reader& r, approvals::RuleTrigger& out);
  static void write(Writer& w, const approvals::RuleTrigger& trigger);
};

template <>
struct JsonRecord<approvals::CreateRulePayload> {
  using T = approvals::CreateRulePayload;
  static constexpr std::string_view name = "CreateRulePayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::trigger>("trigger"),
      field<&T::approver_group_id>("approver_group_id", kDefaulted),
      field<&T::mode>("mode", kDefaulted),
      field<&T::enabled>("enabled", kDefaulted),
      field<&T::sort_order>("sort_order", kDefaulted),
  };
};

template <>
struct JsonRecord<approvals::UpdateRulePayload> {
  using T = approvals::UpdateRulePayload;
  static constexpr std::string_view name = "UpdateRulePayload";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::trigger>("trigger"),
      field<&T::approver_group_id>("approver_group_id"),
      field<&T::mode>("mode"),
      field<&T::enabled>("enabled"),
      field<&T::sort_order>("sort_order"),
  };
};

template <>
struct JsonRecord<approvals::DecidePayload> {
  using T = approvals::DecidePayload;
  static constexpr std::string_view name = "DecidePayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      field<&T::decision>("decision"),
      field<&T::reason>("reason", kDefaulted),
  };
};

template <>
struct JsonRecord<approvals::RequestHistoryItem> {
  using T = approvals::RequestHistoryItem;
  static constexpr std::string_view name = "RequestHistoryItem";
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

}  // namespace brevanto::json

namespace brevanto::approvals {

// {"items":[{"id",...,"trigger":<the stored trigger as plain JSON, null when it is none>,...}]}
std::string rules_json(const std::vector<RuleListing>& rules);

// {"items":[...]}: a change's request has transaction_id null and kind "entity", a booking's
// kind "transaction" and its debit_total (0 when it has none).
std::string pending_list_json(const PendingList& list);

// {"count":..,"in_app":..}
std::string pending_count_json(const PendingCount& count);

// {"items":[...]}
std::string history_json(const std::vector<RequestHistoryItem>& items);

// {"id":"aprule_...","status":"created"}
std::string rule_created_json(const std::string& rule_id);

}  // namespace brevanto::approvals
