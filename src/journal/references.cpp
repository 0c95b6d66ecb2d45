/*
 * Tests whether the journals and accounts that a booking or a company's settings name exist for
 * that company. require_booking_references takes them from a booking's lines and throws one
 * refusal naming every missing account. For settings, find_missing_references collects a finding
 * per problem and require_references throws the first of them. Both ways share the same two
 * lookups, which read on the caller's connection, so a caller inside a transaction gets answers
 * that belong to it.
 */
#include "journal/references.h"

#include <algorithm>

#include "core/error.h"

namespace brevanto::journal {
namespace {

constexpr std::string_view kJournalExists = "SELECT 1 FROM journals WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kAccountType =
    "SELECT account_type FROM ledger_accounts WHERE company_id = ?1 AND id = ?2";

bool journal_exists(storage::Connection& conn, const std::string& company_id, const std::string& journal_id) {
  return storage::query_int(conn, kJournalExists, company_id, journal_id) == 1;
}

// The stored type text of the account; nothing when the company lacks it.
std::optional<std::string> account_type_of(storage::Connection& conn, const std::string& company_id,
                                           const std::string& account_id) {
  std::optional<std::string> type;
  // A row whose type is NULL sets an empty text, not an empty optional, so the account still
  // counts as existing.
  storage::query(
      conn, kAccountType, [&](const storage::Row& row) { type = row.text_at(0).value_or(""); }, company_id,
      account_id);
  return type;
}

std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "" : ",") + id;
  return out;
}

}  // namespace

void require_booking_references(storage::Connection& conn, const core::Transaction& tx) {
  std::vector<std::string> missing;
  std::vector<std::string> seen;
  for (const core::TransactionLine& line : tx.lines) {
    // Each account is looked up and named once, in the order of its first line: lines on 4000,
    // 1600 and 4000, with neither account present, give accounts=4000,1600.
    if (std::find(seen.begin(), seen.end(), line.account_id) != seen.end()) continue;
    seen.push_back(line.account_id);
    if (!account_type_of(conn, tx.company_id, line.account_id)) missing.push_back(line.account_id);
  }
  // The journal is tested after the accounts so that its refusal can list the missing accounts as
  // well, and the caller learns of both at once.
  if (!journal_exists(conn, tx.company_id, tx.journal_id)) {
    throw core::DomainError::validation("error.booking.journal_missing|journal_id=" + tx.journal_id +
                                        (missing.empty() ? "" : "&accounts=" + joined(missing)));
  }
  if (!missing.empty()) throw core::DomainError::validation("error.booking.account_missing|accounts=" + joined(missing));
}

std::string ReferenceFinding::text() const {
  std::string out = key;
  // The first parameter follows a "|" and the later ones a "&", the same form as the booking
  // refusals above: key|setting=a&account_id=b.
  for (std::size_t i = 0; i < params.size(); ++i) out += (i == 0 ? "|" : "&") + params[i].first + "=" + params[i].second;
  return out;
}

std::vector<ReferenceFinding> find_missing_references(storage::Connection& conn, const std::string& company_id,
                                                      std::string_view area,
                                                      const std::optional<SettingJournal>& journal,
                                                      std::span<const SettingAccount> accounts) {
  const std::string prefix = "error." + std::string(area) + ".";
  std::vector<ReferenceFinding> findings;
  if (journal && !journal_exists(conn, company_id, journal->journal_id)) {
    findings.push_back({prefix + "journal_missing",
                        {{"setting", std::string(journal->setting)}, {"journal_id", journal->journal_id}}});
  }
  // Accounts are not merged here: two settings naming the same missing account give two findings,
  // each with its own setting. Findings keep the order of accounts, after the one for the journal.
  for (const SettingAccount& account : accounts) {
    const std::optional<std::string> type = account_type_of(conn, company_id, account.account_id);
    ReferenceFinding finding;
    if (!type) {
      finding = {prefix + "account_missing",
                 {{"setting", std::string(account.setting)}, {"account_id", account.account_id}}};
    } else if (account.type && *type != core::to_string(*account.type)) {
      // Reached only when the caller asked for a type; for an account without one, existing is
      // enough.
      finding = {prefix + "account_wrong_type",
                 {{"setting", std::string(account.setting)},
                  {"account_id", account.account_id},
                  {"expected", core::to_string(*account.type)}}};
    } else {
      continue;
    }
    // The owner goes last, so the parameters before it keep their places whether or not there is
    // one.
    if (account.owner) finding.params.push_back(*account.owner);
    findings.push_back(std::move(finding));
  }
  return findings;
}

void require_references(storage::Connection& conn, const std::string& company_id, std::string_view area,
                        const std::optional<SettingJournal>& journal, std::span<const SettingAccount> accounts) {
  const std::vector<ReferenceFinding> findings = find_missing_references(conn, company_id, area, journal, accounts);
  // Only the first finding is thrown, which is the journal's when that is missing. A caller that
  // wants to show them all calls find_missing_references itself.
  if (!findings.empty()) throw core::DomainError::validation(findings.front().text());
}

}  // namespace brevanto::journal
