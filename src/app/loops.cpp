/*
 * Builds the supervised background tasks and holds the loops they run. Apart from the backup and
 * mailbox loops, the tasks go through run_periodic, which alternates waiting and work and ends
 * when sleep_for reports a stop. Work that lives in another module is called with the storage, or
 * with the integrations context, once per round. The session and text index loops catch a failed
 * round themselves; an exception from the other rounds passes out of the loop to whoever runs the
 * task.
 */
#include "app/loops.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "anomalies/integrity.h"
#include "backup/loop.h"
#include "integration_runs/sync.h"
#include "mailbox/poll.h"
#include "reports/weekly_summary.h"
#include "storage/statistics.h"
#include "storage/text_search.h"
#include "vat/deadline_reminder.h"
#include "templates/recurring.h"
#include "app/logging.h"

namespace brevanto::app {

// The tasks outlive the inputs they are built from, so their lambdas capture copies. A reference
// to inputs would dangle as soon as the caller's object is gone.
std::vector<BackgroundTask> background_tasks(const TaskInputs& inputs) {
  std::vector<BackgroundTask> tasks;
  // There is no first wait: a backup round runs as soon as the task starts. The interval is asked
  // for again after each round, so a changed value counts from the next wait on.
  tasks.push_back({"backup_loop", [storage = inputs.storage, path = inputs.database_path](std::stop_token stop) {
                     do {
                       backup::run_backup_once(storage, path);
                     } while (sleep_for(stop, backup::backup_interval(storage)));
                   }});
  tasks.push_back({"recurring_loop", [storage = inputs.storage](std::stop_token stop) {
                     run_periodic(stop, kRecurringSchedule, [&] { templates::run_recurring_bookings(storage); });
                   }});
  tasks.push_back({"session_cleanup_loop",
                   [storage = inputs.storage](std::stop_token stop) { session_cleanup_loop(storage, stop); }});
  tasks.push_back({"notification_loop", [storage = inputs.storage](std::stop_token stop) {
                     run_periodic(stop, kNotificationSchedule, [&] { vat::remind_vat_deadline(storage); });
                   }});
  tasks.push_back({"mailbox_loop",
                   [storage = inputs.storage](std::stop_token stop) { mailbox_loop(storage, stop); }});
  tasks.push_back({"integrity_loop",
                   [storage = inputs.storage](std::stop_token stop) { integrity_loop(storage, stop); }});
  tasks.push_back({"weekly_summary_loop", [storage = inputs.storage](std::stop_token stop) {
                     run_periodic(stop, kWeeklySummarySchedule, [&] { reports::send_weekly_summaries(storage); });
                   }});
  // The captured shared pointer keeps the context alive while integrations_loop works with a plain
  // reference to it. Without a context the task returns at once.
  tasks.push_back({"integrations_loop", [context = inputs.integrations](std::stop_token stop) {
                     if (context) integrations_loop(*context, stop);
                   }});
  tasks.push_back({"statistics_loop", [storage = inputs.storage](std::stop_token stop) {
                     run_periodic(stop, kStatisticsSchedule, [&] { storage::refresh_statistics(storage); });
                   }});
  tasks.push_back({"text_index_loop",
                   [storage = inputs.storage](std::stop_token stop) { text_index_loop(storage, stop); }});
  return tasks;
}

// The stop token is looked at in the waits only, so a round that has begun runs to its end. With a
// first wait of 5 minutes and 1 hour between rounds, a first round that takes 2 minutes puts the
// second at 1:07 after the start.
void run_periodic(std::stop_token stop, LoopSchedule schedule, const std::function<void()>& round) {
  if (!sleep_for(stop, schedule.first_wait)) return;
  do {
    round();
  } while (sleep_for(stop, schedule.between_rounds));
}

// The expiry is compared as text, which matches the order in time only while expires_at is stored
// in the form that format_rfc3339_utc writes. A session expiring exactly at now stays. The count
// is read from the same connection that ran the DELETE.
std::int64_t delete_expired_sessions(const storage::SqliteStorage& storage, core::Timestamp now) {
  auto conn = storage.acquire();
  storage::execute(*conn, "DELETE FROM sessions WHERE expires_at < ?1", core::format_rfc3339_utc(now));
  return conn->changes();
}

void session_cleanup_loop(const storage::SqliteStorage& storage, std::stop_token stop, LoopSchedule schedule) {
  run_periodic(stop, schedule, [&] {
    // The try block sits inside the round, so a failure costs this round only and the schedule
    // goes on.
    try {
      const std::int64_t deleted = delete_expired_sessions(storage, core::now());
      if (deleted > 0) log()->info("Cleaned up {} expired sessions", deleted);
    } catch (const std::exception&) {
      // Expired sessions let nobody in (the authentication layer checks the expiry); a later
      // round removes them.
    }
  });
}

// 15 stays 15, while 0 or a negative number becomes 1, which keeps mailbox_loop from polling
// without a pause.
std::chrono::minutes mailbox_wait(std::int64_t minutes) { return std::chrono::minutes(std::max<std::int64_t>(minutes, 1)); }

// This does not use run_periodic because the wait is not fixed: each cycle returns the minutes
// until the next one.
void mailbox_loop(const storage::SqliteStorage& storage, std::stop_token stop, std::chrono::milliseconds first_wait) {
  if (!sleep_for(stop, first_wait)) return;
  for (;;) {
    const std::int64_t minutes = mailbox::poll_mailboxes(storage);
    if (!sleep_for(stop, mailbox_wait(minutes))) return;
  }
}

void integrity_loop(const storage::SqliteStorage& storage, std::stop_token stop, LoopSchedule schedule) {
  run_periodic(stop, schedule, [&] { anomalies::run_integrity_round(storage); });
}

void text_index_loop(const storage::SqliteStorage& storage, std::stop_token stop, LoopSchedule schedule) {
  run_periodic(stop, schedule, [&] {
    try {
      storage::catch_up_text_index(storage);
    } catch (const std::exception& e) {
      // The searches still find the rows not taken in; the next round takes them in.
      log()->warn("Taking new rows into the text index failed: {}", e.what());
    }
  });
}

void integrations_loop(const integrations::IntegrationsContext& context, std::stop_token stop,
                       LoopSchedule schedule) {
  run_periodic(stop, schedule, [&] { integration_runs::run_integrations_round(context); });
}

}  // namespace brevanto::app
