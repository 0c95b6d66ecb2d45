#pragma once
// The mapping of ledger accounts to the boxes ("rubrieken") of the VAT return. The server
// keeps the mapping and computes no box totals. Box keys and account ids are free texts,
// stored exactly as sent and compared byte by byte; no account is looked up in the chart.
// Every call is scoped to one company and throws core::DomainError.

#include <string>
#include <vector>

#include "storage/sqlite_storage.h"
#include "vat/model.h"

namespace brevanto::vat {

// Every box of the company with at least one account, by key in byte order. A box whose rows
// carry different labels shows the label of its lowest account id.
std::vector<ObRubriek> ob_mapping(const storage::SqliteStorage& storage, const std::string& company_id);

// Makes the box consist of exactly these accounts, each row labelled with the description,
// in one database transaction: a failing insert (an account given twice, a company that does
// not exist) leaves the box as it was. No accounts removes the box.
// With db, inside the caller's transaction.
void replace_ob_rubriek(const storage::SqliteStorage& storage, const std::string& company_id,
                        const std::string& rubriek, const std::vector<std::string>& account_ids,
                        const std::string& description, storage::DbTransaction* db = nullptr);

}  // namespace brevanto::vat
