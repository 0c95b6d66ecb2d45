#pragma once
// The demo company: a small, fixed Dutch administration (nine ledger accounts, four journals,
// two customers and two suppliers, nine bookings in the current year and one recurring
// purchase template), optionally after wiping the company's bookkeeping.
//
// The whole run is one database transaction: a refusal or failure anywhere (a closed period,
// a failing statement) leaves the company exactly as it was. The bookings go through
// JournalService, so they are validated and refused in a closed period.

#include <cstdint>
#include <optional>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::demo {

// What one run created.
struct DemoSeedCounts {
  std::uint32_t accounts = 0;
  std::uint32_t journals = 0;
  std::uint32_t relations = 0;
  std::uint32_t transactions = 0;
  std::uint32_t templates = 0;
};

// With wipe_existing, first deletes the company's transaction lines, transactions, booking
// templates, relations, journals and ledger accounts (with what their deletes cascade to);
// its periods, VAT codes, settings, documents and booking counter stay. Then creates the
// company when missing ("Demo Administratie VOF", by the companies' one road: its system
// groups, the creator in "Admin"; an id no company may take is refused with
// "error.company.invalid_id|field=company_id"), the accounts, journals and relations the
// company lacks by id (existing ones are left and not counted), all nine bookings (always
// added, dated in the year of today's UTC date, in the calendar month as period) and the
// template "tpl-saas-parisian" unless a template of that id exists in any company.
DemoSeedCounts seed_demo_company(const storage::SqliteStorage& storage, const std::string& company_id,
                                 bool wipe_existing, const std::optional<std::string>& creator);

}  // namespace brevanto::demo
