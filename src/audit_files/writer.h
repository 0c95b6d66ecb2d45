#pragma once
// The XAF 3.2 audit file of one company and one fiscal year, written by hand: the layout
// (two-space indentation, one element per line, no final line feed) and the escaping are fixed
// byte for byte. gather.h fills the content; the writer renders exactly what it is given.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace brevanto::audit_files {

struct XafExportJournal {
  core::Journal journal;
  std::vector<core::Transaction> transactions;  // each with its lines
};

struct XafExport {
  std::int32_t fiscal_year = 0;
  core::Date start_date;
  core::Date end_date;
  std::string currency_code;
  core::Date date_created;
  std::string software_desc;
  std::string software_version;
  std::string company_ident;
  std::string company_name;
  std::string tax_registration_country;
  std::string tax_reg_ident;
  core::Address address;
  std::vector<core::Relation> relations;
  std::vector<core::LedgerAccount> ledger_accounts;
  std::vector<core::VatCode> vat_codes;
  std::vector<core::FiscalPeriod> periods;
  std::vector<XafExportJournal> journals;
};

// Appends the whole document to sink. A line's amount is its base-currency amount when it has
// one, so that every amount and total of the file is in the file's curCode.
void write_xaf_32(std::string& sink, const XafExport& data);

}  // namespace brevanto::audit_files
