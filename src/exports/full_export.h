#pragma once
// The full export: everything the database keeps for one company as one ZIP archive, written
// into a temporary file as it is read (one table row, one piece of a document at a time):
// company.json, one JSON dump per business table (30, in a fixed order), the stored documents
// under "documents/", manifest.json with the row counts, and a Dutch README.txt.

#include <array>
#include <string>
#include <string_view>

#include "exports/archive.h"  // ExportArchive
#include "storage/sqlite_storage.h"

namespace brevanto::exports {

// The dumped tables in the order of their entries, the manifest's row counts and the README.
inline constexpr std::array<std::string_view, 30> kDumpedTables{
    "relations",
    "relation_bank_accounts",
    "ledger_accounts",
    "vat_codes",
    "vat_rate_periods",
    "vat_return_mappings",
    "ob_rubriek_mapping",
    "fiscal_years",
    "fiscal_periods",
    "journals",
    "transactions",
    "transaction_lines",
    "documents",
    "booking_templates",
    "bank_profiles",
    "settings",
    "audit_log",
    "exchange_rates",
    "margin_goods",
    "margin_period_totals",
    "annual_report_sections",
    "annual_report_section_accounts",
    "annual_report_texts",
    "stakeholders",
    "fixed_assets",
    "account_suggestion_rules",
    "account_exclusion_rules",
    "partner_profit_shares",
    "ocr_supplier_rules",
    "budgets",
};

// The most columns one table dump can take: json_object takes at most 127 arguments on the
// SQLite of Debian 12, two per column.
inline constexpr std::size_t kMaxDumpedColumns = 63;

// The archive of the company (used as given) and its file name
// "brevanto-full-<company>-<local date>.zip". Each table is read on its own, without one
// transaction over all. Settings whose key ends in "password" or "key" keep their rows with an
// empty value. A document whose file cannot be read is left out, logged, and named in the
// README. Throws DomainError::storage with the failing step's prefix ("companies: ",
// "pragma <table>: ", "dump <table>: ", "documents bytes: ", "zip: ", "zip write: ",
// "zip finish: ").
ExportArchive full_export_zip(const storage::SqliteStorage& storage, const std::string& company_id);

}  // namespace brevanto::exports
