-- The booking checks read a relation's earlier lines through these indexes, so that a booking
-- costs about as much for a relation with years of invoices as for a new one.
--
-- By booking date, with the booking: the relation's bookings of a span of months are one range.
CREATE INDEX IF NOT EXISTS idx_tl_relation_date ON transaction_lines
    (company_id, relation_id, tx_date, transaction_id)
    WHERE relation_id IS NOT NULL;

-- By side and account, then date: the amounts of one account over a span of months are one range,
-- summed from the index alone.
CREATE INDEX IF NOT EXISTS idx_tl_relation_accounts ON transaction_lines
    (company_id, relation_id, debit_credit, account_id, tx_date, amount)
    WHERE relation_id IS NOT NULL;

-- By account and side, then by amount in the order of its value: the amount is text, whose own
-- order is not that of the numbers, so the key holds its value as a number. Ahead of it, whether
-- the text is a decimal as the books store them (an optional minus, digits, optionally a point
-- and at most 28 digits, fewer than 2^96 in all) other than zero: such lines alone are counted,
-- so the middle one of them is found by its position.
CREATE INDEX IF NOT EXISTS idx_tl_relation_amount ON transaction_lines
    (company_id, relation_id, account_id, debit_credit,
     (amount GLOB '*[1-9]*' AND amount NOT GLOB '*[^0-9.-]*' AND amount NOT GLOB '?*-*'
      AND amount NOT GLOB '*.*.*' AND amount NOT GLOB '*.' AND amount NOT GLOB '.*' AND amount NOT GLOB '-.*'
      AND amount NOT GLOB '*.?????????????????????????????*'
      AND (length(ltrim(replace(ltrim(amount, '-'), '.', ''), '0')) < 29
           OR (length(ltrim(replace(ltrim(amount, '-'), '.', ''), '0')) = 29
               AND ltrim(replace(ltrim(amount, '-'), '.', ''), '0') < '79228162514264337593543950336'))),
     CAST(amount AS REAL), amount, tx_date)
    WHERE relation_id IS NOT NULL;
