#pragma once
// The VAT codes of a company: a rate with the accounts its VAT is booked to. Every call is
// scoped to one company and throws core::DomainError; a "get" of a missing code returns
// std::nullopt. The rate is kept exactly as written ("9.0" stays "9.0").

#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::vat {

std::optional<core::VatCode> get_code(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const std::string& id);
// Every code of the company, by id as text.
std::vector<core::VatCode> list_codes(const storage::SqliteStorage& storage, const std::string& company_id);
// An id the company already has fails on the primary key.
void create_code(const storage::SqliteStorage& storage, const core::VatCode& code);
// Replaces every member; an unknown id changes nothing and is no error.
void update_code(const storage::SqliteStorage& storage, const core::VatCode& code);
// An unknown id deletes nothing and is no error.
void delete_code(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);

}  // namespace brevanto::vat
