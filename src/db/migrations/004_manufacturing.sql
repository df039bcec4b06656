-- Manufacturing: bills of materials and their component lines.

CREATE TABLE IF NOT EXISTS manufacturing_boms (
    id TEXT PRIMARY KEY,
    bom_number TEXT NOT NULL UNIQUE,
    product_id TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    revision TEXT NOT NULL DEFAULT 'A',
    status TEXT NOT NULL DEFAULT 'draft',
    created_by TEXT,
    updated_by TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_boms_product_id ON manufacturing_boms(product_id);
CREATE INDEX IF NOT EXISTS idx_boms_status ON manufacturing_boms(status);
CREATE INDEX IF NOT EXISTS idx_boms_bom_number ON manufacturing_boms(bom_number);

CREATE TABLE IF NOT EXISTS manufacturing_bom_components (
    id TEXT PRIMARY KEY,
    bom_id TEXT NOT NULL REFERENCES manufacturing_boms(id) ON DELETE CASCADE,
    component_product_id TEXT,
    component_sku TEXT,
    name TEXT NOT NULL,
    quantity TEXT NOT NULL,
    unit_of_measure TEXT NOT NULL DEFAULT 'each',
    position TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_bom_components_bom_id ON manufacturing_bom_components(bom_id);
CREATE INDEX IF NOT EXISTS idx_bom_components_sku ON manufacturing_bom_components(component_sku);
