-- Indexes for the inbox by date and for bookings held back by an approval rule.

CREATE INDEX IF NOT EXISTS idx_mailbox_received ON mailbox_messages (company_id, received_at);
CREATE INDEX IF NOT EXISTS idx_transactions_unposted ON transactions (company_id, fiscal_year)
    WHERE is_posted = 0;

ANALYZE;
