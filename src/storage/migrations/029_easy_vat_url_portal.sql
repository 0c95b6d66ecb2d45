-- The address behind the tax-authority button moved; values a user changed are left alone.

UPDATE settings
SET value = 'https://mijn.belastingdienst.nl/'
WHERE key = 'easy_vat_url'
  AND value = 'https://www.belastingdienst.nl/wps/wcm/connect/nl/btw/btw';
