#pragma once
// Journals (day books): the books in which bookings are entered, master data beside the
// ledger accounts. They sit below both the booking road and the approvals that apply an
// approved journal change, so both write them through these functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::ledger {

std::optional<core::Journal> get_journal(const storage::SqliteStorage& storage, const std::string& company_id,
                                         const std::string& id);
std::vector<core::Journal> list_journals(const storage::SqliteStorage& storage, const std::string& company_id);
void create_journal(const storage::SqliteStorage& storage, const core::Journal& journal);
// The same with the type as an outside document names it, in place of the record's: the
// table's check refuses any type but the six journal types.
void create_journal(const storage::SqliteStorage& storage, const core::Journal& journal, std::string_view journal_type);
void update_journal(const storage::SqliteStorage& storage, const core::Journal& journal);
// Refused (Validation "Cannot delete journal '<id>': <n> transactions exist") while bookings use it;
// NotFound "Journal" when the company has no journal of that id.
void delete_journal(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);

}  // namespace brevanto::ledger
