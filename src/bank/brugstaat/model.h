#pragma once
// The records of a bridge statement ("brugstaat"): the workbook that leads from a client's
// ledger balances to the annual accounts, one line per ledger account, and the correction and
// year-end entries proposed from it. Nothing here is booked or stored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.h"

namespace brevanto::brugstaat {

using OptText = std::optional<std::string>;
using OptIndex = std::optional<std::uint64_t>;
using OptAmount = std::optional<core::Decimal>;

// Where the columns were found; indexes from 0 in the grid of the sheet's used area.
struct ColumnMapping {
  OptIndex account_col;
  OptIndex interne_col;
  OptIndex correctie_begin_col;
  OptIndex vjp_col;
  OptIndex jaarrekening_col;
  OptIndex header_row;

  friend bool operator==(const ColumnMapping&, const ColumnMapping&) = default;
};

// One account line. Amounts keep the scale they were read with.
struct AccountRow {
  std::uint64_t source_row = 0;  // grid row + 1
  std::string account_id;        // 2 to 8 ASCII digits as written
  std::string description;
  OptAmount interne;
  OptAmount correctie_begin;
  OptAmount vjp;
  OptAmount jaarrekening;

  friend bool operator==(const AccountRow&, const AccountRow&) = default;
};

struct BrugstaatDetection {
  ColumnMapping columns;
  std::vector<AccountRow> rows;
  std::vector<std::string> warnings;
  std::optional<std::int32_t> detected_year;
};

// The proposal settings as the caller gives them; build_brugstaat_proposal applies the
// defaults of absent (and blank) members.
struct ProposalConfig {
  std::int32_t fiscal_year = 0;
  OptText journal_id;           // "MEMO"
  OptText tegen_rek_correctie;  // "99997"
  OptText tegen_rek_vjp;        // "99998"
  OptText date_correctie;       // fiscal year + "-01-01"
  OptText date_vjp;             // fiscal year + "-12-31"
  OptIndex correctie_col_override;
  OptIndex vjp_col_override;
  bool include_correctie = true;
  bool include_vjp = true;
};

struct ProposedLine {
  std::string account_id;
  OptAmount debit;  // exactly one of debit and credit, positive
  OptAmount credit;
  std::string description;
};

struct ProposedEntry {
  std::string journal_id;
  std::string date;
  std::string description;
  std::vector<ProposedLine> lines;
};

struct Proposal {
  std::vector<ProposedEntry> entries;  // the correction entry first, then the year-end entry
  std::vector<std::string> warnings;
};

}  // namespace brevanto::brugstaat
