-- A mapping that the automatic assignment could only guess from the account's number (1) is
-- marked, so that the annual report can say which of its accounts stand where they may not
-- belong; a mapping the user makes or confirms is no guess (0).

ALTER TABLE annual_report_section_accounts ADD COLUMN guessed INTEGER NOT NULL DEFAULT 0;
