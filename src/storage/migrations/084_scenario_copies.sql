-- A scenario whose copy is still being made. The copy commits in short batches so that other
-- writers never wait for all of it; until the last batch removes this row, the scenario's
-- company is listed nowhere and refused to every request. A row left by a server that stopped
-- during a copy marks a half-made scenario, which the next start removes.

CREATE TABLE IF NOT EXISTS scenario_copies (
    company_id TEXT PRIMARY KEY,
    started_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TRIGGER IF NOT EXISTS trg_scenario_copies_company_fk
BEFORE INSERT ON scenario_copies
FOR EACH ROW
WHEN NOT EXISTS (SELECT 1 FROM companies WHERE id = NEW.company_id)
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
