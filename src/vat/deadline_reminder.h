#pragma once
// The reminder mail of the quarterly VAT return: once per quarter, to the installation's
// `notification_email`, within the 30 days before the return is due. A settings flag of
// company "default" per quarter records that it went out.

#include "storage/sqlite_storage.h"

namespace brevanto::vat {

// One round, on today's local date: sends the reminder of the next deadline when it is at most
// 30 days away and its flag is not exactly "true", then sets the flag. Does nothing while
// `notification_email` or `smtp_host` is empty. A failed send is logged and left for a later
// round. Never throws.
void remind_vat_deadline(const storage::SqliteStorage& storage);

}  // namespace brevanto::vat
