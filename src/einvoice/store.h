#pragma once
// What the e-invoice reads of the books, company first in every statement. Failing statements
// throw DomainError::Storage, except where a function says otherwise.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::einvoice {

// The journal's type as stored ("Sales", "Purchase", ...); nothing when there is no journal.
std::optional<std::string> journal_type(const storage::SqliteStorage& storage, const std::string& company_id,
                                        const std::string& journal_id);
// Every ledger account of the company: whether its type is ProfitLoss.
std::unordered_map<std::string, bool> profit_loss_accounts(const storage::SqliteStorage& storage,
                                                          const std::string& company_id);
// The VAT payable accounts named by the company's VAT codes, in row order (repeats kept).
std::vector<std::string> vat_payable_accounts(const storage::SqliteStorage& storage, const std::string& company_id);

struct RelationParty {
  std::string name;
  std::optional<std::string> tax_ident;
  std::optional<std::string> commerce_nr;
  std::optional<std::string> email;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
};
std::optional<RelationParty> relation_party(const storage::SqliteStorage& storage, const std::string& company_id,
                                            const std::string& relation_id);

struct CompanyParty {
  std::optional<std::string> name;
  std::optional<std::string> tax_ident;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
};
std::optional<CompanyParty> company_party(const storage::SqliteStorage& storage, const std::string& company_id);

// The supplier of a received invoice among the company's relations: by exact VAT number, or
// by name ignoring ASCII case. Never fails: a failing statement finds nothing.
struct RelationMatch {
  std::string id;
  std::string name;
};
std::optional<RelationMatch> relation_by_tax_ident(const storage::SqliteStorage& storage,
                                                   const std::string& company_id, const std::string& tax_ident);
std::optional<RelationMatch> relation_by_name(const storage::SqliteStorage& storage, const std::string& company_id,
                                              const std::string& name);

}  // namespace brevanto::einvoice
