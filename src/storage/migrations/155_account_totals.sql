-- The debit and credit totals of every account per fiscal year, period and posted state, in the
-- base currency (the base amount where a line has one), kept by the triggers below in the same
-- transaction as every write of lines, whichever road writes them: the reports read a few rows
-- per account instead of every line of the year.
--
-- Exact: the amounts are decimal texts, which SQLite would add as floating point. A line's
-- amount of the plain form "-?digits[.digits]" with at most 16 digits before the point and at
-- most 2 after is held as an integer of hundredths (below 10^18, so a line never overflows),
-- and the totals add those integers. The totals also count the lines by the number of decimals
-- they are written with (a sum shows as many as its most precise term). A line of any other
-- form (more decimals, spaces, no number at all) is counted in odd_lines only; a total that
-- leaves the 64-bit range turns into a floating-point value. Either way a report that would read
-- such a row adds up the lines themselves, so no figure is ever read from a total that does
-- not hold it exactly.
--
-- Lines without a booking (no year or posted state) are in no report and kept nowhere.

CREATE TABLE IF NOT EXISTS account_totals (
    company_id TEXT NOT NULL,
    fiscal_year INTEGER NOT NULL,
    account_id TEXT NOT NULL,
    period_number INTEGER NOT NULL,
    is_posted INTEGER NOT NULL,
    lines INTEGER NOT NULL,
    odd_lines INTEGER NOT NULL,
    debit_cents INTEGER NOT NULL,
    debit_lines_1dp INTEGER NOT NULL,
    debit_lines_2dp INTEGER NOT NULL,
    credit_cents INTEGER NOT NULL,
    credit_lines_1dp INTEGER NOT NULL,
    credit_lines_2dp INTEGER NOT NULL,
    PRIMARY KEY (company_id, fiscal_year, account_id, period_number, is_posted)
) WITHOUT ROWID;

-- Each line's share of the totals. line_rowid finds one line; the nested selects name the
-- steps of reading the amount text.
CREATE VIEW IF NOT EXISTS line_total_shares AS
SELECT line_rowid, company_id, fiscal_year, account_id, IFNULL(period_number, 0) AS period_number, is_posted,
       CASE WHEN plain AND period_number IS NOT NULL THEN 0 ELSE 1 END AS odd,
       CASE WHEN plain THEN sign * (CAST(int_part AS INTEGER) * 100 + CAST(substr(IFNULL(fraction, '') || '00', 1, 2) AS INTEGER))
            ELSE 0 END AS cents,
       CASE WHEN plain THEN IFNULL(length(fraction), 0) ELSE 0 END AS decimals,
       is_debit
FROM (
    SELECT *, typeof(amount_text) = 'text' AND length(int_part) BETWEEN 1 AND 16 AND int_part NOT GLOB '*[^0-9]*'
              AND (fraction IS NULL OR (length(fraction) BETWEEN 1 AND 2 AND fraction NOT GLOB '*[^0-9]*')) AS plain
    FROM (
        SELECT *, CASE WHEN instr(body, '.') = 0 THEN body ELSE substr(body, 1, instr(body, '.') - 1) END AS int_part,
               CASE WHEN instr(body, '.') = 0 THEN NULL ELSE substr(body, instr(body, '.') + 1) END AS fraction
        FROM (
            SELECT *, CASE WHEN substr(amount_text, 1, 1) = '-' THEN -1 ELSE 1 END AS sign,
                   CASE WHEN substr(amount_text, 1, 1) = '-' THEN substr(amount_text, 2) ELSE amount_text END AS body
            FROM (
                SELECT rowid AS line_rowid, company_id, tx_fiscal_year AS fiscal_year, account_id,
                       tx_period_number AS period_number, tx_is_posted AS is_posted,
                       debit_credit = 'Debit' AS is_debit, COALESCE(base_amount, amount) AS amount_text
                FROM transaction_lines
                WHERE tx_fiscal_year IS NOT NULL AND tx_is_posted IS NOT NULL))));

-- A line comes into the totals after it is written and leaves them before it changes or goes;
-- the booking's own triggers, which copy its year, period and posted state onto its lines,
-- change the lines and so move them here too. Leaving only lowers a row that is there, so
-- rows already gone (a company being purged) stay gone.
--
-- These triggers read the line as it stands, so they must run before the posting triggers
-- (trg_tl_posting_*) change it: SQLite runs the triggers of one event newest first, and their
-- names sort after those, so a schema rebuilt in name order (the SQL dump) keeps that order.
CREATE TRIGGER IF NOT EXISTS trg_tl_totals_insert
AFTER INSERT ON transaction_lines
FOR EACH ROW
BEGIN
    INSERT INTO account_totals (company_id, fiscal_year, account_id, period_number, is_posted, lines, odd_lines,
                                debit_cents, debit_lines_1dp, debit_lines_2dp,
                                credit_cents, credit_lines_1dp, credit_lines_2dp)
    SELECT company_id, fiscal_year, account_id, period_number, is_posted, 1, odd,
           CASE WHEN is_debit THEN cents ELSE 0 END, is_debit AND decimals = 1, is_debit AND decimals = 2,
           CASE WHEN is_debit THEN 0 ELSE cents END, NOT is_debit AND decimals = 1, NOT is_debit AND decimals = 2
    FROM line_total_shares WHERE line_rowid = NEW.rowid
    ON CONFLICT (company_id, fiscal_year, account_id, period_number, is_posted) DO UPDATE SET
        lines = lines + 1, odd_lines = odd_lines + excluded.odd_lines,
        debit_cents = debit_cents + excluded.debit_cents,
        debit_lines_1dp = debit_lines_1dp + excluded.debit_lines_1dp,
        debit_lines_2dp = debit_lines_2dp + excluded.debit_lines_2dp,
        credit_cents = credit_cents + excluded.credit_cents,
        credit_lines_1dp = credit_lines_1dp + excluded.credit_lines_1dp,
        credit_lines_2dp = credit_lines_2dp + excluded.credit_lines_2dp;
END;

CREATE TRIGGER IF NOT EXISTS trg_tl_totals_delete
BEFORE DELETE ON transaction_lines
FOR EACH ROW
BEGIN
    UPDATE account_totals SET
        lines = lines - 1, odd_lines = odd_lines - s.odd,
        debit_cents = debit_cents - CASE WHEN s.is_debit THEN s.cents ELSE 0 END,
        debit_lines_1dp = debit_lines_1dp - (s.is_debit AND s.decimals = 1),
        debit_lines_2dp = debit_lines_2dp - (s.is_debit AND s.decimals = 2),
        credit_cents = credit_cents - CASE WHEN s.is_debit THEN 0 ELSE s.cents END,
        credit_lines_1dp = credit_lines_1dp - (NOT s.is_debit AND s.decimals = 1),
        credit_lines_2dp = credit_lines_2dp - (NOT s.is_debit AND s.decimals = 2)
    FROM (SELECT * FROM line_total_shares WHERE line_rowid = OLD.rowid) AS s
    WHERE account_totals.company_id = s.company_id AND account_totals.fiscal_year = s.fiscal_year
      AND account_totals.account_id = s.account_id AND account_totals.period_number = s.period_number
      AND account_totals.is_posted = s.is_posted;
END;

-- The same two steps around a change of anything the totals hold.
CREATE TRIGGER IF NOT EXISTS trg_tl_totals_unkeep
BEFORE UPDATE OF company_id, account_id, amount, base_amount, debit_credit, tx_fiscal_year, tx_period_number,
                 tx_is_posted ON transaction_lines
FOR EACH ROW
BEGIN
    UPDATE account_totals SET
        lines = lines - 1, odd_lines = odd_lines - s.odd,
        debit_cents = debit_cents - CASE WHEN s.is_debit THEN s.cents ELSE 0 END,
        debit_lines_1dp = debit_lines_1dp - (s.is_debit AND s.decimals = 1),
        debit_lines_2dp = debit_lines_2dp - (s.is_debit AND s.decimals = 2),
        credit_cents = credit_cents - CASE WHEN s.is_debit THEN 0 ELSE s.cents END,
        credit_lines_1dp = credit_lines_1dp - (NOT s.is_debit AND s.decimals = 1),
        credit_lines_2dp = credit_lines_2dp - (NOT s.is_debit AND s.decimals = 2)
    FROM (SELECT * FROM line_total_shares WHERE line_rowid = OLD.rowid) AS s
    WHERE account_totals.company_id = s.company_id AND account_totals.fiscal_year = s.fiscal_year
      AND account_totals.account_id = s.account_id AND account_totals.period_number = s.period_number
      AND account_totals.is_posted = s.is_posted;
END;

CREATE TRIGGER IF NOT EXISTS trg_tl_totals_keep
AFTER UPDATE OF company_id, account_id, amount, base_amount, debit_credit, tx_fiscal_year, tx_period_number,
                tx_is_posted ON transaction_lines
FOR EACH ROW
BEGIN
    INSERT INTO account_totals (company_id, fiscal_year, account_id, period_number, is_posted, lines, odd_lines,
                                debit_cents, debit_lines_1dp, debit_lines_2dp,
                                credit_cents, credit_lines_1dp, credit_lines_2dp)
    SELECT company_id, fiscal_year, account_id, period_number, is_posted, 1, odd,
           CASE WHEN is_debit THEN cents ELSE 0 END, is_debit AND decimals = 1, is_debit AND decimals = 2,
           CASE WHEN is_debit THEN 0 ELSE cents END, NOT is_debit AND decimals = 1, NOT is_debit AND decimals = 2
    FROM line_total_shares WHERE line_rowid = NEW.rowid
    ON CONFLICT (company_id, fiscal_year, account_id, period_number, is_posted) DO UPDATE SET
        lines = lines + 1, odd_lines = odd_lines + excluded.odd_lines,
        debit_cents = debit_cents + excluded.debit_cents,
        debit_lines_1dp = debit_lines_1dp + excluded.debit_lines_1dp,
        debit_lines_2dp = debit_lines_2dp + excluded.debit_lines_2dp,
        credit_cents = credit_cents + excluded.credit_cents,
        credit_lines_1dp = credit_lines_1dp + excluded.credit_lines_1dp,
        credit_lines_2dp = credit_lines_2dp + excluded.credit_lines_2dp;
END;

-- The totals of the lines already there are built by script 170, which clears the table first.
