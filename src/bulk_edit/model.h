#pragma once
// One bulk change to booked lines: the company, which lines (a filter), and what to do with
// them. The same request is previewed first and applied after the user confirmed it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace brevanto::bulk_edit {

using OptText = std::optional<std::string>;

// Every member narrows the selection; none given selects every line of the company. Values
// are compared as sent, the dates as text against the transaction's date, in the form Date::to_string
// writes.
struct BulkFilter {
  OptText account_id;   // only the lines on this account
  OptText journal_id;
  std::optional<core::Date> date_from;  // inclusive
  std::optional<core::Date> date_to;    // inclusive
  std::optional<std::int32_t> fiscal_year;
  OptText relation_id;  // every line of the transactions that have a line for this relation
};

struct MoveAccount {
  std::string new_account_id;
};
struct ChangeVatCode {
  std::string from_vat_code_id;
  std::string to_vat_code_id;
};
struct AddAttachment {
  std::string filename;
  std::string mime_type;
  std::string data_base64;
};
struct RecomputeMargin {};

// In the order of their wire tags.
using BulkAction = std::variant<MoveAccount, ChangeVatCode, AddAttachment, RecomputeMargin>;

struct BulkRequest {
  OptText company_id;
  std::optional<BulkFilter> filter;  // absent: the empty filter
  BulkAction action;
};

// One selected line, with its transaction's date, journal, description and period.
struct BulkSampleLine {
  std::int64_t tx_id = 0;
  core::Date date;
  std::string journal_id;
  std::string description;
  std::string account_id;
  core::Decimal amount;  // with the scale it is stored with
  std::string debit_credit;
  std::int32_t fiscal_year = 0;
  std::int32_t period_number = 0;
  bool period_closed = false;
};

struct BulkSelectionSummary {
  std::int64_t tx_count = 0;
  std::int64_t line_count = 0;
  std::int64_t closed_count = 0;  // lines whose transaction lies in a closed period
  std::vector<BulkSampleLine> sample;
};

struct BulkPreview {
  BulkSelectionSummary selection;
  std::vector<std::string> warnings;  // message keys
};

struct BulkApplyResult {
  std::string status;  // "applied", or "no_match" for an attachment that found no transaction
  std::int64_t affected_transactions = 0;
  std::int64_t affected_lines = 0;
  OptText note;
};

}  // namespace brevanto::bulk_edit
