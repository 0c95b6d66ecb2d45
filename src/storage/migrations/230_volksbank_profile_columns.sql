-- De Volksbank's export (ASN, SNS, RegioBank) has the amount in its eleventh cell, the
-- payment reference in the seventeenth and the description in the eighteenth; the built-in
-- profiles as first seeded read the address and sequence-number cells instead. Rows a user
-- saved are no longer built in and keep their columns.
UPDATE bank_profiles SET amount_column = 10, description_column = 17, reference_column = 16
WHERE id IN ('asn', 'sns', 'regiobank') AND is_builtin = 1 AND amount_column = 6 AND description_column = 15
  AND reference_column IS NULL;
