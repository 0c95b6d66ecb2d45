-- The currency of the statement a staged line came from (NULL: not known, the base currency),
-- so that a line of a statement in francs is booked as francs, converted at the day's rate.
ALTER TABLE bank_staging_lines ADD COLUMN currency TEXT;
