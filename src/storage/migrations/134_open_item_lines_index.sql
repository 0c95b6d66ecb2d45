-- The lines with an invoice number hold in their index everything the open items read of them
-- (account, relation, side, amounts, date, period and booking), so that the open-items list and
-- the bank's matching read that index alone instead of looking up each line and its booking.
-- The same entries as before, wider; a look-up by invoice number is still a range of it.
DROP INDEX IF EXISTS idx_tl_invoice_ref;
CREATE INDEX IF NOT EXISTS idx_tl_invoice_ref ON transaction_lines
    (company_id, invoice_ref, account_id, relation_id, debit_credit, amount, base_amount, effective_date,
     tx_period_number, transaction_id)
    WHERE invoice_ref IS NOT NULL;
