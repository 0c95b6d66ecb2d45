/*
 * Maps core bookkeeping types to JSON through tables: JsonEnum lists the texts of an enumeration,
 * and JsonRecord binds each struct member to its JSON name. The tables hold no logic of their own;
 * the codec from json/record.h works from them. A specialisation has to be declared before
 * anything instantiates it, so enumerations come first and a record that others hold must stand
 * above them. The payload structs at the end reuse member names of the LedgerAccount and Journal
 * tables, so that they can be read from those objects.
 */
#pragma once
// Wire forms of the records and enumerations of the bookkeeping core, shared by
// several API groups, and the payload records of pending approval changes.

#include <string_view>

#include "core/types.h"
#include "json/record.h"

namespace brevanto::json {

// The texts carry no enumerator names, so their order has to follow the enum in core/types.h.
// Inserting or reordering an enumerator there without the same change here would pair values with
// the wrong texts.
template <>
struct JsonEnum<core::DebitCredit> {
  static constexpr std::string_view texts[] = {"Debit", "Credit"};
};
// These spellings also occur in stored Journal objects that JournalPayload reads back, so changing
// one affects pending changes already saved, not just API clients.
template <>
struct JsonEnum<core::JournalType> {
  static constexpr std::string_view texts[] = {"Opening", "Purchase", "Sales", "Bank", "Cash", "Memorial"};
};
// Shared by several tables below and by LedgerPayload, which reads these texts from stored
// LedgerAccount objects; a changed spelling would no longer match them.
template <>
struct JsonEnum<core::AccountType> {
  static constexpr std::string_view texts[] = {"Balance", "ProfitLoss"};
};
template <>
struct JsonEnum<core::PeriodStatus> {
  static constexpr std::string_view texts[] = {"Open", "Closed"};
};

template <>
struct JsonRecord<core::TransactionLine> {
  using T = core::TransactionLine;
  static constexpr std::string_view name = "TransactionLine";
  // The entries give the order of the members in the written object, so moving one changes the
  // output text even though the reader looks members up by name.
  static constexpr MemberDesc members[] = {
      field<&T::line_nr>("line_nr"),
      field<&T::account_id>("account_id"),
      field<&T::doc_ref>("doc_ref"),
      field<&T::effective_date>("effective_date"),
      field<&T::description>("description"),
      field<&T::amount>("amount"),
      field<&T::debit_credit>("debit_credit"),
      field<&T::relation_id>("relation_id"),
      field<&T::invoice_ref>("invoice_ref"),
      field<&T::base_amount>("base_amount", kDefaulted | kOmitWhenAbsent),
  };
};

// Stands below TransactionLine because its lines are written through that table. The last three
// entries combine two flags: kDefaulted lets the reader accept an object without the member, and
// kOmitWhenAbsent leaves the key out when there is no value. A transaction without currency,
// exchange_rate and reverses_id thus ends at "lines".
template <>
struct JsonRecord<core::Transaction> {
  using T = core::Transaction;
  static constexpr std::string_view name = "Transaction";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      field<&T::journal_id>("journal_id"),
      field<&T::description>("description"),
      field<&T::period_number>("period_number"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::date>("date"),
      field<&T::lines>("lines"),
      field<&T::currency>("currency", kDefaulted | kOmitWhenAbsent),
      field<&T::exchange_rate>("exchange_rate", kDefaulted | kOmitWhenAbsent),
      field<&T::reverses_id>("reverses_id", kDefaulted | kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<core::Journal> {
  using T = core::Journal;
  static constexpr std::string_view name = "Journal";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      field<&T::description>("description"),
      field<&T::journal_type>("journal_type"),
  };
};

template <>
struct JsonRecord<core::LedgerAccount> {
  using T = core::LedgerAccount;
  static constexpr std::string_view name = "LedgerAccount";
  // The last two entries have kDefaulted without kOmitWhenAbsent: an object that lacks category or
  // rgs_code can be read, but the keys are not dropped on writing, unlike currency in Transaction.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      field<&T::description>("description"),
      field<&T::account_type>("account_type"),
      field<&T::category>("category", kDefaulted),
      field<&T::rgs_code>("rgs_code", kDefaulted),
  };
};

template <>
struct JsonRecord<core::Address> {
  using T = core::Address;
  static constexpr std::string_view name = "Address";
  static constexpr MemberDesc members[] = {
      field<&T::street>("street"),
      field<&T::city>("city"),
      field<&T::postal_code>("postal_code"),
      field<&T::country>("country"),
  };
};

template <>
struct JsonRecord<core::BankAccount> {
  using T = core::BankAccount;
  static constexpr std::string_view name = "BankAccount";
  static constexpr MemberDesc members[] = {
      field<&T::account_nr>("account_nr"),
      field<&T::bank_id>("bank_id"),
  };
};

// Address and BankAccount have their tables above this one, so their forms are already known where
// a relation needs them.
template <>
struct JsonRecord<core::Relation> {
  using T = core::Relation;
  static constexpr std::string_view name = "Relation";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::contact>("contact"),
      field<&T::telephone>("telephone"),
      field<&T::fax>("fax"),
      field<&T::email>("email"),
      field<&T::website>("website"),
      field<&T::commerce_nr>("commerce_nr"),
      field<&T::tax_registration_country>("tax_registration_country"),
      field<&T::tax_ident>("tax_ident"),
      field<&T::street_address>("street_address"),
      field<&T::postal_address>("postal_address"),
      field<&T::bank_accounts>("bank_accounts"),
  };
};

// The rate of a VAT code and of a rate period may also come as a JSON number.
template <>
struct JsonRecord<core::VatCode> {
  using T = core::VatCode;
  static constexpr std::string_view name = "VatCode";
  // Only rate uses decimal_or_number_field, so both "rate":"21" and "rate":21 are read. A plain
  // field entry here would narrow what clients may send.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::id>("id"),
      field<&T::description>("description"),
      decimal_or_number_field<&T::rate>("rate"),
      field<&T::to_pay_account_id>("to_pay_account_id"),
      field<&T::to_claim_account_id>("to_claim_account_id"),
  };
};

template <>
struct JsonRecord<core::FiscalPeriod> {
  using T = core::FiscalPeriod;
  static constexpr std::string_view name = "FiscalPeriod";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::period_number>("period_number"),
      field<&T::description>("description"),
      field<&T::start_date>("start_date"),
      field<&T::end_date>("end_date"),
      field<&T::status>("status"),
  };
};

// Has the same member names as TrialBalanceLine below, but the two are separate types with
// separate names. A member added to one does not appear in the other.
template <>
struct JsonRecord<core::AccountBalance> {
  using T = core::AccountBalance;
  static constexpr std::string_view name = "AccountBalance";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::description>("description"),
      field<&T::account_type>("account_type"),
      field<&T::debit>("debit"),
      field<&T::credit>("credit"),
      field<&T::balance>("balance"),
  };
};

template <>
struct JsonRecord<core::VatRatePeriod> {
  using T = core::VatRatePeriod;
  static constexpr std::string_view name = "VatRatePeriod";
  // The rate entry has to accept the same two forms as the one in VatCode; change both together.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::vat_code_id>("vat_code_id"),
      decimal_or_number_field<&T::rate>("rate"),
      field<&T::valid_from>("valid_from"),
      field<&T::valid_to>("valid_to"),
      field<&T::description>("description"),
  };
};

template <>
struct JsonRecord<core::TrialBalanceLine> {
  using T = core::TrialBalanceLine;
  static constexpr std::string_view name = "TrialBalanceLine";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::description>("description"),
      field<&T::account_type>("account_type"),
      field<&T::debit>("debit"),
      field<&T::credit>("credit"),
      field<&T::balance>("balance"),
  };
};

template <>
struct JsonRecord<core::TrialBalance> {
  using T = core::TrialBalance;
  static constexpr std::string_view name = "TrialBalance";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::date>("date"),
      field<&T::lines>("lines"),
      field<&T::total_debit>("total_debit"),
      field<&T::total_credit>("total_credit"),
  };
};

// A named object with static storage, since it is passed to Joined as a template argument, where a
// string literal could not stand in for a string_view.
inline constexpr std::string_view kPageSuffix = "Page";

// Covers a page of any Item that has a JsonRecord with a name. All pages share the name
// "PaginatedResult", while component differs by item, so a page of LedgerAccount becomes
// "LedgerAccountPage" and does not collide with the page of another type.
template <class Item>
struct JsonRecord<core::PaginatedResult<Item>> {
  using T = core::PaginatedResult<Item>;
  static constexpr std::string_view name = "PaginatedResult";
  static constexpr std::string_view component = detail::Joined<JsonRecord<Item>::name, kPageSuffix>::view;  // "TransactionPage"
  static constexpr MemberDesc members[] = {
      field<&T::items>("items"),
      field<&T::total>("total"),
      field<&T::page>("page"),
      field<&T::per_page>("per_page"),
  };
};

// What an approved pending change of a ledger account or journal applies: read from
// the stored LedgerAccount or Journal object, whose other members are ignored.
struct LedgerPayload {
  // The id, description and account_type names must stay equal to those in the LedgerAccount
  // table. From {"company_id":"c1","id":"1000","description":"Cash","account_type":"Balance"} only
  // the last three are kept, so code that applies the change has to get the company from
  // elsewhere.
  std::string id;
  std::string description;
  // Gives a payload built in C++ a definite value. The table entry has no kDefaulted, so do not
  // count on this initialiser to fill in a member missing from the JSON.
  core::AccountType account_type = core::AccountType::Balance;

  friend bool operator==(const LedgerPayload&, const LedgerPayload&) = default;
};

// The Journal counterpart of LedgerPayload: its names must match the Journal table, and company_id
// is likewise not carried over.
struct JournalPayload {
  std::string id;
  std::string description;
  core::JournalType journal_type = core::JournalType::Memorial;

  friend bool operator==(const JournalPayload&, const JournalPayload&) = default;
};

template <>
struct JsonRecord<LedgerPayload> {
  using T = LedgerPayload;
  static constexpr std::string_view name = "LedgerPayload";
  // Lists only what is applied; category and rgs_code of the stored account are ignored because
  // they have no entry here.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::description>("description"),
      field<&T::account_type>("account_type"),
  };
};

template <>
struct JsonRecord<JournalPayload> {
  using T = JournalPayload;
  static constexpr std::string_view name = "JournalPayload";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::description>("description"),
      field<&T::journal_type>("journal_type"),
  };
};

}  // namespace brevanto::json
