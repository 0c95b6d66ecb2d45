#pragma once
// The anomaly detector: a pure function over journal lines that finds bookings deserving a
// second look before a VAT return is filed. The caller names the target transactions; every
// other transaction is history. What is usual (amount ranges, VAT accounts per account) is
// learned from the history only, and findings are reported for targets only, so no targets
// give no findings, and all transactions as targets leave only the two duplicate kinds.
//
//   std::vector<AnomalyFinding> found = detect_journal_anomalies(lines, {42, 43});
//
// or, for books too large to hold, one transaction at a time (AnomalyDetector below).
//
// Findings come in kind order: amount outliers (in line order), account/VAT combinations,
// duplicate invoices, possible duplicates.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

namespace brevanto::anomalies {

enum class AccountClass {
  ProfitLoss,  // a profit-and-loss account that is no VAT account
  Vat,         // the VAT-to-pay or VAT-to-claim account of a VAT code
  Other,       // balance-sheet accounts and accounts missing from the chart
};

struct AnomalyLine {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;  // as stored
  std::int64_t transaction_id = 0;
  core::Decimal amount;  // never negative; the side plays no part
  core::Date date;       // the transaction's date
  AccountClass account_class = AccountClass::Other;
};

// A profit-and-loss line far outside what its account usually carries.
struct AmountOutlier {
  std::string account_id;
  core::Decimal amount;
  core::Decimal typical_low;
  core::Decimal typical_high;
};
// A profit-and-loss account booked with a set of VAT accounts never seen with it before.
struct AccountVatCombo {
  std::string account_id;
  std::vector<std::string> vat_accounts;        // the transaction's, sorted, without repeats
  std::vector<std::string> usual_vat_accounts;  // the set most often seen with the account
};
// Another transaction of the same relation carries the same invoice reference.
struct DuplicateInvoice {
  std::string relation_id;
  std::string invoice_ref;  // trimmed and lower-cased
  std::int64_t other_transaction_id = 0;
};
// Another transaction of the same relation with the same amount at most ten days apart, where
// at least one of the two has no invoice reference.
struct PossibleDuplicate {
  std::string relation_id;
  core::Decimal amount;
  std::int64_t other_transaction_id = 0;
  std::int64_t days_apart = 0;
};

using AnomalyDetail = std::variant<AmountOutlier, AccountVatCombo, DuplicateInvoice, PossibleDuplicate>;

// The kind names, in the order of the variant's alternatives: what replies show and
// dismissals store.
inline constexpr std::array<std::string_view, 4> kAnomalyKindNames = {"amount_outlier", "account_vat_combo",
                                                                      "duplicate_invoice", "possible_duplicate"};

struct AnomalyFinding {
  std::int64_t transaction_id = 0;
  AnomalyDetail detail;

  std::string_view kind_name() const { return kAnomalyKindNames[detail.index()]; }
};

std::vector<AnomalyFinding> detect_journal_anomalies(const std::vector<AnomalyLine>& lines,
                                                     const std::unordered_set<std::int64_t>& to_check);

// The detector fed one transaction at a time. It keeps what its rules need and no more: the
// history amounts per profit-and-loss account, the VAT sets seen per account, the invoice
// references per relation, the profit-and-loss sums per transaction and relation, and the
// profit-and-loss lines of the targets; account and relation ids are held once each.
class AnomalyDetector {
 public:
  // Every line of one transaction (each carrying its id), in line order; a transaction is
  // added once.
  void add_transaction(std::span<const AnomalyLine> lines, bool target);
  // The findings, in kind order. Called once, after the last transaction.
  std::vector<AnomalyFinding> findings();

 private:
  struct TargetLine {
    std::int64_t transaction_id;
    std::uint32_t account;
    core::Decimal amount;
  };
  struct TargetAccounts {
    std::int64_t transaction_id;
    std::vector<std::uint32_t> profit_loss;  // in first-line order
    std::uint32_t vat_set;
  };
  struct AccountUsage {
    int transactions = 0;
    std::unordered_map<std::uint32_t, int> sets;  // VAT set -> transactions
  };
  struct InvoiceGroup {
    bool any = false;
    std::int64_t lowest = 0;  // the two lowest transaction ids
    std::optional<std::int64_t> second;
    std::vector<std::int64_t> targets;
  };
  struct DuplicateEntry {
    std::int64_t transaction_id;
    core::Decimal sum;
    core::Date date;
    bool has_reference;
    bool target;
  };

  std::uint32_t account_index(const std::string& id);
  std::uint32_t relation_index(const std::string& id);
  std::uint32_t vat_set_index(std::vector<std::string> set);

  std::unordered_map<std::string, std::uint32_t> account_ids_;
  std::vector<std::string> accounts_;
  std::unordered_map<std::string, std::uint32_t> relation_ids_;
  std::vector<std::string> relations_;
  std::map<std::vector<std::string>, std::uint32_t> vat_set_ids_;
  std::vector<std::vector<std::string>> vat_sets_;

  std::vector<std::vector<core::Decimal>> history_amounts_;  // by account
  std::vector<TargetLine> target_lines_;
  std::unordered_map<std::uint32_t, AccountUsage> usage_;  // by profit-and-loss account
  std::vector<TargetAccounts> target_accounts_;
  std::unordered_map<std::string, InvoiceGroup> invoices_;  // relation index bytes + normalised reference
  // (relation, normalised sum text) -> the transactions' entries
  std::map<std::pair<std::uint32_t, std::string>, std::vector<DuplicateEntry>> sums_;
  bool any_target_ = false;
};

// The median of values sorted ascending: 0 for none, the middle one for an odd count, the
// exact mean of the two middle ones for an even count.
core::Decimal median_decimal(const std::vector<core::Decimal>& sorted);
// |value - median| for each value, in the order of the values.
std::vector<core::Decimal> absolute_deviations(const std::vector<core::Decimal>& values, const core::Decimal& median);

// An invoice reference trimmed of Unicode white space and fully lower-cased; nothing when it
// is absent or blank.
std::optional<std::string> normalised_invoice_ref(const std::optional<std::string>& ref);

}  // namespace brevanto::anomalies
