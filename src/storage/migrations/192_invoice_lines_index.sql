-- The invoice lines of each booking: which of a set of bookings hold an open item, and on
-- which account, without reading their other lines.
CREATE INDEX IF NOT EXISTS idx_tl_invoice_lines
    ON transaction_lines (company_id, transaction_id, account_id, invoice_ref)
    WHERE invoice_ref IS NOT NULL AND invoice_ref <> '';
