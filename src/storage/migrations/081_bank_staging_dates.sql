-- A bank line that a bank connection staged is found for its booking by its text, starting
-- from its date.

CREATE INDEX IF NOT EXISTS idx_bank_staging_date ON bank_staging_lines (company_id, statement_date);
