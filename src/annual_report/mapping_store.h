#pragma once
// The SQL of the mapping tools: the company's chart of accounts as they read it, its mappings
// as (section, account) pairs, and the insert that never moves an account already mapped.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

struct AccountForMapping {
  std::string id;
  std::string description;   // NULL reads as empty
  std::string account_type;  // "Balance" or "ProfitLoss"
  std::optional<std::string> category;
  std::optional<std::string> rgs_code;
  // What another program's audit file groups the account under (ledger::AccountLead).
  std::optional<std::string> lead_code;
  std::optional<std::string> lead_description;
  std::optional<std::string> lead_reference;
};

struct MappingPair {
  std::int64_t section_id = 0;
  std::string account_id;
};

// By id (text order).
std::vector<AccountForMapping> list_accounts_for_mapping(storage::Connection& conn, const std::string& company_id);
// Every mapping row of the company, sections of other companies included, in row order.
std::vector<MappingPair> list_mapping_pairs(storage::Connection& conn, const std::string& company_id);
// false when the pair was there already. Unlike put_mapping it leaves the account's other
// sections alone: callers only insert accounts they found unmapped in the same transaction.
// guessed: the section was guessed from the account's number (the report names such accounts).
bool insert_mapping_if_absent(storage::Connection& conn, const std::string& company_id, std::int64_t section_id,
                              const std::string& account_id, bool guessed);

}  // namespace brevanto::annual_report
