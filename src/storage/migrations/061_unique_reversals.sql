-- One reversal per booking: the database refuses a second booking of a company with the same
-- reverses_id, so two reversals of one booking that pass their checks at the same moment cannot
-- both be stored. Partial, like the lookup index beside it: ordinary bookings carry no reverses_id.

CREATE UNIQUE INDEX IF NOT EXISTS idx_transactions_reverses_unique ON transactions (company_id, reverses_id)
    WHERE reverses_id IS NOT NULL;
