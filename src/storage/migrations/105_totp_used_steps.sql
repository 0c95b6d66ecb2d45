-- The time step of the last one-time code that opened a session, per user: a code is good once,
-- so a code seen by someone else within its step, or an older one, is refused after it was used.

CREATE TABLE IF NOT EXISTS totp_used_steps (
    user_id TEXT PRIMARY KEY NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    last_step INTEGER NOT NULL
);
