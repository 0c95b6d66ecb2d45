/*
 * Defines the reply structs and, in the json namespace, the descriptions that tie each struct
 * member to its JSON name. Data flows from the model through statement_reply or correction_reply
 * into a reply struct, whose JsonRecord then names what is written. Bodies and rows that are also
 * read use field, while pure replies use written and constant. The two corrections share one pair
 * of templates, and a Kind type supplies the names in which they differ. Renaming a text here
 * changes the interface clients see, while renaming a struct member does not.
 */
#pragma once
// The wire forms of the partners: the stakeholder and the profit share as written and read,
// the request bodies of their routes, and the replies of the capital statement and the two
// corrections.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "annual_report/partner_model.h"
#include "core/decimal.h"
#include "json/record.h"
#include "json/shared_replies.h"

namespace brevanto::annual_report {

// A role the routes judge, documented as one of kStakeholderRoles.
enum class StakeholderRole {};

using ProfitShareList = json::Items<ProfitShareRow, "ProfitShareList">;  // GET /annual-report/profit-shares

// The reply also carries a fixed status, which is added in its JsonRecord and so needs no member
// here.
struct ProfitShareSaved {  // POST /annual-report/profit-shares
  std::int64_t id = 0;
};

// GET /annual-report/capital-mutations. The amounts are rounded half to even to at most two
// decimals; a shorter value stays as it is.
struct PartnerWithoutAccounts {
  std::string stakeholder_id;
  std::string name;
  std::string role;
  core::Decimal share_pct;
  // Tells why the figures are missing; it is taken from the partner's error, which is always
  // present when this form is chosen.
  std::string error;
};
// The flat form of PartnerCapital: the three figures of its nested movements become members of
// their own, beside the allowance, the share and the closing balance.
struct PartnerCapitalLine {
  std::string stakeholder_id;
  std::string name;
  std::string role;
  core::Decimal share_pct;
  std::vector<std::string> account_ids;
  core::Decimal opening_balance;
  core::Decimal withdrawals;
  core::Decimal contributions;
  core::Decimal interest_allowance;
  core::Decimal profit_share_amount;
  core::Decimal closing_balance;
};
struct CapitalStatementReply {
  std::int32_t fiscal_year = 0;
  core::Decimal net_result;
  // Each entry is written by the description of the form it holds. No tag member is written, so a
  // reader tells the two apart by the presence of error.
  std::vector<std::variant<PartnerWithoutAccounts, PartnerCapitalLine>> partners;
};

CapitalStatementReply statement_reply(const CapitalStatement& statement);

// The two corrections answer alike under the names of their own balances and accounts (Kind):
// what was booked, or that nothing was (no-op), when the difference was zero.
struct CapitalCorrection {  // POST /annual-report/capital-mutations/book-correction
  // The same measured balance has two names: current_before once a booking has changed it, current
  // in a no-op, where it still holds. Both Kinds must define every one of these names, since the
  // templates below use them.
  static constexpr std::string_view booked = "CapitalCorrectionBooked", no_op = "CapitalCorrectionNoOp",
                                    current = "current_opening_balance",
                                    current_before = "current_opening_balance_before",
                                    target = "target_opening_balance", account = "target_account_id",
                                    counter_account = "offset_account_id";
};
struct StockMutation {  // POST /annual-report/capital-mutations/book-voorraadmutation
  static constexpr std::string_view booked = "StockMutationBooked", no_op = "StockMutationNoOp",
                                    current = "current_closing_balance",
                                    current_before = "current_closing_balance_before",
                                    target = "target_closing_balance", account = "voorraad_account_id",
                                    counter_account = "kostprijs_account_id";
};

// Kind appears in no member. It only makes the two corrections distinct types, so that each gets
// its own record name and member names from one definition.
template <class Kind>
struct CorrectionBooked {
  std::int64_t transaction_id = 0;
  // Absent when the caller gave the mutation itself, because then no balance was measured.
  std::optional<core::Decimal> current;
  std::optional<core::Decimal> target;
  // Signed: a current balance of 100 and a target of 250 give 150, while 300 and 250 give -50.
  core::Decimal correction_amount;
  std::string account_id;
  std::string counter_account_id;
};

// Has no accounts and no amount, since nothing was booked; the zero amount is a constant in its
// description.
template <class Kind>
struct CorrectionNoOp {
  std::optional<core::Decimal> current;
  std::optional<core::Decimal> target;
};

// The presence of transaction_id alone picks the form; the difference is not tested again. Kind
// cannot be deduced from the argument, so the caller names it, as in
// correction_reply<StockMutation>(out).
template <class Kind>
std::variant<CorrectionBooked<Kind>, CorrectionNoOp<Kind>> correction_reply(const CorrectionOutcome& out) {
  if (!out.transaction_id) return CorrectionNoOp<Kind>{out.current, out.target};
  return CorrectionBooked<Kind>{*out.transaction_id, out.current,    out.target,
                                out.difference,      out.account_id, out.counter_account_id};
}

}  // namespace brevanto::annual_report

namespace brevanto::json {

// Refers to the model's list rather than copying it, so a role added there appears here as well.
// The enum itself has no enumerators; it serves only as a type to hang these texts on, while the
// structs hold the role as text.
template <>
struct JsonEnum<annual_report::StakeholderRole> {
  static constexpr auto& texts = annual_report::kStakeholderRoles;
};

template <>
struct JsonRecord<annual_report::Stakeholder> {
  using T = annual_report::Stakeholder;
  static constexpr std::string_view name = "Stakeholder";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      documented_as<annual_report::StakeholderRole>(field<&T::role>("role")),
      field<&T::share_pct>("share_pct"),
      field<&T::capital_account_id>("capital_account_id"),
      field<&T::current_account_id>("current_account_id"),
      field<&T::interest_rate_pct>("interest_rate_pct"),
      field<&T::sort_order>("sort_order"),
  };
};

// No default is filled in while reading: an absent role or share stays an empty optional, so the
// absent case can still be told from a value that was sent.
template <>
struct JsonRecord<annual_report::CreateStakeholderBody> {
  using T = annual_report::CreateStakeholderBody;
  static constexpr std::string_view name = "CreateStakeholderBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      documented_as<annual_report::StakeholderRole>(field<&T::role>("role")),
      field<&T::share_pct>("share_pct"),
      field<&T::capital_account_id>("capital_account_id"),
      field<&T::current_account_id>("current_account_id"),
      field<&T::interest_rate_pct>("interest_rate_pct"),
      field<&T::sort_order>("sort_order"),
  };
};

// An empty optional here stands for "keep the stored value", so giving a member a default in this
// list would make updates overwrite columns the client did not mention.
template <>
struct JsonRecord<annual_report::UpdateStakeholderBody> {
  using T = annual_report::UpdateStakeholderBody;
  static constexpr std::string_view name = "UpdateStakeholderBody";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      documented_as<annual_report::StakeholderRole>(field<&T::role>("role")),
      field<&T::share_pct>("share_pct"),
      field<&T::capital_account_id>("capital_account_id"),
      field<&T::current_account_id>("current_account_id"),
      field<&T::interest_rate_pct>("interest_rate_pct"),
      field<&T::sort_order>("sort_order"),
  };
};

// Serves both the save body and the list element, so a change here affects reading and writing
// alike.
template <>
struct JsonRecord<annual_report::ProfitShareRow> {
  using T = annual_report::ProfitShareRow;
  static constexpr std::string_view name = "ProfitShareRow";
  // An absent fixed_interest_amount keeps the struct's initial "0", and absent notes are left out
  // when a row is written. The amount is held as text although it is documented as a decimal.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::stakeholder_id>("stakeholder_id"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::share_pct>("share_pct"),
      documented_as<core::Decimal>(field<&T::fixed_interest_amount>("fixed_interest_amount", kDefaulted)),
      field<&T::notes>("notes", kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<annual_report::BookVoorraadMutationBody> {
  using T = annual_report::BookVoorraadMutationBody;
  static constexpr std::string_view name = "BookVoorraadMutationBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::voorraad_account_id>("voorraad_account_id"),
      field<&T::kostprijs_account_id>("kostprijs_account_id"),
      // The mutation, when given, is booked and the closing balance not read.
      documented_as<core::Decimal>(field<&T::target_closing_balance>("target_closing_balance")),
      documented_as<core::Decimal>(field<&T::mutation_amount>("mutation_amount")),
      field<&T::period_number>("period_number"),
      field<&T::journal_id>("journal_id"),
      field<&T::description>("description"),
  };
};

template <>
struct JsonRecord<annual_report::ProfitShareSaved> {
  using T = annual_report::ProfitShareSaved;
  static constexpr std::string_view name = "ProfitShareSaved";
  // Written as, for example, id 7 with status "saved".
  static constexpr MemberDesc members[] = {written<&T::id>("id"), constant<"saved">("status")};
};

template <>
struct JsonRecord<annual_report::PartnerWithoutAccounts> {
  using T = annual_report::PartnerWithoutAccounts;
  static constexpr std::string_view name = "PartnerWithoutAccounts";
  static constexpr MemberDesc members[] = {
      written<&T::stakeholder_id>("stakeholder_id"),
      written<&T::name>("name"),
      documented_as<annual_report::StakeholderRole>(written<&T::role>("role")),
      written<&T::share_pct>("share_pct"),
      written<&T::error>("error"),
  };
};

template <>
struct JsonRecord<annual_report::PartnerCapitalLine> {
  using T = annual_report::PartnerCapitalLine;
  // The published name is PartnerCapital, like the model struct, although the type described is
  // the flat PartnerCapitalLine.
  static constexpr std::string_view name = "PartnerCapital";
  static constexpr MemberDesc members[] = {
      written<&T::stakeholder_id>("stakeholder_id"),
      written<&T::name>("name"),
      documented_as<annual_report::StakeholderRole>(written<&T::role>("role")),
      written<&T::share_pct>("share_pct"),
      written<&T::account_ids>("account_ids"),
      written<&T::opening_balance>("opening_balance"),
      written<&T::withdrawals>("withdrawals"),
      written<&T::contributions>("contributions"),
      written<&T::interest_allowance>("interest_allowance"),
      written<&T::profit_share_amount>("profit_share_amount"),
      written<&T::closing_balance>("closing_balance"),
  };
};

template <>
struct JsonRecord<annual_report::CapitalStatementReply> {
  using T = annual_report::CapitalStatementReply;
  // Published under the model's name, without the Reply of the struct.
  static constexpr std::string_view name = "CapitalStatement";
  static constexpr MemberDesc members[] = {written<&T::fiscal_year>("fiscal_year"),
                                           written<&T::net_result>("net_result"), written<&T::partners>("partners")};
};

// One description for both corrections. For StockMutation, a measured balance of 300 is written as
// current_closing_balance_before and the stock account as voorraad_account_id; for
// CapitalCorrection the same members become current_opening_balance_before and target_account_id.
template <class Kind>
struct JsonRecord<annual_report::CorrectionBooked<Kind>> {
  using T = annual_report::CorrectionBooked<Kind>;
  static constexpr std::string_view name = Kind::booked;
  static constexpr MemberDesc members[] = {
      constant<"booked">("status"),
      written<&T::transaction_id>("transaction_id"),
      written<&T::current>(Kind::current_before),
      written<&T::target>(Kind::target),
      written<&T::correction_amount>("correction_amount"),
      written<&T::account_id>(Kind::account),
      written<&T::counter_account_id>(Kind::counter_account),
  };
};

// The balance goes out under the name without "before", as no booking followed. The amount is the
// fixed text "0", so clients find correction_amount in both outcomes and can use status to tell
// them apart.
template <class Kind>
struct JsonRecord<annual_report::CorrectionNoOp<Kind>> {
  using T = annual_report::CorrectionNoOp<Kind>;
  static constexpr std::string_view name = Kind::no_op;
  static constexpr MemberDesc members[] = {
      constant<"no-op">("status"),
      written<&T::current>(Kind::current),
      written<&T::target>(Kind::target),
      constant<"0">("correction_amount"),
  };
};

}  // namespace brevanto::json
