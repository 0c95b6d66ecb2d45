#pragma once
// The background loops and the list that start-up hands to the supervisor. Every wait is a
// relative timer started after the previous round.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/clock.h"
#include "integrations/context.h"
#include "storage/sqlite_storage.h"
#include "app/supervisor.h"

namespace brevanto::app {

// What the loops are given; each start of a loop gets fresh copies.
struct TaskInputs {
  storage::SqliteStorage storage;
  std::string database_path;
  std::shared_ptr<const integrations::IntegrationsContext> integrations;
};

// The supervised tasks in the order they start: backup, recurring, session clean-up,
// notification, mailbox, integrity, weekly summary, integrations, statistics, text index. Each loop joins
// this list when the subsystem that does its work is built.
std::vector<BackgroundTask> background_tasks(const TaskInputs& inputs);

struct LoopSchedule {
  std::chrono::milliseconds first_wait;
  std::chrono::milliseconds between_rounds;
};
inline constexpr LoopSchedule kSessionCleanupSchedule{std::chrono::hours(1), std::chrono::hours(1)};
// The VAT deadline reminder.
inline constexpr LoopSchedule kNotificationSchedule{std::chrono::minutes(5), std::chrono::hours(6)};
// Hourly, so each company's summary goes out early on its weekday.
inline constexpr LoopSchedule kWeeklySummarySchedule{std::chrono::minutes(5), std::chrono::hours(1)};
// The ledger integrity check of every company, once a day.
inline constexpr LoopSchedule kIntegritySchedule{std::chrono::minutes(5), std::chrono::hours(24)};
// Soon after start-up, so dates that fell due while the server was down are booked at once.
inline constexpr LoopSchedule kRecurringSchedule{std::chrono::seconds(10), std::chrono::hours(1)};
// The scheduled syncs; each integration is due by its own interval.
inline constexpr LoopSchedule kIntegrationsSchedule{std::chrono::minutes(1), std::chrono::minutes(5)};
// The planner statistics of books that grow while the server runs; a round where nothing grew
// costs milliseconds.
inline constexpr LoopSchedule kStatisticsSchedule{std::chrono::minutes(2), std::chrono::minutes(10)};
// The text index takes in the rows written since the round before (storage/text_search.h); a
// round with nothing to take in reads two rowids.
inline constexpr LoopSchedule kTextIndexSchedule{std::chrono::seconds(1), std::chrono::seconds(1)};

// Waits the first wait, then runs one round after another with the wait between them (timed
// from the end of each round). Returns only when stop is requested.
void run_periodic(std::stop_token stop, LoopSchedule schedule, const std::function<void()>& round);

// Deletes the sessions (pending ones too) whose expiry sorts before now written as RFC 3339
// UTC text; returns how many. Throws DomainError on a database failure.
std::int64_t delete_expired_sessions(const storage::SqliteStorage& storage, core::Timestamp now);

// Every round deletes the expired sessions and logs "Cleaned up {count} expired sessions"
// when there were any; a failed round is silent. Returns only when stop is requested.
void session_cleanup_loop(const storage::SqliteStorage& storage, std::stop_token stop,
                          LoopSchedule schedule = kSessionCleanupSchedule);

// The wait after a mailbox cycle that returned this many minutes: at least one minute.
std::chrono::minutes mailbox_wait(std::int64_t minutes);

// Waits first_wait, then runs one mailbox cycle after another (mailbox/poll.h), each followed by
// mailbox_wait of the minutes it returned. Returns only when stop is requested.
void mailbox_loop(const storage::SqliteStorage& storage, std::stop_token stop,
                  std::chrono::milliseconds first_wait = std::chrono::seconds(60));

// Every round checks the ledger balance of every company (anomalies/integrity.h). Returns only
// when stop is requested.
void integrity_loop(const storage::SqliteStorage& storage, std::stop_token stop,
                    LoopSchedule schedule = kIntegritySchedule);

// Every round takes the rows written since the round before into the text index
// (storage/text_search.h); a failed round is logged. Returns only when stop is requested.
void text_index_loop(const storage::SqliteStorage& storage, std::stop_token stop,
                     LoopSchedule schedule = kTextIndexSchedule);

// Every round syncs the due integrations one after another (integration_runs/sync.h).
// Returns only when stop is requested.
void integrations_loop(const integrations::IntegrationsContext& context, std::stop_token stop,
                       LoopSchedule schedule = kIntegrationsSchedule);

}  // namespace brevanto::app
