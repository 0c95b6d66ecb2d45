-- Two indexes a booking wrote that other kept rows already serve. The check for an invoice
-- number used before reads a reference's lines from the index of the referenced lines, which
-- holds their relation beside the reference; the count of the bookings with an open question is
-- the kept review counts'.
DROP INDEX IF EXISTS idx_tl_relation;

DROP INDEX IF EXISTS idx_transactions_review_status;
