-- The bookings search reads a company's descriptions in the order of the booking numbers from
-- this index alone, where the text index would give every company's matches of a common word: a
-- page stops once it is full, and its total counts the company's matches from the index alone.
CREATE INDEX IF NOT EXISTS idx_transactions_search ON transactions (company_id, id, description);

-- The text indexes merge their pieces only in the steps that take rows in (storage/text_search.h),
-- a bounded piece of work each: a merge left to each write takes a level's pieces in one go,
-- and the writers wait for it. Set once: setting it again would write the index's own record.
INSERT INTO transaction_search (transaction_search, rank) SELECT 'automerge', 0
WHERE NOT EXISTS (SELECT 1 FROM transaction_search_config WHERE k = 'automerge' AND v = 0);
INSERT INTO transaction_line_search (transaction_line_search, rank) SELECT 'automerge', 0
WHERE NOT EXISTS (SELECT 1 FROM transaction_line_search_config WHERE k = 'automerge' AND v = 0);
