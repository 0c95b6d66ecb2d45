-- Both earlier default addresses become the login page for businesses; values a user changed
-- are left alone.

UPDATE settings
SET value = 'https://www.belastingdienst.nl/wps/wcm/connect/nl/ondernemers/content/inloggen-voor-ondernemers'
WHERE key = 'easy_vat_url'
  AND value IN (
    'https://www.belastingdienst.nl/wps/wcm/connect/nl/btw/btw',
    'https://mijn.belastingdienst.nl/'
  );
