// The schema that the migration scripts build: every table with its columns, keys and
// indexes, the company triggers, the constraints that matter, the seeds and the data fixes,
// on a fresh database, on a second start, and on a database that was at script 052.

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "companies/store.h"
#include "core/error.h"
#include "core/unicode.h"
#include "storage/company_triggers.h"
#include "storage/migrate.h"
#include "storage/sqlite_storage.h"
#include "storage/log_capture.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

using testing::TestDb;

// The whole message of the company triggers. Most tests compare it with equality, so a trigger
// that words its refusal differently fails.
constexpr std::string_view kCompanyMessage = "company_id does not reference an existing company";
// The value the data fix writes over outdated easy_vat_url settings; DataFixesRunAtEveryStart
// compares the stored settings with it.
constexpr std::string_view kEasyVatUrl =
    "https://www.belastingdienst.nl/wps/wcm/connect/nl/ondernemers/content/inloggen-voor-ondernemers";

// Each table with its columns in order, written "name[#position in the primary key] TYPE",
// then "!" for NOT NULL and "=" with the default as SQLite reports it; then its indexes.
struct TableSpec {
  std::string_view table;
  // Items are separated by a semicolon and one blank. "country TEXT!='NL'" is a NOT NULL text
  // column with default 'NL', quotes included, because SQLite reports a default as SQL text. An
  // item needs its blank even without a type: "balance !" is an untyped NOT NULL column.
  std::string_view columns;
  // Names separated by blanks, in free order because they are compared as a set. Indexes SQLite
  // makes itself for keys and UNIQUE constraints are left out.
  std::string_view indexes;
};

// The list is complete in both directions: a table, column or index that a migration adds, drops
// or changes must be changed here too. Column order is that of the table, which need not be the
// order of the key: groups starts with id#2 and then company_id#1, so its key is (company_id, id).
// Partial indexes appear here by name alone; their conditions are checked in
// PartialIndexesHaveTheirConditions.
const TableSpec kTables[] = {
    {"companies",
     "id#1 TEXT; name TEXT!; tax_registration_country TEXT!='NL'; tax_ident TEXT; "
     "street TEXT; city TEXT; postal_code TEXT; country TEXT!='NL'; "
     "created_at TEXT!=datetime('now'); parent_company_id TEXT; is_scenario INTEGER!=0; "
     "scenario_label TEXT; scenario_note TEXT; scenario_created_at TEXT; "
     "scenario_created_by TEXT; workflow_status TEXT!='active'; workflow_status_at TEXT; "
     "workflow_status_by TEXT; workflow_note TEXT",
     "idx_companies_parent idx_companies_workflow_status"},
    {"relations",
     "company_id#1 TEXT!; id#2 TEXT!; name TEXT!; contact TEXT; telephone TEXT; fax TEXT; "
     "email TEXT; website TEXT; commerce_nr TEXT; tax_registration_country TEXT!='NL'; "
     "tax_ident TEXT; street_address_street TEXT!=''; street_address_city TEXT!=''; "
     "street_address_postal_code TEXT!=''; street_address_country TEXT!='NL'; "
     "postal_address_street TEXT; postal_address_city TEXT; "
     "postal_address_postal_code TEXT; postal_address_country TEXT; "
     "created_at TEXT!=datetime('now'); updated_at TEXT!=datetime('now')",
     "idx_relations_name"},
    {"relation_bank_accounts",
     "company_id#1 TEXT!; relation_id#2 TEXT!; account_nr#3 TEXT!; bank_id TEXT",
     ""},
    {"ledger_accounts",
     "company_id#1 TEXT!; id#2 TEXT!; description TEXT!; account_type TEXT!; "
     "created_at TEXT!=datetime('now'); updated_at TEXT!=datetime('now'); category TEXT; "
     "rgs_code TEXT; lead_code TEXT; lead_description TEXT; lead_reference TEXT",
     "idx_ledger_category idx_ledger_type"},
    {"journals",
     "company_id#1 TEXT!; id#2 TEXT!; description TEXT!; journal_type TEXT!; "
     "created_at TEXT!=datetime('now')",
     ""},
    {"fiscal_years",
     "company_id#1 TEXT!; year#2 INTEGER!; start_date TEXT!; end_date TEXT!; "
     "closed INTEGER!=0; created_at TEXT!=datetime('now')",
     ""},
    {"fiscal_periods",
     "company_id#1 TEXT!; fiscal_year#2 INTEGER!; period_number#3 INTEGER!; "
     "description TEXT!; start_date TEXT!; end_date TEXT!; status TEXT!='Open'",
     ""},
    {"transactions",
     "company_id#1 TEXT!; id#2 INTEGER!; journal_id TEXT!; description TEXT!; "
     "period_number INTEGER!; fiscal_year INTEGER!; date TEXT!; "
     "created_at TEXT!=datetime('now'); updated_at TEXT!=datetime('now'); "
     "currency TEXT!='EUR'; exchange_rate TEXT; reverses_id INTEGER; "
     "review_status TEXT!='open'; review_note TEXT; reviewed_at TEXT; reviewed_by TEXT; "
     "is_posted INTEGER!=1; is_private INTEGER!=0",
     "idx_transactions_created idx_transactions_currency idx_transactions_date idx_transactions_journal_order "
     "idx_transactions_journal_period idx_transactions_journal_year_order idx_transactions_opening "
     "idx_transactions_period_order idx_transactions_private_date "
     "idx_transactions_reverses_unique idx_transactions_search idx_transactions_unposted "
     "idx_transactions_year_order idx_transactions_year_posted"},
    // The text indexes: their index's own tables are SQLite's and stay out of this list.
    {"transaction_search", "description ", ""},
    {"transaction_line_search", "description ; doc_ref ", ""},
    {"transaction_lines",
     "company_id#1 TEXT!; transaction_id#2 INTEGER!; line_nr#3 INTEGER!; account_id TEXT!; "
     "doc_ref TEXT; effective_date TEXT!; description TEXT!; amount TEXT!; "
     "debit_credit TEXT!; relation_id TEXT; invoice_ref TEXT; base_amount TEXT; "
     "tx_fiscal_year INTEGER; tx_period_number INTEGER; tx_is_posted INTEGER; tx_date TEXT",
     "idx_tl_account idx_tl_account_card idx_tl_account_posted_date idx_tl_debit_amount idx_tl_doc_ref "
     "idx_tl_invoice_lines idx_tl_invoice_ref idx_tl_posted_date "
     "idx_tl_relation_accounts idx_tl_relation_amount idx_tl_relation_date idx_tl_year_balance"},
    {"sequences",
     "company_id#1 TEXT!; name#2 TEXT!; value INTEGER!=0",
     ""},
    {"settings",
     "company_id#1 TEXT!; key#2 TEXT!; value TEXT!; description TEXT",
     ""},
    {"vat_codes",
     "company_id#1 TEXT!; id#2 TEXT!; description TEXT!; rate TEXT!='0'; "
     "to_pay_account_id TEXT; to_claim_account_id TEXT; created_at TEXT!=datetime('now')",
     ""},
    {"vat_rate_periods",
     "id#1 INTEGER; company_id TEXT!; vat_code_id TEXT!; rate TEXT!; valid_from TEXT!; "
     "valid_to TEXT; description TEXT",
     "idx_vat_rate_periods"},
    {"vat_return_mappings",
     "company_id#1 TEXT!; rubriek#2 TEXT!; account_id#3 TEXT!; description TEXT!=''",
     ""},
    {"ob_rubriek_mapping",
     "company_id#1 TEXT!; rubriek#2 TEXT!; account_id#3 TEXT!; description TEXT!=''",
     ""},
    {"currencies",
     "code#1 TEXT; name TEXT!; symbol TEXT!=''; decimals INTEGER!=2; active INTEGER!=1",
     ""},
    {"exchange_rates",
     "id#1 INTEGER; from_currency TEXT!; to_currency TEXT!='EUR'; rate TEXT!; date TEXT!",
     "idx_exchange_rates_lookup"},
    {"booking_counts",
     "company_id#1 TEXT!; fiscal_year#2 INTEGER!; journal_id#3 TEXT!; period_number#4 INTEGER!; is_posted#5 INTEGER!; "
     "bookings INTEGER!",
     ""},
    {"booking_review_counts",
     "company_id#1 TEXT!; review_status#2 TEXT!; is_private#3 INTEGER!; bookings INTEGER!",
     ""},
    {"report_month_totals",
     "company_id#1 TEXT!; month#2 TEXT!; account_id#3 TEXT!; lines INTEGER!; debit_cents !; credit_cents !",
     ""},
    {"account_totals",
     "company_id#1 TEXT!; fiscal_year#2 INTEGER!; account_id#3 TEXT!; period_number#4 INTEGER!; is_posted#5 INTEGER!; "
     "lines INTEGER!; odd_lines INTEGER!; debit_cents INTEGER!; debit_lines_1dp INTEGER!; debit_lines_2dp INTEGER!; "
     "credit_cents INTEGER!; credit_lines_1dp INTEGER!; credit_lines_2dp INTEGER!",
     ""},
    {"fx_revaluation_lines", "company_id#1 TEXT!; transaction_id#2 INTEGER!; line_nr#3 INTEGER!; currency TEXT!", ""},
    {"scenario_copies", "company_id#1 TEXT; started_at TEXT!=datetime('now')", ""},
    {"removed_companies", "id#1 TEXT", ""},
    {"users",
     "id#1 TEXT; username TEXT!; password_hash TEXT!; display_name TEXT!; role TEXT!; "
     "active INTEGER!=1; created_at TEXT!=datetime('now'); "
     "failed_login_attempts INTEGER!=0; locked_until TEXT; email TEXT; totp_secret TEXT; "
     "totp_enabled INTEGER!=0; locale TEXT!='nl-NL'",
     ""},
    {"user_companies",
     "user_id#1 TEXT!; company_id#2 TEXT!",
     ""},
    {"sessions",
     "id#1 TEXT; user_id TEXT!; created_at TEXT!=datetime('now'); expires_at TEXT!; "
     "verified INTEGER!=1",
     "idx_sessions_expires"},
    {"totp_used_steps", "user_id#1 TEXT!; last_step INTEGER!", ""},
    {"master_key_check", "id#1 INTEGER; sealed TEXT!", ""},
    {"api_keys",
     "id#1 TEXT; name TEXT!; key_hash TEXT!; user_id TEXT!; company_id TEXT!; "
     "active INTEGER!=1; created_at TEXT!=datetime('now'); key_prefix TEXT",
     "idx_api_keys_prefix"},
    {"password_reset_tokens",
     "token#1 TEXT; user_id TEXT!; expires_at TEXT!; used INTEGER!=0; "
     "created_at TEXT!=datetime('now')",
     ""},
    {"oauth_providers",
     "id#1 TEXT; name TEXT!; enabled INTEGER!=0; issuer_url TEXT!; client_id TEXT!; "
     "client_secret TEXT!; scopes TEXT!='openid email profile'; "
     "auto_create_users INTEGER!=0; default_role TEXT!='Boekhouder'; "
     "created_at TEXT!=datetime('now')",
     ""},
    {"oauth_user_links",
     "provider_id#1 TEXT!; subject#2 TEXT!; user_id TEXT!; email TEXT; "
     "linked_at TEXT!=datetime('now')",
     ""},
    {"user_invites",
     "token#1 TEXT; company_id TEXT!; email TEXT!; display_name TEXT!; "
     "group_ids_json TEXT!='[]'; invited_by TEXT; expires_at TEXT!; used_at TEXT; "
     "created_at TEXT!=datetime('now')",
     "idx_user_invites_email"},
    {"permissions",
     "key#1 TEXT!; namespace TEXT!; description TEXT!=''",
     ""},
    {"groups",
     "id#2 TEXT!; company_id#1 TEXT!; name TEXT!; description TEXT!=''; "
     "is_system INTEGER!=0; created_at TEXT!=datetime('now'); "
     "updated_at TEXT!=datetime('now')",
     ""},
    {"group_permissions",
     "company_id#1 TEXT!; group_id#2 TEXT!; permission_key#3 TEXT!",
     "idx_group_permissions_group"},
    {"user_groups",
     "company_id#1 TEXT!; user_id#2 TEXT!; group_id#3 TEXT!; "
     "assigned_at TEXT!=datetime('now')",
     "idx_user_groups_user idx_user_groups_by_user"},
    {"audit_log",
     "id#1 INTEGER; company_id TEXT!; timestamp TEXT!=datetime('now'); user_id TEXT; "
     "action TEXT!; entity_type TEXT!; entity_id TEXT!; details TEXT; ip_address TEXT",
     "idx_audit_entity idx_audit_timestamp"},
    {"documents",
     "id#1 TEXT; company_id TEXT!; transaction_id INTEGER; filename TEXT!; mime_type TEXT!; "
     "size_bytes INTEGER!; data BLOB!; uploaded_at TEXT!=datetime('now'); uploaded_by TEXT; "
     "storage_path TEXT",
     "idx_documents_tx"},
    {"booking_templates",
     "id#1 TEXT; company_id TEXT!; name TEXT!; description TEXT; journal_id TEXT!; "
     "lines TEXT!; is_recurring INTEGER!=0; recurrence_interval TEXT; last_used TEXT; "
     "created_at TEXT!=datetime('now'); relation_id TEXT; match_iban TEXT; "
     "match_name_contains TEXT; next_run_date TEXT; last_run_date TEXT; "
     "recurring_day INTEGER=1; last_run_error TEXT",
     "idx_templates_iban idx_templates_relation"},
    {"bank_profiles",
     "id#1 TEXT; name TEXT!; description TEXT; delimiter TEXT!=','; has_header INTEGER!=1; "
     "date_column INTEGER!=0; date_format TEXT!='%Y-%m-%d'; amount_column INTEGER!=1; "
     "description_column INTEGER!=2; counterparty_name_column INTEGER; "
     "counterparty_iban_column INTEGER; reference_column INTEGER; "
     "amount_is_signed INTEGER!=1; credit_debit_column INTEGER; is_builtin INTEGER!=0; "
     "created_at TEXT!=datetime('now')",
     ""},
    {"bank_staging_lines",
     "id#1 INTEGER; company_id TEXT!; imported_at TEXT!=datetime('now'); "
     "statement_date TEXT!; amount TEXT!; debit_credit TEXT!; description TEXT!=''; "
     "counterparty_name TEXT; counterparty_iban TEXT; bank_account_iban TEXT; "
     "suggested_account_id TEXT; suggested_relation_id TEXT; suggested_invoice_ref TEXT; "
     "status TEXT!='unbooked'; booked_transaction_id INTEGER; booked_at TEXT; "
     "dedup_hash TEXT!; currency TEXT",
     "idx_bank_staging_company_status idx_bank_staging_date idx_bank_staging_dedup"},
    {"bank_match_rules",
     "id#1 TEXT; company_id TEXT!; name TEXT!; enabled INTEGER!=1; priority INTEGER!=100; "
     "counterparty_iban_pattern TEXT; counterparty_name_pattern TEXT; "
     "description_pattern TEXT; amount_min TEXT; amount_max TEXT; direction TEXT!='any'; "
     "target_account_id TEXT!; target_relation_id TEXT; target_vat_code TEXT; "
     "confidence_override TEXT!='0.95'; note TEXT; created_at TEXT!=datetime('now'); "
     "updated_at TEXT!=datetime('now'); match_mode TEXT!='like'",
     "idx_bank_match_rules_company"},
    {"mailbox_messages",
     "id#1 INTEGER; company_id TEXT!; imap_uid INTEGER!; folder TEXT!='INBOX'; "
     "sender TEXT!=''; subject TEXT!=''; received_at TEXT!; attachment_count INTEGER!=0; "
     "status TEXT!='pending'; error_message TEXT; created_at TEXT!=datetime('now'); "
     "source TEXT!='imap'",
     "idx_mailbox_messages_company_status idx_mailbox_received"},
    {"mailbox_attachments",
     "id#1 INTEGER; message_id INTEGER!; filename TEXT!; "
     "content_type TEXT!='application/octet-stream'; bytes BLOB!",
     "idx_mailbox_attachments_msg"},
    {"mailbox_filters",
     "id#1 INTEGER; company_id TEXT!; name TEXT!; enabled INTEGER!=1; sender_pattern TEXT; "
     "subject_pattern TEXT; require_attachment TEXT!='any'; sort_order INTEGER!=0; "
     "created_at TEXT!=datetime('now')",
     "idx_mailbox_filters_company"},
    {"mobile_captures",
     "mailbox_message_id#1 INTEGER; company_id TEXT!; amount TEXT; currency TEXT!='EUR'; "
     "category TEXT; receipt_date TEXT; notes TEXT; captured_at TEXT!=datetime('now'); "
     "captured_by TEXT",
     "idx_mobile_captures_company"},
    {"ocr_supplier_rules",
     "company_id#1 TEXT!; supplier_pattern#2 TEXT!; account_id TEXT!; vat_rate INTEGER; "
     "relation_id TEXT; times_used INTEGER!=1; last_used_at TEXT!=datetime('now'); "
     "dismissed_at TEXT",
     "idx_ocr_rules_company idx_ocr_supplier_rules_active"},
    {"annual_report_sections",
     "id#1 INTEGER; company_id TEXT!; parent TEXT!; sort_order INTEGER!=0; label TEXT!; "
     "show_detail INTEGER!=1; calculated INTEGER!=0; calculated_formula TEXT; "
     "created_at TEXT!=datetime('now')",
     "idx_ar_sections_company"},
    {"annual_report_section_accounts",
     "section_id#1 INTEGER!; company_id TEXT!; account_id#2 TEXT!; sub_label TEXT; "
     "sort_order INTEGER!=0; guessed INTEGER!=0",
     ""},
    {"annual_report_texts",
     "company_id#1 TEXT!; key#2 TEXT!; value TEXT!; updated_at TEXT!=datetime('now')",
     ""},
    {"account_suggestion_rules",
     "id#1 INTEGER; scope TEXT!='global'; company_id TEXT; prefix TEXT!; "
     "account_type TEXT!='any'; section_label TEXT!; priority INTEGER!=0; notes TEXT; "
     "created_at TEXT!=datetime('now')",
     "idx_suggestion_rules_lookup idx_suggestion_rules_scope"},
    {"account_exclusion_rules",
     "id#1 INTEGER; scope TEXT!='global'; company_id TEXT; match_type TEXT!; pattern TEXT!; "
     "target_scope TEXT!='pl_all'; notes TEXT; created_at TEXT!=datetime('now')",
     "idx_exclusion_rules_scope"},
    {"fixed_assets",
     "id#1 TEXT; company_id TEXT!; description TEXT!; category TEXT; purchase_date TEXT!; "
     "purchase_price TEXT!; depreciation_method TEXT!='linear'; "
     "depreciation_years INTEGER!=5; asset_account_id TEXT; "
     "accumulated_depreciation_account_id TEXT; expense_account_id TEXT; "
     "disposed_date TEXT; residual_value TEXT!='0'; notes TEXT; "
     "created_at TEXT!=datetime('now')",
     "idx_fixed_assets_company idx_fixed_assets_dates"},
    {"stakeholders",
     "id#1 TEXT; company_id TEXT!; name TEXT!; role TEXT!='partner'; "
     "share_pct TEXT!='100.00'; capital_account_id TEXT; current_account_id TEXT; "
     "interest_rate_pct TEXT='0'; sort_order INTEGER!=0; created_at TEXT!=datetime('now')",
     "idx_stakeholders_company"},
    {"partner_profit_shares",
     "id#1 INTEGER; company_id TEXT!; stakeholder_id TEXT!; fiscal_year INTEGER!; "
     "share_pct TEXT!; fixed_interest_amount TEXT!='0'; notes TEXT; "
     "created_at TEXT!=datetime('now'); updated_at TEXT!=datetime('now')",
     "idx_profit_shares_stakeholder idx_profit_shares_year"},
    {"year_end_checklist",
     "company_id#1 TEXT!; fiscal_year#2 INTEGER!; step_key#3 TEXT!; completed_at TEXT; "
     "completed_by TEXT; marked_na INTEGER!=0; notes TEXT",
     "idx_year_end_checklist_company_year"},
    {"vat_return_status",
     "id#1 INTEGER; company_id TEXT!; fiscal_year INTEGER!; period_type TEXT!; "
     "period_number INTEGER!; filed_at TEXT!=datetime('now'); filed_by TEXT; "
     "reference TEXT",
     "idx_vat_return_status_period"},
    {"margin_goods",
     "id#1 TEXT; company_id TEXT!; description TEXT!; purchase_date TEXT!; "
     "purchase_price TEXT!; purchase_relation_id TEXT; purchase_transaction_id INTEGER; "
     "sale_date TEXT; sale_price TEXT; sale_relation_id TEXT; sale_transaction_id INTEGER; "
     "status TEXT!='in_stock'; category TEXT!='general'; created_at TEXT!=datetime('now')",
     "idx_margin_goods_company idx_margin_goods_purchase idx_margin_goods_sale idx_margin_goods_sold"},
    {"margin_period_totals",
     "company_id#1 TEXT!; fiscal_year#2 INTEGER!; period_number#3 INTEGER!; "
     "total_purchases TEXT!='0'; total_sales TEXT!='0'; margin TEXT!='0'; "
     "vat_on_margin TEXT!='0'",
     ""},
    {"open_item_balances",
     "company_id#1 TEXT!; account_id#2 TEXT!; relation_key#3 TEXT!; invoice_ref#4 TEXT!; lines INTEGER!; "
     "balance !; unkept INTEGER!",
     "idx_open_item_balances_open"},
    {"relation_month_totals",
     "company_id#1 TEXT!; fiscal_year#2 INTEGER!; account_id#3 TEXT!; relation_id#4 TEXT!; month#5 TEXT!; "
     "lines INTEGER!; debit !; credit !; debit_1dp INTEGER!; debit_2dp INTEGER!; credit_1dp INTEGER!; "
     "credit_2dp INTEGER!; unkept INTEGER!; undated INTEGER!",
     ""},
    {"relation_credit_days",
     "company_id#1 TEXT!; relation_id#2 TEXT!; day#3 TEXT!; account_id#4 TEXT!; lines INTEGER!; cents !; "
     "odd INTEGER!",
     ""},
    {"budgets",
     "company_id#1 TEXT!; fiscal_year#2 INTEGER!; account_id#3 TEXT!; month#4 INTEGER!; "
     "amount TEXT!; note TEXT; updated_at TEXT!=datetime('now')",
     "idx_budgets_year"},
    {"time_entries",
     "id#1 INTEGER; company_id TEXT!; user_id TEXT; action TEXT!; minutes INTEGER!; "
     "note TEXT; entry_date TEXT!; created_at TEXT!=datetime('now')",
     "idx_time_entries_company_date idx_time_entries_user"},
    {"user_recap_state",
     "user_id#1 TEXT!; company_id#2 TEXT!; last_seen_at TEXT!=datetime('now')",
     ""},
    {"anomaly_dismissals",
     "company_id#1 TEXT!; transaction_id#2 INTEGER!; anomaly_type#3 TEXT!; "
     "dismissed_at TEXT!=datetime('now'); dismissed_by TEXT",
     "idx_anomaly_dismissals_company"},
    {"integrations",
     "id#1 TEXT; company_id TEXT!; provider TEXT!; name TEXT!; enabled INTEGER!=1; "
     "sandbox INTEGER!=0; credentials_encrypted BLOB!; config_json TEXT!='{}'; "
     "sync_journal_id TEXT; sync_interval_minutes INTEGER!=15; last_sync_at TEXT; "
     "last_sync_status TEXT; last_sync_error TEXT; last_cursor TEXT; created_at TEXT!; "
     "updated_at TEXT!",
     "idx_integrations_company idx_integrations_enabled"},
    {"integration_events",
     "id#1 TEXT; integration_id TEXT!; company_id TEXT!; provider TEXT!; external_id TEXT!; "
     "event_type TEXT!; transaction_id TEXT; payload_json TEXT!; processed_at TEXT!; "
     "match_confidence TEXT; match_reasons_json TEXT; suggested_lines_json TEXT; "
     "matched_invoice_id TEXT; matched_relation_id TEXT; match_status TEXT; bank_staging_line_id INTEGER",
     "idx_integration_events_company idx_integration_events_integration "
     "idx_integration_events_invoice idx_integration_events_pending "
     "idx_integration_events_settlement_pending idx_integration_events_transaction"},
    {"integration_runs",
     "id#1 TEXT; integration_id TEXT!; company_id TEXT!; started_at TEXT!; "
     "finished_at TEXT; status TEXT!; events_processed INTEGER!=0; error TEXT; "
     "trigger TEXT!='scheduled'",
     "idx_integration_runs_integration"},
    {"psd2_consents",
     "id#1 TEXT; company_id TEXT!; integration_id TEXT!; provider TEXT!; bank_id TEXT!; "
     "external_consent_id TEXT; state TEXT!; status TEXT!='pending'; expires_at TEXT; "
     "created_at TEXT!=datetime('now'); updated_at TEXT!=datetime('now'); error TEXT",
     "idx_psd2_consents_company idx_psd2_consents_expiry idx_psd2_consents_state "
     "idx_psd2_consents_unique_active"},
    {"relation_external_mappings",
     "id#1 TEXT; company_id TEXT!; relation_id TEXT!; source TEXT!; external_id TEXT!; "
     "integration_id TEXT; last_synced_at TEXT!; created_at TEXT!=datetime('now')",
     "idx_relation_external_mappings_company idx_relation_external_mappings_integration"},
    {"analysis_dimensions",
     "id#2 TEXT!; company_id#1 TEXT!; code TEXT!; name TEXT!; description TEXT; icon TEXT; "
     "sort_order INTEGER!=0; active INTEGER!=1; created_at TEXT!=datetime('now'); "
     "updated_at TEXT!=datetime('now')",
     "idx_analysis_dimensions_company"},
    {"analysis_values",
     "id#2 TEXT!; company_id#1 TEXT!; dimension_id TEXT!; code TEXT!; name TEXT!; "
     "description TEXT; parent_id TEXT; status TEXT!='active'; start_date TEXT; "
     "end_date TEXT; lead_user_id TEXT; budget_amount TEXT; "
     "created_at TEXT!=datetime('now'); updated_at TEXT!=datetime('now')",
     "idx_analysis_values_dimension idx_analysis_values_parent"},
    {"transaction_line_analysis",
     "company_id#1 TEXT!; transaction_id#2 INTEGER!; line_nr#3 INTEGER!; "
     "dimension_id#4 TEXT!; value_id TEXT!",
     "idx_tla_dimension_value idx_tla_value"},
    {"saved_reports",
     "id#2 TEXT!; company_id#1 TEXT!; name TEXT!; description TEXT; "
     "report_type TEXT!='ledger'; config_json TEXT!='{}'; visibility TEXT!='private'; "
     "owner_user_id TEXT; created_at TEXT!=datetime('now'); "
     "updated_at TEXT!=datetime('now'); chart_type TEXT!='none'; "
     "pinned_dashboard INTEGER!=0",
     "idx_saved_reports_company idx_saved_reports_pinned"},
    {"approval_rules",
     "id#2 TEXT!; company_id#1 TEXT!; name TEXT!; trigger_json TEXT!='{}'; "
     "mode TEXT!='soft'; enabled INTEGER!=1; sort_order INTEGER!=0; "
     "created_at TEXT!=datetime('now'); updated_at TEXT!=datetime('now'); "
     "approver_group_id TEXT",
     "idx_approval_rules_enabled"},
    {"approval_requests",
     "id#2 TEXT!; company_id#1 TEXT!; transaction_id INTEGER!; rule_id TEXT!; "
     "mode TEXT!='soft'; status TEXT!='pending'; decided_by TEXT; decided_at TEXT; "
     "decision_reason TEXT; created_at TEXT!=datetime('now'); required_group_id TEXT; "
     "pending_change_id TEXT; requested_by TEXT",
     "idx_approval_requests_pending idx_approval_requests_pending_change "
     "idx_approval_requests_tx"},
    {"pending_changes",
     "id#2 TEXT!; company_id#1 TEXT!; entity_type TEXT!; operation TEXT!; entity_id TEXT; "
     "payload_json TEXT!='{}'; requested_by TEXT; requested_at TEXT!=datetime('now'); "
     "status TEXT!='pending'; decided_at TEXT; decided_by TEXT; decision_reason TEXT",
     "idx_pending_changes_entity idx_pending_changes_pending"},
    {"transaction_questions",
     "id#1 INTEGER; company_id TEXT!; transaction_id INTEGER!; author_user_id TEXT!; "
     "author_display_name TEXT!; author_role TEXT!; body TEXT!; "
     "created_at TEXT!=datetime('now')",
     "idx_tx_questions_thread"},
    {"transaction_question_threads",
     "company_id#1 TEXT!; transaction_id#2 INTEGER!; status TEXT!='open'; "
     "last_message_at TEXT!=datetime('now'); last_message_by_role TEXT; resolved_by TEXT; "
     "resolved_at TEXT",
     "idx_tx_thread_status"},
};

// One column in comparable form. parse_columns makes it from the expected text and table_columns
// from the database, so the two lists can be compared directly.
struct Column {
  std::string name;
  // The declared type as written, empty when the column has none.
  std::string type;
  bool not_null = false;
  // The SQL text of the default. Absent means no default at all, which differs from a default of
  // '' held here as two quote characters.
  std::optional<std::string> default_value;
  // The place in the primary key counted from 1, or 0 for a column outside the key.
  int pk = 0;
  // Compares each member in turn, so a column that differs only in its default or key position is
  // a difference too.
  bool operator==(const Column&) const = default;
};

// GoogleTest finds this operator through the namespace of Column and uses it to print a failed
// comparison. The output follows the notation of kTables, except that a column outside the key
// shows "#0", which parse_columns would read as 0 as well.
std::ostream& operator<<(std::ostream& os, const Column& c) {
  return os << c.name << "#" << c.pk << " " << c.type << (c.not_null ? "!" : "")
            << (c.default_value ? "=" + *c.default_value : "");
}

// Cuts the text at each separator, then takes an item apart from the outside in: the key position
// off the name, the default off the rest, then the NOT NULL mark, which leaves the type. "year#2
// INTEGER!" becomes name year, key position 2, NOT NULL, type INTEGER, no default. A default may
// therefore not contain a semicolon followed by a blank.
std::vector<Column> parse_columns(std::string_view text) {
  std::vector<Column> columns;
  while (!text.empty()) {
    // For the last item this is npos, and substr then takes all that is left.
    const std::size_t end = text.find("; ");
    std::string item(text.substr(0, end));
    // Skips the two characters of the separator; after the last item the view becomes empty and
    // ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
    Column c;
    const std::size_t blank = item.find(' ');
    c.name = item.substr(0, blank);
    // For "description " the blank is the last character, so this starts exactly at the end and
    // gives an empty string, which substr allows. An item without any blank would end up with its
    // own name as its type.
    std::string rest = item.substr(blank + 1);
    // The number is read before the name is shortened, since resize drops the "#" and all that
    // follows it.
    if (const std::size_t hash = c.name.find('#'); hash != std::string::npos) {
      c.pk = std::stoi(c.name.substr(hash + 1));
      c.name.resize(hash);
    }
    // The default has to go before the test for "!", which looks at the last character. In
    // "TEXT!='NL'" that is a quote at first; once the default is cut off, "TEXT!" remains. The
    // first "=" counts, so a default may hold further ones.
    if (const std::size_t eq = rest.find('='); eq != std::string::npos) {
      c.default_value = rest.substr(eq + 1);
      rest.resize(eq);
    }
    // The check for empty comes first because back() on an empty string is undefined, and a column
    // with neither type nor mark leaves nothing here.
    if (!rest.empty() && rest.back() == '!') {
      c.not_null = true;
      rest.pop_back();
    }
    c.type = rest;
    columns.push_back(c);
  }
  return columns;
}

// Splits on any white space, so an index list may run over several joined literals as long as a
// blank stays between the names. An empty text gives an empty set, the expected value for a table
// without indexes of its own.
std::set<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::vector<Column> table_columns(const SqliteStorage& storage, std::string_view table) {
  auto conn = storage.acquire();
  std::vector<Column> columns;
  // "notnull" is quoted because NOTNULL is an operator in SQLite. Sorting on cid gives the order
  // in which the table declares its columns, on which the comparison with kTables depends.
  query(
      *conn, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid",
      [&](const Row& row) {
        columns.push_back({row.text("name"), row.text("type"), row.integer("notnull") != 0, row.opt_text("dflt_value"),
                           static_cast<int>(row.integer("pk"))});
      },
      std::string(table));
  return columns;
}

// Collects the first column of a query as a set, so neither row order nor repeats matter. The
// value is always bound, so the SQL has to contain ?1, even where a caller has just one fixed
// value to pass.
std::set<std::string> names(const SqliteStorage& storage, std::string_view sql, std::string_view arg) {
  auto conn = storage.acquire();
  std::set<std::string> found;
  query(*conn, sql, [&](const Row& row) { found.insert(row.text_at(0).value_or("")); }, std::string(arg));
  return found;
}

// The automatic indexes are filtered out by their name, so a UNIQUE constraint written inside a
// table does not appear in kTables. Such constraints are tested by what they refuse, in
// ConstraintsRefuseWhatTheSchemaForbids.
std::set<std::string> own_indexes(const SqliteStorage& storage, std::string_view table) {
  return names(storage, "SELECT name FROM pragma_index_list(?1) WHERE name NOT LIKE 'sqlite_autoindex%'", table);
}

// The whole schema as text: the SQL of every table, index and trigger.
std::string schema_signature(const SqliteStorage& storage) {
  auto conn = storage.acquire();
  std::ostringstream out;
  // Sorting by type and name makes the text independent of the order of creation, which differs
  // between a fresh database and an upgraded one. The SQL itself is compared as SQLite stores it,
  // so even a difference in white space within a statement counts. Names starting with sqlite_ are
  // SQLite's own and stay out.
  query(*conn,
        "SELECT type, name, COALESCE(sql, '') AS sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
        "ORDER BY type, name",
        [&](const Row& row) { out << row.text("type") << " " << row.text("name") << ": " << row.text("sql") << "\n"; });
  return out.str();
}

// SQLite's message when the SQL fails, "" when it succeeds.
std::string sql_error(const SqliteStorage& storage, std::string_view sql) {
  // Only DomainError becomes text; another exception goes on to the test and fails it. The SQL may
  // hold several statements, as the larger set-up blocks do.
  try {
    auto conn = storage.acquire();
    conn->exec(sql);
    return "";
  } catch (const core::DomainError& e) {
    return e.text();
  }
}

// For set-up that has to succeed; the SQL is printed with the error. The fatal check ends this
// helper and not the calling test, so a failed set-up is reported first and the checks after it
// still run on incomplete data.
void exec(const SqliteStorage& storage, std::string_view sql) { ASSERT_EQ(sql_error(storage, sql), "") << sql; }

// Reads one integer, which need not be a COUNT: the data fix test uses it for the flag of a reset
// token.
std::int64_t count(const SqliteStorage& storage, std::string_view sql) {
  auto conn = storage.acquire();
  return query_int(*conn, sql);
}

// Tells three results apart: a value as it is, SQL NULL as "NULL", and no row at all as "". With
// more than one row the last one wins, so queries here return one row or use LIMIT or
// group_concat. Since group_concat over no rows is NULL, an empty list reads as "NULL".
std::string text(const SqliteStorage& storage, std::string_view sql) {
  auto conn = storage.acquire();
  std::string value;
  query(*conn, sql, [&](const Row& row) { value = row.text_at(0).value_or("NULL"); });
  return value;
}

// A database file that is connected but not migrated, unlike TestDb, whose schema is ready for
// use. The tests that decide for themselves which scripts run, and when, start from this.
struct FreshFile {
  // Has to stay above storage, which uses it to build its address; in the reverse order of
  // destruction the storage then goes before the folder.
  testing::TempDir dir;
  SqliteStorage storage = SqliteStorage::connect(testing::test_db_url(dir), testing::fast_pool_options());
};

// Compares in two steps: the loop checks each listed table in detail, and the set of names
// afterwards finds tables that exist without being listed. Without that second step a new table
// could go unnoticed.
TEST(Schema, EveryTableHasItsColumnsKeysAndIndexes) {
  TestDb db;
  std::set<std::string> expected_tables;
  for (const TableSpec& entry : kTables) {
    SCOPED_TRACE(std::string(entry.table));
    expected_tables.insert(std::string(entry.table));
    // A comparison of vectors, so the order of the columns counts as well. A column added in the
    // middle of the list here, but at the end by ALTER TABLE, fails.
    EXPECT_EQ(table_columns(db.storage, entry.table), parse_columns(entry.columns));
    EXPECT_EQ(own_indexes(db.storage, entry.table), words(entry.indexes));
  }
  // The type filter keeps ordinary and virtual tables and drops views and shadow tables, the
  // storage behind a virtual table. That is why transaction_search is expected but the tables
  // below it are not.
  std::set<std::string> tables = names(
      db.storage, "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type IN ('table', 'virtual') "
      "AND name NOT LIKE 'sqlite_%' AND name <> ?1",
      "applied_data_fixes");  // the migration runner's own bookkeeping
  EXPECT_EQ(tables, expected_tables);
}

// Each index with a WHERE clause, with its condition as literal text. SQLite uses a partial index
// only when the query's own condition implies the index's condition, so a changed condition can
// silently stop a query from using it.
TEST(Schema, PartialIndexesHaveTheirConditions) {
  TestDb db;
  const std::map<std::string, std::string> partial{
      {"idx_companies_parent", "parent_company_id IS NOT NULL"},
      {"idx_transactions_private_date", "is_private = 1"},
      {"idx_transactions_reverses_unique", "reverses_id IS NOT NULL"},
      {"idx_transactions_unposted", "is_posted = 0"},
      {"idx_transactions_journal_period", "is_posted = 1"},
      {"idx_transactions_opening", "is_posted = 1 AND period_number = 0"},
      {"idx_tl_account_posted_date", "tx_is_posted = 1"},
      {"idx_tl_invoice_lines", "invoice_ref IS NOT NULL AND invoice_ref <> ''"},
      {"idx_tl_relation_date", "relation_id IS NOT NULL"},
      {"idx_tl_relation_accounts", "relation_id IS NOT NULL"},
      {"idx_tl_relation_amount", "relation_id IS NOT NULL"},
      {"idx_tl_invoice_ref", "invoice_ref IS NOT NULL"},
      {"idx_tl_doc_ref", "doc_ref IS NOT NULL"},
      {"idx_open_item_balances_open", "balance <> 0 OR typeof(balance) <> 'integer' OR unkept <> 0"},
      {"idx_api_keys_prefix", "key_prefix IS NOT NULL"},
      {"idx_ocr_supplier_rules_active", "dismissed_at IS NULL"},
      {"idx_integration_events_invoice", "matched_invoice_id IS NOT NULL"},
      {"idx_integration_events_pending", "match_status = 'pending_review'"},
      {"idx_integration_events_settlement_pending", "match_status = 'settlement_pending_bank'"},
      {"idx_integration_events_transaction", "transaction_id IS NOT NULL"},
      {"idx_psd2_consents_expiry", "status = 'active'"},
      {"idx_psd2_consents_state", "status = 'pending'"},
      {"idx_psd2_consents_unique_active", "status = 'active'"},
      {"idx_relation_external_mappings_integration", "integration_id IS NOT NULL"},
      {"idx_analysis_values_parent", "parent_id IS NOT NULL"},
      {"idx_saved_reports_pinned", "pinned_dashboard = 1"},
      {"idx_approval_rules_enabled", "enabled = 1"},
      {"idx_approval_requests_pending", "status = 'pending'"},
      {"idx_approval_requests_pending_change", "pending_change_id IS NOT NULL"},
      {"idx_pending_changes_pending", "status = 'pending'"},
  };
  auto conn = db.storage.acquire();
  std::map<std::string, std::string> found;
  // Takes the condition from the stored SQL as all that follows the keyword. "... ON transactions
  // (...) WHERE is_posted = 0" leaves "is_posted = 0".
  query(*conn, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql LIKE '%WHERE%'", [&](const Row& row) {
    std::string sql = row.text("sql");
    // Done before the search, which needs a blank after the keyword, and so that a condition on
    // several lines compares as one. Runs of blanks are not shortened, so indentation inside a
    // condition would count.
    std::replace(sql.begin(), sql.end(), '\n', ' ');
    std::string where = sql.substr(sql.find("WHERE ") + 6);
    found[row.text("name")] = std::string(core::trim(where));
  });
  // Whole maps are compared, so an index that loses its condition, gains one, or is new and
  // partial fails here, not only one whose condition changed.
  EXPECT_EQ(found, partial);
  // The column order matters in this index: company and status are matched first, and the required
  // group can then narrow the search within them.
  EXPECT_EQ(text(db.storage, "SELECT group_concat(name, ',') FROM pragma_index_info('idx_approval_requests_pending')"),
            "company_id,status,required_group_id");
}

// Two runs on one file: the first without any error, the second, as on a database from before
// the record of done scripts (which held only the run-once ones), with one harmless
// "duplicate column name" per ADD COLUMN of the scripts that replay and nothing else, leaving
// the schema as it was; a third run finds every script done.
TEST(Schema, ReplaysWithOnlyAlreadyAppliedErrors) {
  // Starts from an empty file instead of TestDb, because the report of the very first run is part
  // of what is tested.
  FreshFile file;
  const MigrationReport first = run_migrations(file.storage, migration_scripts());
  EXPECT_EQ(first.failed, std::vector<std::string>{});
  EXPECT_EQ(first.skipped, std::vector<std::string>{});
  // Taken right after the first run, as the state that replaying the scripts must not change.
  const std::string schema = schema_signature(file.storage);

  // Counts the errors to expect from the second run. SQLite has no ADD COLUMN IF NOT EXISTS, and
  // one ALTER TABLE adds one column, so each such statement in a replayed script fails once. The
  // SQL is put in upper case for the search, so the spelling in a script does not matter.
  std::size_t add_columns = 0;
  for (const MigrationScript& script : migration_scripts()) {
    // Run-once scripts keep their record below and are not replayed, so their columns must not be
    // counted.
    if (runs_once(script.number)) continue;
    for (const std::string& statement : split_migration_statements(script.sql)) {
      if (core::ascii_upper(statement).find("ADD COLUMN") != std::string::npos) ++add_columns;
    }
  }
  // Forgets all scripts but the run-once ones. The numbers have to agree with runs_once: a new
  // run-once script missing from this list would lose its record and run again, while the count
  // above leaves it out.
  file.storage.acquire()->exec("DELETE FROM applied_data_fixes WHERE name NOT IN ('019', '053', '056', '063', '083')");
  const MigrationReport second = run_migrations(file.storage, migration_scripts());
  EXPECT_EQ(second.failed, std::vector<std::string>{});
  // Equality works both ways. Fewer errors would mean that an ADD COLUMN did not fail as expected,
  // more that another statement cannot stand being run twice.
  EXPECT_EQ(second.skipped.size(), add_columns);
  for (const std::string& error : second.skipped) EXPECT_NE(error.find("duplicate column name"), std::string::npos);
  EXPECT_EQ(schema_signature(file.storage), schema);

  // By now the second run has recorded the scripts again, despite the skipped statements, so there
  // is nothing left to apply.
  const MigrationReport third = run_migrations(file.storage, migration_scripts());
  EXPECT_EQ(third.applied, 0u);
  EXPECT_EQ(third.skipped, std::vector<std::string>{});
  // One record for each script, the run-once ones included.
  EXPECT_EQ(count(file.storage, "SELECT COUNT(*) FROM applied_data_fixes"),
            static_cast<std::int64_t>(migration_scripts().size()));
}

// Each table in TENANT_TABLES, and four more, must have a trigger named after it that refuses a
// company that does not exist. The insert names company_id alone and still gets the trigger's
// message, so one statement form works for all these tables whatever other columns they require.
TEST(Schema, EveryTenantTableRefusesAnUnknownCompany) {
  TestDb db;
  testing::add_test_companies(db.storage);
  // Finds the triggers by their name ending, so a trigger with another name would not be counted.
  const std::set<std::string> triggers =
      names(db.storage, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE ?1", "%_company_fk");
  // The 54 tables of the list plus the four added below make 58. A new tenant table with its
  // trigger changes both numbers.
  EXPECT_EQ(triggers.size(), 58u);
  EXPECT_EQ(TENANT_TABLES.size(), 54u);
  std::vector<std::string_view> guarded(TENANT_TABLES.begin(), TENANT_TABLES.end());
  // These four have a trigger without being in TENANT_TABLES. The check in the loop makes sure
  // that none is in the list after all, which would test it twice and upset the sum.
  for (std::string_view extra : {"audit_log", "bank_staging_lines", "user_recap_state", "vat_return_status"}) {
    EXPECT_EQ(std::count(guarded.begin(), guarded.end(), extra), 0) << extra;
    guarded.push_back(extra);
  }
  for (std::string_view table : guarded) {
    SCOPED_TRACE(std::string(table));
    // The name is checked apart from the refusal, so a table guarded by a trigger with a different
    // name still fails.
    EXPECT_EQ(triggers.count("trg_" + std::string(table) + "_company_fk"), 1u);
    // The trigger runs before the NOT NULL checks of the other columns.
    EXPECT_EQ(sql_error(db.storage, "INSERT INTO " + std::string(table) + " (company_id) VALUES ('no_such_company')"),
              kCompanyMessage);
  }
  // Attachments have no company_id of their own; they belong to a company through their message,
  // so there is nothing for such a trigger to check.
  EXPECT_EQ(triggers.count("trg_mailbox_attachments_company_fk"), 0u);
}

// Shows that the triggers differ on NULL. Those of transactions and bank_match_rules refuse it
// with the company message, while the one on audit_log lets it pass and the column's NOT NULL
// gives the error. A known company is accepted in each table tried.
TEST(Schema, CompanyTriggersTellNullAndKnownCompaniesApart) {
  TestDb db;
  testing::add_test_companies(db.storage);
  // The cases share one database and run in order. Rule r1 is tried three times, and the last
  // attempt succeeds only because the two before it were refused and left no row. The attachment
  // refers to message 1, which the case before it has just inserted.
  struct Case {
    std::string_view sql;
    std::string_view error;  // "" when the insert is accepted
  };
  const Case cases[] = {
      {"INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
       "VALUES (NULL, 1, 'MEMO', 'x', 1, 2024, '2024-01-01')",
       kCompanyMessage},
      {"INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
       "VALUES ('default', 1, 'MEMO', 'x', 1, 2024, '2024-01-01')",
       ""},
      {"INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES (NULL, 'a', 'b', 'c')",
       "NOT NULL constraint failed: audit_log.company_id"},
      {"INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('nope', 'a', 'b', 'c')",
       kCompanyMessage},
      {"INSERT INTO settings (company_id, key, value) VALUES ('nope', 'k', 'v')", kCompanyMessage},
      {"INSERT INTO settings (company_id, key, value) VALUES ('default', 'k', 'v')", ""},
      {"INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('nope', 'u1', 'g1')", kCompanyMessage},
      {"INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('acme', 'u1', 'g1')", ""},
      {"INSERT INTO bank_match_rules (id, company_id, name, target_account_id) VALUES ('r1', 'nope', 'n', '1000')",
       kCompanyMessage},
      {"INSERT INTO bank_match_rules (id, company_id, name, target_account_id) VALUES ('r1', NULL, 'n', '1000')",
       kCompanyMessage},
      {"INSERT INTO bank_match_rules (id, company_id, name, target_account_id) VALUES ('r1', 'default', 'n', '1000')",
       ""},
      // Attachments belong to their message, whatever its company.
      {"INSERT INTO mailbox_messages (company_id, imap_uid, received_at) VALUES ('acme', 7, '2024-01-01')", ""},
      {"INSERT INTO mailbox_attachments (message_id, filename, bytes) VALUES (1, 'a.pdf', x'00')", ""},
      // Rule tables have no company trigger: global rules have no company.
      {"INSERT INTO account_suggestion_rules (prefix, section_label) VALUES ('77', 'Overig')", ""},
      {"INSERT INTO account_suggestion_rules (scope, company_id, prefix, section_label) "
       "VALUES ('company', 'nope', '77', 'Overig')",
       ""},
  };
  // Compared in full and not by a part, so the case also tells which of the two checks, trigger or
  // NOT NULL, answered first.
  for (const Case& c : cases) EXPECT_EQ(sql_error(db.storage, c.sql), c.error) << c.sql;
}

// Removes one trigger and expects the start-up check to name exactly that table. The check only
// warns and does not put the trigger back.
TEST(Schema, TriggerCheckWarnsAboutAMissingTrigger) {
  TestDb db;
  exec(db.storage, "DROP TRIGGER trg_settings_company_fk");
  // Begins after the migrations and the DROP, so that only lines from the check itself are
  // counted.
  testing::LogCapture log;
  check_company_triggers(*db.storage.acquire());
  // One line in total means that the tables which still have their trigger cause no message at any
  // level.
  EXPECT_EQ(log.lines().size(), 1u);
  // The text tells a maintainer both ways out: add the trigger in a new migration, or take the
  // table out of TENANT_TABLES.
  EXPECT_EQ(log.at(spdlog::level::warn),
            std::vector<std::string>{"TENANT_TABLES integriteit: tabel 'settings' heeft geen BEFORE INSERT-trigger. "
                                     "Voeg 'em toe in een nieuwe migratie of haal 'm uit TENANT_TABLES."});
}

// Statements run in order on one database; each either succeeds ("") or fails with a
// message that contains the expected text.
TEST(Schema, ConstraintsRefuseWhatTheSchemaForbids) {
  // One database for the whole list, so an accepted row stays and later cases build on it.
  // Transaction 1, for example, is needed by its line and by the question thread further on, so
  // cases cannot be moved freely.
  TestDb db;
  testing::add_test_companies(db.storage);
  // Only the start of SQLite's message, which goes on with the constraint or columns concerned.
  // The loop looks for it anywhere in the text, so a case proves the kind of constraint, not which
  // one.
  constexpr std::string_view kCheck = "CHECK constraint failed";
  constexpr std::string_view kUnique = "UNIQUE constraint failed";
  // Many cases come in pairs that mark a boundary: month 13 is refused and 12 accepted, -5 minutes
  // refused and 0 accepted, and the same hash is refused within one company but accepted in
  // another. The second exchange rate names 'EUR' where the first left it to the default, and
  // still collides. Consent c2 collides as a second active one for the same bank, while c3,
  // pending by default, is accepted.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'M', 'Memo', 'Memorial')", ""},
      {"INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'X', 'X', 'memorial')",
       kCheck},
      {"INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('acme', '1', 'a', 'Asset')",
       kCheck},
      {"INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date, status) "
       "VALUES ('acme', 2024, 1, 'p', '2024-01-01', '2024-01-31', 'open')",
       kCheck},
      {"INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
       "VALUES ('acme', 1, 'M', 'x', 1, 2024, '2024-01-01')",
       ""},
      {"INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
       "amount, debit_credit) VALUES ('acme', 1, 1, '1', '2024-01-01', 'l', '10.00', 'debit')",
       kCheck},
      {"INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
       "amount, debit_credit) VALUES ('acme', 9, 1, '1', '2024-01-01', 'l', '10.00', 'Debit')",
       "FOREIGN KEY constraint failed"},
      {"UPDATE transactions SET review_status = 'done' WHERE id = 1", kCheck},
      {"UPDATE transactions SET is_posted = 2 WHERE id = 1", kCheck},
      {"UPDATE companies SET workflow_status = 'archived' WHERE id = 'acme'", kCheck},
      {"INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('u1', 'anna', 'h', 'A', 'Root')",
       kCheck},
      {"INSERT INTO users (id, username, password_hash, display_name, role, email) "
       "VALUES ('u1', 'anna', 'h', 'A', 'Admin', 'same@example.nl')",
       ""},
      {"INSERT INTO users (id, username, password_hash, display_name, role, email) "
       "VALUES ('u2', 'anna', 'h', 'B', 'Api', 'same@example.nl')",
       kUnique},
      {"INSERT INTO users (id, username, password_hash, display_name, role, email) "
       "VALUES ('u2', 'bert', 'h', 'B', 'Api', 'same@example.nl')",
       ""},
      {"INSERT INTO groups (id, company_id, name) VALUES ('g1', 'acme', 'Admin')", ""},
      {"INSERT INTO groups (id, company_id, name) VALUES ('g2', 'acme', 'Admin')", kUnique},
      {"INSERT INTO groups (id, company_id, name) VALUES ('g1', 'default', 'Admin')", ""},
      {"INSERT INTO groups (id, company_id, name, is_system) VALUES ('g3', 'acme', 'X', 2)", kCheck},
      {"INSERT INTO exchange_rates (from_currency, rate, date) VALUES ('USD', '0.9', '2024-01-02')", ""},
      {"INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES ('USD', 'EUR', '0.8', '2024-01-02')",
       kUnique},
      {"INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES ('acme', 2024, '1', 13, '1')",
       kCheck},
      {"INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES ('acme', 2024, '1', 12, '1')",
       ""},
      {"INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES ('acme', 2024, '1', 12, '2')",
       kUnique},
      {"INSERT INTO time_entries (company_id, action, minutes, entry_date) VALUES ('acme', 'a', -5, '2024-01-01')",
       kCheck},
      {"INSERT INTO time_entries (company_id, action, minutes, entry_date) VALUES ('acme', 'a', 0, '2024-01-01')", ""},
      {"INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, dedup_hash) "
       "VALUES ('acme', '2024-01-01', '5', 'Credit', 'h1')",
       ""},
      {"INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, dedup_hash) "
       "VALUES ('acme', '2024-01-01', '5', 'Credit', 'h1')",
       kUnique},
      {"INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, dedup_hash) "
       "VALUES ('default', '2024-01-01', '5', 'Credit', 'h1')",
       ""},
      {"INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, dedup_hash, status) "
       "VALUES ('acme', '2024-01-01', '5', 'Credit', 'h2', 'open')",
       kCheck},
      {"INSERT INTO bank_match_rules (id, company_id, name) VALUES ('r1', 'acme', 'n')",
       "NOT NULL constraint failed: bank_match_rules.target_account_id"},
      {"INSERT INTO bank_match_rules (id, company_id, name, target_account_id, match_mode) "
       "VALUES ('r1', 'acme', 'n', '1', 'glob')",
       kCheck},
      {"INSERT INTO mailbox_messages (company_id, imap_uid, received_at) VALUES ('acme', 5, '2024-01-01')", ""},
      {"INSERT INTO mailbox_messages (company_id, imap_uid, received_at) VALUES ('acme', 5, '2024-01-02')", kUnique},
      {"INSERT INTO mailbox_messages (company_id, imap_uid, folder, received_at) VALUES ('acme', 5, 'MOBILE', 'x')",
       ""},
      {"INSERT INTO mailbox_filters (company_id, name, require_attachment) VALUES ('acme', 'f', 'maybe')", kCheck},
      {"INSERT INTO year_end_checklist (company_id, fiscal_year, step_key, marked_na) VALUES ('acme', 2024, 's', 2)",
       kCheck},
      {"INSERT INTO annual_report_sections (company_id, parent, label) VALUES ('acme', 'pl_other', 'x')", kCheck},
      {"INSERT INTO fixed_assets (id, company_id, description, purchase_date, purchase_price, depreciation_method) "
       "VALUES ('a1', 'acme', 'd', '2024-01-01', '100', 'degressive')",
       kCheck},
      {"INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) "
       "VALUES ('acme', 2024, 'week', 1)",
       kCheck},
      {"INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) "
       "VALUES ('acme', 2024, 'quarter', 1)",
       ""},
      {"INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) "
       "VALUES ('acme', 2024, 'quarter', 1)",
       kUnique},
      {"INSERT INTO margin_goods (id, company_id, description, purchase_date, purchase_price, category) "
       "VALUES ('m1', 'acme', 'd', '2024-01-01', '1', 'cars')",
       kCheck},
      {"INSERT INTO integrations (id, company_id, provider, name, credentials_encrypted) "
       "VALUES ('i1', 'acme', 'mollie', 'Shop', x'00')",
       "NOT NULL constraint failed: integrations.created_at"},
      {"INSERT INTO integrations (id, company_id, provider, name, credentials_encrypted, created_at, updated_at) "
       "VALUES ('i1', 'acme', 'mollie', 'Shop', x'00', 'now', 'now')",
       ""},
      {"INSERT INTO integrations (id, company_id, provider, name, credentials_encrypted, created_at, updated_at) "
       "VALUES ('i2', 'acme', 'mollie', 'Shop', x'00', 'now', 'now')",
       kUnique},
      {"INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
       "payload_json, processed_at) VALUES ('e1', 'i1', 'acme', 'mollie', 'tr_1', 'payment', '{}', 'now')",
       ""},
      {"INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
       "payload_json, processed_at) VALUES ('e2', 'i1', 'acme', 'mollie', 'tr_1', 'payment', '{}', 'now')",
       kUnique},
      {"INSERT INTO psd2_consents (id, company_id, integration_id, provider, bank_id, state, status) "
       "VALUES ('c1', 'acme', 'i1', 'tink', 'ing', 's1', 'active')",
       ""},
      {"INSERT INTO psd2_consents (id, company_id, integration_id, provider, bank_id, state, status) "
       "VALUES ('c2', 'acme', 'i1', 'tink', 'ing', 's2', 'active')",
       kUnique},
      {"INSERT INTO psd2_consents (id, company_id, integration_id, provider, bank_id, state) "
       "VALUES ('c3', 'acme', 'i1', 'tink', 'ing', 's3')",
       ""},
      {"INSERT INTO analysis_dimensions (id, company_id, code, name) VALUES ('d1', 'acme', 'KP', 'Kostenplaats')", ""},
      {"INSERT INTO analysis_dimensions (id, company_id, code, name) VALUES ('d2', 'acme', 'PR', 'Project')", ""},
      {"INSERT INTO analysis_values (id, company_id, dimension_id, code, name) VALUES ('v1', 'acme', 'd1', 'A', 'a')",
       ""},
      {"INSERT INTO analysis_values (id, company_id, dimension_id, code, name) VALUES ('v2', 'acme', 'd1', 'A', 'b')",
       kUnique},
      {"INSERT INTO analysis_values (id, company_id, dimension_id, code, name) VALUES ('v2', 'acme', 'd2', 'A', 'b')",
       ""},
      {"INSERT INTO transaction_line_analysis (company_id, transaction_id, line_nr, dimension_id, value_id) "
       "VALUES ('acme', 1, 1, 'd1', 'v1')",
       ""},
      {"INSERT INTO transaction_line_analysis (company_id, transaction_id, line_nr, dimension_id, value_id) "
       "VALUES ('acme', 1, 1, 'd1', 'v2')",
       kUnique},
      {"DELETE FROM analysis_values WHERE id = 'v1'", "FOREIGN KEY constraint failed"},
      {"DELETE FROM analysis_dimensions WHERE id = 'd1'", "FOREIGN KEY constraint failed"},
      {"INSERT INTO saved_reports (id, company_id, name) VALUES ('s1', 'acme', 'Omzet')", ""},
      {"INSERT INTO saved_reports (id, company_id, name) VALUES ('s2', 'acme', 'Omzet')", kUnique},
      {"INSERT INTO saved_reports (id, company_id, name, chart_type) VALUES ('s3', 'acme', 'X', 'pie')", kCheck},
      {"INSERT INTO approval_rules (id, company_id, name, mode) VALUES ('r1', 'acme', 'n', 'strict')", kCheck},
      {"INSERT INTO approval_rules (id, company_id, name, enabled) VALUES ('r1', 'acme', 'n', 2)", kCheck},
      {"INSERT INTO pending_changes (id, company_id, entity_type, operation) VALUES ('p1', 'acme', 'vat_code', 'create')",
       kCheck},
      {"INSERT INTO pending_changes (id, company_id, entity_type, operation) VALUES ('p1', 'acme', 'journal', 'merge')",
       kCheck},
      {"INSERT INTO transaction_questions (company_id, transaction_id, author_user_id, author_display_name, "
       "author_role, body) VALUES ('acme', 1, 'u1', 'A', 'admin', 'b')",
       kCheck},
      {"INSERT INTO transaction_question_threads (company_id, transaction_id) VALUES ('acme', 1)", ""},
      {"INSERT INTO transaction_question_threads (company_id, transaction_id) VALUES ('acme', 1)", kUnique},
      {"INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, share_pct) "
       "VALUES ('acme', 'nobody', 2024, '50')",
       "FOREIGN KEY constraint failed"},
  };
  for (const auto& [sql, error] : cases) {
    const std::string got = sql_error(db.storage, sql);
    // The empty text needs its own branch: find("") succeeds at position 0 in any string, so a
    // case meant to be accepted would pass with whatever error it got.
    if (error.empty()) {
      EXPECT_EQ(got, "") << sql;
    } else {
      // Prints the message received as well, since the comparison with npos by itself would only
      // show two numbers.
      EXPECT_NE(got.find(error), std::string::npos) << sql << "\n  got: " << got;
    }
  }
}

// Fills each child table with a row, deletes the parents and expects the children to be gone
// without a DELETE of their own. This also shows that foreign keys are switched on for the
// connections of the pool, which SQLite leaves off by default.
TEST(Schema, DeletingAParentRemovesItsChildren) {
  TestDb db;
  testing::add_test_companies(db.storage);
  // Parents come before their children, since each statement is checked as it runs. Fixed ids such
  // as message 1 and section 1 let the children refer to them. If one insert failed, the counts
  // below could be zero for the wrong reason; the check inside exec reports that.
  exec(db.storage,
       "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
       "VALUES ('acme', 1, 'M', 'x', 1, 2024, '2024-01-01');"
       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
       "amount, debit_credit) VALUES ('acme', 1, 1, '1', '2024-01-01', 'l', '10.00', 'Debit');"
       "INSERT INTO anomaly_dismissals (company_id, transaction_id, anomaly_type) VALUES ('acme', 1, 'amount_outlier');"
       "INSERT INTO analysis_dimensions (id, company_id, code, name) VALUES ('d1', 'acme', 'KP', 'K');"
       "INSERT INTO analysis_values (id, company_id, dimension_id, code, name) VALUES ('v1', 'acme', 'd1', 'A', 'a');"
       "INSERT INTO transaction_line_analysis VALUES ('acme', 1, 1, 'd1', 'v1');"
       "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Klant');"
       "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES ('acme', 'R1', 'NL01');"
       "INSERT INTO relation_external_mappings (id, company_id, relation_id, source, external_id, last_synced_at) "
       "VALUES ('x1', 'acme', 'R1', 'hubspot', '42', 'now');"
       "INSERT INTO vat_codes (company_id, id, description) VALUES ('acme', 'H', 'Hoog');"
       "INSERT INTO vat_rate_periods (company_id, vat_code_id, rate, valid_from) VALUES ('acme', 'H', '21', '2019-01-01');"
       "INSERT INTO mailbox_messages (id, company_id, imap_uid, folder, received_at) VALUES (1, 'acme', 1, 'MOBILE', 'x');"
       "INSERT INTO mailbox_attachments (message_id, filename, bytes) VALUES (1, 'a.jpg', x'00');"
       "INSERT INTO mobile_captures (mailbox_message_id, company_id) VALUES (1, 'acme');"
       "INSERT INTO stakeholders (id, company_id, name) VALUES ('s1', 'acme', 'Piet');"
       "INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, share_pct) "
       "VALUES ('acme', 's1', 2024, '50');"
       "INSERT INTO annual_report_sections (id, company_id, parent, label) VALUES (1, 'acme', 'pl_revenue', 'Omzet');"
       "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id) VALUES (1, 'acme', '8000');"
       "INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('u1', 'anna', 'h', 'A', 'Admin');"
       "INSERT INTO user_companies VALUES ('u1', 'acme');"
       "INSERT INTO sessions (id, user_id, expires_at) VALUES ('s1', 'u1', 'later');"
       "INSERT INTO api_keys (id, name, key_hash, user_id, company_id) VALUES ('k1', 'n', 'h', 'u1', 'acme');"
       "INSERT INTO password_reset_tokens (token, user_id, expires_at) VALUES ('t1', 'u1', 'later');"
       "INSERT INTO oauth_user_links (provider_id, subject, user_id) VALUES ('p', 'sub', 'u1');"
       "INSERT INTO totp_used_steps (user_id, last_step) VALUES ('u1', 5);");
  // Seven parent tables are emptied. Deleting the transactions clears their lines and, through
  // those, the analysis links; deleting the users clears access, sessions, keys, reset tokens,
  // sign-in links and used codes. Dimensions are not among them, as their values are held back by
  // any line that uses them.
  exec(db.storage,
       "DELETE FROM transactions; DELETE FROM relations; DELETE FROM vat_codes; DELETE FROM mailbox_messages;"
       "DELETE FROM stakeholders; DELETE FROM annual_report_sections; DELETE FROM users;");
  // The tables that hold a child row from the set-up; a new table that should follow its parent
  // belongs in both places.
  for (std::string_view child :
       {"transaction_lines", "anomaly_dismissals", "transaction_line_analysis", "relation_bank_accounts",
        "relation_external_mappings", "vat_rate_periods", "mailbox_attachments", "mobile_captures",
        "partner_profit_shares", "annual_report_section_accounts", "user_companies", "sessions", "api_keys",
        "password_reset_tokens", "oauth_user_links", "totp_used_steps"}) {
    EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM " + std::string(child)), 0) << child;
  }
  // The dimension is free again once no line uses its value.
  EXPECT_EQ(sql_error(db.storage, "DELETE FROM analysis_dimensions"), "");
  // The value goes with its dimension. The delete that was refused while a line used the value
  // therefore succeeds once the transaction is gone.
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM analysis_values"), 0);
}

// Seeds must appear exactly once however many starts there are, and an edited row must keep its
// edit. A seed that was deleted is another matter: it comes back at a next start.
TEST(Schema, SeedsAppearOnceAndKeepUserChanges) {
  TestDb db;
  testing::add_test_companies(db.storage);
  // The mailbox setting is seeded for each existing company, and the companies were added after
  // TestDb had already migrated. Without this call the settings checked below would not be there
  // yet.
  db.storage.migrate();  // the second start: the companies exist now
  const std::string mode_description =
      "Hoe mailbox-filters mailen accepteren: permissive (default — alles met bijlage) of whitelist (alleen mails "
      "die een filter matchen).";
  // All twenty currencies start out active, so this count equals the total checked after the
  // edits.
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM currencies WHERE active = 1"), 20);
  // Checks the symbol as well, so a script that is read with the wrong text encoding would show
  // here; the yen adds a currency without decimals.
  EXPECT_EQ(text(db.storage, "SELECT symbol || '/' || decimals FROM currencies WHERE code = 'EUR'"), "€/2");
  EXPECT_EQ(text(db.storage, "SELECT name || '/' || symbol || '/' || decimals FROM currencies WHERE code = 'JPY'"),
            "Japanese Yen/¥/0");
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM account_suggestion_rules WHERE scope = 'global'"), 35);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM account_exclusion_rules WHERE scope = 'global'"), 8);
  // The rule with the highest id is the last one seeded, so this also shows that the seeding ran
  // to its end.
  EXPECT_EQ(text(db.storage, "SELECT prefix || '/' || section_label || '/' || priority FROM account_suggestion_rules "
                             "ORDER BY id DESC LIMIT 1"),
            "99/Algemene kosten/50");
  // The inner query sorts first, because group_concat by itself promises no order.
  EXPECT_EQ(text(db.storage, "SELECT group_concat(company_id || '=' || value, ',') FROM "
                             "(SELECT * FROM settings WHERE key = 'mailbox_filter_mode' ORDER BY company_id)"),
            "acme=permissive,default=permissive");
  EXPECT_EQ(text(db.storage, "SELECT description FROM settings WHERE key = 'mailbox_filter_mode' LIMIT 1"),
            mode_description);

  // Four kinds of change by a user: a currency renamed and switched off, a rule deleted, a rule
  // given another scope, and a setting changed for one of two companies.
  exec(db.storage,
       "UPDATE currencies SET name = 'Dollar', active = 0 WHERE code = 'USD';"
       "DELETE FROM account_suggestion_rules WHERE prefix = '80';"
       "UPDATE account_exclusion_rules SET target_scope = 'all' WHERE pattern = 'uitzoeken';"
       "UPDATE settings SET value = 'whitelist' WHERE key = 'mailbox_filter_mode' AND company_id = 'acme';");
  // Two starts, because a seed that inserts again each time would give a second copy only at the
  // second one.
  db.storage.migrate();
  db.storage.migrate();
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM currencies"), 20);
  // The edited currency is recognised by its code, so it is neither reset to its seeded name nor
  // switched on again.
  EXPECT_EQ(text(db.storage, "SELECT name || '/' || active FROM currencies WHERE code = 'USD'"), "Dollar/0");
  // The deleted rule is back, which takes the count from 34 to 35, and it is there once even after
  // two starts.
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM account_suggestion_rules"), 35);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM account_suggestion_rules WHERE prefix = '80'"), 1);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM account_exclusion_rules"), 8);
  // The changed scope is kept and the count stays at eight, so a changed target_scope does not
  // make the seed count as missing.
  EXPECT_EQ(text(db.storage, "SELECT target_scope FROM account_exclusion_rules WHERE pattern = 'uitzoeken'"), "all");
  // One setting for each of the two companies, so the changed value was not joined by a second row
  // with the default.
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM settings WHERE key = 'mailbox_filter_mode'"), 2);
  EXPECT_EQ(text(db.storage, "SELECT value FROM settings WHERE key = 'mailbox_filter_mode' AND company_id = 'acme'"),
            "whitelist");
}

// TestDb has already migrated once, so the rows added here are old data that appears between two
// starts. The next start must still correct them, which shows that these fixes are not skipped as
// done.
TEST(Schema, DataFixesRunAtEveryStart) {
  TestDb db;
  testing::add_test_companies(db.storage);
  // Two more companies, so that data the fixes should leave alone sits beside data they should
  // change.
  companies::ensure_company(db.storage, "beta", "Beta BV");
  companies::ensure_company(db.storage, "gamma", "Gamma BV");
  // Each row tests one side of a fix. Companies default and acme hold two different outdated
  // addresses, beta has an address of its own, and gamma has an outdated address under another
  // key. Account 8000 stands in two sections of acme and in one of beta. The reset token expires
  // far in the future, so its date cannot be the reason it is closed.
  exec(db.storage,
       "INSERT INTO settings (company_id, key, value) VALUES "
       "('default', 'easy_vat_url', 'https://www.belastingdienst.nl/wps/wcm/connect/nl/btw/btw'),"
       "('acme', 'easy_vat_url', 'https://mijn.belastingdienst.nl/'),"
       "('beta', 'easy_vat_url', 'https://example.nl/btw'),"
       "('gamma', 'other_url', 'https://mijn.belastingdienst.nl/');"
       "INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('u1', 'anna', 'h', 'A', 'Admin');"
       "INSERT INTO password_reset_tokens (token, user_id, expires_at) VALUES ('t1', 'u1', '2999-01-01');"
       "INSERT INTO annual_report_sections (id, company_id, parent, label) VALUES (1, 'acme', 'pl_revenue', 'Omzet'),"
       "(2, 'acme', 'pl_expenses', 'Kosten'), (3, 'beta', 'pl_revenue', 'Omzet');"
       "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id) VALUES (1, 'acme', '8000');"
       "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id) VALUES (2, 'acme', '8000');"
       "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id) VALUES (3, 'beta', '8000');");
  db.storage.migrate();
  // Only the outdated addresses under easy_vat_url are replaced: beta keeps its own address and
  // gamma its other setting. Both keys end in _url, so one pattern collects all four rows.
  EXPECT_EQ(text(db.storage, "SELECT group_concat(company_id || '=' || value, ' ') FROM "
                             "(SELECT * FROM settings WHERE key LIKE '%_url' ORDER BY company_id)"),
            "acme=" + std::string(kEasyVatUrl) + " beta=https://example.nl/btw default=" + std::string(kEasyVatUrl) +
                " gamma=https://mijn.belastingdienst.nl/");
  // The token that was still open is marked as used, so it cannot be redeemed after the start.
  EXPECT_EQ(count(db.storage, "SELECT used FROM password_reset_tokens WHERE token = 't1'"), 1);
  // An account may stand in one section per company. Within acme it stays in section 2 and leaves
  // section 1, and the row of beta shows that the same account number in another company is not a
  // duplicate.
  EXPECT_EQ(text(db.storage, "SELECT group_concat(company_id || ':' || section_id, ',') FROM "
                             "(SELECT * FROM annual_report_section_accounts ORDER BY company_id)"),
            "acme:2,beta:3");
}

// A database that stopped at script 052, with users and approval rules from the time of
// roles, reaches the same schema as a fresh one; roles become memberships once, only where
// the user has access to the company, and a membership removed later stays removed.
TEST(Schema, DatabaseFrom052ReachesTheSameSchemaAndConvertsRolesOnce) {
  // Starts from an unmigrated file, so the test itself can stop the schema at an earlier point.
  FreshFile old;
  std::vector<MigrationScript> up_to_052;
  for (const MigrationScript& script : migration_scripts()) {
    // Selects by script number, so scripts added later are left out here and run in the migrate()
    // call below.
    if (script.number <= 52) up_to_052.push_back(script);
  }
  ASSERT_EQ(run_migrations(old.storage, up_to_052).failed, std::vector<std::string>{});
  // These inserts have to run at this point, since they fill approver_role and required_role,
  // columns that the finished schema no longer has. The four users are one case each: with access,
  // without access, inactive, and already in a group of acme while having access to default as
  // well. Rule r2 already has an approver group, and request q1 has an empty text instead of a
  // group.
  exec(old.storage,
       "INSERT INTO companies (id, name) VALUES ('default', 'Mijn Administratie'), ('acme', 'Acme BV');"
       "INSERT INTO groups (id, company_id, name, is_system) VALUES ('g-admin-d', 'default', 'Admin', 1),"
       "('g-bk-d', 'default', 'Boekhouder', 1), ('g-admin-a', 'acme', 'Admin', 1), ('g-bk-a', 'acme', 'Boekhouder', 1),"
       "('g-own-a', 'acme', 'Eigen', 0);"
       "INSERT INTO users (id, username, password_hash, display_name, role, active) VALUES "
       "('u-access', 'access', 'h', 'A', 'Boekhouder', 1), ('u-none', 'none', 'h', 'B', 'Admin', 1),"
       "('u-inactive', 'inactive', 'h', 'C', 'Admin', 0), ('u-grouped', 'grouped', 'h', 'D', 'Admin', 1);"
       "INSERT INTO user_companies VALUES ('u-access', 'acme'), ('u-inactive', 'acme'), ('u-grouped', 'acme'),"
       "('u-grouped', 'default');"
       "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('acme', 'u-grouped', 'g-own-a');"
       "INSERT INTO approval_rules (id, company_id, name, approver_role) VALUES ('r1', 'acme', 'n', 'Boekhouder');"
       "INSERT INTO approval_rules (id, company_id, name, approver_role, approver_group_id) "
       "VALUES ('r2', 'acme', 'n', 'Admin', 'g-own-a');"
       "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, required_role, required_group_id) "
       "VALUES ('q1', 'acme', 0, 'r1', 'Admin', '');");
  // Sorted inside and joined outside, so the whole membership table compares as one text. With no
  // rows it reads as "NULL".
  const std::string memberships_sql =
      "SELECT group_concat(company_id || '/' || user_id || '/' || group_id, ' ') FROM "
      "(SELECT * FROM user_groups ORDER BY company_id, user_id, group_id)";

  old.storage.migrate();
  // The temporary TestDb lives until the end of this statement, long enough to read its schema.
  // The text compared is the stored SQL, so a column that ends up in another place on an upgraded
  // database is a difference.
  EXPECT_EQ(schema_signature(old.storage), schema_signature(TestDb().storage));
  // u-access becomes a bookkeeper in acme. u-none has no company and u-inactive is not active, so
  // neither gets a group. u-grouped keeps the one group it had in acme and is not made Admin
  // there, but has no group in default and gets Admin for that company.
  EXPECT_EQ(text(old.storage, memberships_sql), "acme/u-access/g-bk-a acme/u-grouped/g-own-a default/u-grouped/g-admin-d");
  // r1 gets the group named after its role within its own company, and r2 keeps its group although
  // its role says Admin.
  EXPECT_EQ(text(old.storage, "SELECT group_concat(id || '=' || approver_group_id, ' ') FROM "
                              "(SELECT * FROM approval_rules ORDER BY id)"),
            "r1=g-bk-a r2=g-own-a");
  // The empty text counts as no group, so the request gets the Admin group of acme from its role.
  EXPECT_EQ(text(old.storage, "SELECT required_group_id FROM approval_requests WHERE id = 'q1'"), "g-admin-a");

  // Takes away all memberships, the one that existed before the conversion included, as an
  // administrator might.
  exec(old.storage, "DELETE FROM user_groups WHERE user_id IN ('u-access', 'u-grouped')");
  old.storage.migrate();
  // The users still have their roles and their access, so a conversion that ran again would give
  // u-access a group here. An empty table means it was not repeated.
  EXPECT_EQ(text(old.storage, memberships_sql), "NULL");
}

// Before groups existed the start-up seeds the system groups only after the migrations: the
// conversion then waits for them instead of being recorded as done with nobody converted.
TEST(Schema, RoleConversionWaitsForTheSystemGroupsOfTheStartUp) {
  // The same start at script 052, but this time without any groups in the data.
  FreshFile old;
  std::vector<MigrationScript> up_to_052;
  for (const MigrationScript& script : migration_scripts()) {
    if (script.number <= 52) up_to_052.push_back(script);
  }
  ASSERT_EQ(run_migrations(old.storage, up_to_052).failed, std::vector<std::string>{});
  // The user meets each condition for a membership except that the group named after the role does
  // not exist yet.
  exec(old.storage,
       "INSERT INTO companies (id, name) VALUES ('acme', 'Acme BV');"
       "INSERT INTO users (id, username, password_hash, display_name, role, active) VALUES "
       "('u-access', 'access', 'h', 'A', 'Boekhouder', 1);"
       "INSERT INTO user_companies VALUES ('u-access', 'acme');");

  old.storage.migrate();
  // No record may be written yet: a script recorded as done is not run again, and the user would
  // stay without a group for good.
  EXPECT_EQ(count(old.storage, "SELECT COUNT(*) FROM applied_data_fixes WHERE name = '053'"), 0);
  EXPECT_EQ(count(old.storage, "SELECT COUNT(*) FROM user_groups"), 0);

  // Stands in for the start-up code that adds the system groups after the migrations.
  exec(old.storage, "INSERT INTO groups (id, company_id, name, is_system) VALUES ('g-bk-a', 'acme', 'Boekhouder', 1);");
  // The call that the start-up needs after seeding the groups, as it picks up fixes that had to
  // wait.
  EXPECT_EQ(run_pending_data_fixes(old.storage).failed, std::vector<std::string>{});
  EXPECT_EQ(text(old.storage, "SELECT user_id || '/' || group_id FROM user_groups"), "u-access/g-bk-a");
  // Now that the conversion had groups to work with it is recorded, so later starts leave the
  // memberships alone.
  EXPECT_EQ(count(old.storage, "SELECT COUNT(*) FROM applied_data_fixes WHERE name = '053'"), 1);
}

}  // namespace
}  // namespace brevanto::storage
