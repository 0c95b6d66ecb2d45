-- The user's language and region for dates, numbers and amounts.

ALTER TABLE users ADD COLUMN locale TEXT NOT NULL DEFAULT 'nl-NL';
