#pragma once
// The records of the bookkeeping core that every layer passes around.
// Plain values; fields in declaration order, which is also their JSON member order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace brevanto::core {

enum class DebitCredit { Debit, Credit };
enum class JournalType { Opening, Purchase, Sales, Bank, Cash, Memorial };
enum class AccountType { Balance, ProfitLoss };
enum class PeriodStatus { Open, Closed };

struct TransactionLine {
  std::int64_t line_nr = 0;
  std::string account_id;
  std::optional<std::string> doc_ref;
  Date effective_date;
  std::string description;
  Decimal amount;
  DebitCredit debit_credit = DebitCredit::Debit;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
  std::optional<Decimal> base_amount;

  friend bool operator==(const TransactionLine&, const TransactionLine&) = default;
};

struct Transaction {
  std::string company_id;
  std::int64_t id = 0;
  std::string journal_id;
  std::string description;
  std::uint8_t period_number = 0;
  std::int32_t fiscal_year = 0;
  Date date;
  std::vector<TransactionLine> lines;
  std::optional<std::string> currency;  // absent = the base currency "EUR"
  std::optional<Decimal> exchange_rate;
  std::optional<std::int64_t> reverses_id;

  friend bool operator==(const Transaction&, const Transaction&) = default;
};

struct Journal {
  std::string company_id;
  std::string id;
  std::string description;
  JournalType journal_type = JournalType::Memorial;

  friend bool operator==(const Journal&, const Journal&) = default;
};

struct LedgerAccount {
  std::string company_id;
  std::string id;
  std::string description;
  AccountType account_type = AccountType::Balance;
  std::optional<std::string> category;
  std::optional<std::string> rgs_code;

  friend bool operator==(const LedgerAccount&, const LedgerAccount&) = default;
};

struct Address {
  std::string street;
  std::string city;
  std::string postal_code;
  std::string country;

  friend bool operator==(const Address&, const Address&) = default;
};

struct BankAccount {
  std::string account_nr;
  std::optional<std::string> bank_id;

  friend bool operator==(const BankAccount&, const BankAccount&) = default;
};

struct Relation {
  std::string company_id;
  std::string id;
  std::string name;
  std::optional<std::string> contact;
  std::optional<std::string> telephone;
  std::optional<std::string> fax;
  std::optional<std::string> email;
  std::optional<std::string> website;
  std::optional<std::string> commerce_nr;
  std::string tax_registration_country = "NL";
  std::optional<std::string> tax_ident;
  Address street_address;
  std::optional<Address> postal_address;
  std::vector<BankAccount> bank_accounts;

  friend bool operator==(const Relation&, const Relation&) = default;
};

struct VatCode {
  std::string company_id;
  std::string id;
  std::string description;
  Decimal rate;
  std::optional<std::string> to_pay_account_id;
  std::optional<std::string> to_claim_account_id;

  friend bool operator==(const VatCode&, const VatCode&) = default;
};

struct FiscalPeriod {
  std::string company_id;
  std::int32_t fiscal_year = 0;
  std::uint8_t period_number = 0;
  std::string description;
  Date start_date;
  Date end_date;
  PeriodStatus status = PeriodStatus::Open;

  friend bool operator==(const FiscalPeriod&, const FiscalPeriod&) = default;
};

// A rate of a VAT code that holds from valid_from up to valid_to (open-ended when absent).
struct VatRatePeriod {
  std::optional<std::int64_t> id;  // absent for a new rate period
  std::string company_id;
  std::string vat_code_id;
  Decimal rate;
  Date valid_from;
  std::optional<Date> valid_to;
  std::optional<std::string> description;

  friend bool operator==(const VatRatePeriod&, const VatRatePeriod&) = default;
};

// Computed, never stored.
struct AccountBalance {
  std::string account_id;
  std::string description;
  AccountType account_type = AccountType::Balance;
  Decimal debit;
  Decimal credit;
  Decimal balance;  // debit - credit

  friend bool operator==(const AccountBalance&, const AccountBalance&) = default;
};

struct TrialBalanceLine {
  std::string account_id;
  std::string description;
  AccountType account_type = AccountType::Balance;
  Decimal debit;
  Decimal credit;
  Decimal balance;

  friend bool operator==(const TrialBalanceLine&, const TrialBalanceLine&) = default;
};

struct TrialBalance {
  std::string company_id;
  Date date;
  std::vector<TrialBalanceLine> lines;
  Decimal total_debit;
  Decimal total_credit;

  friend bool operator==(const TrialBalance&, const TrialBalance&) = default;
};

// The envelope of every paged list.
template <class T>
struct PaginatedResult {
  std::vector<T> items;
  std::uint64_t total = 0;
  std::uint32_t page = 1;
  std::uint32_t per_page = 50;

  friend bool operator==(const PaginatedResult&, const PaginatedResult&) = default;
};

// Paging and sorting arguments; each list maps sort_by through its own fixed column list.
struct ListParams {
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_dir;
  std::uint32_t page = 1;
  std::uint32_t per_page = 50;

  // First row of the page, counted from 0; 64-bit so large pages never wrap.
  std::uint64_t offset() const {
    return page == 0 ? 0 : static_cast<std::uint64_t>(page - 1) * per_page;
  }
};

// Value names as stored and written on the wire ("Debit", "ProfitLoss", ...).
const char* to_string(DebitCredit v);
const char* to_string(JournalType v);
const char* to_string(AccountType v);
const char* to_string(PeriodStatus v);
// Exact, case-sensitive match of a value name.
std::optional<DebitCredit> debit_credit_from_string(std::string_view s);
std::optional<JournalType> journal_type_from_string(std::string_view s);
std::optional<AccountType> account_type_from_string(std::string_view s);
std::optional<PeriodStatus> period_status_from_string(std::string_view s);

}  // namespace brevanto::core
