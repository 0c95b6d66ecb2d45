-- Per open item (the lines of one account, relation and invoice number), what is still open,
-- kept by triggers in the transaction of every write of lines, whatever road writes them: the
-- open-items list and the bank's matching read the items still open through the partial index
-- below, and a relation's settled invoices cost them nothing.
--
-- balance: debit minus credit of the lines outside period 0 (base-currency amounts where
-- present), in millionths, as an integer. It has no column type, so a sum past 64 bits stays
-- the inexact number SQLite makes of it and is never taken for zero. unkept: the lines outside
-- period 0 whose amount the balance cannot hold exactly (more than 12 digits before the point
-- or 6 after it, or no plain decimal). An item counts as settled only with an integer balance
-- of zero and no such line. The readers work out every figure from the lines of the items not
-- settled, and also take the items that the opening journals' bookings carry, since they leave
-- those bookings out of the figures. relation_key: '' for lines without a relation, else '='
-- and the relation's id. lines: the item's lines; the row goes with its last line.
CREATE TABLE IF NOT EXISTS open_item_balances (
    company_id TEXT NOT NULL,
    account_id TEXT NOT NULL,
    relation_key TEXT NOT NULL,
    invoice_ref TEXT NOT NULL,
    lines INTEGER NOT NULL,
    balance NOT NULL,
    unkept INTEGER NOT NULL,
    PRIMARY KEY (company_id, account_id, relation_key, invoice_ref)
) WITHOUT ROWID;

CREATE INDEX IF NOT EXISTS idx_open_item_balances_open ON open_item_balances
    (company_id, account_id, relation_key, invoice_ref)
    WHERE balance <> 0 OR typeof(balance) <> 'integer' OR unkept <> 0;

CREATE TRIGGER IF NOT EXISTS trg_tl_open_item_insert
AFTER INSERT ON transaction_lines
FOR EACH ROW
WHEN NEW.invoice_ref IS NOT NULL AND NEW.invoice_ref <> ''
BEGIN
    INSERT INTO open_item_balances (company_id, account_id, relation_key, invoice_ref, lines, balance, unkept)
    SELECT company_id, account_id, relation_key, invoice_ref, 1, added_balance, added_unkept
    FROM (SELECT company_id, account_id, relation_key, invoice_ref,
                 CASE WHEN counted AND plain THEN side * sign * (CAST(whole AS INTEGER) * 1000000
                      + CAST(substr(fraction || '000000', 1, 6) AS INTEGER)) ELSE 0 END AS added_balance,
                 CASE WHEN counted AND NOT plain THEN 1 ELSE 0 END AS added_unkept
          FROM (SELECT *, digits <> '' AND digits NOT GLOB '*[^0-9.]*' AND digits NOT GLOB '*.*.*'
                       AND digits NOT GLOB '.*' AND digits NOT GLOB '*.' AND length(whole) <= 12
                       AND length(fraction) <= 6 AS plain
                FROM (SELECT *, CASE WHEN dot > 0 THEN substr(digits, 1, dot - 1) ELSE digits END AS whole,
                             CASE WHEN dot > 0 THEN substr(digits, dot + 1) ELSE '' END AS fraction
                      FROM (SELECT *, CASE WHEN substr(amount, 1, 1) = '-' THEN -1 ELSE 1 END AS sign,
                                   CASE WHEN substr(amount, 1, 1) = '-' THEN substr(amount, 2) ELSE amount END AS digits,
                                   instr(amount, '.') - (substr(amount, 1, 1) = '-') AS dot
                            FROM (SELECT NEW.company_id AS company_id, NEW.account_id AS account_id,
                           CASE WHEN NEW.relation_id IS NULL THEN '' ELSE '=' || NEW.relation_id END AS relation_key,
                           NEW.invoice_ref AS invoice_ref, IFNULL(NEW.tx_period_number <> 0, 0) AS counted,
                           CASE NEW.debit_credit WHEN 'Debit' THEN 1 WHEN 'Credit' THEN -1 ELSE 0 END AS side,
                           COALESCE(NEW.base_amount, NEW.amount) AS amount)))))
    WHERE 1
    ON CONFLICT (company_id, account_id, relation_key, invoice_ref) DO UPDATE SET lines = lines + 1,
        balance = balance + excluded.balance, unkept = unkept + excluded.unkept;
END;

CREATE TRIGGER IF NOT EXISTS trg_tl_open_item_delete
AFTER DELETE ON transaction_lines
FOR EACH ROW
WHEN OLD.invoice_ref IS NOT NULL AND OLD.invoice_ref <> ''
BEGIN
    UPDATE open_item_balances SET lines = lines - 1, balance = balance - c.added_balance,
        unkept = unkept - c.added_unkept
    FROM (SELECT company_id, account_id, relation_key, invoice_ref,
                 CASE WHEN counted AND plain THEN side * sign * (CAST(whole AS INTEGER) * 1000000
                      + CAST(substr(fraction || '000000', 1, 6) AS INTEGER)) ELSE 0 END AS added_balance,
                 CASE WHEN counted AND NOT plain THEN 1 ELSE 0 END AS added_unkept
          FROM (SELECT *, digits <> '' AND digits NOT GLOB '*[^0-9.]*' AND digits NOT GLOB '*.*.*'
                       AND digits NOT GLOB '.*' AND digits NOT GLOB '*.' AND length(whole) <= 12
                       AND length(fraction) <= 6 AS plain
                FROM (SELECT *, CASE WHEN dot > 0 THEN substr(digits, 1, dot - 1) ELSE digits END AS whole,
                             CASE WHEN dot > 0 THEN substr(digits, dot + 1) ELSE '' END AS fraction
                      FROM (SELECT *, CASE WHEN substr(amount, 1, 1) = '-' THEN -1 ELSE 1 END AS sign,
                                   CASE WHEN substr(amount, 1, 1) = '-' THEN substr(amount, 2) ELSE amount END AS digits,
                                   instr(amount, '.') - (substr(amount, 1, 1) = '-') AS dot
                            FROM (SELECT OLD.company_id AS company_id, OLD.account_id AS account_id,
                           CASE WHEN OLD.relation_id IS NULL THEN '' ELSE '=' || OLD.relation_id END AS relation_key,
                           OLD.invoice_ref AS invoice_ref, IFNULL(OLD.tx_period_number <> 0, 0) AS counted,
                           CASE OLD.debit_credit WHEN 'Debit' THEN 1 WHEN 'Credit' THEN -1 ELSE 0 END AS side,
                           COALESCE(OLD.base_amount, OLD.amount) AS amount))))) AS c
    WHERE open_item_balances.company_id = c.company_id AND open_item_balances.account_id = c.account_id AND open_item_balances.relation_key = c.relation_key AND open_item_balances.invoice_ref = c.invoice_ref;
    DELETE FROM open_item_balances WHERE company_id = OLD.company_id AND account_id = OLD.account_id
        AND relation_key = CASE WHEN OLD.relation_id IS NULL THEN '' ELSE '=' || OLD.relation_id END
        AND invoice_ref = OLD.invoice_ref AND lines = 0;
END;

CREATE TRIGGER IF NOT EXISTS trg_tl_open_item_update
AFTER UPDATE OF company_id, account_id, relation_id, invoice_ref, amount, base_amount, debit_credit, tx_period_number
ON transaction_lines
FOR EACH ROW
WHEN (OLD.invoice_ref IS NOT NULL AND OLD.invoice_ref <> '') OR (NEW.invoice_ref IS NOT NULL AND NEW.invoice_ref <> '')
BEGIN
    UPDATE open_item_balances SET lines = lines - 1, balance = balance - c.added_balance,
        unkept = unkept - c.added_unkept
    FROM (SELECT company_id, account_id, relation_key, invoice_ref,
                 CASE WHEN counted AND plain THEN side * sign * (CAST(whole AS INTEGER) * 1000000
                      + CAST(substr(fraction || '000000', 1, 6) AS INTEGER)) ELSE 0 END AS added_balance,
                 CASE WHEN counted AND NOT plain THEN 1 ELSE 0 END AS added_unkept
          FROM (SELECT *, digits <> '' AND digits NOT GLOB '*[^0-9.]*' AND digits NOT GLOB '*.*.*'
                       AND digits NOT GLOB '.*' AND digits NOT GLOB '*.' AND length(whole) <= 12
                       AND length(fraction) <= 6 AS plain
                FROM (SELECT *, CASE WHEN dot > 0 THEN substr(digits, 1, dot - 1) ELSE digits END AS whole,
                             CASE WHEN dot > 0 THEN substr(digits, dot + 1) ELSE '' END AS fraction
                      FROM (SELECT *, CASE WHEN substr(amount, 1, 1) = '-' THEN -1 ELSE 1 END AS sign,
                                   CASE WHEN substr(amount, 1, 1) = '-' THEN substr(amount, 2) ELSE amount END AS digits,
                                   instr(amount, '.') - (substr(amount, 1, 1) = '-') AS dot
                            FROM (SELECT OLD.company_id AS company_id, OLD.account_id AS account_id,
                           CASE WHEN OLD.relation_id IS NULL THEN '' ELSE '=' || OLD.relation_id END AS relation_key,
                           OLD.invoice_ref AS invoice_ref, IFNULL(OLD.tx_period_number <> 0, 0) AS counted,
                           CASE OLD.debit_credit WHEN 'Debit' THEN 1 WHEN 'Credit' THEN -1 ELSE 0 END AS side,
                           COALESCE(OLD.base_amount, OLD.amount) AS amount))))) AS c
    WHERE (OLD.invoice_ref IS NOT NULL AND OLD.invoice_ref <> '') AND open_item_balances.company_id = c.company_id AND open_item_balances.account_id = c.account_id AND open_item_balances.relation_key = c.relation_key AND open_item_balances.invoice_ref = c.invoice_ref;
    DELETE FROM open_item_balances WHERE (OLD.invoice_ref IS NOT NULL AND OLD.invoice_ref <> '') AND company_id = OLD.company_id AND account_id = OLD.account_id
        AND relation_key = CASE WHEN OLD.relation_id IS NULL THEN '' ELSE '=' || OLD.relation_id END
        AND invoice_ref = OLD.invoice_ref AND lines = 0;
    INSERT INTO open_item_balances (company_id, account_id, relation_key, invoice_ref, lines, balance, unkept)
    SELECT company_id, account_id, relation_key, invoice_ref, 1, added_balance, added_unkept
    FROM (SELECT company_id, account_id, relation_key, invoice_ref,
                 CASE WHEN counted AND plain THEN side * sign * (CAST(whole AS INTEGER) * 1000000
                      + CAST(substr(fraction || '000000', 1, 6) AS INTEGER)) ELSE 0 END AS added_balance,
                 CASE WHEN counted AND NOT plain THEN 1 ELSE 0 END AS added_unkept
          FROM (SELECT *, digits <> '' AND digits NOT GLOB '*[^0-9.]*' AND digits NOT GLOB '*.*.*'
                       AND digits NOT GLOB '.*' AND digits NOT GLOB '*.' AND length(whole) <= 12
                       AND length(fraction) <= 6 AS plain
                FROM (SELECT *, CASE WHEN dot > 0 THEN substr(digits, 1, dot - 1) ELSE digits END AS whole,
                             CASE WHEN dot > 0 THEN substr(digits, dot + 1) ELSE '' END AS fraction
                      FROM (SELECT *, CASE WHEN substr(amount, 1, 1) = '-' THEN -1 ELSE 1 END AS sign,
                                   CASE WHEN substr(amount, 1, 1) = '-' THEN substr(amount, 2) ELSE amount END AS digits,
                                   instr(amount, '.') - (substr(amount, 1, 1) = '-') AS dot
                            FROM (SELECT NEW.company_id AS company_id, NEW.account_id AS account_id,
                           CASE WHEN NEW.relation_id IS NULL THEN '' ELSE '=' || NEW.relation_id END AS relation_key,
                           NEW.invoice_ref AS invoice_ref, IFNULL(NEW.tx_period_number <> 0, 0) AS counted,
                           CASE NEW.debit_credit WHEN 'Debit' THEN 1 WHEN 'Credit' THEN -1 ELSE 0 END AS side,
                           COALESCE(NEW.base_amount, NEW.amount) AS amount)))))
    WHERE NEW.invoice_ref IS NOT NULL AND NEW.invoice_ref <> ''
    ON CONFLICT (company_id, account_id, relation_key, invoice_ref) DO UPDATE SET lines = lines + 1,
        balance = balance + excluded.balance, unkept = unkept + excluded.unkept;
END;

-- Built once from the lines (again on a start that finds the script unrecorded), line by line
-- as the triggers add them, so that a sum past 64 bits is inexact there too rather than an error.
DELETE FROM open_item_balances;

INSERT INTO open_item_balances (company_id, account_id, relation_key, invoice_ref, lines, balance, unkept)
    SELECT company_id, account_id, relation_key, invoice_ref, 1, added_balance, added_unkept
    FROM (SELECT company_id, account_id, relation_key, invoice_ref,
                 CASE WHEN counted AND plain THEN side * sign * (CAST(whole AS INTEGER) * 1000000
                      + CAST(substr(fraction || '000000', 1, 6) AS INTEGER)) ELSE 0 END AS added_balance,
                 CASE WHEN counted AND NOT plain THEN 1 ELSE 0 END AS added_unkept
          FROM (SELECT *, digits <> '' AND digits NOT GLOB '*[^0-9.]*' AND digits NOT GLOB '*.*.*'
                       AND digits NOT GLOB '.*' AND digits NOT GLOB '*.' AND length(whole) <= 12
                       AND length(fraction) <= 6 AS plain
                FROM (SELECT *, CASE WHEN dot > 0 THEN substr(digits, 1, dot - 1) ELSE digits END AS whole,
                             CASE WHEN dot > 0 THEN substr(digits, dot + 1) ELSE '' END AS fraction
                      FROM (SELECT *, CASE WHEN substr(amount, 1, 1) = '-' THEN -1 ELSE 1 END AS sign,
                                   CASE WHEN substr(amount, 1, 1) = '-' THEN substr(amount, 2) ELSE amount END AS digits,
                                   instr(amount, '.') - (substr(amount, 1, 1) = '-') AS dot
                            FROM (SELECT company_id AS company_id, account_id AS account_id,
                           CASE WHEN relation_id IS NULL THEN '' ELSE '=' || relation_id END AS relation_key,
                           invoice_ref AS invoice_ref, IFNULL(tx_period_number <> 0, 0) AS counted,
                           CASE debit_credit WHEN 'Debit' THEN 1 WHEN 'Credit' THEN -1 ELSE 0 END AS side,
                           COALESCE(base_amount, amount) AS amount FROM transaction_lines WHERE invoice_ref IS NOT NULL AND invoice_ref <> '')))))
    WHERE 1
    ON CONFLICT (company_id, account_id, relation_key, invoice_ref) DO UPDATE SET lines = lines + 1,
        balance = balance + excluded.balance, unkept = unkept + excluded.unkept;
