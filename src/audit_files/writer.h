#pragma once
// The XAF 3.2 audit file of one company and one fiscal year, written by hand: the layout
// (two-space indentation, one element per line, no final line feed) and the escaping are fixed
// byte for byte. gather.h fills the content; the writer renders exactly what it is given, in
// the order given, and streams the document into a sink: a year's transactions come one at a
// time from the caller and are never held together.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/spool_file.h"
#include "core/types.h"

namespace brevanto::audit_files {

// linesCount, totalDebit and totalCredit: over every line of every transaction in the file,
// the amounts as file_amount() gives them.
struct XafTotals {
  std::int64_t lines = 0;
  core::Decimal debit;
  core::Decimal credit;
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
  std::vector<core::Journal> journals;  // those with transactions in the file
  XafTotals totals;
};

// Calls back once per transaction of the journal that goes into the file, in file order, each
// with its lines.
using TransactionVisitor = std::function<void(const core::Transaction&)>;
using JournalTransactions = std::function<void(const core::Journal&, const TransactionVisitor&)>;

// A line's amount in the file: its base-currency amount when it has one, so that every amount
// and total of the file is in the file's curCode.
const core::Decimal& file_amount(const core::TransactionLine& line);

// Writes the whole document into sink, the transactions of each journal as transactions_of
// hands them over. The sink's failures pass through.
void write_xaf_32(core::ByteSink& sink, const XafExport& data, const JournalTransactions& transactions_of);

}  // namespace brevanto::audit_files
