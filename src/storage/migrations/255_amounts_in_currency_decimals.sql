-- Amounts in the form the books keep them: with exactly the decimals of their currency. Older
-- releases stored an amount as it was written, so 250, 250.000 and 250 with 26 zeros after the
-- point were three texts of one value, and sums over them showed as many decimals as their most
-- precise term (the audit file could not take them). Each stored amount of plain notation
-- whose digits beyond its currency's decimals are all zeros is written again with exactly those
-- decimals (a sign only when it is not zero); an amount with real digits beyond them stays as
-- it is, and so does any other text. Every value stays equal, and the triggers on the lines
-- keep their totals equal to them.
--
-- The decimals: a line's amount has those of its booking's currency in the currency list (2
-- when it is not listed, never more than 2) when the line has a base amount, else 2; every
-- other amount is in the books' own currency, 2. Template lines are the elements of the JSON
-- array in booking_templates.lines, each by its position.
--
-- Of the lines, those of two decimals already written with exactly two (the most of them) are
-- passed over by their text alone, before the costlier reading of every other one, whose
-- decimals are looked up once (the select that reads them is not merged into the ones over it,
-- which name its columns many times). The amounts
-- to write are read once, before the first is written (none of them depends on another), into a
-- table that goes at the end; one an interrupted run left behind is made again, and so is the
-- view this script's first form read them from.
DROP VIEW IF EXISTS stored_amount_rewrites;

DROP TABLE IF EXISTS stored_amount_rewrite_rows;

CREATE TABLE stored_amount_rewrite_rows (
    tbl TEXT NOT NULL,
    col TEXT NOT NULL,
    rid INTEGER NOT NULL,
    amount TEXT,
    PRIMARY KEY (tbl, col, rid)
) WITHOUT ROWID;

INSERT INTO stored_amount_rewrite_rows (tbl, col, rid, amount)
SELECT tbl, col, rid, amount FROM (
    SELECT tbl, rid, col, text, plain AND rtrim(substr(fraction, decimals + 1), '0') = '' AS fits,
           CASE WHEN negative AND ltrim(whole || substr(fraction, 1, decimals), '0') <> '' THEN '-' ELSE '' END
           || CASE WHEN ltrim(whole, '0') = '' THEN '0' ELSE ltrim(whole, '0') END
           || CASE WHEN decimals > 0 THEN '.' || substr(fraction || '00', 1, decimals) ELSE '' END AS amount
    FROM (
        SELECT *, whole <> '' AND whole NOT GLOB '*[^0-9]*' AND fraction NOT GLOB '*[^0-9]*'
                  AND (dot = 0 OR fraction <> '') AS plain
        FROM (
            SELECT *, CASE WHEN dot = 0 THEN body ELSE substr(body, 1, dot - 1) END AS whole,
                   CASE WHEN dot = 0 THEN '' ELSE substr(body, dot + 1) END AS fraction
            FROM (
                SELECT *, instr(body, '.') AS dot
                FROM (
                    SELECT tbl, rid, col, text, decimals, substr(text, 1, 1) = '-' AS negative,
                           CASE WHEN substr(text, 1, 1) = '-' THEN substr(text, 2) ELSE text END AS body
                    FROM (
                        SELECT 'transaction_lines' AS tbl, tl.rowid AS rid, 'amount' AS col, tl.amount AS text,
                               CASE WHEN tl.base_amount IS NULL THEN 2 ELSE (
                                   SELECT min(2, max(0, IFNULL((SELECT c.decimals FROM currencies c
                                                                WHERE c.code = t.currency), 2)))
                                   FROM transactions t
                                   WHERE t.company_id = tl.company_id AND t.id = tl.transaction_id) END AS decimals
                        FROM transaction_lines tl
                        WHERE NOT (tl.base_amount IS NULL AND (tl.amount GLOB '[1-9]*.[0-9][0-9]'
                                   OR tl.amount GLOB '-[1-9]*.[0-9][0-9]' OR tl.amount GLOB '0.[0-9][0-9]'
                                   OR (tl.amount GLOB '-0.[0-9][0-9]' AND tl.amount <> '-0.00')))
                        UNION ALL
                        SELECT 'transaction_lines', rowid, 'base_amount', base_amount, 2 FROM transaction_lines
                        WHERE base_amount IS NOT NULL AND NOT (base_amount GLOB '[1-9]*.[0-9][0-9]'
                              OR base_amount GLOB '-[1-9]*.[0-9][0-9]' OR base_amount GLOB '0.[0-9][0-9]'
                              OR (base_amount GLOB '-0.[0-9][0-9]' AND base_amount <> '-0.00'))
                        UNION ALL
                        SELECT 'margin_goods', rowid, 'purchase_price', purchase_price, 2 FROM margin_goods
                        UNION ALL
                        SELECT 'margin_goods', rowid, 'sale_price', sale_price, 2 FROM margin_goods
                        WHERE sale_price IS NOT NULL
                        UNION ALL
                        SELECT 'fixed_assets', rowid, 'purchase_price', purchase_price, 2 FROM fixed_assets
                        UNION ALL
                        SELECT 'fixed_assets', rowid, 'residual_value', residual_value, 2 FROM fixed_assets
                        UNION ALL
                        SELECT 'budgets', rowid, 'amount', amount, 2 FROM budgets
                        UNION ALL
                        SELECT 'analysis_values', rowid, 'budget_amount', budget_amount, 2 FROM analysis_values
                        WHERE budget_amount IS NOT NULL
                        UNION ALL
                        SELECT 'partner_profit_shares', rowid, 'fixed_interest_amount', fixed_interest_amount, 2
                        FROM partner_profit_shares
                        UNION ALL
                        SELECT 'bank_match_rules', rowid, 'amount_min', amount_min, 2 FROM bank_match_rules
                        WHERE amount_min IS NOT NULL
                        UNION ALL
                        SELECT 'bank_match_rules', rowid, 'amount_max', amount_max, 2 FROM bank_match_rules
                        WHERE amount_max IS NOT NULL
                        UNION ALL
                        SELECT 'settings', rowid, 'value', value, 2 FROM settings WHERE key = 'kor_threshold'
                        UNION ALL
                        SELECT 'booking_templates', bt.rowid, CAST(e.key AS TEXT), json_extract(e.value, '$.amount'), 2
                        FROM booking_templates bt,
                             json_each(CASE WHEN json_valid(bt.lines) AND json_type(bt.lines) = 'array'
                                            THEN bt.lines ELSE '[]' END) e
                        WHERE e.type = 'object'
                    ) WHERE typeof(text) = 'text' LIMIT -1 OFFSET 0
                )
            )
        )
    )
) WHERE fits AND amount IS NOT text;

-- The month totals of the custom report count a line's cents, which no amount written again
-- changes, so their update trigger is left out while the amounts are written and comes back in
-- its integer form: the form script 258 makes, which runs after this one at every start that runs
-- this one (and builds those totals again from the lines).
DROP TRIGGER IF EXISTS trg_tl_report_totals_update;

UPDATE transaction_lines SET amount = r.amount FROM stored_amount_rewrite_rows r
WHERE r.tbl = 'transaction_lines' AND r.col = 'amount' AND r.rid = transaction_lines.rowid;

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

UPDATE transaction_lines SET base_amount = r.amount FROM stored_amount_rewrite_rows r
WHERE r.tbl = 'transaction_lines' AND r.col = 'base_amount' AND r.rid = transaction_lines.rowid;

UPDATE margin_goods SET purchase_price = r.amount FROM stored_amount_rewrite_rows r
WHERE r.tbl = 'margin_goods' AND r.col = 'purchase_price' AND r.rid = margin_goods.rowid;

UPDATE margin_goods SET sale_price = r.amount FROM stored_amount_rewrite_rows r
WHERE r.tbl = 'margin_goods' AND r.col = 'sale_price' AND r.rid = margin_goods.rowid;

UPDATE fixed_assets SET purchase_price = r.amount FROM stored_amount_rewrite_rows r
WHERE r.tbl = 'fixed_assets' AND r.col = 'purchase_price' AND r.rid = fixed_assets.rowid;

UPDATE fixed_assets SET residual_value = r.amount FROM stored_amount_rewrite_rows r
WHERE r.tbl = 'fixed_assets' AND r.col = 'residual_value' AND r.rid = fixed_assets.rowid;

UPDATE budgets SET amount = r.amount FROM stored_amount_rewrite_rows r
WHERE r.tbl = 'budgets' AND r.rid = budgets.rowid;

UPDATE analysis_values SET budget_amount = r.amount FROM stored_amount_rewrite_rows r
WHERE r.tbl = 'analysis_values' AND r.rid = analysis_values.rowid;

UPDATE partner_profit_shares SET fixed_interest_amount = r.amount FROM stored_amount_rewrite_rows r
WHERE r.tbl = 'partner_profit_shares' AND r.rid = partner_profit_shares.rowid;

UPDATE bank_match_rules SET amount_min = r.amount FROM stored_amount_rewrite_rows r
WHERE r.tbl = 'bank_match_rules' AND r.col = 'amount_min' AND r.rid = bank_match_rules.rowid;

UPDATE bank_match_rules SET amount_max = r.amount FROM stored_amount_rewrite_rows r
WHERE r.tbl = 'bank_match_rules' AND r.col = 'amount_max' AND r.rid = bank_match_rules.rowid;

UPDATE settings SET value = r.amount FROM stored_amount_rewrite_rows r
WHERE r.tbl = 'settings' AND r.rid = settings.rowid;

-- A template's lines are written again whole, each element in its place (the outer loop of the
-- left join walks the array in order).
UPDATE booking_templates SET lines = (
    SELECT json_group_array(CASE WHEN r.amount IS NULL THEN json(e.value)
                                 ELSE json_set(e.value, '$.amount', r.amount) END)
    FROM json_each(booking_templates.lines) e
    LEFT JOIN stored_amount_rewrite_rows r
        ON r.tbl = 'booking_templates' AND r.rid = booking_templates.rowid AND r.col = CAST(e.key AS TEXT))
WHERE rowid IN (SELECT rid FROM stored_amount_rewrite_rows WHERE tbl = 'booking_templates');

DROP TABLE stored_amount_rewrite_rows;
