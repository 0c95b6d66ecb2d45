/*
 * Runs the advisory checks on a booking. The company's settings become a ChecksConfig, the config
 * becomes a list of check objects, and each runs against one shared context, its findings joined
 * in list order. A failing check loses its own findings and does not stop the others.
 */
#include "checks/check.h"

#include <exception>

#include "checks/checks/duplicate_invoice.h"
#include "checks/checks/outlier_amount.h"
#include "checks/checks/private_account.h"
#include "checks/checks/vat_consistency.h"
#include "core/unicode.h"

namespace brevanto::checks {

bool parse_bool_setting(std::string_view text, bool default_value) {
  const std::string value = core::ascii_lower(core::trim(text));
  if (value == "1" || value == "true" || value == "yes" || value == "on") return true;
  if (value == "0" || value == "false" || value == "no" || value == "off") return false;
  return default_value;
}

ChecksConfig read_checks_config(const storage::SqliteStorage& storage, const std::string& company_id) {
  // All five are read for every booking, the master switch first.
  const auto flag = [&](const char* key) {
    // "true" serves twice: as the fallback for a setting that is not stored and, as a bool, for
    // text that cannot be understood. A stored "maybe" therefore leaves the check on.
    return parse_bool_setting(storage::get_setting(storage, company_id, key, "true"), true);
  };
  ChecksConfig config;
  config.enabled = flag("checks_enabled");
  config.duplicate_invoice = flag("checks_duplicate_invoice_enabled");
  config.private_account = flag("checks_private_account_enabled");
  config.vat_rate_consistency = flag("checks_vat_rate_consistency_enabled");
  config.outlier_amount = flag("checks_outlier_amount_enabled");
  return config;
}

std::vector<std::shared_ptr<const Check>> enabled_checks(const ChecksConfig& config) {
  std::vector<std::shared_ptr<const Check>> list;
  // The master switch wins over the four others, whatever they say.
  if (!config.enabled) return list;
  if (config.duplicate_invoice) list.push_back(std::make_shared<const DuplicateInvoiceCheck>());
  if (config.private_account) list.push_back(std::make_shared<const PrivateAccountCheck>());
  if (config.vat_rate_consistency) list.push_back(std::make_shared<const VatRateConsistencyCheck>());
  if (config.outlier_amount) list.push_back(std::make_shared<const OutlierAmountCheck>());
  return list;
}

std::vector<Warning> run_booking_checks(const storage::SqliteStorage& storage, const std::string& company_id,
                                        std::optional<std::int64_t> transaction_id,
                                        const core::Transaction& transaction) {
  const auto checks = enabled_checks(read_checks_config(storage, company_id));
  std::vector<Warning> warnings;
  if (checks.empty()) return warnings;
  // The context holds a reference to the storage, so it must not outlive this call's argument.
  const CheckContext context{transaction_id, storage, company_id, transaction};
  for (const auto& check : checks) {
    // Collected per check, so nothing from a check that throws reaches the result.
    std::vector<Warning> found;
    try {
      found = check->run(context);
    } catch (const std::exception&) {
      // Advisory only: whatever a check stumbles over, the booking stands.
      continue;
    }
    for (Warning& warning : found) warnings.push_back(std::move(warning));
  }
  return warnings;
}

}  // namespace brevanto::checks
