-- Each line carries its booking's fiscal year, period and posted flag, kept equal to the
-- booking's by triggers whatever writes them, so that the balances of a year read one
-- covering index in account order instead of looking up the booking of every line.
-- Runs once: the copy of the existing lines costs a pass over the whole table.

ALTER TABLE transaction_lines ADD COLUMN tx_fiscal_year INTEGER;
ALTER TABLE transaction_lines ADD COLUMN tx_period_number INTEGER;
ALTER TABLE transaction_lines ADD COLUMN tx_is_posted INTEGER;

UPDATE transaction_lines SET (tx_fiscal_year, tx_period_number, tx_is_posted) =
    (SELECT t.fiscal_year, t.period_number, t.is_posted FROM transactions t
     WHERE t.company_id = transaction_lines.company_id AND t.id = transaction_lines.transaction_id);

CREATE INDEX IF NOT EXISTS idx_tl_year_balance ON transaction_lines
    (company_id, tx_fiscal_year, tx_is_posted, account_id, tx_period_number, debit_credit, amount, base_amount);
DROP INDEX IF EXISTS idx_tl_account_balance;

-- The writer normally supplies the booking's values; any other road gets them copied here.
CREATE TRIGGER IF NOT EXISTS trg_tl_posting_insert
AFTER INSERT ON transaction_lines
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM transactions t
                 WHERE t.company_id = NEW.company_id AND t.id = NEW.transaction_id
                   AND t.fiscal_year IS NEW.tx_fiscal_year AND t.period_number IS NEW.tx_period_number
                   AND t.is_posted IS NEW.tx_is_posted)
BEGIN
    UPDATE transaction_lines SET (tx_fiscal_year, tx_period_number, tx_is_posted) =
        (SELECT t.fiscal_year, t.period_number, t.is_posted FROM transactions t
         WHERE t.company_id = NEW.company_id AND t.id = NEW.transaction_id)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER IF NOT EXISTS trg_tl_posting_update
AFTER UPDATE OF company_id, transaction_id, tx_fiscal_year, tx_period_number, tx_is_posted ON transaction_lines
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM transactions t
                 WHERE t.company_id = NEW.company_id AND t.id = NEW.transaction_id
                   AND t.fiscal_year IS NEW.tx_fiscal_year AND t.period_number IS NEW.tx_period_number
                   AND t.is_posted IS NEW.tx_is_posted)
BEGIN
    UPDATE transaction_lines SET (tx_fiscal_year, tx_period_number, tx_is_posted) =
        (SELECT t.fiscal_year, t.period_number, t.is_posted FROM transactions t
         WHERE t.company_id = NEW.company_id AND t.id = NEW.transaction_id)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER IF NOT EXISTS trg_transactions_posting_to_lines
AFTER UPDATE OF fiscal_year, period_number, is_posted ON transactions
FOR EACH ROW
WHEN OLD.fiscal_year IS NOT NEW.fiscal_year OR OLD.period_number IS NOT NEW.period_number
     OR OLD.is_posted IS NOT NEW.is_posted
BEGIN
    UPDATE transaction_lines
    SET tx_fiscal_year = NEW.fiscal_year, tx_period_number = NEW.period_number, tx_is_posted = NEW.is_posted
    WHERE company_id = NEW.company_id AND transaction_id = NEW.id;
END;

ANALYZE transaction_lines;
