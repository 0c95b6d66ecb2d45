-- Each booking's year, posted flag and period beside its key, for the ledger card's join of
-- an account's lines to their bookings. (The per-account line index this script once made is
-- dropped by 063: balances read the lines' own copy of these columns.)

CREATE INDEX IF NOT EXISTS idx_transactions_year_posted
    ON transactions (company_id, id, fiscal_year, is_posted, period_number);
