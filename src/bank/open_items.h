#pragma once
// The open items: invoices not yet settled, computed on every request from the transaction
// lines on the debtor or the creditor accounts (ledger/relation_accounts.h). The lines of one
// account, relation and invoice reference form one item; the list has every item whose open
// amount reaches a threshold, the summary totals the list per relation.

#include <cstdint>
#include <string>
#include <vector>

#include "bank/model.h"
#include "bank/wire.h"
#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::bank {

// Which accounts the lists read: the debtors' (any text but "creditor") or the creditors'.
enum class OpenItemsKind { Debtor, Creditor };

struct OpenItemsQuery {  // the query string of both lists
  OptText company_id;
  OptText relation_id;  // only the lines of this relation
  OptText kind;         // exactly "creditor": creditor accounts; any other text: debtor accounts
  OptText amount;       // only items whose open amount is within 0.01 of this one (signs ignored)
  OptText min_open;     // only items whose open amount (sign ignored) reaches this; default 0.01
};

struct ListedOpenItem {
  std::string account_id;
  OptText relation_id;
  OptText relation_name;  // none without a relation or when the company has no such relation
  std::string invoice_ref;
  core::Date first_date;  // the smallest and largest line date
  core::Date last_date;
  core::Decimal total_debit;
  core::Decimal total_credit;
  core::Decimal open_amount;  // debtors: debit - credit; creditors: credit - debit
};

struct OpenItemsList {
  std::string kind;  // as given, else "debtor"
  std::vector<ListedOpenItem> items;
  // Why an empty list may be wrong: the kind's setting names accounts that hold no relations
  // (ledger::hold_no_relations), as a Validation text names it:
  // "error.ledger.debtor_accounts_without_relations|setting=debtor_account_pattern".
  OptText warning;
};

// The items of the company, latest last date first, then by invoice reference (byte order).
// A line's amount that is empty or no decimal counts as zero; an amount or min_open that is
// no decimal is no filter, or the threshold 0.01. Throws Validation
// "error.ledger.no_debtor_accounts|setting=debtor_account_pattern" (or the creditors' key)
// when the chart has no account of the kind; Storage when a statement fails. An empty list
// carries the warning when the kind's accounts hold no relations.
OpenItemsList list_open_items(const storage::SqliteStorage& storage, const std::string& company_id,
                              const OpenItemsQuery& query);

// Per relation of the list's items (items without a relation left out): their number and the
// exact sum of their open amounts; larger totals first, equal totals in the order of the list.
std::vector<OpenItemsSummaryRow> open_items_summary(const OpenItemsList& list);

}  // namespace brevanto::bank

namespace brevanto::json {

template <>
struct JsonEnum<bank::OpenItemsKind> {
  static constexpr std::string_view texts[] = {"debtor", "creditor"};
};

template <>
struct JsonRecord<bank::ListedOpenItem> {
  using T = bank::ListedOpenItem;
  static constexpr std::string_view name = "ListedOpenItem";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::relation_id>("relation_id"),
      field<&T::relation_name>("relation_name"),
      field<&T::invoice_ref>("invoice_ref"),
      field<&T::first_date>("first_date"),
      field<&T::last_date>("last_date"),
      field<&T::total_debit>("total_debit"),
      field<&T::total_credit>("total_credit"),
      field<&T::open_amount>("open_amount"),
  };
};

template <>
struct JsonRecord<bank::OpenItemsList> {
  using T = bank::OpenItemsList;
  static constexpr std::string_view name = "OpenItemsList";
  static constexpr MemberDesc members[] = {
      field<&T::kind>("kind"),
      {"count", 0, nullptr,
       [](Writer& w, const void* o) {
         w.integer(static_cast<std::int64_t>(static_cast<const T*>(o)->items.size()));
       },
       [](const void*) { return true; }, &type_doc<std::int64_t>},
      field<&T::items>("items"),
      field<&T::warning>("warning", kOmitWhenAbsent),
  };
};

}  // namespace brevanto::json
