-- The custom report's cents of a line in integers all the way. Script 250 made them from the
-- amount as a floating-point number times 100, which holds cents exactly only below 2^53 (some
-- 90 thousand billion), while the books take amounts up to 10^15: a line of 123456789012345.67
-- counted 12345678901234568 cents. Now they come from the amount's text: with two decimals, as
-- the books keep amounts, its digits without the point; else the integer part times 100, then
-- its first two decimals, and one cent more away from zero when the third is 5 or more (halves
-- away from zero, as before). The custom report's line path works them out in the same words
-- (custom_reports/engine.cpp, kLineCents).
--
-- The triggers are made again under their own names, so they stay the newest on the lines and
-- run before the posting triggers as script 250 says; the totals are then built again from the
-- lines.
DROP TRIGGER IF EXISTS trg_tl_report_totals_insert;

CREATE TRIGGER trg_tl_report_totals_insert
AFTER INSERT ON transaction_lines
FOR EACH ROW
WHEN NEW.tx_is_posted = 1
BEGIN
    INSERT INTO report_month_totals (company_id, month, account_id, lines, debit_cents, credit_cents)
    SELECT NEW.company_id,
           CASE WHEN date(NEW.tx_date) IS NEW.tx_date THEN substr(NEW.tx_date, 1, 7) ELSE '' END,
           NEW.account_id, 1,
           CASE WHEN NEW.debit_credit = 'Debit' THEN line.cents ELSE 0 END,
           CASE WHEN NEW.debit_credit = 'Credit' THEN line.cents ELSE 0 END
    FROM (SELECT CASE WHEN substr(NEW.amount, -3, 1) = '.' THEN CAST(replace(NEW.amount, '.', '') AS INTEGER)
                 ELSE CAST(CAST(NEW.amount AS INTEGER) * 100
                           + (CASE WHEN substr(NEW.amount, 1, 1) = '-' THEN -1 ELSE 1 END)
                             * (CAST(substr(substr(NEW.amount, instr(NEW.amount || '.', '.') + 1, 2) || '00', 1, 2)
                                     AS INTEGER)
                                + (substr(NEW.amount, instr(NEW.amount || '.', '.') + 3, 1) >= '5'))
                           AS INTEGER) END AS cents) AS line
    WHERE true
    ON CONFLICT (company_id, month, account_id) DO UPDATE SET lines = lines + 1,
        debit_cents = debit_cents + excluded.debit_cents, credit_cents = credit_cents + excluded.credit_cents;
END;

DROP TRIGGER IF EXISTS trg_tl_report_totals_delete;

CREATE TRIGGER trg_tl_report_totals_delete
AFTER DELETE ON transaction_lines
FOR EACH ROW
WHEN OLD.tx_is_posted = 1
BEGIN
    UPDATE report_month_totals SET lines = lines - 1,
        debit_cents = debit_cents - CASE WHEN OLD.debit_credit = 'Debit' THEN line.cents ELSE 0 END,
        credit_cents = credit_cents - CASE WHEN OLD.debit_credit = 'Credit' THEN line.cents ELSE 0 END
    FROM (SELECT CASE WHEN substr(OLD.amount, -3, 1) = '.' THEN CAST(replace(OLD.amount, '.', '') AS INTEGER)
                 ELSE CAST(CAST(OLD.amount AS INTEGER) * 100
                           + (CASE WHEN substr(OLD.amount, 1, 1) = '-' THEN -1 ELSE 1 END)
                             * (CAST(substr(substr(OLD.amount, instr(OLD.amount || '.', '.') + 1, 2) || '00', 1, 2)
                                     AS INTEGER)
                                + (substr(OLD.amount, instr(OLD.amount || '.', '.') + 3, 1) >= '5'))
                           AS INTEGER) END AS cents) AS line
    WHERE company_id = OLD.company_id
      AND month = CASE WHEN date(OLD.tx_date) IS OLD.tx_date THEN substr(OLD.tx_date, 1, 7) ELSE '' END
      AND account_id = OLD.account_id;
    DELETE FROM report_month_totals WHERE company_id = OLD.company_id
      AND month = CASE WHEN date(OLD.tx_date) IS OLD.tx_date THEN substr(OLD.tx_date, 1, 7) ELSE '' END
      AND account_id = OLD.account_id AND lines = 0;
END;

-- A change of anything the totals hold takes the line out under its old values and puts it back
-- under its new ones.
DROP TRIGGER IF EXISTS trg_tl_report_totals_update;

CREATE TRIGGER trg_tl_report_totals_update
AFTER UPDATE OF company_id, account_id, amount, debit_credit, tx_is_posted, tx_date ON transaction_lines
FOR EACH ROW
WHEN OLD.tx_is_posted = 1 OR NEW.tx_is_posted = 1
BEGIN
    UPDATE report_month_totals SET lines = lines - 1,
        debit_cents = debit_cents - CASE WHEN OLD.debit_credit = 'Debit' THEN line.cents ELSE 0 END,
        credit_cents = credit_cents - CASE WHEN OLD.debit_credit = 'Credit' THEN line.cents ELSE 0 END
    FROM (SELECT CASE WHEN substr(OLD.amount, -3, 1) = '.' THEN CAST(replace(OLD.amount, '.', '') AS INTEGER)
                 ELSE CAST(CAST(OLD.amount AS INTEGER) * 100
                           + (CASE WHEN substr(OLD.amount, 1, 1) = '-' THEN -1 ELSE 1 END)
                             * (CAST(substr(substr(OLD.amount, instr(OLD.amount || '.', '.') + 1, 2) || '00', 1, 2)
                                     AS INTEGER)
                                + (substr(OLD.amount, instr(OLD.amount || '.', '.') + 3, 1) >= '5'))
                           AS INTEGER) END AS cents) AS line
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
           CASE WHEN NEW.debit_credit = 'Debit' THEN line.cents ELSE 0 END,
           CASE WHEN NEW.debit_credit = 'Credit' THEN line.cents ELSE 0 END
    FROM (SELECT CASE WHEN substr(NEW.amount, -3, 1) = '.' THEN CAST(replace(NEW.amount, '.', '') AS INTEGER)
                 ELSE CAST(CAST(NEW.amount AS INTEGER) * 100
                           + (CASE WHEN substr(NEW.amount, 1, 1) = '-' THEN -1 ELSE 1 END)
                             * (CAST(substr(substr(NEW.amount, instr(NEW.amount || '.', '.') + 1, 2) || '00', 1, 2)
                                     AS INTEGER)
                                + (substr(NEW.amount, instr(NEW.amount || '.', '.') + 3, 1) >= '5'))
                           AS INTEGER) END AS cents) AS line
    WHERE NEW.tx_is_posted = 1
    ON CONFLICT (company_id, month, account_id) DO UPDATE SET lines = lines + 1,
        debit_cents = debit_cents + excluded.debit_cents, credit_cents = credit_cents + excluded.credit_cents;
END;

-- Cleared first, so that a replay builds the same totals again. Added up per account and day
-- (the order of an index of the posted lines), then per month, so that only the rows per day are
-- sorted, not every line. A month whose sum might pass 2^53 cents, where a floating-point total
-- stops being exact, is left as a row of no lines and built again a line at a time as the
-- triggers add them, in the order of the posted lines by date: a sum past 64 bits is then the
-- same inexact number the triggers make rather than an error.
DELETE FROM report_month_totals;

-- The posted lines with their month and cents, for the two statements below; on this connection
-- only, so the file keeps no trace of it.
DROP VIEW IF EXISTS temp.posted_line_cents;
CREATE TEMP VIEW posted_line_cents AS
SELECT rowid AS line, company_id, tx_date, account_id, debit_credit, amount,
       CASE WHEN date(tx_date) IS tx_date THEN substr(tx_date, 1, 7) ELSE '' END AS month,
       CASE WHEN substr(amount, -3, 1) = '.' THEN CAST(replace(amount, '.', '') AS INTEGER)
       ELSE CAST(CAST(amount AS INTEGER) * 100
                 + (CASE WHEN substr(amount, 1, 1) = '-' THEN -1 ELSE 1 END)
                   * (CAST(substr(substr(amount, instr(amount || '.', '.') + 1, 2) || '00', 1, 2) AS INTEGER)
                      + (substr(amount, instr(amount || '.', '.') + 3, 1) >= '5')) AS INTEGER) END AS cents
FROM transaction_lines WHERE tx_is_posted = 1;

INSERT INTO report_month_totals (company_id, month, account_id, lines, debit_cents, credit_cents)
SELECT company_id, month, account_id,
       CASE WHEN exact THEN lines ELSE 0 END,
       CASE WHEN exact THEN CAST(debit AS INTEGER) ELSE 0 END,
       CASE WHEN exact THEN CAST(credit AS INTEGER) ELSE 0 END
FROM (
    SELECT company_id, month, account_id, SUM(lines) AS lines, TOTAL(debit) AS debit, TOTAL(credit) AS credit,
           SUM(lines) * MAX(widest) < 9007199254740992 AS exact
    FROM (
        SELECT company_id, account_id, tx_date, month, COUNT(*) AS lines,
               TOTAL(CASE WHEN debit_credit = 'Debit' THEN cents ELSE 0 END) AS debit,
               TOTAL(CASE WHEN debit_credit = 'Credit' THEN cents ELSE 0 END) AS credit,
               MAX(abs(cents)) AS widest
        FROM posted_line_cents
        GROUP BY company_id, account_id, tx_date)
    GROUP BY 1, 2, 3);

-- The select is read whole before the first row is written, so it sees the rows of no lines as
-- the statement above left them.
INSERT INTO report_month_totals (company_id, month, account_id, lines, debit_cents, credit_cents)
SELECT company_id, month, account_id, 1,
       CASE WHEN debit_credit = 'Debit' THEN cents ELSE 0 END,
       CASE WHEN debit_credit = 'Credit' THEN cents ELSE 0 END
FROM posted_line_cents
WHERE EXISTS (SELECT 1 FROM report_month_totals WHERE lines = 0)
  AND (company_id, month, account_id) IN (SELECT company_id, month, account_id FROM report_month_totals WHERE lines = 0)
ORDER BY company_id, tx_date, account_id, debit_credit, amount, line
ON CONFLICT (company_id, month, account_id) DO UPDATE SET lines = lines + 1,
    debit_cents = debit_cents + excluded.debit_cents, credit_cents = credit_cents + excluded.credit_cents;

DROP VIEW temp.posted_line_cents;
