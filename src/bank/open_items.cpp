/*
 * Turns the transaction lines of a company's debtor or creditor accounts into a list of unsettled
 * invoices, and that list into totals per relation. Lines are gathered from storage into an
 * ordered map of debit and credit sums; each group is then netted, filtered, named and sorted. The
 * summary reads nothing from storage: it works on a finished list, so filters applied to the list
 * also narrow the totals.
 */
#include "bank/open_items.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "bank/store.h"
#include "core/unicode.h"
#include "storage/row_readers.h"

namespace brevanto::bank {
namespace {

// Serves twice: as the default threshold, and as the largest gap at which an item still matches a
// wanted amount.
const core::Decimal kCent = core::Decimal::from_parts(1, 2);

// Absent and unreadable text both give nullopt, so each caller picks its own fallback.
std::optional<core::Decimal> decimal_of(const OptText& text) {
  return text ? core::Decimal::try_parse(core::trim(*text)) : std::nullopt;
}

// The dates stay as stored text and are compared byte by byte, which is date order only while the
// year comes first at a fixed width.
struct Group {
  std::string first_date, last_date;
  core::Decimal debit, credit;
};

}  // namespace

OpenItemsList list_open_items(const storage::SqliteStorage& storage, const std::string& company_id,
                              const OpenItemsQuery& query) {
  OpenItemsList list;
  list.kind = query.kind.value_or("debtor");
  const bool creditors = list.kind == "creditor";

  const core::Decimal min_open = decimal_of(query.min_open).value_or(kCent);
  const std::optional<core::Decimal> wanted = decimal_of(query.amount);

  // By account, relation (lines without one apart) and reference. A settled item is listed
  // only when the threshold lets nothing open through.
  std::map<std::tuple<std::string, OptText, std::string>, Group> groups;
  const ledger::RelationAccounts accounts = ledger::required_relation_accounts(
      storage, company_id, creditors ? ledger::RelationSide::Creditors : ledger::RelationSide::Debtors);
  for_each_open_item_line(
      storage, company_id, accounts, query.relation_id, min_open <= core::Decimal(), [&](const OpenItemLine& line) {
        const auto [at, added] = groups.try_emplace({line.account_id, line.relation_id, line.invoice_ref});
        Group& group = at->second;
        // The first line must seed the dates: a new group's first_date is empty, and no text sorts
        // below empty text.
        if (added || line.effective_date < group.first_date) group.first_date = line.effective_date;
        if (added || line.effective_date > group.last_date) group.last_date = line.effective_date;
        const core::Decimal amount = decimal_of(line.amount).value_or(core::Decimal());
        // Any other text adds to neither side, yet its line still creates the group and moves the
        // dates.
        if (line.debit_credit == "Debit") group.debit += amount;
        if (line.debit_credit == "Credit") group.credit += amount;
      });

  const std::unordered_map<std::string, std::string> names = relation_names(storage, company_id);

  for (auto& [key, group] : groups) {
    auto& [account_id, relation_id, invoice_ref] = key;
    // A creditor item with 100.00 credit and 30.00 debit is open for 70.00; an overpaid one comes
    // out negative, hence the abs() in both filters.
    const core::Decimal open = creditors ? group.credit - group.debit : group.debit - group.credit;
    if (open.abs() < min_open) continue;
    // With 100.00 wanted, 99.99 and -100.01 pass and 99.98 does not.
    if (wanted && (open.abs() - wanted->abs()).abs() > kCent) continue;
    OptText name;
    if (relation_id) {
      if (const auto found = names.find(*relation_id); found != names.end()) name = found->second;
    }
    list.items.push_back({account_id, relation_id, std::move(name), invoice_ref, storage::stored_date(group.first_date),
                          storage::stored_date(group.last_date), group.debit, group.credit, open});
  }
  // Items equal in both keep the map's order: account, then relation.
  std::stable_sort(list.items.begin(), list.items.end(), [](const ListedOpenItem& a, const ListedOpenItem& b) {
    if (a.last_date != b.last_date) return a.last_date > b.last_date;
    return a.invoice_ref < b.invoice_ref;
  });
  // Asked only when the list is empty, whether no line was found or the filters dropped them all.
  if (list.items.empty() && ledger::hold_no_relations(storage, company_id, accounts)) {
    const auto side = creditors ? ledger::RelationSide::Creditors : ledger::RelationSide::Debtors;
    list.warning = std::string(ledger::unrelated_accounts_key(side)) + "|setting=" + std::string(accounts.setting);
  }
  return list;
}

std::vector<OpenItemsSummaryRow> open_items_summary(const OpenItemsList& list) {
  struct Totals {
    OptText name;
    std::int64_t count = 0;
    core::Decimal total;
  };
  std::vector<std::string> order;  // relations in the order of their first item
  std::unordered_map<std::string, Totals> totals;
  for (const ListedOpenItem& item : list.items) {
    if (!item.relation_id || item.relation_id->empty()) continue;
    const auto [at, added] = totals.try_emplace(*item.relation_id);
    if (added) order.push_back(*item.relation_id);
    Totals& relation = at->second;
    if (!relation.name) relation.name = item.relation_name;
    ++relation.count;
    // The sum is signed: items of 100.00 and -25.00 total 75.00 with a count of 2.
    relation.total += item.open_amount;
  }
  std::vector<OpenItemsSummaryRow> rows;
  rows.reserve(order.size());
  for (const std::string& id : order) {
    const Totals& relation = totals.at(id);
    rows.push_back(open_items_summary_row(id, relation.name, relation.count, relation.total));
  }
  // The rows enter in list order, which the header's rule for equal totals builds on.
  sort_by_total_open(rows);
  return rows;
}

}  // namespace brevanto::bank
