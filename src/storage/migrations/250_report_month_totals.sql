-- Per company, month of the booking's date and account, the posted lines with their debit and
-- credit amounts in cents as the custom report counts them (each line's own amount, not the
-- base-currency one, as a floating-point number times 100, rounded halves away from zero),
-- kept by the triggers below in the same transaction as every write of lines, whichever road
-- writes them: a report by account over whole months adds up a few rows per account and month
-- instead of every line of its dates.
--
-- debit_cents and credit_cents have no column type, so a sum past 64 bits stays the inexact
-- number SQLite makes of it and is told apart by its type; a report that would read one adds up
-- the lines themselves. The lines whose booking date is no plain date are kept under the month
-- '', and a report of a company with any of them adds up its lines too. lines: the lines of the
-- row; the row goes with its last line.
CREATE TABLE IF NOT EXISTS report_month_totals (
    company_id TEXT NOT NULL,
    month TEXT NOT NULL,
    account_id TEXT NOT NULL,
    lines INTEGER NOT NULL,
    debit_cents NOT NULL,
    credit_cents NOT NULL,
    PRIMARY KEY (company_id, month, account_id)
) WITHOUT ROWID;

-- The triggers take the line's values from the event alone. They run before the posting
-- triggers (trg_tl_posting_*), which may put a new line's year, period, posted state and date
-- right with an update of their own: SQLite runs the triggers of one event newest first, and
-- their names sort after those, so a schema rebuilt in name order (the SQL dump) keeps that
-- order, and the line is in these totals before that update moves it.
CREATE TRIGGER IF NOT EXISTS trg_tl_report_totals_insert
AFTER INSERT ON transaction_lines
FOR EACH ROW
WHEN NEW.tx_is_posted = 1
BEGIN
    INSERT INTO report_month_totals (company_id, month, account_id, lines, debit_cents, credit_cents)
    VALUES (NEW.company_id,
            CASE WHEN date(NEW.tx_date) IS NEW.tx_date THEN substr(NEW.tx_date, 1, 7) ELSE '' END,
            NEW.account_id, 1,
            CASE WHEN NEW.debit_credit = 'Debit' THEN CAST(ROUND(CAST(NEW.amount AS REAL) * 100) AS INTEGER) ELSE 0 END,
            CASE WHEN NEW.debit_credit = 'Credit' THEN CAST(ROUND(CAST(NEW.amount AS REAL) * 100) AS INTEGER) ELSE 0 END)
    ON CONFLICT (company_id, month, account_id) DO UPDATE SET lines = lines + 1,
        debit_cents = debit_cents + excluded.debit_cents, credit_cents = credit_cents + excluded.credit_cents;
END;

CREATE TRIGGER IF NOT EXISTS trg_tl_report_totals_delete
AFTER DELETE ON transaction_lines
FOR EACH ROW
WHEN OLD.tx_is_posted = 1
BEGIN
    UPDATE report_month_totals SET lines = lines - 1,
        debit_cents = debit_cents - CASE WHEN OLD.debit_credit = 'Debit'
                                         THEN CAST(ROUND(CAST(OLD.amount AS REAL) * 100) AS INTEGER) ELSE 0 END,
        credit_cents = credit_cents - CASE WHEN OLD.debit_credit = 'Credit'
                                           THEN CAST(ROUND(CAST(OLD.amount AS REAL) * 100) AS INTEGER) ELSE 0 END
    WHERE company_id = OLD.company_id
      AND month = CASE WHEN date(OLD.tx_date) IS OLD.tx_date THEN substr(OLD.tx_date, 1, 7) ELSE '' END
      AND account_id = OLD.account_id;
    DELETE FROM report_month_totals WHERE company_id = OLD.company_id
      AND month = CASE WHEN date(OLD.tx_date) IS OLD.tx_date THEN substr(OLD.tx_date, 1, 7) ELSE '' END
      AND account_id = OLD.account_id AND lines = 0;
END;

-- A change of anything the totals hold takes the line out under its old values and puts it back
-- under its new ones.
CREATE TRIGGER IF NOT EXISTS trg_tl_report_totals_update
AFTER UPDATE OF company_id, account_id, amount, debit_credit, tx_is_posted, tx_date ON transaction_lines
FOR EACH ROW
WHEN OLD.tx_is_posted = 1 OR NEW.tx_is_posted = 1
BEGIN
    UPDATE report_month_totals SET lines = lines - 1,
        debit_cents = debit_cents - CASE WHEN OLD.debit_credit = 'Debit'
                                         THEN CAST(ROUND(CAST(OLD.amount AS REAL) * 100) AS INTEGER) ELSE 0 END,
        credit_cents = credit_cents - CASE WHEN OLD.debit_credit = 'Credit'
                                           THEN CAST(ROUND(CAST(OLD.amount AS REAL) * 100) AS INTEGER) ELSE 0 END
    WHERE OLD.tx_is_posted = 1 AND company_id = OLD.company_id
      AND month = CASE WHEN date(OLD.tx_date) IS OLD.tx_date THEN substr(OLD.tx_date, 1, 7) ELSE '' END
      AND account_id = OLD.account_id;
    DELETE FROM report_month_totals WHERE OLD.tx_is_posted = 1 AND company_id = OLD.company_id
      AND month = CASE WHEN date(OLD.tx_date) IS OLD.tx_date THEN substr(OLD.tx_date, 1, 7) ELSE '' END
      AND account_id = OLD.account_id AND lines = 0;
    INSERT INTO report_month_totals (company_id, month, account_id, lines, debit_cents, credit_cents)
    SELECT NEW.company_id,
           CASE WHEN date(NEW.tx_date) IS NEW.tx_date THEN substr(NEW.tx_date, 1, 7) ELSE '' END,
           NEW.account_id, 1,
           CASE WHEN NEW.debit_credit = 'Debit' THEN CAST(ROUND(CAST(NEW.amount AS REAL) * 100) AS INTEGER) ELSE 0 END,
           CASE WHEN NEW.debit_credit = 'Credit' THEN CAST(ROUND(CAST(NEW.amount AS REAL) * 100) AS INTEGER) ELSE 0 END
    WHERE NEW.tx_is_posted = 1
    ON CONFLICT (company_id, month, account_id) DO UPDATE SET lines = lines + 1,
        debit_cents = debit_cents + excluded.debit_cents, credit_cents = credit_cents + excluded.credit_cents;
END;

-- The totals of the lines already there are built by script 258, which every start that runs
-- this one runs after it: this script's first form built them too, in floating-point cents, and
-- 258 cleared them to build them again in integers.
