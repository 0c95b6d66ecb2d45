/*
 * Adds what a chart template holds and the company lacks, in one transaction, and counts what was
 * created and what was already there. Journals come first and ignore the selection, then the
 * accounts that the selection lets through. The chart defaults come last, when those accounts are
 * in place, and receive the same selection.
 */
#include "templates/coa/apply.h"

#include <set>

#include "ledger/journals.h"
#include "ledger/store.h"
#include "templates/coa/chart_defaults.h"

namespace brevanto::coa {

ApplyResult apply_template(const storage::SqliteStorage& storage, const std::string& company_id, const Template& t,
                           const std::optional<std::vector<std::string>>& selected) {
  // Stays empty when nothing was selected at all, which differs from an empty set: the first lets
  // every account through, the second none.
  std::optional<std::set<std::string>> selection;
  if (selected) selection.emplace(selected->begin(), selected->end());

  ApplyResult result;
  result.default_widgets = t.default_widgets;
  // The ledger calls below run on the transaction's connection: they see this apply's own rows.
  storage::with_transaction(storage, nullptr, [&](storage::Connection& conn) {
    for (const TemplateJournal& j : t.journals) {
      if (ledger::get_journal(storage, company_id, j.id)) {
        ++result.journals_skipped_existing;
        continue;
      }
      ledger::create_journal(storage, {company_id, j.id, j.description, {}}, j.journal_type);
      ++result.journals_created;
    }
    for (const TemplateAccount& a : t.accounts) {
      if (selection && !selection->contains(a.id)) continue;
      if (ledger::account_exists(storage, company_id, a.id)) {
        ++result.accounts_skipped_existing;
        continue;
      }
      ledger::create_account(storage, {company_id, a.id, a.description.nl, {}, a.category, a.rgs_code},
                             a.account_type);
      ++result.accounts_created;
    }
    apply_chart_defaults(storage, conn, company_id, t, selection);
  });
  return result;
}

}  // namespace brevanto::coa
