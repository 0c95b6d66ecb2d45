#pragma once
// Booking templates ("vaste boekingen"): a named journal and list of lines that can be booked
// again and again, on request or on a schedule. The records as a client sends them, the forms
// in which stored templates are answered, and the outcome of a recurring run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/error.h"

namespace brevanto::templates {

using OptText = std::optional<std::string>;

// One line of a template, also the stored form of the `lines` column. Values are kept as
// sent, but for the amount, which is read and kept in cents when the template is saved; the
// side is checked only when the template is booked.
struct TemplateLine {
  std::string account_id;
  std::string description;
  OptText amount;  // decimal text; absent books 0
  std::string debit_credit;
  OptText relation_id;

  friend bool operator==(const TemplateLine&, const TemplateLine&) = default;
};

// The body of a save. An absent id makes a new template; last_run_date is read but never stored.
struct BookingTemplate {
  OptText id;
  std::string company_id;
  std::string name;
  OptText description;
  std::string journal_id;
  std::vector<TemplateLine> lines;
  OptText relation_id;
  OptText match_iban;
  OptText match_name_contains;
  std::optional<bool> is_recurring;
  OptText recurrence_interval;
  std::optional<std::int32_t> recurring_day;
  OptText next_run_date;
  OptText last_run_date;

  friend bool operator==(const BookingTemplate&, const BookingTemplate&) = default;
};

// POST /templates/run-one: the template to book now, in company_id ("default" when absent).
struct RunOneBody {
  OptText company_id;
  std::string id;

  friend bool operator==(const RunOneBody&, const RunOneBody&) = default;
};

// The `lines` column as stored; answered as the JSON it holds, or null when it holds none.
struct StoredLines {
  std::string text;
};

// A stored template in full (the list).
struct StoredTemplate {
  std::string id;
  std::string name;
  OptText description;
  std::string journal_id;
  StoredLines lines;
  OptText last_used;
  OptText relation_id;
  OptText match_iban;
  OptText match_name_contains;
  bool is_recurring = false;
  OptText recurrence_interval;
  std::optional<std::int64_t> recurring_day;
  OptText next_run_date;  // the stored text, which may be no day: last_run_error then says so
  std::optional<core::Date> last_run_date;
  OptText last_run_error;  // why its next_run_date could not be booked; null when it could
};

// A single template read by its id.
struct TemplateDetail {
  std::string id;
  std::string name;
  OptText description;
  std::string journal_id;
  StoredLines lines;
};

// A relation's template.
struct TemplateShort {
  std::string id;
  std::string name;
  std::string journal_id;
  StoredLines lines;
};

// The template that fits a bank line, and how it was found ("iban" or "name").
struct TemplateSuggestion {
  std::string id;
  std::string name;
  std::string journal_id;
  StoredLines lines;
  OptText relation_id;
};
struct TemplateMatch {
  OptText match;
  std::optional<TemplateSuggestion> suggestion;
};

// What one run did with one due template: the bookings it made, in date order, and the
// template's next run date afterwards.
struct RunResult {
  std::string template_id;
  std::vector<std::int64_t> created_transaction_ids;
  core::Date next_run_date;
};

// A due template whose date `next_run_date` (the stored text, left as it was) could not be
// booked, and why.
struct RunFailure {
  std::string template_id;
  std::string name;
  std::string next_run_date;
  core::DomainError error;
};

// One run over a company's due templates: what was booked and what was not.
struct RunOutcome {
  std::vector<RunResult> booked;
  std::vector<RunFailure> failed;
};

}  // namespace brevanto::templates
