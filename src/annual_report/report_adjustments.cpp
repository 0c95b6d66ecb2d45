// The two adjustments of the data set, over the document as built: the result accounts taken
// out of the profit and loss, and the result added to equity. Both read what they meet
// leniently (a member that is missing or odd reads as 0 or the empty text) and never fail on
// the document's shape.

#include <string>

#include <nlohmann/json.hpp>

#include "annual_report/fields.h"
#include "annual_report/report_data.h"
#include "core/money.h"
#include "core/unicode.h"

namespace brevanto::annual_report {
namespace {

using core::Decimal;

bool is_calculated(const ReportJson& section) {
  const auto it = section.find("calculated");
  return it != section.end() && it->is_boolean() && it->get<bool>();
}

// The label of the equity section, compared without regard to ASCII case and untrimmed.
bool is_equity_label(std::string_view label) { return core::ascii_lower(label) == "eigen vermogen"; }

ReportJson* sections_of(ReportJson& group) {
  if (!group.is_object()) return nullptr;
  const auto it = group.find("sections");
  return it != group.end() && it->is_array() ? &*it : nullptr;
}

// The sums are written as they are: their parts were rounded when they were written.
void write_totals(ReportJson& object, const char* current_member, const Decimal& current,
                  const char* previous_member, const Decimal& previous) {
  object[current_member] = current.to_string();
  object[previous_member] = previous.to_string();
}

}  // namespace

std::string_view text_member(const ReportJson& object, std::string_view member) {
  if (!object.is_object()) return {};
  const auto it = object.find(member);
  return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                               : std::string_view();
}

Decimal amount_member(const ReportJson& object, std::string_view member) {
  return core::parse_decimal_or_zero(text_member(object, member));
}

bool matches_exclusion_rule(std::span<const ExclusionRule> rules, std::string_view account_id,
                            std::string_view description, bool profit_and_loss) {
  const std::string text = core::to_lower(description);
  for (const ExclusionRule& rule : rules) {
    const bool applies = rule.target_scope == "all" || (rule.target_scope == "pl_all" && profit_and_loss) ||
                         (rule.target_scope == "balance_all" && !profit_and_loss);
    if (!applies) continue;
    if (rule.match_type == "prefix" && account_id.starts_with(rule.pattern)) return true;
    if (rule.match_type == "keyword" && text.find(core::to_lower(rule.pattern)) != std::string::npos) return true;
  }
  return false;
}

void strip_result_accounts(ReportJson& group, std::span<const ExclusionRule> rules) {
  ReportJson* sections = sections_of(group);
  if (sections == nullptr) return;
  Decimal sum_current;
  Decimal sum_previous;
  for (ReportJson& section : *sections) {
    if (!section.is_object() || is_calculated(section)) continue;
    Decimal current;
    Decimal previous;
    const auto accounts = section.find("accounts");
    if (accounts != section.end() && accounts->is_array()) {
      ReportJson kept = ReportJson::array();
      for (ReportJson& line : *accounts) {
        if (matches_exclusion_rule(rules, text_member(line, "account_id"), text_member(line, "description"), true)) {
          continue;
        }
        current = exact_add(current, amount_member(line, "current"));
        previous = exact_add(previous, amount_member(line, "previous"));
        kept.push_back(std::move(line));
      }
      *accounts = std::move(kept);
    } else {
      current = amount_member(section, "current_total");
      previous = amount_member(section, "previous_total");
    }
    write_totals(section, "current_total", current, "previous_total", previous);
    sum_current = exact_add(sum_current, current);
    sum_previous = exact_add(sum_previous, previous);
  }
  write_totals(group, "total_current", sum_current, "total_previous", sum_previous);
}

void post_result_to_equity(ReportJson& group, const Decimal& current_result, const Decimal& previous_result,
                           bool appropriated) {
  ReportJson* sections = sections_of(group);
  if (sections == nullptr) return;
  Decimal sum_current;
  Decimal sum_previous;
  bool posted = false;
  for (ReportJson& section : *sections) {
    if (!section.is_object() || is_calculated(section)) continue;
    Decimal current = amount_member(section, "current_total");
    Decimal previous = amount_member(section, "previous_total");
    // One section only: a second one of the same label would count the result twice.
    if (!posted && is_equity_label(text_member(section, "label"))) {
      posted = true;
      current = exact_add(current, current_result);
      previous = exact_add(previous, previous_result);
      write_totals(section, "current_total", current, "previous_total", previous);
      ReportJson result = ReportJson::object();
      write_totals(result, "current", current_result, "previous", previous_result);
      section["year_result"] = std::move(result);
      if (appropriated) section["post_result_destination"] = true;
    }
    sum_current = exact_add(sum_current, current);
    sum_previous = exact_add(sum_previous, previous);
  }
  write_totals(group, "total_current", sum_current, "total_previous", sum_previous);
}

}  // namespace brevanto::annual_report
