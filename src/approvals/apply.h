#pragma once
// Carrying out an approved master-data change: the ledger account, relation, journal or
// company described by a pending change is created, changed or deleted through the same
// repository code as the direct routes, with every member of its payload. Members of the
// payload that a record does not know are ignored; the payload's company_id never counts,
// the change's company does. A company is created, changed and purged by the use cases of the
// company routes (companies/company_admin.h), so an approved creation also opens the year's
// periods, makes the acting user a member of the new company's "Admin" group, and the
// reserved companies stay refused.
//
// Failure texts: "unknown entity/operation: <type>/<operation>", "missing entity_id",
// "payload: " + the JSON reader's message, or the action's prefix ("insert ledger: ",
// "update relation: ", "purge company: ", ...) followed by the cause. An update of a row
// that no longer exists fails ("update ledger: Not found: LedgerAccount with id '8000'"),
// so it is never recorded as applied; a deletion refused because bookings use the entity
// fails with the repository's refusal text.

#include <optional>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::approvals {

// Nothing when the change was carried out, else the failure text. Never throws. acting_user
// is who the change is carried out for (the user who asked for it, else the deciding one).
std::optional<std::string> apply_pending_change(const storage::SqliteStorage& storage, const std::string& company_id,
                                                const std::string& entity_type, const std::string& operation,
                                                const std::optional<std::string>& entity_id,
                                                const std::string& payload_json,
                                                const std::optional<std::string>& acting_user = std::nullopt);

}  // namespace brevanto::approvals
