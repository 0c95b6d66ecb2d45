/*
 * Describes the query parameters of routes as plain structs, each paired with a QueryRecord table
 * that binds its members to parameter names. A std::optional member stays empty when its parameter
 * is not given, while kDefaulted marks the plain members that keep their initialiser instead. The
 * enums here are not the type of any member: documented_as attaches them to text members, which
 * stay free text in the struct. A new parameter therefore needs both a struct member and a table
 * entry. Two helpers turn typed dates and amounts back into optional text.
 */
#pragma once
// Query records that several route groups share. Where a record comes in several
// forms, its member type is a template parameter: IdQuery<std::int64_t> (required),
// IdQuery<std::optional<std::string>> (optional text), ...

#include <cstdint>
#include <optional>
#include <string>

#include "core/date.h"
#include "core/decimal.h"
#include "json/query.h"

namespace brevanto::json {

using OptText = std::optional<std::string>;

// A date a query gave, as the stores keep and compare dates: its "%Y-%m-%d" text.
inline OptText date_text(const std::optional<core::Date>& date) {
  // An absent date stays nullopt instead of becoming empty text, so the caller can still tell "not
  // given" from a value. 5 March 2024 gives "2024-03-05".
  return date ? OptText(date->to_string()) : std::nullopt;
}
// An amount a request gave, as the texts the use cases take: its plain decimal text.
inline OptText decimal_text(const std::optional<core::Decimal>& amount) {
  return amount ? OptText(amount->to_string()) : std::nullopt;
}

struct CompanyQuery {
  OptText company_id;
};

// The type argument decides whether the id may be missing. The braces on the member matter for
// both forms: an integer id starts at 0 and an optional one empty, where a bare integer member
// would be indeterminate.
template <class Id>
struct IdQuery {
  Id id{};
};

template <class Id>
struct ItemQuery {
  OptText company_id;
  Id id{};
};

// Holds the same two members as ItemQuery in the opposite order, so positional initialisers
// written for one do not fit the other.
template <class Id>
struct IdCompanyQuery {
  Id id{};
  OptText company_id;
};

// With no argument, FiscalYearQuery<> takes a required 32-bit year; std::optional<std::int32_t> as
// the argument lets the parameter be left out.
template <class Year = std::int32_t>
struct FiscalYearQuery {
  OptText company_id;
  Year fiscal_year{};
};

// Differs from FiscalYearQuery in the parameter name: this one binds "year", the other
// "fiscal_year", so exchanging them changes the route's interface.
template <class Year = std::int32_t>
struct YearQuery {
  OptText company_id;
  Year year{};
};

template <class Id = std::int64_t>
struct TransactionIdQuery {
  OptText company_id;
  Id transaction_id{};
};

struct StatusQuery {
  OptText company_id;
  OptText status;
};

// "creditors" takes the creditor accounts, any other type the debtor accounts.
struct AgingQuery {
  OptText company_id;
  std::optional<std::int32_t> fiscal_year;
  OptText type;
};
// The texts of its type, for the reference.
enum class AgingSide { Debtors, Creditors };

// Both numbers are optional and have no default or range here; code that uses the record has to
// settle a missing year, a missing count, and values such as 0 or -1.
struct MultiYearQuery {
  OptText company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::int32_t> years;
};

struct ConfigExportQuery {
  OptText company_id;
  bool include_global_rules = false;
};

struct BankParseQuery {
  OptText company_id;
  OptText format;
  OptText account_iban;
};

struct DashboardDataQuery {
  OptText company_id;
  // Kept as one unsplit text. Its table entry is kDefaulted, so a missing parameter leaves it
  // empty and is not refused.
  std::string ids;
};

// Only state is a plain member without kDefaulted, hence required. As code and error are both
// optional, a callback that brings just one of them still fits the record; nothing here excludes
// both or neither.
struct ConsentCallbackQuery {
  std::string state;
  OptText code;
  OptText error;
};

struct LedgerListQuery {
  OptText search;
  OptText account_type;
  OptText category;
  // Unsigned, so a negative page cannot be represented, but 0 can. No default page or page size is
  // set here.
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
  OptText company_id;
  OptText sort_by;
  OptText sort_dir;
};
// The texts of its filter and order, for the reference; any other text filters nothing, or
// orders by id, ascending.
enum class AccountTypeFilter { Balance, B, ProfitLoss, P };
enum class AccountOrder { Id, AccountType, Description };
enum class SortDirection { Asc, Desc };

// The texts stand in the order of the enumerators, and nothing else pairs the two. A new
// enumerator needs its text at the same position, here and in the three tables below:
// AccountOrder::AccountType is second, as is "account_type".
template <>
struct JsonEnum<AgingSide> {
  static constexpr std::string_view texts[] = {"debtors", "creditors"};
};
template <>
struct JsonEnum<AccountTypeFilter> {
  // Each long and short spelling is an enumerator of its own, so that all four accepted texts are
  // listed.
  static constexpr std::string_view texts[] = {"Balance", "B", "ProfitLoss", "P"};
};
template <>
struct JsonEnum<AccountOrder> {
  static constexpr std::string_view texts[] = {"id", "account_type", "description"};
};
template <>
struct JsonEnum<SortDirection> {
  static constexpr std::string_view texts[] = {"asc", "desc"};
};

template <>
struct QueryRecord<CompanyQuery> {
  using T = CompanyQuery;
  static constexpr QueryMember members[] = {query_field<&T::company_id>("company_id")};
};

template <class Id>
struct QueryRecord<IdQuery<Id>> {
  using T = IdQuery<Id>;
  static constexpr QueryMember members[] = {query_field<&T::id>("id")};
};

template <class Id>
struct QueryRecord<ItemQuery<Id>> {
  using T = ItemQuery<Id>;
  static constexpr QueryMember members[] = {query_field<&T::company_id>("company_id"), query_field<&T::id>("id")};
};

template <class Id>
struct QueryRecord<IdCompanyQuery<Id>> {
  using T = IdCompanyQuery<Id>;
  static constexpr QueryMember members[] = {query_field<&T::id>("id"), query_field<&T::company_id>("company_id")};
};

template <class Year>
struct QueryRecord<FiscalYearQuery<Year>> {
  using T = FiscalYearQuery<Year>;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"), query_field<&T::fiscal_year>("fiscal_year")};
};

template <class Year>
struct QueryRecord<YearQuery<Year>> {
  using T = YearQuery<Year>;
  static constexpr QueryMember members[] = {query_field<&T::company_id>("company_id"), query_field<&T::year>("year")};
};

template <class Id>
struct QueryRecord<TransactionIdQuery<Id>> {
  using T = TransactionIdQuery<Id>;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"), query_field<&T::transaction_id>("transaction_id")};
};

template <>
struct QueryRecord<StatusQuery> {
  using T = StatusQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"), query_field<&T::status>("status")};
};

template <>
struct QueryRecord<AgingQuery> {
  using T = AgingQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::fiscal_year>("fiscal_year"),
      documented_as<AgingSide>(query_field<&T::type>("type")),
  };
};

template <>
struct QueryRecord<MultiYearQuery> {
  using T = MultiYearQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::fiscal_year>("fiscal_year"),
      query_field<&T::years>("years"),
  };
};

template <>
struct QueryRecord<ConfigExportQuery> {
  using T = ConfigExportQuery;
  // Without kDefaulted the plain bool would be a required parameter; with it, a request that
  // leaves it out gets false.
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::include_global_rules>("include_global_rules", kDefaulted),
  };
};

template <>
struct QueryRecord<BankParseQuery> {
  using T = BankParseQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::format>("format"),
      query_field<&T::account_iban>("account_iban"),
  };
};

template <>
struct QueryRecord<DashboardDataQuery> {
  using T = DashboardDataQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"), query_field<&T::ids>("ids", kDefaulted)};
};

template <>
struct QueryRecord<ConsentCallbackQuery> {
  using T = ConsentCallbackQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::state>("state"), query_field<&T::code>("code"), query_field<&T::error>("error")};
};

template <>
struct QueryRecord<LedgerListQuery> {
  using T = LedgerListQuery;
  // documented_as changes only what the reference lists. An unlisted sort_by such as "name" still
  // arrives as text, and the code that sorts has to handle it.
  static constexpr QueryMember members[] = {
      query_field<&T::search>("search"),
      documented_as<AccountTypeFilter>(query_field<&T::account_type>("account_type")),
      query_field<&T::category>("category"),
      query_field<&T::page>("page"),
      query_field<&T::per_page>("per_page"),
      query_field<&T::company_id>("company_id"),
      documented_as<AccountOrder>(query_field<&T::sort_by>("sort_by")),
      documented_as<SortDirection>(query_field<&T::sort_dir>("sort_dir")),
  };
};

}  // namespace brevanto::json
