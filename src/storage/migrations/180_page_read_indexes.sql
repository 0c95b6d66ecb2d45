-- The ledger card of one account and year in booking order (the booking's date, number, then
-- the line): a page reads its rows from this index in that order, past the pages before it,
-- without sorting the account's lines of the year or visiting their bookings.
CREATE INDEX IF NOT EXISTS idx_tl_account_card ON transaction_lines
    (company_id, account_id, tx_fiscal_year, tx_is_posted, tx_date, transaction_id, line_nr);

-- The start screen's recap counts the bookings made since the user last looked.
CREATE INDEX IF NOT EXISTS idx_transactions_created ON transactions (company_id, created_at);
