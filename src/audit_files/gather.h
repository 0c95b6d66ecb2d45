#pragma once
// The content of a company's XAF 3.2 file for one fiscal year, read from storage: the one road
// to an audit file for the export download and every other feature that needs the file.
//
//   core::SpoolFile file(folder);
//   stream_xaf_export(storage, "acme", 2025, file);  // the whole file, one booking at a time

#include <cstdint>
#include <string>

#include "audit_files/writer.h"
#include "storage/sqlite_storage.h"

namespace brevanto::audit_files {

// Relations, ledger accounts, VAT codes and the year's periods (each list read in full), the
// journals with posted transactions in the year, and the totals of those transactions' lines.
// Throws the storage reads' DomainError, or Validation
// "error.invalid_date|year=..&month=..&day=.." for a year whose first or last day the calendar
// lacks, or Export "XAF: booking <id> has an amount with more than 2 decimals: <amount>" when a
// posted line of the year was stored with more decimals than the format holds (before anything
// is written). A company without a row is named by its id.
XafExport gather_xaf_export(const storage::SqliteStorage& storage, const std::string& company_id,
                            std::int32_t year);

// The posted transactions of the year in the journal, newest number first, each with its lines
// in line order, handed to visit one at a time.
void for_each_xaf_transaction(const storage::SqliteStorage& storage, const std::string& company_id,
                              std::int32_t year, const std::string& journal_id, const TransactionVisitor& visit);

// Gathers and writes the whole file into sink on one connection inside one read transaction,
// so the totals and the transactions come from the same state of the books. The books are read
// on the calling thread while a thread of the call's own writes the text, so sink.write is
// called from that thread (never from two at once).
void stream_xaf_export(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                       core::ByteSink& sink);

}  // namespace brevanto::audit_files
