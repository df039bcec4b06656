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

-- ---- General ledger ---------------------------------------------------------
DROP TRIGGER IF EXISTS gl_accounts_updated_at;
CREATE TRIGGER gl_accounts_updated_at
    AFTER UPDATE ON gl_accounts
BEGIN
    UPDATE gl_accounts SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS gl_periods_updated_at;
CREATE TRIGGER gl_periods_updated_at
    AFTER UPDATE ON gl_periods
BEGIN
    UPDATE gl_periods SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS gl_journal_entries_updated_at;
CREATE TRIGGER gl_journal_entries_updated_at
    AFTER UPDATE ON gl_journal_entries
BEGIN
    UPDATE gl_journal_entries SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS gl_auto_posting_config_updated_at;
CREATE TRIGGER gl_auto_posting_config_updated_at
    AFTER UPDATE ON gl_auto_posting_config
BEGIN
    UPDATE gl_auto_posting_config SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS gl_account_balances_updated_at;
CREATE TRIGGER gl_account_balances_updated_at
    AFTER UPDATE ON gl_account_balances
BEGIN
    UPDATE gl_account_balances SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

-- ---- Fulfillment -----------------------------------------------------------
DROP TRIGGER IF EXISTS waves_updated_at;
CREATE TRIGGER waves_updated_at
    AFTER UPDATE ON waves FOR EACH ROW
BEGIN
    UPDATE waves SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS pick_tasks_updated_at;
CREATE TRIGGER pick_tasks_updated_at
    AFTER UPDATE ON pick_tasks FOR EACH ROW
BEGIN
    UPDATE pick_tasks SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS pack_tasks_updated_at;
CREATE TRIGGER pack_tasks_updated_at
    AFTER UPDATE ON pack_tasks FOR EACH ROW
BEGIN
    UPDATE pack_tasks SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS ship_tasks_updated_at;
CREATE TRIGGER ship_tasks_updated_at
    AFTER UPDATE ON ship_tasks FOR EACH ROW
BEGIN
    UPDATE ship_tasks SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

-- ---- Accounts payable and receivable ----------------------------------------
DROP TRIGGER IF EXISTS ap_bills_updated_at;
CREATE TRIGGER ap_bills_updated_at
    AFTER UPDATE ON ap_bills
BEGIN
    UPDATE ap_bills SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS ap_payments_updated_at;
CREATE TRIGGER ap_payments_updated_at
    AFTER UPDATE ON ap_payments
BEGIN
    UPDATE ap_payments SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS ap_payment_runs_updated_at;
CREATE TRIGGER ap_payment_runs_updated_at
    AFTER UPDATE ON ap_payment_runs
BEGIN
    UPDATE ap_payment_runs SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS ar_credit_memos_updated_at;
CREATE TRIGGER ar_credit_memos_updated_at
    AFTER UPDATE ON ar_credit_memos
BEGIN
    UPDATE ar_credit_memos SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;

-- ---- Receiving -------------------------------------------------------------
DROP TRIGGER IF EXISTS receipts_updated_at;
CREATE TRIGGER receipts_updated_at
    AFTER UPDATE ON receipts
BEGIN
    UPDATE receipts SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS receipt_items_updated_at;
CREATE TRIGGER receipt_items_updated_at
    AFTER UPDATE ON receipt_items
BEGIN
    UPDATE receipt_items SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
END;
