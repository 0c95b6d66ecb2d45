-- A password-reset code does not outlive a restart.

UPDATE password_reset_tokens SET used = 1 WHERE used = 0;
