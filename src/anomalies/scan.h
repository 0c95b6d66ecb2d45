#pragma once
// The anomaly scan: the detector run over a company's bookings of the last five fiscal years,
// with the transactions of VAT quarters not yet filed as targets and the filed quarters as
// history; findings a user dismissed are left out. A scan is kept per books generation (the
// relations' names are read afresh each time); the number of its groups serves the start screen.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anomalies/detector.h"
#include "core/date.h"
#include "storage/sqlite_storage.h"

namespace brevanto::anomalies {

// One finding as shown: the detector's finding with the names the scan read beside it. The
// VAT account lists hold "<id> — <description>" (or the id alone without a description).
struct ShownAnomaly {
  AnomalyFinding finding;
  std::string account_description;  // the two account kinds
  std::string relation_name;        // the two duplicate kinds
};

struct AnomalyGroup {
  std::int64_t transaction_id = 0;
  core::Date date;
  std::string description;
  std::string journal_id;
  std::vector<ShownAnomaly> anomalies;  // in the detector's order
};

// The groups of the company's transactions with findings not dismissed, newest date first,
// then highest id first. The first fiscal year is the local calendar year minus 4; reversed
// transactions and reversals are left out, transactions held for approval are not. Changes
// nothing; throws DomainError::storage when a read fails.
std::vector<AnomalyGroup> scan_anomalies(const storage::SqliteStorage& storage, const std::string& company_id);

// The relations' names by id; a relation without one is not there.
using RelationNames = std::map<std::string, std::string>;

// The reply of the list (the JSON of anomaly_list of scan_anomalies, anomalies/wire.h), kept per
// books generation with the names of the relations it shows, and written anew when one of those
// names has changed: at large books it is many megabytes, which a repeated call then neither
// scans nor writes.
std::shared_ptr<const std::string> anomaly_list_reply(const storage::SqliteStorage& storage,
                                                      const std::string& company_id);

// The number of groups scan_anomalies gives for the company: the last scan's, and when the books
// have changed since (storage::books_generation), a recount is started in the background that
// later calls answer from; only the first count since the start waits for a scan. Throws what
// that scan throws.
std::int64_t count_anomaly_groups(const storage::SqliteStorage& storage, const std::string& company_id);

// Stores the dismissal of one kind for one transaction, replacing an earlier one (so dismissing
// again renews its time and user). Throws Validation "error.invalid_anomaly_type" for a type
// that is not exactly a kind name, before touching the database; storage::invalid_reference
// naming transaction_id for a transaction the company does not have; DomainError::storage when
// the insert fails otherwise.
void dismiss_anomaly(const storage::SqliteStorage& storage, const std::string& company_id,
                     std::int64_t transaction_id, const std::string& anomaly_type,
                     const std::optional<std::string>& dismissed_by);

// Throws Validation "error.invalid_anomaly_type" unless the type is exactly a kind name.
void require_anomaly_kind(std::string_view anomaly_type);

}  // namespace brevanto::anomalies
