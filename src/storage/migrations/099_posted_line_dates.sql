-- The posted lines of a company by their booking's date, with the account, side and amount
-- beside it, so that a report over a span of dates reads one range of this index instead of
-- looking up every booking of the span and then each of its lines.
-- It takes the place of the index on the lines' own dates, which no statement reads, so that a
-- booking still writes as many index entries as before. The first index on the lines' accounts
-- goes as well: idx_tl_account_year holds the same columns, and every line written paid for both.

CREATE INDEX IF NOT EXISTS idx_tl_posted_date ON transaction_lines
    (company_id, tx_is_posted, tx_date, account_id, debit_credit, amount);
DROP INDEX IF EXISTS idx_transaction_lines_date;
DROP INDEX IF EXISTS idx_transaction_lines_account;
