-- Per posted year, account, relation and month of the booking's date, the debit and credit
-- totals of the lines with a relation (base-currency amounts where present), kept by triggers in
-- the transaction of every write of lines, whatever road writes them: the debtors and creditors
-- report adds up a few rows per relation instead of the year's lines.
--
-- debit and credit are in cents, as integers; they have no column type, so a sum past 64 bits
-- stays the inexact number SQLite makes of it and is told apart by its type. The lines with one
-- and with two decimals are counted per side, so that a total is written with the decimals the
-- sum of its lines has. unkept: the lines whose amount the totals cannot hold exactly (more than
-- 15 digits before the point or 2 after it, or no plain decimal); a relation with any of them,
-- or with a total that is no integer, is added up from its lines. undated: the lines whose
-- booking date is no plain date. lines: the lines of the row; the row goes with its last line.
CREATE TABLE IF NOT EXISTS relation_month_totals (
    company_id TEXT NOT NULL,
    fiscal_year INTEGER NOT NULL,
    account_id TEXT NOT NULL,
    relation_id TEXT NOT NULL,
    month TEXT NOT NULL,
    lines INTEGER NOT NULL,
    debit NOT NULL,
    credit NOT NULL,
    debit_1dp INTEGER NOT NULL,
    debit_2dp INTEGER NOT NULL,
    credit_1dp INTEGER NOT NULL,
    credit_2dp INTEGER NOT NULL,
    unkept INTEGER NOT NULL,
    undated INTEGER NOT NULL,
    PRIMARY KEY (company_id, fiscal_year, account_id, relation_id, month)
) WITHOUT ROWID;

CREATE TRIGGER IF NOT EXISTS trg_tl_relation_totals_insert
AFTER INSERT ON transaction_lines
FOR EACH ROW
WHEN NEW.relation_id IS NOT NULL AND NEW.tx_is_posted = 1 AND NEW.tx_fiscal_year IS NOT NULL
BEGIN
    INSERT INTO relation_month_totals (company_id, fiscal_year, account_id, relation_id, month, lines, debit, credit, debit_1dp, debit_2dp, credit_1dp, credit_2dp, unkept, undated)
    SELECT company_id, fiscal_year, account_id, relation_id, month, 1, added_debit, added_credit, added_debit_1dp, added_debit_2dp, added_credit_1dp, added_credit_2dp, added_unkept, added_undated
    FROM (SELECT company_id, fiscal_year, account_id, relation_id, month,
                 CASE WHEN plain AND side = 'Debit' THEN cents ELSE 0 END AS added_debit,
                 CASE WHEN plain AND side = 'Credit' THEN cents ELSE 0 END AS added_credit,
                 plain AND side = 'Debit' AND length(fraction) = 1 AS added_debit_1dp,
                 plain AND side = 'Debit' AND length(fraction) = 2 AS added_debit_2dp,
                 plain AND side = 'Credit' AND length(fraction) = 1 AS added_credit_1dp,
                 plain AND side = 'Credit' AND length(fraction) = 2 AS added_credit_2dp,
                 NOT plain AS added_unkept, undated AS added_undated
          FROM (SELECT *, sign * (CAST(whole AS INTEGER) * 100 + CAST(substr(fraction || '00', 1, 2) AS INTEGER)) AS cents
                FROM (SELECT *, digits <> '' AND digits NOT GLOB '*[^0-9.]*' AND digits NOT GLOB '*.*.*'
                             AND digits NOT GLOB '.*' AND digits NOT GLOB '*.' AND length(whole) <= 15
                             AND length(fraction) <= 2 AS plain
                      FROM (SELECT *, CASE WHEN dot > 0 THEN substr(digits, 1, dot - 1) ELSE digits END AS whole,
                                   CASE WHEN dot > 0 THEN substr(digits, dot + 1) ELSE '' END AS fraction
                            FROM (SELECT *, CASE WHEN substr(amount, 1, 1) = '-' THEN -1 ELSE 1 END AS sign,
                                         CASE WHEN substr(amount, 1, 1) = '-' THEN substr(amount, 2) ELSE amount END AS digits,
                                         instr(amount, '.') - (substr(amount, 1, 1) = '-') AS dot
                                  FROM (SELECT NEW.company_id AS company_id, NEW.tx_fiscal_year AS fiscal_year, NEW.account_id AS account_id,
                           NEW.relation_id AS relation_id, IFNULL(substr(NEW.tx_date, 1, 7), '') AS month,
                           NEW.tx_date IS NULL OR date(NEW.tx_date) IS NOT NEW.tx_date AS undated,
                           NEW.debit_credit AS side, COALESCE(NEW.base_amount, NEW.amount) AS amount))))))
    WHERE 1
    ON CONFLICT (company_id, fiscal_year, account_id, relation_id, month) DO UPDATE SET lines = lines + 1,
        debit = debit + excluded.debit,
        credit = credit + excluded.credit,
        debit_1dp = debit_1dp + excluded.debit_1dp,
        debit_2dp = debit_2dp + excluded.debit_2dp,
        credit_1dp = credit_1dp + excluded.credit_1dp,
        credit_2dp = credit_2dp + excluded.credit_2dp,
        unkept = unkept + excluded.unkept,
        undated = undated + excluded.undated;
END;

CREATE TRIGGER IF NOT EXISTS trg_tl_relation_totals_delete
AFTER DELETE ON transaction_lines
FOR EACH ROW
WHEN OLD.relation_id IS NOT NULL AND OLD.tx_is_posted = 1 AND OLD.tx_fiscal_year IS NOT NULL
BEGIN
    UPDATE relation_month_totals SET lines = lines - 1,
        debit = debit - c.added_debit,
        credit = credit - c.added_credit,
        debit_1dp = debit_1dp - c.added_debit_1dp,
        debit_2dp = debit_2dp - c.added_debit_2dp,
        credit_1dp = credit_1dp - c.added_credit_1dp,
        credit_2dp = credit_2dp - c.added_credit_2dp,
        unkept = unkept - c.added_unkept,
        undated = undated - c.added_undated
    FROM (SELECT company_id, fiscal_year, account_id, relation_id, month,
                 CASE WHEN plain AND side = 'Debit' THEN cents ELSE 0 END AS added_debit,
                 CASE WHEN plain AND side = 'Credit' THEN cents ELSE 0 END AS added_credit,
                 plain AND side = 'Debit' AND length(fraction) = 1 AS added_debit_1dp,
                 plain AND side = 'Debit' AND length(fraction) = 2 AS added_debit_2dp,
                 plain AND side = 'Credit' AND length(fraction) = 1 AS added_credit_1dp,
                 plain AND side = 'Credit' AND length(fraction) = 2 AS added_credit_2dp,
                 NOT plain AS added_unkept, undated AS added_undated
          FROM (SELECT *, sign * (CAST(whole AS INTEGER) * 100 + CAST(substr(fraction || '00', 1, 2) AS INTEGER)) AS cents
                FROM (SELECT *, digits <> '' AND digits NOT GLOB '*[^0-9.]*' AND digits NOT GLOB '*.*.*'
                             AND digits NOT GLOB '.*' AND digits NOT GLOB '*.' AND length(whole) <= 15
                             AND length(fraction) <= 2 AS plain
                      FROM (SELECT *, CASE WHEN dot > 0 THEN substr(digits, 1, dot - 1) ELSE digits END AS whole,
                                   CASE WHEN dot > 0 THEN substr(digits, dot + 1) ELSE '' END AS fraction
                            FROM (SELECT *, CASE WHEN substr(amount, 1, 1) = '-' THEN -1 ELSE 1 END AS sign,
                                         CASE WHEN substr(amount, 1, 1) = '-' THEN substr(amount, 2) ELSE amount END AS digits,
                                         instr(amount, '.') - (substr(amount, 1, 1) = '-') AS dot
                                  FROM (SELECT OLD.company_id AS company_id, OLD.tx_fiscal_year AS fiscal_year, OLD.account_id AS account_id,
                           OLD.relation_id AS relation_id, IFNULL(substr(OLD.tx_date, 1, 7), '') AS month,
                           OLD.tx_date IS NULL OR date(OLD.tx_date) IS NOT OLD.tx_date AS undated,
                           OLD.debit_credit AS side, COALESCE(OLD.base_amount, OLD.amount) AS amount)))))) AS c
    WHERE relation_month_totals.company_id = c.company_id AND relation_month_totals.fiscal_year = c.fiscal_year AND relation_month_totals.account_id = c.account_id AND relation_month_totals.relation_id = c.relation_id AND relation_month_totals.month = c.month;
    DELETE FROM relation_month_totals WHERE company_id = OLD.company_id
        AND fiscal_year = OLD.tx_fiscal_year AND account_id = OLD.account_id AND relation_id = OLD.relation_id
        AND month = IFNULL(substr(OLD.tx_date, 1, 7), '') AND lines = 0;
END;

CREATE TRIGGER IF NOT EXISTS trg_tl_relation_totals_update
AFTER UPDATE OF company_id, account_id, relation_id, amount, base_amount, debit_credit, tx_fiscal_year, tx_is_posted,
    tx_date ON transaction_lines
FOR EACH ROW
WHEN (OLD.relation_id IS NOT NULL AND OLD.tx_is_posted = 1 AND OLD.tx_fiscal_year IS NOT NULL) OR (NEW.relation_id IS NOT NULL AND NEW.tx_is_posted = 1 AND NEW.tx_fiscal_year IS NOT NULL)
BEGIN
    UPDATE relation_month_totals SET lines = lines - 1,
        debit = debit - c.added_debit,
        credit = credit - c.added_credit,
        debit_1dp = debit_1dp - c.added_debit_1dp,
        debit_2dp = debit_2dp - c.added_debit_2dp,
        credit_1dp = credit_1dp - c.added_credit_1dp,
        credit_2dp = credit_2dp - c.added_credit_2dp,
        unkept = unkept - c.added_unkept,
        undated = undated - c.added_undated
    FROM (SELECT company_id, fiscal_year, account_id, relation_id, month,
                 CASE WHEN plain AND side = 'Debit' THEN cents ELSE 0 END AS added_debit,
                 CASE WHEN plain AND side = 'Credit' THEN cents ELSE 0 END AS added_credit,
                 plain AND side = 'Debit' AND length(fraction) = 1 AS added_debit_1dp,
                 plain AND side = 'Debit' AND length(fraction) = 2 AS added_debit_2dp,
                 plain AND side = 'Credit' AND length(fraction) = 1 AS added_credit_1dp,
                 plain AND side = 'Credit' AND length(fraction) = 2 AS added_credit_2dp,
                 NOT plain AS added_unkept, undated AS added_undated
          FROM (SELECT *, sign * (CAST(whole AS INTEGER) * 100 + CAST(substr(fraction || '00', 1, 2) AS INTEGER)) AS cents
                FROM (SELECT *, digits <> '' AND digits NOT GLOB '*[^0-9.]*' AND digits NOT GLOB '*.*.*'
                             AND digits NOT GLOB '.*' AND digits NOT GLOB '*.' AND length(whole) <= 15
                             AND length(fraction) <= 2 AS plain
                      FROM (SELECT *, CASE WHEN dot > 0 THEN substr(digits, 1, dot - 1) ELSE digits END AS whole,
                                   CASE WHEN dot > 0 THEN substr(digits, dot + 1) ELSE '' END AS fraction
                            FROM (SELECT *, CASE WHEN substr(amount, 1, 1) = '-' THEN -1 ELSE 1 END AS sign,
                                         CASE WHEN substr(amount, 1, 1) = '-' THEN substr(amount, 2) ELSE amount END AS digits,
                                         instr(amount, '.') - (substr(amount, 1, 1) = '-') AS dot
                                  FROM (SELECT OLD.company_id AS company_id, OLD.tx_fiscal_year AS fiscal_year, OLD.account_id AS account_id,
                           OLD.relation_id AS relation_id, IFNULL(substr(OLD.tx_date, 1, 7), '') AS month,
                           OLD.tx_date IS NULL OR date(OLD.tx_date) IS NOT OLD.tx_date AS undated,
                           OLD.debit_credit AS side, COALESCE(OLD.base_amount, OLD.amount) AS amount)))))) AS c
    WHERE (OLD.relation_id IS NOT NULL AND OLD.tx_is_posted = 1 AND OLD.tx_fiscal_year IS NOT NULL) AND relation_month_totals.company_id = c.company_id AND relation_month_totals.fiscal_year = c.fiscal_year AND relation_month_totals.account_id = c.account_id AND relation_month_totals.relation_id = c.relation_id AND relation_month_totals.month = c.month;
    DELETE FROM relation_month_totals WHERE (OLD.relation_id IS NOT NULL AND OLD.tx_is_posted = 1 AND OLD.tx_fiscal_year IS NOT NULL) AND company_id = OLD.company_id
        AND fiscal_year = OLD.tx_fiscal_year AND account_id = OLD.account_id AND relation_id = OLD.relation_id
        AND month = IFNULL(substr(OLD.tx_date, 1, 7), '') AND lines = 0;
    INSERT INTO relation_month_totals (company_id, fiscal_year, account_id, relation_id, month, lines, debit, credit, debit_1dp, debit_2dp, credit_1dp, credit_2dp, unkept, undated)
    SELECT company_id, fiscal_year, account_id, relation_id, month, 1, added_debit, added_credit, added_debit_1dp, added_debit_2dp, added_credit_1dp, added_credit_2dp, added_unkept, added_undated
    FROM (SELECT company_id, fiscal_year, account_id, relation_id, month,
                 CASE WHEN plain AND side = 'Debit' THEN cents ELSE 0 END AS added_debit,
                 CASE WHEN plain AND side = 'Credit' THEN cents ELSE 0 END AS added_credit,
                 plain AND side = 'Debit' AND length(fraction) = 1 AS added_debit_1dp,
                 plain AND side = 'Debit' AND length(fraction) = 2 AS added_debit_2dp,
                 plain AND side = 'Credit' AND length(fraction) = 1 AS added_credit_1dp,
                 plain AND side = 'Credit' AND length(fraction) = 2 AS added_credit_2dp,
                 NOT plain AS added_unkept, undated AS added_undated
          FROM (SELECT *, sign * (CAST(whole AS INTEGER) * 100 + CAST(substr(fraction || '00', 1, 2) AS INTEGER)) AS cents
                FROM (SELECT *, digits <> '' AND digits NOT GLOB '*[^0-9.]*' AND digits NOT GLOB '*.*.*'
                             AND digits NOT GLOB '.*' AND digits NOT GLOB '*.' AND length(whole) <= 15
                             AND length(fraction) <= 2 AS plain
                      FROM (SELECT *, CASE WHEN dot > 0 THEN substr(digits, 1, dot - 1) ELSE digits END AS whole,
                                   CASE WHEN dot > 0 THEN substr(digits, dot + 1) ELSE '' END AS fraction
                            FROM (SELECT *, CASE WHEN substr(amount, 1, 1) = '-' THEN -1 ELSE 1 END AS sign,
                                         CASE WHEN substr(amount, 1, 1) = '-' THEN substr(amount, 2) ELSE amount END AS digits,
                                         instr(amount, '.') - (substr(amount, 1, 1) = '-') AS dot
                                  FROM (SELECT NEW.company_id AS company_id, NEW.tx_fiscal_year AS fiscal_year, NEW.account_id AS account_id,
                           NEW.relation_id AS relation_id, IFNULL(substr(NEW.tx_date, 1, 7), '') AS month,
                           NEW.tx_date IS NULL OR date(NEW.tx_date) IS NOT NEW.tx_date AS undated,
                           NEW.debit_credit AS side, COALESCE(NEW.base_amount, NEW.amount) AS amount))))))
    WHERE NEW.relation_id IS NOT NULL AND NEW.tx_is_posted = 1 AND NEW.tx_fiscal_year IS NOT NULL
    ON CONFLICT (company_id, fiscal_year, account_id, relation_id, month) DO UPDATE SET lines = lines + 1,
        debit = debit + excluded.debit,
        credit = credit + excluded.credit,
        debit_1dp = debit_1dp + excluded.debit_1dp,
        debit_2dp = debit_2dp + excluded.debit_2dp,
        credit_1dp = credit_1dp + excluded.credit_1dp,
        credit_2dp = credit_2dp + excluded.credit_2dp,
        unkept = unkept + excluded.unkept,
        undated = undated + excluded.undated;
END;

-- Built once from the lines (again on a start that finds the script unrecorded), line by line
-- as the triggers add them, so that a sum past 64 bits is inexact there too rather than an error.
DELETE FROM relation_month_totals;

INSERT INTO relation_month_totals (company_id, fiscal_year, account_id, relation_id, month, lines, debit, credit, debit_1dp, debit_2dp, credit_1dp, credit_2dp, unkept, undated)
    SELECT company_id, fiscal_year, account_id, relation_id, month, 1, added_debit, added_credit, added_debit_1dp, added_debit_2dp, added_credit_1dp, added_credit_2dp, added_unkept, added_undated
    FROM (SELECT company_id, fiscal_year, account_id, relation_id, month,
                 CASE WHEN plain AND side = 'Debit' THEN cents ELSE 0 END AS added_debit,
                 CASE WHEN plain AND side = 'Credit' THEN cents ELSE 0 END AS added_credit,
                 plain AND side = 'Debit' AND length(fraction) = 1 AS added_debit_1dp,
                 plain AND side = 'Debit' AND length(fraction) = 2 AS added_debit_2dp,
                 plain AND side = 'Credit' AND length(fraction) = 1 AS added_credit_1dp,
                 plain AND side = 'Credit' AND length(fraction) = 2 AS added_credit_2dp,
                 NOT plain AS added_unkept, undated AS added_undated
          FROM (SELECT *, sign * (CAST(whole AS INTEGER) * 100 + CAST(substr(fraction || '00', 1, 2) AS INTEGER)) AS cents
                FROM (SELECT *, digits <> '' AND digits NOT GLOB '*[^0-9.]*' AND digits NOT GLOB '*.*.*'
                             AND digits NOT GLOB '.*' AND digits NOT GLOB '*.' AND length(whole) <= 15
                             AND length(fraction) <= 2 AS plain
                      FROM (SELECT *, CASE WHEN dot > 0 THEN substr(digits, 1, dot - 1) ELSE digits END AS whole,
                                   CASE WHEN dot > 0 THEN substr(digits, dot + 1) ELSE '' END AS fraction
                            FROM (SELECT *, CASE WHEN substr(amount, 1, 1) = '-' THEN -1 ELSE 1 END AS sign,
                                         CASE WHEN substr(amount, 1, 1) = '-' THEN substr(amount, 2) ELSE amount END AS digits,
                                         instr(amount, '.') - (substr(amount, 1, 1) = '-') AS dot
                                  FROM (SELECT company_id AS company_id, tx_fiscal_year AS fiscal_year, account_id AS account_id,
                           relation_id AS relation_id, IFNULL(substr(tx_date, 1, 7), '') AS month,
                           tx_date IS NULL OR date(tx_date) IS NOT tx_date AS undated,
                           debit_credit AS side, COALESCE(base_amount, amount) AS amount FROM transaction_lines WHERE relation_id IS NOT NULL AND tx_is_posted = 1 AND tx_fiscal_year IS NOT NULL))))))
    WHERE 1
    ON CONFLICT (company_id, fiscal_year, account_id, relation_id, month) DO UPDATE SET lines = lines + 1,
        debit = debit + excluded.debit,
        credit = credit + excluded.credit,
        debit_1dp = debit_1dp + excluded.debit_1dp,
        debit_2dp = debit_2dp + excluded.debit_2dp,
        credit_1dp = credit_1dp + excluded.credit_1dp,
        credit_2dp = credit_2dp + excluded.credit_2dp,
        unkept = unkept + excluded.unkept,
        undated = undated + excluded.undated;
