-- Sessions and invitations are kept under the SHA-256 digest of their token (64 hexadecimal
-- characters), so that a copy of the database lets nobody in. Rows made before held the token
-- itself: such sessions end (their users log in again), and such invitations still open are
-- withdrawn (the office invites again). Digest rows are left alone, so a replay changes nothing.

DELETE FROM sessions WHERE length(id) <> 64;

DELETE FROM user_invites WHERE length(token) <> 64 AND used_at IS NULL;
