#pragma once
// A small posted ledger of company "acme" over 2023 and 2024 whose report figures are
// worked out by hand in the custom-report tests:
//
//   2023-03-10 VK    1300 Debiteuren D 1000.00   8000 Omzet C 1000.00
//   2023-06-05 MEMO  4000 Huur       D 1000.00   1300       C 1000.00
//   2024-02-15 VK    1300            D 1500.00   8000       C 1500.00   (8000 tagged "proj=p1")
//   2024-05-20 MEMO  4000            D  700.00   1300       C  700.00
//   2024-08-01 VK    1300            D  999.00   8000       C  999.00   not posted
//   2024-11-30 VK    1300            D  250.00   8010       C  250.00   (8010 has no account row)
//
// Journals VK "Verkoop" and MEMO "Memoriaal"; dimension "proj" with value "p1" (code P1, name Project 1).

#include "storage/sqlite_storage.h"

namespace brevanto::testing {

void fill_report_ledger(const storage::SqliteStorage& storage);

}  // namespace brevanto::testing
