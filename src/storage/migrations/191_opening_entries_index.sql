-- The posted opening entries (period 0) by year: where the books open is a look into a few
-- rows, however many bookings the company has.
CREATE INDEX IF NOT EXISTS idx_transactions_opening
    ON transactions (company_id, fiscal_year, date) WHERE is_posted = 1 AND period_number = 0;
