-- Roles give way to groups. This conversion runs once per database: a membership that an
-- administrator removes afterwards must stay removed across restarts. Every statement is still
-- harmless when repeated.

-- Rules and requests name the company's system group that carries the old role's name.
UPDATE approval_rules
SET approver_group_id = (
    SELECT g.id FROM groups g
    WHERE g.company_id = approval_rules.company_id AND g.is_system = 1 AND g.name = approval_rules.approver_role
)
WHERE (approver_group_id IS NULL OR approver_group_id = '')
  AND approver_role IS NOT NULL AND approver_role <> ''
  AND EXISTS (
    SELECT 1 FROM groups g
    WHERE g.company_id = approval_rules.company_id AND g.is_system = 1 AND g.name = approval_rules.approver_role
  );

UPDATE approval_requests
SET required_group_id = (
    SELECT g.id FROM groups g
    WHERE g.company_id = approval_requests.company_id AND g.is_system = 1 AND g.name = approval_requests.required_role
)
WHERE (required_group_id IS NULL OR required_group_id = '')
  AND required_role IS NOT NULL AND required_role <> ''
  AND EXISTS (
    SELECT 1 FROM groups g
    WHERE g.company_id = approval_requests.company_id AND g.is_system = 1 AND g.name = approval_requests.required_role
  );

-- An active user gets, in each company the user has access to and holds no group in, the
-- system group named like the user's role. A user without company access gets nothing: a group
-- would grant access that nobody gave.
INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id)
SELECT uc.company_id, u.id, g.id
FROM users u
JOIN user_companies uc ON uc.user_id = u.id
JOIN groups g ON g.company_id = uc.company_id AND g.is_system = 1 AND g.name = u.role
WHERE u.active = 1
  AND NOT EXISTS (
    SELECT 1 FROM user_groups ug WHERE ug.company_id = uc.company_id AND ug.user_id = u.id
  );

-- The pending-requests index covers the old role column, which can only be dropped without it.
DROP INDEX IF EXISTS idx_approval_requests_pending;

ALTER TABLE approval_rules DROP COLUMN approver_role;
ALTER TABLE approval_requests DROP COLUMN required_role;

CREATE INDEX IF NOT EXISTS idx_approval_requests_pending ON approval_requests (company_id, status, required_group_id)
    WHERE status = 'pending';
