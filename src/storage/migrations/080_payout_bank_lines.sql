-- The staged bank line on which a payout draft's money arrived, found when the payout was
-- matched; confirming the draft books that line with it.

ALTER TABLE integration_events ADD COLUMN bank_staging_line_id INTEGER;
