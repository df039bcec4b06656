-- updated_at triggers write RFC 3339 text (UTC, milliseconds, "Z"), like the
-- values the repositories write themselves, instead of datetime('now').

-- ---- Backorders ------------------------------------------------------------
DROP TRIGGER IF EXISTS backorders_updated_at;
CREATE TRIGGER backorders_updated_at
    AFTER UPDATE ON backorders
BEGIN
    UPDATE backorders SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

-- ---- Cost accounting -------------------------------------------------------
DROP TRIGGER IF EXISTS item_costs_updated_at;
CREATE TRIGGER item_costs_updated_at
    AFTER UPDATE ON item_costs
BEGIN
    UPDATE item_costs SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

-- ---- Credit ----------------------------------------------------------------
DROP TRIGGER IF EXISTS credit_accounts_updated_at;
CREATE TRIGGER credit_accounts_updated_at
    AFTER UPDATE ON credit_accounts
BEGIN
    UPDATE credit_accounts SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

DROP TRIGGER IF EXISTS credit_applications_updated_at;
CREATE TRIGGER credit_applications_updated_at
    AFTER UPDATE ON credit_applications
BEGIN
    UPDATE credit_applications SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

-- ---- Warehouse -------------------------------------------------------------
DROP TRIGGER IF EXISTS update_warehouses_timestamp;
CREATE TRIGGER update_warehouses_timestamp
    AFTER UPDATE ON warehouses FOR EACH ROW
BEGIN
    UPDATE warehouses SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS update_locations_timestamp;
CREATE TRIGGER update_locations_timestamp
    AFTER UPDATE ON locations FOR EACH ROW
BEGIN
    UPDATE locations SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS update_location_inventory_timestamp;
CREATE TRIGGER update_location_inventory_timestamp
    AFTER UPDATE ON location_inventory FOR EACH ROW
BEGIN
    UPDATE location_inventory SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
    WHERE location_id = NEW.location_id AND sku = NEW.sku;
END;
