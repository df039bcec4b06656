-- The stock-row trigger addresses its row by the whole stock key, lot included, and writes
-- RFC 3339 text.
DROP TRIGGER IF EXISTS update_location_inventory_timestamp;
CREATE TRIGGER update_location_inventory_timestamp
    AFTER UPDATE ON location_inventory
BEGIN
    UPDATE location_inventory SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
    WHERE location_id = NEW.location_id AND sku = NEW.sku AND COALESCE(lot_id, '') = COALESCE(NEW.lot_id, '');
END;
