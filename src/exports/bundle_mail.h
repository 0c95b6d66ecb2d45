#pragma once
// The accountant bundle sent as a mail attachment over the installation's SMTP server, with a
// Dutch cover text.

#include <cstdint>
#include <string>

#include "exports/wire.h"
#include "storage/sqlite_storage.h"

namespace brevanto::exports {

// Mails the bundle of the company (already checked against the caller) and the body's year to
// the body's `to` when it is not empty, else to the company's "accountant_email"
// (Validation "error.accountant_email_missing" when that is empty too, before any bundle is
// built). The subject "Administratie <year> — <company name>" is written as an encoded header.
// A failure to mail is mail::email_send_failed with send_email's text, the mail server's code
// and text when it refused; the text never holds the password.
BundleMailSent email_accountant_bundle(const storage::SqliteStorage& storage, const std::string& company_id,
                                       const EmailBundleBody& body);

// The standard cover text of the year and company name.
std::string bundle_cover_text(std::int32_t year, const std::string& company_name);

}  // namespace brevanto::exports
