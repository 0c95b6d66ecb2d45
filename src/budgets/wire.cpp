#include "budgets/wire.h"

#include "json/writer.h"

namespace brevanto::budgets {
namespace {

void write_overrun(json::Writer& w, const BudgetOverrun& o) {
  w.begin_object();
  w.key("account_id");
  w.string(o.account_id);
  w.key("description");
  w.string(o.description);
  w.key("budget");
  w.decimal(o.budget);
  w.key("actual");
  w.decimal(o.actual);
  w.key("pct_used");
  w.decimal(o.pct);
  w.end_object();
}

}  // namespace

std::string budget_list_json(std::int32_t year, const std::vector<BudgetCell>& cells) {
  json::Writer w;
  w.begin_object();
  w.key("year");
  w.integer(year);
  w.key("items");
  w.begin_array();
  for (const BudgetCell& cell : cells) {
    w.begin_object();
    w.key("account_id");
    w.string(cell.account_id);
    w.key("month");
    w.integer(cell.month);
    w.key("amount");
    w.string(cell.amount);
    w.key("note");
    json::write_value(w, cell.note);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::string budget_variance_json(const BudgetVariance& variance) {
  json::Writer w;
  w.begin_object();
  w.key("year");
  w.integer(variance.year);
  w.key("items");
  w.begin_array();
  for (const VarianceItem& item : variance.items) {
    w.begin_object();
    w.key("account_id");
    w.string(item.account_id);
    w.key("description");
    w.string(item.description);
    w.key("months");
    w.begin_array();
    core::Decimal budget_total, actual_total;
    for (std::size_t m = 0; m < item.months.size(); ++m) {
      const VarianceMonth& month = item.months[m];
      budget_total += month.budget;
      actual_total += month.actual;
      w.begin_object();
      w.key("month");
      w.integer(static_cast<std::int64_t>(m + 1));
      w.key("budget");
      w.decimal(month.budget);
      w.key("actual");
      w.decimal(month.actual);
      w.key("variance");
      w.decimal(month.budget - month.actual);
      w.end_object();
    }
    w.end_array();
    w.key("budget_total");
    w.decimal(budget_total);
    w.key("actual_total");
    w.decimal(actual_total);
    w.key("variance_total");
    w.decimal(budget_total - actual_total);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::string copy_reply_json(std::int32_t source_year, std::int32_t target_year, const CopyResult& result) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("copied");
  w.key("source_year");
  w.integer(source_year);
  w.key("target_year");
  w.integer(target_year);
  w.key("source_count");
  w.unsigned_integer(result.source_count);
  w.key("copied");
  w.unsigned_integer(result.copied);
  w.key("multiplier");
  w.string(result.multiplier.to_string());
  w.end_object();
  return w.take();
}

std::string alerts_reply_json(const std::vector<BudgetOverrun>& overruns, bool dry_run,
                              const std::optional<std::string>& to) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string(dry_run ? "preview" : to ? "sent" : "nothing_to_alert");
  w.key("count");
  w.unsigned_integer(overruns.size());
  if (!dry_run) {
    w.key("to");
    json::write_value(w, to);
  }
  w.key("items");
  w.begin_array();
  for (const BudgetOverrun& o : overruns) write_overrun(w, o);
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace brevanto::budgets
