-- The account totals built from the lines already there, a line at a time as the triggers add
-- them (an aggregate would stop at a sum beyond the 64-bit range instead). The table is cleared
-- first, so that a replay builds the same totals again: a start that replayed the build of
-- script 155 before it cleared the table had added every line a second time, and this build
-- also mends the totals so doubled.
DELETE FROM account_totals;

INSERT INTO account_totals (company_id, fiscal_year, account_id, period_number, is_posted, lines, odd_lines,
                            debit_cents, debit_lines_1dp, debit_lines_2dp,
                            credit_cents, credit_lines_1dp, credit_lines_2dp)
SELECT company_id, fiscal_year, account_id, period_number, is_posted, 1, odd,
       CASE WHEN is_debit THEN cents ELSE 0 END, is_debit AND decimals = 1, is_debit AND decimals = 2,
       CASE WHEN is_debit THEN 0 ELSE cents END, NOT is_debit AND decimals = 1, NOT is_debit AND decimals = 2
FROM line_total_shares WHERE true
ON CONFLICT (company_id, fiscal_year, account_id, period_number, is_posted) DO UPDATE SET
    lines = lines + 1, odd_lines = odd_lines + excluded.odd_lines,
    debit_cents = debit_cents + excluded.debit_cents,
    debit_lines_1dp = debit_lines_1dp + excluded.debit_lines_1dp,
    debit_lines_2dp = debit_lines_2dp + excluded.debit_lines_2dp,
    credit_cents = credit_cents + excluded.credit_cents,
    credit_lines_1dp = credit_lines_1dp + excluded.credit_lines_1dp,
    credit_lines_2dp = credit_lines_2dp + excluded.credit_lines_2dp;
