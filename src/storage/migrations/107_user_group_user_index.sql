-- A user's memberships across companies: whether a user administers, whether a write is
-- read-only and the user list all look them up by user, which the indexes that begin with the
-- company cannot serve.

CREATE INDEX IF NOT EXISTS idx_user_groups_by_user ON user_groups (user_id, company_id, group_id);
