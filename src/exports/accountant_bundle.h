#pragma once
// The accountant bundle: one fiscal year of a company as a ZIP archive written into a temporary
// file as it is made (the audit file one booking at a time, documents piece by piece), for the
// download and for the mail. Entries in order: "xaf-<year>.xml" (the XAF 3.2 audit file),
// "proefbalans-<year>.csv" (the trial balance), "README.txt", and, when asked, the documents of
// the year's posted transactions as "documents/<transaction id>__<file name>".

#include <cstdint>
#include <string>

#include "exports/archive.h"  // ExportArchive
#include "storage/sqlite_storage.h"

namespace brevanto::exports {

// The archive and its name "accountant-bundle-<company>-<year>.zip" (the company as given).
// Writes nothing and checks nothing about the caller. Throws the XAF gathering's and writer's
// DomainError, the balances' storage errors, DomainError::storage "attachments: ..." when the
// documents cannot be listed, and the archive's "zip: ", "zip write: ", "zip finish: " failures.
// A second document of a transaction with the same cleaned name gets its document id in its
// entry name; a document whose file cannot be read is logged and named in the README.
ExportArchive accountant_bundle_zip(const storage::SqliteStorage& storage, const std::string& company_id,
                                    std::int32_t year, bool include_attachments);

// "Rekening;Omschrijving;Type;Debet;Credit;Saldo", one line per ledger account with movement in
// the year (every account of the company, in id order), and "TOTAAL;;;debit;credit;balance".
// Posted lines only, in the base currency; amounts by format_nl_decimal. No byte-order mark.
std::string build_trial_balance_csv(const storage::SqliteStorage& storage, const std::string& company_id,
                                    std::int32_t year);

// The Dutch README of the bundle, dated now in local time. Never fails (a failing count shows 0).
std::string build_accountant_readme(const storage::SqliteStorage& storage, const std::string& company_id,
                                    std::int32_t year);

}  // namespace brevanto::exports
