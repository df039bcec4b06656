-- Full-text mirrors for BM25-ranked search, kept in step by triggers and
-- filled once from the rows that already exist.

-- ---- Inventory -------------------------------------------------------------
CREATE VIRTUAL TABLE IF NOT EXISTS inventory_fts USING fts5(entity_id UNINDEXED, sku, name, description);

CREATE TRIGGER IF NOT EXISTS inventory_fts_ai AFTER INSERT ON inventory_items BEGIN
    INSERT INTO inventory_fts (entity_id, sku, name, description)
    VALUES (new.id, new.sku, new.name, COALESCE(new.description, ''));
END;

CREATE TRIGGER IF NOT EXISTS inventory_fts_ad AFTER DELETE ON inventory_items BEGIN
    DELETE FROM inventory_fts WHERE entity_id = old.id;
END;

CREATE TRIGGER IF NOT EXISTS inventory_fts_au AFTER UPDATE ON inventory_items BEGIN
    DELETE FROM inventory_fts WHERE entity_id = old.id;
    INSERT INTO inventory_fts (entity_id, sku, name, description)
    VALUES (new.id, new.sku, new.name, COALESCE(new.description, ''));
END;

DELETE FROM inventory_fts;
INSERT INTO inventory_fts (entity_id, sku, name, description)
    SELECT id, sku, name, COALESCE(description, '') FROM inventory_items;

-- ---- Orders ----------------------------------------------------------------
CREATE VIRTUAL TABLE IF NOT EXISTS order_fts USING fts5(entity_id UNINDEXED, order_number, status, notes);

CREATE TRIGGER IF NOT EXISTS order_fts_ai AFTER INSERT ON orders BEGIN
    INSERT INTO order_fts (entity_id, order_number, status, notes)
    VALUES (new.id, new.order_number, new.status, COALESCE(new.notes, ''));
END;

CREATE TRIGGER IF NOT EXISTS order_fts_ad AFTER DELETE ON orders BEGIN
    DELETE FROM order_fts WHERE entity_id = old.id;
END;

CREATE TRIGGER IF NOT EXISTS order_fts_au AFTER UPDATE ON orders BEGIN
    DELETE FROM order_fts WHERE entity_id = old.id;
    INSERT INTO order_fts (entity_id, order_number, status, notes)
    VALUES (new.id, new.order_number, new.status, COALESCE(new.notes, ''));
END;

DELETE FROM order_fts;
INSERT INTO order_fts (entity_id, order_number, status, notes)
    SELECT id, order_number, status, COALESCE(notes, '') FROM orders;

-- ---- Customers -------------------------------------------------------------
CREATE VIRTUAL TABLE IF NOT EXISTS customer_fts USING fts5(entity_id UNINDEXED, first_name, last_name, email);

CREATE TRIGGER IF NOT EXISTS customer_fts_ai AFTER INSERT ON customers BEGIN
    INSERT INTO customer_fts (entity_id, first_name, last_name, email)
    VALUES (new.id, new.first_name, new.last_name, new.email);
END;

CREATE TRIGGER IF NOT EXISTS customer_fts_ad AFTER DELETE ON customers BEGIN
    DELETE FROM customer_fts WHERE entity_id = old.id;
END;

CREATE TRIGGER IF NOT EXISTS customer_fts_au AFTER UPDATE ON customers BEGIN
    DELETE FROM customer_fts WHERE entity_id = old.id;
    INSERT INTO customer_fts (entity_id, first_name, last_name, email)
    VALUES (new.id, new.first_name, new.last_name, new.email);
END;

DELETE FROM customer_fts;
INSERT INTO customer_fts (entity_id, first_name, last_name, email)
    SELECT id, first_name, last_name, email FROM customers;

-- ---- Products --------------------------------------------------------------
CREATE VIRTUAL TABLE IF NOT EXISTS product_fts USING fts5(entity_id UNINDEXED, name, description, slug);

CREATE TRIGGER IF NOT EXISTS product_fts_ai AFTER INSERT ON products BEGIN
    INSERT INTO product_fts (entity_id, name, description, slug)
    VALUES (new.id, new.name, new.description, new.slug);
END;

CREATE TRIGGER IF NOT EXISTS product_fts_ad AFTER DELETE ON products BEGIN
    DELETE FROM product_fts WHERE entity_id = old.id;
END;

CREATE TRIGGER IF NOT EXISTS product_fts_au AFTER UPDATE ON products BEGIN
    DELETE FROM product_fts WHERE entity_id = old.id;
    INSERT INTO product_fts (entity_id, name, description, slug)
    VALUES (new.id, new.name, new.description, new.slug);
END;

DELETE FROM product_fts;
INSERT INTO product_fts (entity_id, name, description, slug)
    SELECT id, name, description, slug FROM products;

-- ---- Orders: an order's search row is found by key, never by a scan --------
-- A search row is rewritten only when an update names one of its columns or the key;
-- any other change leaves it as it was.
CREATE TABLE IF NOT EXISTS order_fts_rows (
    entity_id TEXT PRIMARY KEY,
    fts_rowid INTEGER NOT NULL
) WITHOUT ROWID;

DROP TRIGGER IF EXISTS order_fts_ai;
CREATE TRIGGER order_fts_ai AFTER INSERT ON orders BEGIN
    INSERT INTO order_fts (entity_id, order_number, status, notes)
    VALUES (new.id, new.order_number, new.status, COALESCE(new.notes, ''));
    INSERT INTO order_fts_rows (entity_id, fts_rowid) VALUES (new.id, last_insert_rowid());
END;

DROP TRIGGER IF EXISTS order_fts_ad;
CREATE TRIGGER order_fts_ad AFTER DELETE ON orders BEGIN
    DELETE FROM order_fts WHERE rowid = (SELECT fts_rowid FROM order_fts_rows WHERE entity_id = old.id);
    DELETE FROM order_fts_rows WHERE entity_id = old.id;
END;

DROP TRIGGER IF EXISTS order_fts_au;
CREATE TRIGGER order_fts_au AFTER UPDATE OF id, order_number, status, notes ON orders BEGIN
    DELETE FROM order_fts WHERE rowid = (SELECT fts_rowid FROM order_fts_rows WHERE entity_id = old.id);
    DELETE FROM order_fts_rows WHERE entity_id = old.id;
    INSERT INTO order_fts (entity_id, order_number, status, notes)
    VALUES (new.id, new.order_number, new.status, COALESCE(new.notes, ''));
    INSERT INTO order_fts_rows (entity_id, fts_rowid) VALUES (new.id, last_insert_rowid());
END;

INSERT OR REPLACE INTO order_fts_rows (entity_id, fts_rowid) SELECT entity_id, rowid FROM order_fts;

-- ---- Customers, products, inventory items: search rows found by key -------
CREATE TABLE IF NOT EXISTS customer_fts_rows (
    entity_id TEXT PRIMARY KEY,
    fts_rowid INTEGER NOT NULL
) WITHOUT ROWID;

DROP TRIGGER IF EXISTS customer_fts_ai;
CREATE TRIGGER customer_fts_ai AFTER INSERT ON customers BEGIN
    INSERT INTO customer_fts (entity_id, first_name, last_name, email)
    VALUES (new.id, new.first_name, new.last_name, new.email);
    INSERT INTO customer_fts_rows (entity_id, fts_rowid) VALUES (new.id, last_insert_rowid());
END;

DROP TRIGGER IF EXISTS customer_fts_ad;
CREATE TRIGGER customer_fts_ad AFTER DELETE ON customers BEGIN
    DELETE FROM customer_fts WHERE rowid = (SELECT fts_rowid FROM customer_fts_rows WHERE entity_id = old.id);
    DELETE FROM customer_fts_rows WHERE entity_id = old.id;
END;

DROP TRIGGER IF EXISTS customer_fts_au;
CREATE TRIGGER customer_fts_au AFTER UPDATE OF id, first_name, last_name, email ON customers BEGIN
    DELETE FROM customer_fts WHERE rowid = (SELECT fts_rowid FROM customer_fts_rows WHERE entity_id = old.id);
    DELETE FROM customer_fts_rows WHERE entity_id = old.id;
    INSERT INTO customer_fts (entity_id, first_name, last_name, email)
    VALUES (new.id, new.first_name, new.last_name, new.email);
    INSERT INTO customer_fts_rows (entity_id, fts_rowid) VALUES (new.id, last_insert_rowid());
END;

INSERT OR REPLACE INTO customer_fts_rows (entity_id, fts_rowid) SELECT entity_id, rowid FROM customer_fts;

CREATE TABLE IF NOT EXISTS product_fts_rows (
    entity_id TEXT PRIMARY KEY,
    fts_rowid INTEGER NOT NULL
) WITHOUT ROWID;

DROP TRIGGER IF EXISTS product_fts_ai;
CREATE TRIGGER product_fts_ai AFTER INSERT ON products BEGIN
    INSERT INTO product_fts (entity_id, name, description, slug)
    VALUES (new.id, new.name, new.description, new.slug);
    INSERT INTO product_fts_rows (entity_id, fts_rowid) VALUES (new.id, last_insert_rowid());
END;

DROP TRIGGER IF EXISTS product_fts_ad;
CREATE TRIGGER product_fts_ad AFTER DELETE ON products BEGIN
    DELETE FROM product_fts WHERE rowid = (SELECT fts_rowid FROM product_fts_rows WHERE entity_id = old.id);
    DELETE FROM product_fts_rows WHERE entity_id = old.id;
END;

DROP TRIGGER IF EXISTS product_fts_au;
CREATE TRIGGER product_fts_au AFTER UPDATE OF id, name, description, slug ON products BEGIN
    DELETE FROM product_fts WHERE rowid = (SELECT fts_rowid FROM product_fts_rows WHERE entity_id = old.id);
    DELETE FROM product_fts_rows WHERE entity_id = old.id;
    INSERT INTO product_fts (entity_id, name, description, slug)
    VALUES (new.id, new.name, new.description, new.slug);
    INSERT INTO product_fts_rows (entity_id, fts_rowid) VALUES (new.id, last_insert_rowid());
END;

INSERT OR REPLACE INTO product_fts_rows (entity_id, fts_rowid) SELECT entity_id, rowid FROM product_fts;

CREATE TABLE IF NOT EXISTS inventory_fts_rows (
    entity_id INTEGER PRIMARY KEY,
    fts_rowid INTEGER NOT NULL
);

DROP TRIGGER IF EXISTS inventory_fts_ai;
CREATE TRIGGER inventory_fts_ai AFTER INSERT ON inventory_items BEGIN
    INSERT INTO inventory_fts (entity_id, sku, name, description)
    VALUES (new.id, new.sku, new.name, COALESCE(new.description, ''));
    INSERT INTO inventory_fts_rows (entity_id, fts_rowid) VALUES (new.id, last_insert_rowid());
END;

DROP TRIGGER IF EXISTS inventory_fts_ad;
CREATE TRIGGER inventory_fts_ad AFTER DELETE ON inventory_items BEGIN
    DELETE FROM inventory_fts WHERE rowid = (SELECT fts_rowid FROM inventory_fts_rows WHERE entity_id = old.id);
    DELETE FROM inventory_fts_rows WHERE entity_id = old.id;
END;

DROP TRIGGER IF EXISTS inventory_fts_au;
CREATE TRIGGER inventory_fts_au AFTER UPDATE OF id, sku, name, description ON inventory_items BEGIN
    DELETE FROM inventory_fts WHERE rowid = (SELECT fts_rowid FROM inventory_fts_rows WHERE entity_id = old.id);
    DELETE FROM inventory_fts_rows WHERE entity_id = old.id;
    INSERT INTO inventory_fts (entity_id, sku, name, description)
    VALUES (new.id, new.sku, new.name, COALESCE(new.description, ''));
    INSERT INTO inventory_fts_rows (entity_id, fts_rowid) VALUES (new.id, last_insert_rowid());
END;

INSERT OR REPLACE INTO inventory_fts_rows (entity_id, fts_rowid) SELECT entity_id, rowid FROM inventory_fts;
