-- Foreign-currency bookings keep the rate and the base-currency amount frozen at posting.

ALTER TABLE transactions ADD COLUMN exchange_rate TEXT;
ALTER TABLE transaction_lines ADD COLUMN base_amount TEXT;
