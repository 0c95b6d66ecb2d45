-- Covering indexes for the balance of one account over a fiscal year, which the statements
-- ask for account by account: the account's lines with their side and amounts side by side,
-- and each booking's year, posted flag and period, so that a balance reads neither table.

CREATE INDEX IF NOT EXISTS idx_tl_account_balance
    ON transaction_lines (company_id, account_id, transaction_id, debit_credit, amount, base_amount);
CREATE INDEX IF NOT EXISTS idx_transactions_year_posted
    ON transactions (company_id, id, fiscal_year, is_posted, period_number);
