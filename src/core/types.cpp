/*
 * Turns the bookkeeping enums into names and back through one table per enum. A name's position in
 * its table is the enumerator's value, so both directions depend on the tables following the
 * declaration order in core/types.h.
 */
#include "core/types.h"

#include <array>

namespace brevanto::core {
namespace {

template <class E, std::size_t N>
std::optional<E> find_name(std::string_view s, const std::array<const char*, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    // The position is the value: "Sales" matches at index 2, which is JournalType::Sales.
    if (s == names[i]) return static_cast<E>(i);
  }
  return std::nullopt;
}

constexpr std::array<const char*, 2> kDebitCredit{"Debit", "Credit"};
constexpr std::array<const char*, 6> kJournalType{"Opening", "Purchase", "Sales", "Bank", "Cash", "Memorial"};
constexpr std::array<const char*, 2> kAccountType{"Balance", "ProfitLoss"};
constexpr std::array<const char*, 2> kPeriodStatus{"Open", "Closed"};

}  // namespace

// The value indexes the table without a bounds test, so v must be a declared enumerator; the same
// goes for the overloads below.
const char* to_string(DebitCredit v) { return kDebitCredit[static_cast<std::size_t>(v)]; }
const char* to_string(JournalType v) { return kJournalType[static_cast<std::size_t>(v)]; }
const char* to_string(AccountType v) { return kAccountType[static_cast<std::size_t>(v)]; }
const char* to_string(PeriodStatus v) { return kPeriodStatus[static_cast<std::size_t>(v)]; }

std::optional<DebitCredit> debit_credit_from_string(std::string_view s) {
  return find_name<DebitCredit>(s, kDebitCredit);
}
std::optional<JournalType> journal_type_from_string(std::string_view s) {
  return find_name<JournalType>(s, kJournalType);
}
std::optional<AccountType> account_type_from_string(std::string_view s) {
  return find_name<AccountType>(s, kAccountType);
}
std::optional<PeriodStatus> period_status_from_string(std::string_view s) {
  return find_name<PeriodStatus>(s, kPeriodStatus);
}

}  // namespace brevanto::core
