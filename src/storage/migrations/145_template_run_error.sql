-- Why a recurring template's due date could not be booked (a closed period, an account gone),
-- kept on the template until a later run books it or the template is saved again.
ALTER TABLE booking_templates ADD COLUMN last_run_error TEXT;
