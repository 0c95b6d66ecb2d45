-- Whether a journal has posted bookings in a period of a year is one look into this index,
-- however many bookings the journal has.
CREATE INDEX IF NOT EXISTS idx_transactions_journal_period
    ON transactions (company_id, journal_id, fiscal_year, period_number) WHERE is_posted = 1;

-- The bookings in a currency, so that those in another currency than the base are found
-- without reading the others.
CREATE INDEX IF NOT EXISTS idx_transactions_currency ON transactions (company_id, currency, id);

-- The posted lines of one account by date, with what a report sums: a range per account.
CREATE INDEX IF NOT EXISTS idx_tl_account_posted_date
    ON transaction_lines (company_id, account_id, tx_date, debit_credit, amount) WHERE tx_is_posted = 1;
