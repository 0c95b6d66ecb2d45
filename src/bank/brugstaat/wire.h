#pragma once
// Wire forms of the bridge statement: the detected columns and account rows, the proposal,
// and the proposal settings of the "config" part. Amounts are decimal strings or null.

#include "bank/brugstaat/model.h"
#include "json/record.h"

namespace brevanto::json {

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

}  // namespace brevanto::json
