-- The audit file lists each journal's posted bookings of a year, highest number first, one
-- booking at a time: this index holds them in that order, so the export reads them without
-- sorting a year of bookings first.

CREATE INDEX IF NOT EXISTS idx_transactions_journal_posted
    ON transactions (company_id, journal_id, fiscal_year, is_posted, id);
