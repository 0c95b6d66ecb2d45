-- What the starts keep true of the companies' settings, looked up company by company through
-- the settings' key instead of read from every settings row: every company has its mailbox
-- filter mode (as a company's creation writes it), and the tax office's address moves off both
-- of its old defaults (values a user changed are left alone).

INSERT INTO settings (company_id, key, value, description)
SELECT c.id, 'mailbox_filter_mode', 'permissive',
       'Hoe mailbox-filters mailen accepteren: permissive (default — alles met bijlage) of whitelist (alleen mails die een filter matchen).'
FROM companies c
WHERE NOT EXISTS (SELECT 1 FROM settings s WHERE s.company_id = c.id AND s.key = 'mailbox_filter_mode');

UPDATE settings
SET value = 'https://www.belastingdienst.nl/wps/wcm/connect/nl/ondernemers/content/inloggen-voor-ondernemers'
WHERE (company_id, key) IN (SELECT id, 'easy_vat_url' FROM companies)
  AND value IN ('https://www.belastingdienst.nl/wps/wcm/connect/nl/btw/btw', 'https://mijn.belastingdienst.nl/');
