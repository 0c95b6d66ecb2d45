-- The ids of companies whose row went, by any road, while rows of theirs may remain. The rows
-- the start looks for, those of an unknown company in the tables that hold a company's rows,
-- can only be left by a company row that went (those tables refuse a row of an unknown
-- company), so the start looks under these ids alone instead of reading every row of the
-- books. A company's purge takes its own id away again with its last row; an id stays while
-- rows of it remain. Filled first with the ids of the rows already left without their company.

CREATE TABLE IF NOT EXISTS removed_companies (
    id TEXT PRIMARY KEY
);

CREATE TRIGGER IF NOT EXISTS trg_companies_removed
AFTER DELETE ON companies
FOR EACH ROW
BEGIN
    INSERT OR IGNORE INTO removed_companies (id) VALUES (OLD.id);
END;

CREATE TRIGGER IF NOT EXISTS trg_companies_renamed
AFTER UPDATE OF id ON companies
FOR EACH ROW
WHEN OLD.id IS NOT NEW.id
BEGIN
    INSERT OR IGNORE INTO removed_companies (id) VALUES (OLD.id);
END;

INSERT OR IGNORE INTO removed_companies (id)
SELECT company_id FROM transactions WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM transaction_lines WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM relations WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM ledger_accounts WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM journals WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM fiscal_periods WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM fiscal_years WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM vat_codes WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM booking_templates WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM budgets WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM documents WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM annual_report_sections WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM annual_report_section_accounts WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM annual_report_texts WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM api_keys WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM fixed_assets WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM mailbox_messages WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM margin_goods WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM margin_period_totals WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM ocr_supplier_rules WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM partner_profit_shares WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM relation_bank_accounts WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM stakeholders WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM mailbox_filters WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM anomaly_dismissals WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM year_end_checklist WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM mobile_captures WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM time_entries WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM integrations WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM integration_events WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM integration_runs WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM relation_external_mappings WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM psd2_consents WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM analysis_dimensions WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM analysis_values WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM transaction_line_analysis WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM saved_reports WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM approval_rules WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM approval_requests WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM groups WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM group_permissions WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM user_groups WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM pending_changes WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM user_invites WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM transaction_questions WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM transaction_question_threads WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM bank_match_rules WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM settings WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM sequences WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM user_companies WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM vat_return_mappings WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM ob_rubriek_mapping WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM fx_revaluation_lines WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM scenario_copies WHERE company_id NOT IN (SELECT id FROM companies)
UNION SELECT company_id FROM audit_log WHERE company_id NOT IN (SELECT id FROM companies);
