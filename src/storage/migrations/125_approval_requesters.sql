-- Who asked for what an approval request holds back (the maker of the booking, or of the
-- master-data change), so that the same person never decides on it. NULL for a request the
-- system opened by itself, and for requests made before it was recorded.
ALTER TABLE approval_requests ADD COLUMN requested_by TEXT;
