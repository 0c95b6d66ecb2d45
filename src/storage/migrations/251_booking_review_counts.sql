-- The number of bookings per company, review status and private flag, kept by the triggers
-- below in the same transaction as every write of bookings, whichever road writes them: the
-- accountant's dashboard reads a few of these rows per company for its review counts, and the
-- client portal's list its total, instead of counting every booking.
CREATE TABLE IF NOT EXISTS booking_review_counts (
    company_id TEXT NOT NULL,
    review_status TEXT NOT NULL,
    is_private INTEGER NOT NULL,
    bookings INTEGER NOT NULL,
    PRIMARY KEY (company_id, review_status, is_private)
) WITHOUT ROWID;

-- A booking comes into the counts after it is written and leaves them before it goes. Leaving
-- only lowers a row that is there, so rows already gone (a company being purged) stay gone.
CREATE TRIGGER IF NOT EXISTS trg_transactions_review_count_insert
AFTER INSERT ON transactions
FOR EACH ROW
BEGIN
    INSERT INTO booking_review_counts (company_id, review_status, is_private, bookings)
    VALUES (NEW.company_id, NEW.review_status, NEW.is_private, 1)
    ON CONFLICT (company_id, review_status, is_private) DO UPDATE SET bookings = bookings + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_transactions_review_count_delete
BEFORE DELETE ON transactions
FOR EACH ROW
BEGIN
    UPDATE booking_review_counts SET bookings = bookings - 1
    WHERE company_id = OLD.company_id AND review_status = OLD.review_status AND is_private = OLD.is_private;
END;

-- A change of anything the counts hold moves the booking from its old row to its new one.
CREATE TRIGGER IF NOT EXISTS trg_transactions_review_count_update
AFTER UPDATE OF company_id, review_status, is_private ON transactions
FOR EACH ROW
WHEN OLD.company_id IS NOT NEW.company_id OR OLD.review_status IS NOT NEW.review_status
  OR OLD.is_private IS NOT NEW.is_private
BEGIN
    UPDATE booking_review_counts SET bookings = bookings - 1
    WHERE company_id = OLD.company_id AND review_status = OLD.review_status AND is_private = OLD.is_private;
    INSERT INTO booking_review_counts (company_id, review_status, is_private, bookings)
    VALUES (NEW.company_id, NEW.review_status, NEW.is_private, 1)
    ON CONFLICT (company_id, review_status, is_private) DO UPDATE SET bookings = bookings + 1;
END;

-- The counts of the bookings already there, cleared first so that a replay counts them again.
DELETE FROM booking_review_counts;

INSERT INTO booking_review_counts (company_id, review_status, is_private, bookings)
SELECT company_id, review_status, is_private, COUNT(*) FROM transactions GROUP BY company_id, review_status, is_private;

-- The private bookings in the order of the client portal's list (newest date first), so that a
-- page of them reads its rows in that order instead of walking past every business booking.
-- It holds what the index of the private bookings alone held, whose count the kept counts now give.
DROP INDEX IF EXISTS idx_transactions_private;
CREATE INDEX IF NOT EXISTS idx_transactions_private_date ON transactions (company_id, date, id) WHERE is_private = 1;
