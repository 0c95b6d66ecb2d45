-- The text indexes of migration 181 take new rows after the write's commit, in steps of their
-- own (storage/text_search.h): a write into a text index inside the write's transaction costs
-- what the index holds, since every savepoint and commit there stores its own piece of index
-- and the pieces are merged with those before. An index holds every row up to the highest
-- rowid it holds (its docsize table has a row per row it holds) and none beyond; the searches
-- read the rows beyond by a scan, so they answer exactly whatever the index has taken in so far.
--
-- So a row is indexed at its insert only when its rowid lies within what the index holds (a
-- rowid given explicitly: SQLite numbers new rows past the highest), and the index hears of a
-- delete or a changed text only for a row it holds; a row beyond is indexed with its text as it
-- stands when the step comes.

-- The tables in which the indexes keep their index carry no planner statistics (see
-- storage/statistics.h): with those gathered while an index was small, every merge of it reads
-- them from its first piece to their end. Before the triggers below change the schema, so that
-- every connection reads the statistics again without these.
DELETE FROM sqlite_stat1 WHERE tbl IN (SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'shadow');

DROP TRIGGER IF EXISTS trg_transactions_search_insert;
CREATE TRIGGER trg_transactions_search_insert AFTER INSERT ON transactions
WHEN new.rowid <= (SELECT IFNULL(MAX(id), 0) FROM transaction_search_docsize) BEGIN
    INSERT INTO transaction_search (rowid, description) VALUES (new.rowid, new.description);
END;

DROP TRIGGER IF EXISTS trg_transactions_search_delete;
CREATE TRIGGER trg_transactions_search_delete AFTER DELETE ON transactions
WHEN old.rowid <= (SELECT IFNULL(MAX(id), 0) FROM transaction_search_docsize) BEGIN
    INSERT INTO transaction_search (transaction_search, rowid, description)
    VALUES ('delete', old.rowid, old.description);
END;

DROP TRIGGER IF EXISTS trg_transactions_search_update;
CREATE TRIGGER trg_transactions_search_update AFTER UPDATE OF description ON transactions
WHEN old.rowid <= (SELECT IFNULL(MAX(id), 0) FROM transaction_search_docsize) BEGIN
    INSERT INTO transaction_search (transaction_search, rowid, description)
    VALUES ('delete', old.rowid, old.description);
    INSERT INTO transaction_search (rowid, description) VALUES (new.rowid, new.description);
END;

DROP TRIGGER IF EXISTS trg_transaction_lines_search_insert;
CREATE TRIGGER trg_transaction_lines_search_insert AFTER INSERT ON transaction_lines
WHEN new.rowid <= (SELECT IFNULL(MAX(id), 0) FROM transaction_line_search_docsize) BEGIN
    INSERT INTO transaction_line_search (rowid, description, doc_ref) VALUES (new.rowid, new.description, new.doc_ref);
END;

DROP TRIGGER IF EXISTS trg_transaction_lines_search_delete;
CREATE TRIGGER trg_transaction_lines_search_delete AFTER DELETE ON transaction_lines
WHEN old.rowid <= (SELECT IFNULL(MAX(id), 0) FROM transaction_line_search_docsize) BEGIN
    INSERT INTO transaction_line_search (transaction_line_search, rowid, description, doc_ref)
    VALUES ('delete', old.rowid, old.description, old.doc_ref);
END;

DROP TRIGGER IF EXISTS trg_transaction_lines_search_update;
CREATE TRIGGER trg_transaction_lines_search_update AFTER UPDATE OF description, doc_ref ON transaction_lines
WHEN old.rowid <= (SELECT IFNULL(MAX(id), 0) FROM transaction_line_search_docsize) BEGIN
    INSERT INTO transaction_line_search (transaction_line_search, rowid, description, doc_ref)
    VALUES ('delete', old.rowid, old.description, old.doc_ref);
    INSERT INTO transaction_line_search (rowid, description, doc_ref) VALUES (new.rowid, new.description, new.doc_ref);
END;
