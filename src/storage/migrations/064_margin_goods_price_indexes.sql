-- The monthly margin totals add up the prices of a company's goods bought, and of those sold,
-- between two dates, and the margin report lists the sold ones by sale date: each read is a
-- range of one of these indexes, without a visit to the rows.

CREATE INDEX IF NOT EXISTS idx_margin_goods_purchase ON margin_goods (company_id, purchase_date, purchase_price);
CREATE INDEX IF NOT EXISTS idx_margin_goods_sold ON margin_goods (company_id, status, sale_date, sale_price);
