-- The item lines of foreign-currency revaluation bookings, with the currency of the item each
-- one revalues. The booking itself is in the base currency; this row lets the next revaluation
-- count the line in the item's base amount, so that a repeated or later run books only the
-- change since the last one. Keyed by line number, the row also covers the lines of a changed
-- booking and, through reverses_id, of its reversal; it goes with its booking.

CREATE TABLE IF NOT EXISTS fx_revaluation_lines (
    company_id TEXT NOT NULL,
    transaction_id INTEGER NOT NULL,
    line_nr INTEGER NOT NULL,
    currency TEXT NOT NULL,
    PRIMARY KEY (company_id, transaction_id, line_nr),
    FOREIGN KEY (company_id, transaction_id) REFERENCES transactions (company_id, id) ON DELETE CASCADE
);

CREATE TRIGGER IF NOT EXISTS trg_fx_revaluation_lines_company_fk
BEFORE INSERT ON fx_revaluation_lines
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM companies WHERE id = NEW.company_id)
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
