#pragma once
// Help with a company's report layout: a proposed section per ledger account, the automatic
// assignment of the unmapped accounts, and the accounts whose description points to another
// section. A section is found by its label, ignoring case (full Unicode lower-casing); when
// two sections of a company share a label that way, the older one (lower id) is meant, by
// all three tools alike.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

struct MappingSuggestion {
  std::string account_id;
  std::int64_t section_id = 0;
  std::string section_label;  // as stored
  std::string confidence;     // "high", "medium" or "low"
  std::string reason;
};

// One proposal per account that gets one, by account id; already mapped accounts too.
// Sources in order: the RGS code (trimmed, longest prefix) "high"; else the account's lead
// (its code, else the words of its description) "medium"; else the trimmed category as a label
// "medium"; else the winning suggestion rule (account_rules precedence) "medium"
// for a company rule, "low" for a global one. A source whose label names no section of the
// company passes to the next, except the rule: its miss ends the search. Only reads.
std::vector<MappingSuggestion> suggest_mappings(const storage::SqliteStorage& storage, const std::string& company_id);

struct AutoAssignResult {
  std::int64_t added = 0;
  std::int64_t skipped_already_mapped = 0;  // distinct account ids mapped when the run started
  std::int64_t skipped_no_match = 0;
};

// Maps every unmapped account of the company to a section by what tells what the account is,
// in this order: its RGS code (else its lead reference, when that is an RGS code); its lead,
// the group another program's audit file put it in (lead_code_section_label on the lead code,
// else word_section_label on the lead description); for a balance account, the side of the
// balance sheet its lead reference or RGS code names (reference_side), where it goes into the
// side's relations when it is one of the side's debtor or creditor accounts
// (ledger/relation_accounts.h), else into the side's section its category or description
// names, else into the side's section for other items, marked as guessed; a keyword of its
// description; its chart category; the words of its description. A balance account only ever
// goes to a balance-sheet section and a profit-and-loss account to a profit-and-loss section:
// a label whose section is of the other kind passes to the next rule, and so does a keyword
// whose section is in another area than the class's. An RGS or keyword label the company has
// no section for leaves the account unmapped (no later rule is tried). When nothing tells, a
// profit-and-loss account goes where the first digit of its id suggests, its mapping marked as
// guessed (the annual report names it); a balance account stays unmapped rather than stand on
// a side it may not belong to. New mappings have sort order 0. The mappings are read and
// written in one write transaction, so a mapping made by another request meanwhile is seen and
// never doubled. Validation "error.annual_report.no_sections" when the company has no
// section; then nothing is written.
AutoAssignResult auto_assign_sections(const storage::SqliteStorage& storage, const std::string& company_id);

struct ReclassificationItem {
  std::string account_id;
  std::string description;
  std::string account_type;
  core::Decimal net_balance;  // debit minus credit of the year's posted lines
  core::Decimal net_abs;
  std::optional<std::int64_t> current_section_id;
  std::optional<std::string> current_section_label;
  std::int64_t suggested_section_id = 0;
  std::string suggested_section_label;
  std::string suggested_section_parent;
  std::string matched_keyword;
};

struct ReclassificationReport {
  std::int32_t fiscal_year = 0;
  std::int64_t count = 0;
  std::vector<ReclassificationItem> items;
};

// The accounts whose description has a keyword of a section the company has that may hold
// them (as in the automatic assignment: the section fits the account's type and its class's
// area), while they are unmapped or mapped elsewhere, with the net of the year's posted lines
// (absent year: the current UTC year); largest absolute net first, equal amounts by account
// id. Only reads: the user moves an account with the mapping routes.
ReclassificationReport suggest_reclassification(const storage::SqliteStorage& storage, const std::string& company_id,
                                                std::optional<std::int32_t> fiscal_year);

}  // namespace brevanto::annual_report
