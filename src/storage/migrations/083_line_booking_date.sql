-- Each line carries its booking's date beside the year, period and posted flag, kept equal to
-- the booking's by the same triggers, so that the duplicate search finds the Debit lines of
-- one account and amount dated within a few days in one range of its index, however many
-- bookings the books hold on those days or on that account over the years.
-- Runs once: the copy of the existing lines costs a pass over the whole table.

ALTER TABLE transaction_lines ADD COLUMN tx_date TEXT;

-- The triggers are made again below with the date; the copy runs between, without them.
DROP TRIGGER IF EXISTS trg_tl_posting_insert;
DROP TRIGGER IF EXISTS trg_tl_posting_update;
DROP TRIGGER IF EXISTS trg_transactions_posting_to_lines;

UPDATE transaction_lines SET tx_date = t.date FROM transactions t
WHERE t.company_id = transaction_lines.company_id AND t.id = transaction_lines.transaction_id;

CREATE INDEX IF NOT EXISTS idx_tl_duplicate_search ON transaction_lines (company_id, account_id, amount, tx_date)
    WHERE debit_credit = 'Debit';

-- The writer normally supplies the booking's values; any other road gets them copied here.
CREATE TRIGGER IF NOT EXISTS trg_tl_posting_insert
AFTER INSERT ON transaction_lines
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM transactions t
                 WHERE t.company_id = NEW.company_id AND t.id = NEW.transaction_id
                   AND t.fiscal_year IS NEW.tx_fiscal_year AND t.period_number IS NEW.tx_period_number
                   AND t.is_posted IS NEW.tx_is_posted AND t.date IS NEW.tx_date)
BEGIN
    UPDATE transaction_lines SET (tx_fiscal_year, tx_period_number, tx_is_posted, tx_date) =
        (SELECT t.fiscal_year, t.period_number, t.is_posted, t.date FROM transactions t
         WHERE t.company_id = NEW.company_id AND t.id = NEW.transaction_id)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER IF NOT EXISTS trg_tl_posting_update
AFTER UPDATE OF company_id, transaction_id, tx_fiscal_year, tx_period_number, tx_is_posted, tx_date
ON transaction_lines
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM transactions t
                 WHERE t.company_id = NEW.company_id AND t.id = NEW.transaction_id
                   AND t.fiscal_year IS NEW.tx_fiscal_year AND t.period_number IS NEW.tx_period_number
                   AND t.is_posted IS NEW.tx_is_posted AND t.date IS NEW.tx_date)
BEGIN
    UPDATE transaction_lines SET (tx_fiscal_year, tx_period_number, tx_is_posted, tx_date) =
        (SELECT t.fiscal_year, t.period_number, t.is_posted, t.date FROM transactions t
         WHERE t.company_id = NEW.company_id AND t.id = NEW.transaction_id)
    WHERE rowid = NEW.rowid;
END;

CREATE TRIGGER IF NOT EXISTS trg_transactions_posting_to_lines
AFTER UPDATE OF fiscal_year, period_number, is_posted, date ON transactions
FOR EACH ROW
WHEN OLD.fiscal_year IS NOT NEW.fiscal_year OR OLD.period_number IS NOT NEW.period_number
     OR OLD.is_posted IS NOT NEW.is_posted OR OLD.date IS NOT NEW.date
BEGIN
    UPDATE transaction_lines
    SET tx_fiscal_year = NEW.fiscal_year, tx_period_number = NEW.period_number, tx_is_posted = NEW.is_posted,
        tx_date = NEW.date
    WHERE company_id = NEW.company_id AND transaction_id = NEW.id;
END;
