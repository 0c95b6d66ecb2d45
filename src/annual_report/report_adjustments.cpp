// The two adjustments of the data set, over the trees as built: the result accounts taken out
// of the profit and loss, and the result added to equity.

#include <string>

#include "annual_report/fields.h"
#include "annual_report/report_data.h"
#include "core/unicode.h"

namespace brevanto::annual_report {
namespace {

using core::Decimal;

// The label of the equity section, compared without regard to ASCII case and untrimmed.
bool is_equity_label(std::string_view label) { return core::ascii_lower(label) == "eigen vermogen"; }

// The area's totals from its ordinary sections. The sums stand as they are: their parts were
// rounded when they were set.
void total_sections(ReportGroup& group) {
  Decimal current;
  Decimal previous;
  for (const ReportSection& section : group.sections) {
    if (section.calculated) continue;
    current = exact_add(current, section.current_total);
    previous = exact_add(previous, section.previous_total);
  }
  group.total_current = current;
  group.total_previous = previous;
}

}  // namespace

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

void strip_result_accounts(ReportGroup& group, std::span<const ExclusionRule> rules) {
  for (ReportSection& section : group.sections) {
    if (section.calculated) continue;
    std::erase_if(section.accounts, [&](const AccountLine& line) {
      return matches_exclusion_rule(rules, line.account_id, line.description, true);
    });
    Decimal current;
    Decimal previous;
    for (const AccountLine& line : section.accounts) {
      current = exact_add(current, line.current);
      previous = exact_add(previous, line.previous);
    }
    section.current_total = current;
    section.previous_total = previous;
  }
  total_sections(group);
}

void post_result_to_equity(ReportGroup& group, const Decimal& current_result, const Decimal& previous_result,
                           bool appropriated) {
  for (ReportSection& section : group.sections) {
    // One section only: a second one of the same label would count the result twice.
    if (section.calculated || !is_equity_label(section.label)) continue;
    section.current_total = exact_add(section.current_total, current_result);
    section.previous_total = exact_add(section.previous_total, previous_result);
    section.year_result = ResultPair{current_result, previous_result};
    if (appropriated) section.post_result_destination = ResultAppropriated{};
    break;
  }
  total_sections(group);
}

}  // namespace brevanto::annual_report
