-- Tax reference data: jurisdictions, effective-dated rates, customer exemptions and the
-- store's settings, seeded with US state, EU VAT and Canadian rates; and the log of
-- finished calculations.

CREATE TABLE IF NOT EXISTS tax_jurisdictions (
    id TEXT PRIMARY KEY,
    parent_id TEXT REFERENCES tax_jurisdictions(id) ON DELETE SET NULL,
    name TEXT NOT NULL,
    code TEXT NOT NULL UNIQUE,
    level TEXT NOT NULL,
    country_code TEXT NOT NULL,
    state_code TEXT,
    county TEXT,
    city TEXT,
    postal_codes TEXT NOT NULL DEFAULT '[]',
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_tax_jurisdictions_country ON tax_jurisdictions(country_code);
CREATE INDEX IF NOT EXISTS idx_tax_jurisdictions_state ON tax_jurisdictions(country_code, state_code);
CREATE INDEX IF NOT EXISTS idx_tax_jurisdictions_code ON tax_jurisdictions(code);
CREATE INDEX IF NOT EXISTS idx_tax_jurisdictions_level ON tax_jurisdictions(level);
CREATE INDEX IF NOT EXISTS idx_tax_jurisdictions_parent ON tax_jurisdictions(parent_id);

CREATE TABLE IF NOT EXISTS tax_rates (
    id TEXT PRIMARY KEY,
    jurisdiction_id TEXT NOT NULL REFERENCES tax_jurisdictions(id) ON DELETE CASCADE,
    tax_type TEXT NOT NULL DEFAULT 'sales_tax',
    product_category TEXT NOT NULL DEFAULT 'standard',
    rate TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    is_compound INTEGER NOT NULL DEFAULT 0,
    priority INTEGER NOT NULL DEFAULT 0,
    threshold_min TEXT,
    threshold_max TEXT,
    fixed_amount TEXT,
    effective_from TEXT NOT NULL,
    effective_to TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_tax_rates_jurisdiction ON tax_rates(jurisdiction_id);
CREATE INDEX IF NOT EXISTS idx_tax_rates_type ON tax_rates(tax_type);
CREATE INDEX IF NOT EXISTS idx_tax_rates_category ON tax_rates(product_category);
CREATE INDEX IF NOT EXISTS idx_tax_rates_effective ON tax_rates(effective_from, effective_to);
CREATE INDEX IF NOT EXISTS idx_tax_rates_active ON tax_rates(active);

CREATE TABLE IF NOT EXISTS tax_exemptions (
    id TEXT PRIMARY KEY,
    customer_id TEXT NOT NULL REFERENCES customers(id) ON DELETE CASCADE,
    exemption_type TEXT NOT NULL,
    certificate_number TEXT,
    issuing_authority TEXT,
    jurisdiction_ids TEXT NOT NULL DEFAULT '[]',
    exempt_categories TEXT NOT NULL DEFAULT '[]',
    effective_from TEXT NOT NULL,
    expires_at TEXT,
    verified INTEGER NOT NULL DEFAULT 0,
    verified_at TEXT,
    notes TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_tax_exemptions_customer ON tax_exemptions(customer_id);
CREATE INDEX IF NOT EXISTS idx_tax_exemptions_type ON tax_exemptions(exemption_type);
CREATE INDEX IF NOT EXISTS idx_tax_exemptions_active ON tax_exemptions(active);
CREATE INDEX IF NOT EXISTS idx_tax_exemptions_expires ON tax_exemptions(expires_at);

CREATE TABLE IF NOT EXISTS tax_settings (
    id TEXT PRIMARY KEY DEFAULT 'default',
    enabled INTEGER NOT NULL DEFAULT 1,
    calculation_method TEXT NOT NULL DEFAULT 'exclusive',
    compound_method TEXT NOT NULL DEFAULT 'combined',
    tax_shipping INTEGER NOT NULL DEFAULT 1,
    tax_handling INTEGER NOT NULL DEFAULT 1,
    tax_gift_wrap INTEGER NOT NULL DEFAULT 1,
    origin_address TEXT,
    default_product_category TEXT NOT NULL DEFAULT 'standard',
    rounding_mode TEXT NOT NULL DEFAULT 'half_up',
    decimal_places INTEGER NOT NULL DEFAULT 2,
    validate_addresses INTEGER NOT NULL DEFAULT 0,
    tax_provider TEXT,
    provider_credentials TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS tax_calculations (
    id TEXT PRIMARY KEY,
    order_id TEXT REFERENCES orders(id) ON DELETE SET NULL,
    cart_id TEXT REFERENCES carts(id) ON DELETE SET NULL,
    customer_id TEXT REFERENCES customers(id) ON DELETE SET NULL,
    subtotal TEXT NOT NULL,
    total_tax TEXT NOT NULL,
    shipping_tax TEXT NOT NULL DEFAULT '0',
    total TEXT NOT NULL,
    currency TEXT NOT NULL DEFAULT 'USD',
    shipping_address TEXT NOT NULL,
    billing_address TEXT,
    line_items TEXT NOT NULL,
    tax_breakdown TEXT NOT NULL,
    exemptions_applied INTEGER NOT NULL DEFAULT 0,
    exemption_details TEXT,
    is_estimate INTEGER NOT NULL DEFAULT 1,
    calculated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_tax_calculations_order ON tax_calculations(order_id);
CREATE INDEX IF NOT EXISTS idx_tax_calculations_cart ON tax_calculations(cart_id);
CREATE INDEX IF NOT EXISTS idx_tax_calculations_customer ON tax_calculations(customer_id);
CREATE INDEX IF NOT EXISTS idx_tax_calculations_date ON tax_calculations(calculated_at);

-- ---- Seeds -------------------------------------------------------------------

INSERT OR IGNORE INTO tax_settings (id, enabled, calculation_method, tax_shipping, default_product_category)
VALUES ('default', 1, 'exclusive', 1, 'standard');

INSERT OR IGNORE INTO tax_jurisdictions (id, parent_id, name, code, level, country_code, state_code, postal_codes, active) VALUES
    (lower(hex(randomblob(16))), NULL, 'United States', 'US', 'country', 'US', NULL, '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'Alaska', 'US-AK', 'state', 'US', 'AK', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'Delaware', 'US-DE', 'state', 'US', 'DE', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'Montana', 'US-MT', 'state', 'US', 'MT', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'New Hampshire', 'US-NH', 'state', 'US', 'NH', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'Oregon', 'US-OR', 'state', 'US', 'OR', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'California', 'US-CA', 'state', 'US', 'CA', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'Texas', 'US-TX', 'state', 'US', 'TX', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'Florida', 'US-FL', 'state', 'US', 'FL', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'New York', 'US-NY', 'state', 'US', 'NY', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'Washington', 'US-WA', 'state', 'US', 'WA', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'Arizona', 'US-AZ', 'state', 'US', 'AZ', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'Colorado', 'US-CO', 'state', 'US', 'CO', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'Illinois', 'US-IL', 'state', 'US', 'IL', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'Pennsylvania', 'US-PA', 'state', 'US', 'PA', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'US'), 'Ohio', 'US-OH', 'state', 'US', 'OH', '[]', 1);

INSERT OR IGNORE INTO tax_rates (id, jurisdiction_id, tax_type, product_category, rate, name, effective_from)
SELECT lower(hex(randomblob(16))), id, 'sales_tax', 'standard',
    CASE code
        WHEN 'US-CA' THEN '0.0725'
        WHEN 'US-TX' THEN '0.0625'
        WHEN 'US-FL' THEN '0.0600'
        WHEN 'US-NY' THEN '0.0400'
        WHEN 'US-WA' THEN '0.0650'
        WHEN 'US-AZ' THEN '0.0560'
        WHEN 'US-CO' THEN '0.0290'
        WHEN 'US-IL' THEN '0.0625'
        WHEN 'US-PA' THEN '0.0600'
        WHEN 'US-OH' THEN '0.0575'
        ELSE '0'
    END,
    name || ' State Tax', date('now')
FROM tax_jurisdictions
WHERE level = 'state' AND country_code = 'US'
  AND code NOT IN ('US-AK', 'US-DE', 'US-MT', 'US-NH', 'US-OR');

INSERT OR IGNORE INTO tax_jurisdictions (id, parent_id, name, code, level, country_code, state_code, postal_codes, active) VALUES
    (lower(hex(randomblob(16))), NULL, 'Germany', 'DE', 'country', 'DE', NULL, '[]', 1),
    (lower(hex(randomblob(16))), NULL, 'France', 'FR', 'country', 'FR', NULL, '[]', 1),
    (lower(hex(randomblob(16))), NULL, 'United Kingdom', 'GB', 'country', 'GB', NULL, '[]', 1),
    (lower(hex(randomblob(16))), NULL, 'Italy', 'IT', 'country', 'IT', NULL, '[]', 1),
    (lower(hex(randomblob(16))), NULL, 'Spain', 'ES', 'country', 'ES', NULL, '[]', 1),
    (lower(hex(randomblob(16))), NULL, 'Netherlands', 'NL', 'country', 'NL', NULL, '[]', 1),
    (lower(hex(randomblob(16))), NULL, 'Ireland', 'IE', 'country', 'IE', NULL, '[]', 1),
    (lower(hex(randomblob(16))), NULL, 'Sweden', 'SE', 'country', 'SE', NULL, '[]', 1);

INSERT OR IGNORE INTO tax_rates (id, jurisdiction_id, tax_type, product_category, rate, name, effective_from)
SELECT lower(hex(randomblob(16))), id, 'vat', 'standard',
    CASE code
        WHEN 'DE' THEN '0.19'
        WHEN 'FR' THEN '0.20'
        WHEN 'GB' THEN '0.20'
        WHEN 'IT' THEN '0.22'
        WHEN 'ES' THEN '0.21'
        WHEN 'NL' THEN '0.21'
        WHEN 'IE' THEN '0.23'
        WHEN 'SE' THEN '0.25'
        ELSE '0.20'
    END,
    name || ' Standard VAT', date('now')
FROM tax_jurisdictions
WHERE level = 'country' AND code IN ('DE', 'FR', 'GB', 'IT', 'ES', 'NL', 'IE', 'SE');

INSERT OR IGNORE INTO tax_rates (id, jurisdiction_id, tax_type, product_category, rate, name, effective_from)
SELECT lower(hex(randomblob(16))), id, 'vat', 'reduced',
    CASE code
        WHEN 'DE' THEN '0.07'
        WHEN 'FR' THEN '0.10'
        WHEN 'GB' THEN '0.05'
        WHEN 'IT' THEN '0.10'
        WHEN 'ES' THEN '0.10'
        WHEN 'NL' THEN '0.09'
        WHEN 'IE' THEN '0.135'
        WHEN 'SE' THEN '0.12'
        ELSE '0.10'
    END,
    name || ' Reduced VAT', date('now')
FROM tax_jurisdictions
WHERE level = 'country' AND code IN ('DE', 'FR', 'GB', 'IT', 'ES', 'NL', 'IE', 'SE');

INSERT OR IGNORE INTO tax_jurisdictions (id, parent_id, name, code, level, country_code, state_code, postal_codes, active) VALUES
    (lower(hex(randomblob(16))), NULL, 'Canada', 'CA', 'country', 'CA', NULL, '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'CA'), 'Ontario', 'CA-ON', 'state', 'CA', 'ON', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'CA'), 'Quebec', 'CA-QC', 'state', 'CA', 'QC', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'CA'), 'British Columbia', 'CA-BC', 'state', 'CA', 'BC', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'CA'), 'Alberta', 'CA-AB', 'state', 'CA', 'AB', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'CA'), 'Nova Scotia', 'CA-NS', 'state', 'CA', 'NS', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'CA'), 'New Brunswick', 'CA-NB', 'state', 'CA', 'NB', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'CA'), 'Manitoba', 'CA-MB', 'state', 'CA', 'MB', '[]', 1),
    (lower(hex(randomblob(16))), (SELECT id FROM tax_jurisdictions WHERE code = 'CA'), 'Saskatchewan', 'CA-SK', 'state', 'CA', 'SK', '[]', 1);

INSERT OR IGNORE INTO tax_rates (id, jurisdiction_id, tax_type, product_category, rate, name, effective_from)
SELECT lower(hex(randomblob(16))), id, 'gst', 'standard', '0.05', 'Federal GST', date('now')
FROM tax_jurisdictions
WHERE code = 'CA';

INSERT OR IGNORE INTO tax_rates (id, jurisdiction_id, tax_type, product_category, rate, name, effective_from)
SELECT lower(hex(randomblob(16))), id, 'hst', 'standard',
    CASE code
        WHEN 'CA-ON' THEN '0.13'
        WHEN 'CA-NS' THEN '0.15'
        WHEN 'CA-NB' THEN '0.15'
        ELSE '0.13'
    END,
    name || ' HST', date('now')
FROM tax_jurisdictions
WHERE code IN ('CA-ON', 'CA-NS', 'CA-NB');

INSERT OR IGNORE INTO tax_rates (id, jurisdiction_id, tax_type, product_category, rate, name, effective_from)
SELECT lower(hex(randomblob(16))), id, 'pst', 'standard',
    CASE code
        WHEN 'CA-BC' THEN '0.07'
        WHEN 'CA-MB' THEN '0.07'
        WHEN 'CA-SK' THEN '0.06'
        ELSE '0.07'
    END,
    name || ' PST', date('now')
FROM tax_jurisdictions
WHERE code IN ('CA-BC', 'CA-MB', 'CA-SK');

INSERT OR IGNORE INTO tax_rates (id, jurisdiction_id, tax_type, product_category, rate, name, is_compound, effective_from)
SELECT lower(hex(randomblob(16))), id, 'qst', 'standard', '0.09975', 'Quebec QST', 1, date('now')
FROM tax_jurisdictions
WHERE code = 'CA-QC';
