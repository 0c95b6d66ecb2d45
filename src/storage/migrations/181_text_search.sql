-- The searches for a piece of text in the bookings' and lines' descriptions (and the lines'
-- document references) read these trigram indexes instead of every row. They keep no copy of
-- the texts: each names its table's rows by rowid, and the triggers below keep it in step with
-- every write. The trigram index matches without regard to case in every script, so it finds at
-- least what LIKE finds; the searches filter its candidates with the same LIKE, so they answer
-- exactly as a scan would.
CREATE VIRTUAL TABLE IF NOT EXISTS transaction_search USING fts5(
    description, content = 'transactions', tokenize = 'trigram case_sensitive 0');

CREATE VIRTUAL TABLE IF NOT EXISTS transaction_line_search USING fts5(
    description, doc_ref, content = 'transaction_lines', tokenize = 'trigram case_sensitive 0');

CREATE TRIGGER IF NOT EXISTS trg_transactions_search_insert AFTER INSERT ON transactions BEGIN
    INSERT INTO transaction_search (rowid, description) VALUES (new.rowid, new.description);
END;

CREATE TRIGGER IF NOT EXISTS trg_transactions_search_delete AFTER DELETE ON transactions BEGIN
    INSERT INTO transaction_search (transaction_search, rowid, description)
    VALUES ('delete', old.rowid, old.description);
END;

CREATE TRIGGER IF NOT EXISTS trg_transactions_search_update AFTER UPDATE OF description ON transactions BEGIN
    INSERT INTO transaction_search (transaction_search, rowid, description)
    VALUES ('delete', old.rowid, old.description);
    INSERT INTO transaction_search (rowid, description) VALUES (new.rowid, new.description);
END;

CREATE TRIGGER IF NOT EXISTS trg_transaction_lines_search_insert AFTER INSERT ON transaction_lines BEGIN
    INSERT INTO transaction_line_search (rowid, description, doc_ref) VALUES (new.rowid, new.description, new.doc_ref);
END;

CREATE TRIGGER IF NOT EXISTS trg_transaction_lines_search_delete AFTER DELETE ON transaction_lines BEGIN
    INSERT INTO transaction_line_search (transaction_line_search, rowid, description, doc_ref)
    VALUES ('delete', old.rowid, old.description, old.doc_ref);
END;

CREATE TRIGGER IF NOT EXISTS trg_transaction_lines_search_update
AFTER UPDATE OF description, doc_ref ON transaction_lines BEGIN
    INSERT INTO transaction_line_search (transaction_line_search, rowid, description, doc_ref)
    VALUES ('delete', old.rowid, old.description, old.doc_ref);
    INSERT INTO transaction_line_search (rowid, description, doc_ref) VALUES (new.rowid, new.description, new.doc_ref);
END;

-- Built from the rows already there; a rebuild starts from an empty index, so a replay builds
-- the same index again.
INSERT INTO transaction_search (transaction_search) VALUES ('rebuild');
INSERT INTO transaction_line_search (transaction_line_search) VALUES ('rebuild');
