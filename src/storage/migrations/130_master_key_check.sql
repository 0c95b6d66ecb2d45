-- A small value sealed under the secrets' key (integrations_master.key beside the database), so
-- that a start knows at once whether its key opens the secrets this database holds: a database
-- copied or restored without its key file would otherwise show it only when a road reads one.
CREATE TABLE IF NOT EXISTS master_key_check (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    sealed TEXT NOT NULL
);
