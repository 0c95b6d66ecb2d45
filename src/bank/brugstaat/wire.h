/*
 * Pairs plain structs with tables that map their members to JSON keys. A sheet that reads is
 * answered as a SheetRead, whose record nests the columns, the rows, the proposal and the
 * settings; one that fails is answered as a SheetUnread with just an error text. Both replies put
 * a constant "status" in front, which tells a client which of the two shapes it holds. The structs
 * come first and the JsonRecord specializations after them, since each table takes the address of
 * its struct's members.
 */
#pragma once
// Wire forms of the bridge statement: the detected columns and account rows, the proposal,
// the proposal settings of the "config" part, and the replies of POST
// /journals/parse-saldibalans. Amounts are decimal strings or null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bank/brugstaat/model.h"
#include "json/record.h"

namespace brevanto::brugstaat {

// The settings in effect: the defaults of absent members filled in.
struct SettingsInEffect {
  // Not optional, unlike SheetRead::fiscal_year: until a year is filled in it holds 0, which is a
  // number on the wire and not null.
  std::int32_t fiscal_year = 0;
  std::string tegen_rek_correctie;
  std::string tegen_rek_vjp;
  std::string date_correctie;
  std::string date_vjp;
  bool include_correctie = true;
  bool include_vjp = true;
};

// What the sheet holds, and the entries proposed from it.
struct SheetRead {
  std::optional<std::int32_t> fiscal_year;  // the year the sheet names, if any
  ColumnMapping columns;
  std::vector<AccountRow> rows;
  Proposal proposal;
  // Separate from proposal.warnings, which has its own "warnings" key one level deeper; a message
  // put in one list does not appear in the other.
  std::vector<std::string> warnings;
  // Its fiscal_year can differ from the one above: for a sheet that names no year, that one is
  // empty while this one still holds a number.
  SettingsInEffect config;
};

// The sheet, or its "config" part, did not read.
struct SheetUnread {
  std::string error;
};

}  // namespace brevanto::brugstaat

namespace brevanto::json {

// A specialization has to stand in the namespace of its template, hence the switch to
// brevanto::json. It must also be declared before any code that would instantiate JsonRecord for
// the same type, so code that converts these types needs this header included first.
template <>
struct JsonRecord<brugstaat::ColumnMapping> {
  using T = brugstaat::ColumnMapping;
  static constexpr std::string_view name = "ColumnMapping";
  static constexpr MemberDesc members[] = {
      field<&T::account_col>("account_col"),
      field<&T::interne_col>("interne_col"),
      field<&T::correctie_begin_col>("correctie_begin_col"),
      field<&T::vjp_col>("vjp_col"),
      field<&T::jaarrekening_col>("jaarrekening_col"),
      field<&T::header_row>("header_row"),
  };
};

template <>
struct JsonRecord<brugstaat::AccountRow> {
  using T = brugstaat::AccountRow;
  static constexpr std::string_view name = "AccountRow";
  static constexpr MemberDesc members[] = {
      field<&T::source_row>("source_row"),
      field<&T::account_id>("account_id"),
      field<&T::description>("description"),
      field<&T::interne>("interne"),
      field<&T::correctie_begin>("correctie_begin"),
      field<&T::vjp>("vjp"),
      field<&T::jaarrekening>("jaarrekening"),
  };
};

template <>
struct JsonRecord<brugstaat::ProposalConfig> {
  using T = brugstaat::ProposalConfig;
  static constexpr std::string_view name = "ProposalConfig";
  // Only the two include flags carry kDefaulted; the other eight members are listed without it.
  static constexpr MemberDesc members[] = {
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::journal_id>("journal_id"),
      field<&T::tegen_rek_correctie>("tegen_rek_correctie"),
      field<&T::tegen_rek_vjp>("tegen_rek_vjp"),
      field<&T::date_correctie>("date_correctie"),
      field<&T::date_vjp>("date_vjp"),
      field<&T::correctie_col_override>("correctie_col_override"),
      field<&T::vjp_col_override>("vjp_col_override"),
      field<&T::include_correctie>("include_correctie", kDefaulted),
      field<&T::include_vjp>("include_vjp", kDefaulted),
  };
};

template <>
struct JsonRecord<brugstaat::ProposedLine> {
  using T = brugstaat::ProposedLine;
  static constexpr std::string_view name = "ProposedLine";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::debit>("debit"),
      field<&T::credit>("credit"),
      field<&T::description>("description"),
  };
};

template <>
struct JsonRecord<brugstaat::ProposedEntry> {
  using T = brugstaat::ProposedEntry;
  static constexpr std::string_view name = "ProposedEntry";
  static constexpr MemberDesc members[] = {
      field<&T::journal_id>("journal_id"),
      field<&T::date>("date"),
      field<&T::description>("description"),
      field<&T::lines>("lines"),
  };
};

template <>
struct JsonRecord<brugstaat::Proposal> {
  using T = brugstaat::Proposal;
  static constexpr std::string_view name = "Proposal";
  static constexpr MemberDesc members[] = {
      field<&T::entries>("entries"),
      field<&T::warnings>("warnings"),
  };
};

template <>
struct JsonRecord<brugstaat::SettingsInEffect> {
  using T = brugstaat::SettingsInEffect;
  static constexpr std::string_view name = "ProposalSettingsInEffect";
  // Has no journal_id and no column overrides, though ProposalConfig takes them, so a client does
  // not get those three back here.
  static constexpr MemberDesc members[] = {
      written<&T::fiscal_year>("fiscal_year"),
      written<&T::tegen_rek_correctie>("tegen_rek_correctie"),
      written<&T::tegen_rek_vjp>("tegen_rek_vjp"),
      written<&T::date_correctie>("date_correctie"),
      written<&T::date_vjp>("date_vjp"),
      written<&T::include_correctie>("include_correctie"),
      written<&T::include_vjp>("include_vjp"),
  };
};

template <>
struct JsonRecord<brugstaat::SheetRead> {
  using T = brugstaat::SheetRead;
  static constexpr std::string_view name = "BridgeStatementRead";
  // "status" has no member in SheetRead behind it: the text is fixed in this table, so code that
  // fills the struct cannot set or forget it.
  static constexpr MemberDesc members[] = {
      constant<"ok">("status"),          written<&T::fiscal_year>("fiscal_year"), written<&T::columns>("columns"),
      written<&T::rows>("rows"),         written<&T::proposal>("proposal"),       written<&T::warnings>("warnings"),
      written<&T::config>("config"),
  };
};

template <>
struct JsonRecord<brugstaat::SheetUnread> {
  using T = brugstaat::SheetUnread;
  static constexpr std::string_view name = "BridgeStatementUnread";
  // Shares only the "status" key with the successful reply, so a client has to test it for
  // "parse_error" before it looks for rows or a proposal.
  static constexpr MemberDesc members[] = {constant<"parse_error">("status"), written<&T::error>("error")};
};

}  // namespace brevanto::json
