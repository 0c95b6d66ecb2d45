-- The lookups of the payment matcher and the settlement catch-up: an invoice number as a
-- line's invoice or document reference, a debit line by its amount (the matcher's coarse
-- pre-selection compares CAST(amount AS REAL)), and the settlements waiting for their bank line.

CREATE INDEX IF NOT EXISTS idx_tl_invoice_ref ON transaction_lines (company_id, invoice_ref)
    WHERE invoice_ref IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_tl_doc_ref ON transaction_lines (company_id, doc_ref)
    WHERE doc_ref IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_tl_debit_amount ON transaction_lines (company_id, debit_credit, CAST(amount AS REAL));
CREATE INDEX IF NOT EXISTS idx_integration_events_settlement_pending
    ON integration_events (integration_id, company_id)
    WHERE match_status = 'settlement_pending_bank';
