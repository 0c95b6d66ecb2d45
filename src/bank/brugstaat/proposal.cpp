/*
 * Turns the signed amounts of a statement's columns into at most two proposed entries.
 * build_brugstaat_proposal settles the defaults and packs the choices for each entry into an
 * EntryPlan; propose then reads the chosen column from the detected rows and appends to the one
 * Proposal both calls share. The order of the two calls therefore fixes the order of the entries
 * and of their warnings.
 */
#include "bank/brugstaat/proposal.h"

#include <algorithm>

#include "core/unicode.h"

namespace brevanto::brugstaat {
namespace {

// The settled choices for one entry. label appears in warnings alone, while description also opens
// the text of every line; label is a view, so its text must outlive the call.
struct EntryPlan {
  bool include;
  OptIndex column;
  std::string date;
  std::string description;
  std::string counter_account;
  std::string_view label;
};

// A text setting that is absent or blank takes the default; any other value is used as given.
std::string or_default(const OptText& value, std::string_view fallback) {
  return value && !core::is_blank(*value) ? *value : std::string(fallback);
}

std::string date_or_default(const OptText& value, std::string fallback) {
  return value && !value->empty() ? *value : fallback;
}

// The amount a row gives for a column: the amount of the detected class that column holds.
OptAmount AccountRow::*amount_member(const ColumnMapping& columns, std::uint64_t column) {
  // Rows keep amounts for the four detected classes alone, so an override can pick another of
  // these columns; an unclassified one gives nullptr and no entry.
  if (columns.correctie_begin_col == column) return &AccountRow::correctie_begin;
  if (columns.vjp_col == column) return &AccountRow::vjp;
  if (columns.interne_col == column) return &AccountRow::interne;
  if (columns.jaarrekening_col == column) return &AccountRow::jaarrekening;
  return nullptr;
}

void propose(const BrugstaatDetection& detection, const std::string& journal, const EntryPlan& plan,
             Proposal& proposal) {
  if (!plan.include || !plan.column) return;
  const auto member = amount_member(detection.columns, *plan.column);
  if (member == nullptr) return;
  ProposedEntry entry{journal, plan.date, plan.description, {}};
  core::Decimal sum;
  for (const AccountRow& row : detection.rows) {
    const OptAmount& amount = row.*member;
    if (!amount || amount->is_zero()) continue;
    // The sum advances before the line is made, so an amount left out here is missing from both
    // and the closing line still fits the lines kept.
    const auto next = core::Decimal::checked_add(sum, *amount);
    if (!next) continue;  // beyond the decimal range: left out like an amount that does not read
    sum = *next;
    // The sign picks the side: 100.00 becomes a debit of 100.00 and -40.00 a credit of 40.00,
    // which leaves the sum at 60.00.
    ProposedLine line{row.account_id, {}, {}, plan.description + " (" + row.description + ")"};
    (amount->is_positive() ? line.debit : line.credit) = amount->abs();
    entry.lines.push_back(std::move(line));
  }
  if (entry.lines.empty()) return;
  if (!sum.is_zero()) {
    // When a row already uses the counter account, no closing line is added: the entry stays
    // unbalanced and the warning gives the difference.
    const bool counter_used = std::any_of(entry.lines.begin(), entry.lines.end(), [&](const ProposedLine& line) {
      return line.account_id == plan.counter_account;
    });
    const std::string label(plan.label);
    if (counter_used) {
      proposal.warnings.push_back("Kolom '" + label + "' is niet in balans (delta: " + sum.to_string() +
                                  ") ondanks dat sluitrekening " + plan.counter_account +
                                  " al voorkomt — controleer de bron.");
    } else {
      // The closing line takes the side opposite to the sum: 60.00 left over is closed by a credit
      // of 60.00.
      ProposedLine closing{plan.counter_account, {}, {}, plan.description + " (sluitpost)"};
      (sum.is_positive() ? closing.credit : closing.debit) = sum.abs();
      entry.lines.push_back(std::move(closing));
      proposal.warnings.push_back("Kolom '" + label + "' had een delta van " + sum.to_string() +
                                  "; automatisch sluitpost toegevoegd op " + plan.counter_account + ".");
    }
  }
  proposal.entries.push_back(std::move(entry));
}

}  // namespace

std::string default_date_correctie(std::int32_t fiscal_year) { return std::to_string(fiscal_year) + "-01-01"; }
std::string default_date_vjp(std::int32_t fiscal_year) { return std::to_string(fiscal_year) + "-12-31"; }

Proposal build_brugstaat_proposal(const BrugstaatDetection& detection, const ProposalConfig& config) {
  Proposal proposal{{}, detection.warnings};
  const std::string journal = or_default(config.journal_id, kDefaultJournal);
  const std::string year = std::to_string(config.fiscal_year);
  propose(detection, journal,
          {config.include_correctie, config.correctie_col_override ? config.correctie_col_override
                                                                   : detection.columns.correctie_begin_col,
           date_or_default(config.date_correctie, default_date_correctie(config.fiscal_year)),
           "Correctie beginbalans " + year, or_default(config.tegen_rek_correctie, kDefaultCounterCorrectie),
           "correctie beginbalans"},
          proposal);
  propose(detection, journal,
          {config.include_vjp, config.vjp_col_override ? config.vjp_col_override : detection.columns.vjp_col,
           date_or_default(config.date_vjp, default_date_vjp(config.fiscal_year)), "VJP's " + year,
           or_default(config.tegen_rek_vjp, kDefaultCounterVjp), "vjp's"},
          proposal);
  return proposal;
}

}  // namespace brevanto::brugstaat
