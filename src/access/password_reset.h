#pragma once
// Password reset by mail. A request for a code returns at once, the same way for known and
// unknown addresses: the code is made, stored (as its SHA-256 digest only) and mailed
// afterwards by one background worker with a bounded queue. A code works once, for one hour,
// and a reset ends every session of its user.

#include <string>

#include "access/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::access {

// The address is trimmed and lower-cased; an empty one, or one of no active user, asks for
// nothing. For a known one the worker voids the user's older codes, stores a new one, mails
// it and then writes the audit row.
void request_password_reset(const storage::SqliteStorage& storage, const std::string& email);

// Sets the password of the code's user, uses the code up and ends the user's sessions, all in
// one transaction. Throws Validation "error.auth.password_min_length" (under 6 bytes),
// AuthFailed "error.auth.invalid_reset_code" (unknown or expired), "error.auth.reset_code_used".
void reset_password_with_code(const storage::SqliteStorage& storage, const std::string& code,
                              const std::string& new_password);

}  // namespace brevanto::access
