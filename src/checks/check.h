#pragma once
// Booking checks: advisory findings on a journal entry right after it was posted. A check
// never refuses or changes the booking and never fails: a query that fails counts as one
// that found nothing.
//
// The booking roads run them after the posting has been committed:
//
//   const std::vector<checks::Warning> warnings =
//       checks::run_booking_checks(storage, company_id, id, posted_tx);
//
// and their replies carry the warnings in the wire form of checks/wire.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::checks {

enum class Severity { Info, Warning, Critical };

// A named value of a finding: text, an integer or a list of integers (transaction ids).
using ParamValue = std::variant<std::string, std::int64_t, std::vector<std::int64_t>>;
using Params = std::vector<std::pair<std::string, ParamValue>>;  // in insertion order

struct Warning {
  std::string check_name;
  Severity severity = Severity::Warning;
  std::string message_key;  // "check.<check name>.<reason>"
  Params params;

  friend bool operator==(const Warning&, const Warning&) = default;
};

// Their wire form: checks/wire.h.

// What a check sees of the booking; it borrows it for its run and changes nothing.
struct CheckContext {
  std::optional<std::int64_t> transaction_id;  // the stored booking, left out of its own matches
  const storage::SqliteStorage& storage;
  std::string company_id;
  core::Transaction transaction;  // as stored: foreign-currency lines converted, amounts in their decimals
};

class Check {
 public:
  virtual ~Check() = default;
  virtual std::string_view name() const = 0;
  // Never throws; the warnings in the check's own order.
  virtual std::vector<Warning> run(const CheckContext& context) const = 0;
};

// The five switches, one setting each.
struct ChecksConfig {
  bool enabled = true;               // checks_enabled: master switch
  bool duplicate_invoice = true;     // checks_duplicate_invoice_enabled
  bool private_account = true;       // checks_private_account_enabled
  bool vat_rate_consistency = true;  // checks_vat_rate_consistency_enabled
  bool outlier_amount = true;        // checks_outlier_amount_enabled
};

// Trimmed (Unicode white space) and ASCII lower-cased: "1", "true", "yes", "on" are true,
// "0", "false", "no", "off" false; anything else, blank included, gives the default.
bool parse_bool_setting(std::string_view text, bool default_value);

// The five settings of the company (falling back to company "default", then "true").
ChecksConfig read_checks_config(const storage::SqliteStorage& storage, const std::string& company_id);

// The checks that the switches enable, in the fixed order duplicate invoice, private
// account, VAT-rate consistency, outlier amount; none when the master switch is off.
std::vector<std::shared_ptr<const Check>> enabled_checks(const ChecksConfig& config);

// Reads the switches and runs the enabled checks one after the other; the warnings of
// each check follow those of the checks before it.
std::vector<Warning> run_booking_checks(const storage::SqliteStorage& storage, const std::string& company_id,
                                        std::optional<std::int64_t> transaction_id,
                                        const core::Transaction& transaction);

}  // namespace brevanto::checks
