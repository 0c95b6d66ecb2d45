#pragma once
// The intra-community listing ("ICP-opgave") of a quarter: per customer in another EU member
// state, the net goods and services supplied, taken from the posted lines on the accounts of
// the settings "icp_goods_accounts" (default "80003") and "icp_services_accounts" (default
// none), each a comma-separated list. It only reads.
//
// Each line counts credit as supply and debit as its reversal, under the relation it names:
//   - no relation: warning "no_relation", not counted;
//   - a relation without country (or no such relation): "missing_country", not counted;
//   - the Netherlands, a country outside the EU or not two letters: left out silently;
//   - no VAT number: "missing_vat_number", not counted;
//   - a VAT number without the country's prefix (EL for GR): "vat_prefix_mismatch", counted.
// A line on an account in both lists counts as goods. Relations whose sums are both zero
// are not listed; negative sums are.

#include <cstdint>
#include <string>

#include "storage/sqlite_storage.h"
#include "vat/model.h"

namespace brevanto::vat {

// The quarter covers the periods 1-3, 4-6, 7-9 or 10-12 of the fiscal year, whatever month
// the year starts in; the dates in the answer only describe the calendar quarter. Throws
// Validation "error.invalid_quarter|quarter=<n>" for a quarter outside 1 to 4, before reading
// anything.
IcpListing icp_listing(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                       std::uint8_t quarter);

// The listing as a CSV file for spreadsheets: UTF-8, ";" between fields, every line ended by
// LF; the header, one line per item, then "TOTAAL;;;" with the three totals.
std::string icp_csv(const IcpListing& listing);
// "icp-2025-Q3.csv".
std::string icp_file_name(const IcpListing& listing);

}  // namespace brevanto::vat
