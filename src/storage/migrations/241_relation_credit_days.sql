-- Per relation, booking date and account, the credit lines with that relation, kept by triggers
-- in the transaction of every write of lines, whatever road writes them: the VAT share of a
-- relation's last half year (checks/checks/vat_consistency.h) adds up a row per day and account
-- rather than every line, so a booking for a relation with thousands of invoices costs what
-- one for a new relation costs.
--
-- day is the line's tx_date as it stands (lines without one are kept nowhere), so a range of
-- days holds exactly the lines whose date text lies in it. cents: the amounts (as written, not
-- converted) that are plain decimals of at most 15 digits before the point and 2 after it, in
-- cents; it has no column type, so a sum past 64 bits stays the inexact number SQLite makes of
-- it. odd: the lines of other amounts, which a reader adds up from the lines of that day and
-- account. Every line counts, posted or not. The row goes with its last line.
CREATE TABLE IF NOT EXISTS relation_credit_days (
    company_id TEXT NOT NULL,
    relation_id TEXT NOT NULL,
    day TEXT NOT NULL,
    account_id TEXT NOT NULL,
    lines INTEGER NOT NULL,
    cents NOT NULL,
    odd INTEGER NOT NULL,
    PRIMARY KEY (company_id, relation_id, day, account_id)
) WITHOUT ROWID;

-- A line's share: its cents when its amount is plain, else none and one odd line.
CREATE VIEW IF NOT EXISTS line_credit_shares AS
SELECT line_rowid, company_id, relation_id, tx_date AS day, account_id,
       CASE WHEN plain THEN sign * (CAST(whole AS INTEGER) * 100 + CAST(substr(fraction || '00', 1, 2) AS INTEGER))
            ELSE 0 END AS cents,
       NOT plain AS odd
FROM (SELECT *, digits <> '' AND digits NOT GLOB '*[^0-9.]*' AND digits NOT GLOB '*.*.*'
             AND digits NOT GLOB '.*' AND digits NOT GLOB '*.' AND length(whole) <= 15 AND length(fraction) <= 2 AS plain
      FROM (SELECT *, CASE WHEN dot > 0 THEN substr(digits, 1, dot - 1) ELSE digits END AS whole,
                   CASE WHEN dot > 0 THEN substr(digits, dot + 1) ELSE '' END AS fraction
            FROM (SELECT rowid AS line_rowid, company_id, relation_id, tx_date, account_id,
                         CASE WHEN substr(amount, 1, 1) = '-' THEN -1 ELSE 1 END AS sign,
                         CASE WHEN substr(amount, 1, 1) = '-' THEN substr(amount, 2) ELSE amount END AS digits,
                         instr(amount, '.') - (substr(amount, 1, 1) = '-') AS dot
                  FROM transaction_lines
                  WHERE relation_id IS NOT NULL AND debit_credit = 'Credit' AND tx_date IS NOT NULL)));

-- A line's share is read from the view by its rowid while the line stands: after an insert,
-- before a delete, and before and after an update of what it is kept by.
CREATE TRIGGER IF NOT EXISTS trg_tl_relation_credit_insert
AFTER INSERT ON transaction_lines
FOR EACH ROW
WHEN NEW.relation_id IS NOT NULL AND NEW.debit_credit = 'Credit' AND NEW.tx_date IS NOT NULL
BEGIN
    INSERT INTO relation_credit_days (company_id, relation_id, day, account_id, lines, cents, odd)
    SELECT company_id, relation_id, day, account_id, 1, cents, odd FROM line_credit_shares WHERE line_rowid = NEW.rowid
    ON CONFLICT (company_id, relation_id, day, account_id) DO UPDATE SET lines = lines + 1,
        cents = cents + excluded.cents, odd = odd + excluded.odd;
END;

CREATE TRIGGER IF NOT EXISTS trg_tl_relation_credit_delete
BEFORE DELETE ON transaction_lines
FOR EACH ROW
WHEN OLD.relation_id IS NOT NULL AND OLD.debit_credit = 'Credit' AND OLD.tx_date IS NOT NULL
BEGIN
    UPDATE relation_credit_days SET lines = relation_credit_days.lines - 1, cents = relation_credit_days.cents - s.cents,
        odd = relation_credit_days.odd - s.odd
    FROM (SELECT * FROM line_credit_shares WHERE line_rowid = OLD.rowid) AS s
    WHERE relation_credit_days.company_id = s.company_id AND relation_credit_days.relation_id = s.relation_id
        AND relation_credit_days.day = s.day AND relation_credit_days.account_id = s.account_id;
    DELETE FROM relation_credit_days WHERE company_id = OLD.company_id AND relation_id = OLD.relation_id
        AND day = OLD.tx_date AND account_id = OLD.account_id AND lines = 0;
END;

CREATE TRIGGER IF NOT EXISTS trg_tl_relation_credit_unkeep
BEFORE UPDATE OF company_id, relation_id, account_id, amount, debit_credit, tx_date ON transaction_lines
FOR EACH ROW
WHEN OLD.relation_id IS NOT NULL AND OLD.debit_credit = 'Credit' AND OLD.tx_date IS NOT NULL
BEGIN
    UPDATE relation_credit_days SET lines = relation_credit_days.lines - 1, cents = relation_credit_days.cents - s.cents,
        odd = relation_credit_days.odd - s.odd
    FROM (SELECT * FROM line_credit_shares WHERE line_rowid = OLD.rowid) AS s
    WHERE relation_credit_days.company_id = s.company_id AND relation_credit_days.relation_id = s.relation_id
        AND relation_credit_days.day = s.day AND relation_credit_days.account_id = s.account_id;
    DELETE FROM relation_credit_days WHERE company_id = OLD.company_id AND relation_id = OLD.relation_id
        AND day = OLD.tx_date AND account_id = OLD.account_id AND lines = 0;
END;

CREATE TRIGGER IF NOT EXISTS trg_tl_relation_credit_keep
AFTER UPDATE OF company_id, relation_id, account_id, amount, debit_credit, tx_date ON transaction_lines
FOR EACH ROW
WHEN NEW.relation_id IS NOT NULL AND NEW.debit_credit = 'Credit' AND NEW.tx_date IS NOT NULL
BEGIN
    INSERT INTO relation_credit_days (company_id, relation_id, day, account_id, lines, cents, odd)
    SELECT company_id, relation_id, day, account_id, 1, cents, odd FROM line_credit_shares WHERE line_rowid = NEW.rowid
    ON CONFLICT (company_id, relation_id, day, account_id) DO UPDATE SET lines = lines + 1,
        cents = cents + excluded.cents, odd = odd + excluded.odd;
END;

-- Built from the lines already there, a line at a time as the triggers add them; cleared first,
-- so that a replay builds the same rows again.
DELETE FROM relation_credit_days;

INSERT INTO relation_credit_days (company_id, relation_id, day, account_id, lines, cents, odd)
SELECT company_id, relation_id, day, account_id, 1, cents, odd FROM line_credit_shares WHERE true
ON CONFLICT (company_id, relation_id, day, account_id) DO UPDATE SET lines = lines + 1,
    cents = cents + excluded.cents, odd = odd + excluded.odd;
