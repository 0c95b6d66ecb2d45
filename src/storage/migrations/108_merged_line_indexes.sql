-- Fewer indexes for every booking and every copy to write, each read served as before.
-- A line's relation with its invoice number: the relation's lines and one invoice of the
-- relation are both a range of it. It takes the place of the index on the relation alone and
-- of the partial one on relation and invoice; no statement looks for the lines without one.
CREATE INDEX IF NOT EXISTS idx_tl_relation ON transaction_lines (company_id, relation_id, invoice_ref)
    WHERE relation_id IS NOT NULL;
DROP INDEX IF EXISTS idx_transaction_lines_relation;
DROP INDEX IF EXISTS idx_tl_relation_invoice;
-- An account's lines, and among them the Debit lines of one amount by their booking's date
-- (the duplicate search), in one index instead of the index on the account and the partial
-- one of the Debit lines.
CREATE INDEX IF NOT EXISTS idx_tl_account ON transaction_lines (company_id, account_id, debit_credit, amount, tx_date);
DROP INDEX IF EXISTS idx_tl_account_year;
DROP INDEX IF EXISTS idx_tl_duplicate_search;
-- The lines of a booking are the key's first columns: the index on them alone repeated it.
DROP INDEX IF EXISTS idx_tl_transaction;
-- A journal's bookings, and those of a year, are the first columns of the index by journal,
-- year, posted flag and number; the reversal of a booking is found by the unique index.
DROP INDEX IF EXISTS idx_transactions_journal;
DROP INDEX IF EXISTS idx_transactions_journal_year;
DROP INDEX IF EXISTS idx_transactions_reverses;
