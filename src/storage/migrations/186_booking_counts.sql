-- The number of bookings per company, fiscal year, period, journal and posted state, kept by
-- the triggers below in the same transaction as every write of bookings, whichever road writes
-- them: a page of the bookings list reads a few of these rows for its total instead of
-- counting every booking the filter selects.
CREATE TABLE IF NOT EXISTS booking_counts (
    company_id TEXT NOT NULL,
    fiscal_year INTEGER NOT NULL,
    journal_id TEXT NOT NULL,
    period_number INTEGER NOT NULL,
    is_posted INTEGER NOT NULL,
    bookings INTEGER NOT NULL,
    PRIMARY KEY (company_id, fiscal_year, journal_id, period_number, is_posted)
) WITHOUT ROWID;

-- A booking comes into the counts after it is written and leaves them before it goes. Leaving
-- only lowers a row that is there, so rows already gone (a company being purged) stay gone.
CREATE TRIGGER IF NOT EXISTS trg_transactions_count_insert
AFTER INSERT ON transactions
FOR EACH ROW
BEGIN
    INSERT INTO booking_counts (company_id, fiscal_year, journal_id, period_number, is_posted, bookings)
    VALUES (NEW.company_id, NEW.fiscal_year, NEW.journal_id, NEW.period_number, NEW.is_posted, 1)
    ON CONFLICT (company_id, fiscal_year, journal_id, period_number, is_posted) DO UPDATE SET
        bookings = bookings + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_transactions_count_delete
BEFORE DELETE ON transactions
FOR EACH ROW
BEGIN
    UPDATE booking_counts SET bookings = bookings - 1
    WHERE company_id = OLD.company_id AND fiscal_year = OLD.fiscal_year AND journal_id = OLD.journal_id
      AND period_number = OLD.period_number AND is_posted = OLD.is_posted;
END;

-- A change of anything the counts hold moves the booking from its old row to its new one.
CREATE TRIGGER IF NOT EXISTS trg_transactions_count_update
AFTER UPDATE OF company_id, fiscal_year, journal_id, period_number, is_posted ON transactions
FOR EACH ROW
WHEN OLD.company_id IS NOT NEW.company_id OR OLD.fiscal_year IS NOT NEW.fiscal_year
  OR OLD.journal_id IS NOT NEW.journal_id OR OLD.period_number IS NOT NEW.period_number
  OR OLD.is_posted IS NOT NEW.is_posted
BEGIN
    UPDATE booking_counts SET bookings = bookings - 1
    WHERE company_id = OLD.company_id AND fiscal_year = OLD.fiscal_year AND journal_id = OLD.journal_id
      AND period_number = OLD.period_number AND is_posted = OLD.is_posted;
    INSERT INTO booking_counts (company_id, fiscal_year, journal_id, period_number, is_posted, bookings)
    VALUES (NEW.company_id, NEW.fiscal_year, NEW.journal_id, NEW.period_number, NEW.is_posted, 1)
    ON CONFLICT (company_id, fiscal_year, journal_id, period_number, is_posted) DO UPDATE SET
        bookings = bookings + 1;
END;

-- The counts of the bookings already there, cleared first so that a replay counts them again.
DELETE FROM booking_counts;

INSERT INTO booking_counts (company_id, fiscal_year, journal_id, period_number, is_posted, bookings)
SELECT company_id, fiscal_year, journal_id, period_number, is_posted, COUNT(*)
FROM transactions GROUP BY company_id, fiscal_year, journal_id, period_number, is_posted;

-- The list in booking-number order under the filters the counts serve: each page reads its rows
-- from one of these indexes in that order, past the pages before it, without sorting what the
-- filter selects. The year-and-period one replaces the index of the two alone, and the journal
-- and year one the index that held a journal's posted bookings of a year in that order: each
-- holds what the one it replaces held.
DROP INDEX IF EXISTS idx_transactions_period;
DROP INDEX IF EXISTS idx_transactions_journal_posted;
CREATE INDEX IF NOT EXISTS idx_transactions_period_order ON transactions (company_id, fiscal_year, period_number, id);
CREATE INDEX IF NOT EXISTS idx_transactions_year_order ON transactions (company_id, fiscal_year, id);
CREATE INDEX IF NOT EXISTS idx_transactions_journal_order ON transactions (company_id, journal_id, id);
CREATE INDEX IF NOT EXISTS idx_transactions_journal_year_order
    ON transactions (company_id, journal_id, fiscal_year, id, is_posted);
