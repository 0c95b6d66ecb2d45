#pragma once
// The body of an import of journal entries.
//
// Includes the full JSON library: include this only where such a body is read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/import_entries.h"
#include "json/record.h"

namespace brevanto::journal {

struct ImportEntriesBody {
  std::optional<std::string> company_id;
  std::vector<ImportEntry> entries;

  friend bool operator==(const ImportEntriesBody&, const ImportEntriesBody&) = default;
};

// A line's debit or credit as the reference writes it: the range is the pair's, which no pattern
// of one member can say.
struct LineSide {};

}  // namespace brevanto::journal

namespace brevanto::json {

template <>
struct JsonCustom<journal::LineSide> {
  static constexpr std::string_view schema =
      R"({"type":"string","format":"decimal",)"
      R"("description":"Of a line's debit and credit, exactly one is above zero."})";
};

template <>
struct JsonRecord<journal::ImportLine> {
  using T = journal::ImportLine;
  static constexpr std::string_view name = "ImportLine";
  static constexpr MemberDesc members[] = {
      // The amounts and the date are judged entry by entry: an entry's refusals are answered
      // beside the others'.
      field<&T::account_id>("account_id"),
      documented_as<journal::LineSide>(field<&T::debit>("debit")),
      documented_as<journal::LineSide>(field<&T::credit>("credit")),
      field<&T::description>("description"),
      field<&T::relation_id>("relation_id"), field<&T::invoice_ref>("invoice_ref"),
  };
};

template <>
struct JsonRecord<journal::ImportEntry> {
  using T = journal::ImportEntry;
  static constexpr std::string_view name = "ImportEntry";
  static constexpr MemberDesc members[] = {
      field<&T::journal_id>("journal_id"),
      documented_as<core::Date>(field<&T::date>("date")),
      field<&T::description>("description"),
      field<&T::lines>("lines"),
  };
};

template <>
struct JsonRecord<journal::ImportEntriesBody> {
  using T = journal::ImportEntriesBody;
  static constexpr std::string_view name = "ImportEntriesBody";
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::entries>("entries")};
};

}  // namespace brevanto::json
