-- What an audit file says of each account beside its number: the lead code and description
-- it is grouped under, and the lead reference (an RGS code with some programs, the side of the
-- balance sheet with others), so that the report layout can place the account by them.

ALTER TABLE ledger_accounts ADD COLUMN lead_code TEXT;
ALTER TABLE ledger_accounts ADD COLUMN lead_description TEXT;
ALTER TABLE ledger_accounts ADD COLUMN lead_reference TEXT;
