-- updated_at triggers write RFC 3339 text (UTC, milliseconds, "Z"), like the
-- values the repositories write themselves, instead of datetime('now').

-- ---- Backorders ------------------------------------------------------------
DROP TRIGGER IF EXISTS backorders_updated_at;
CREATE TRIGGER backorders_updated_at
    AFTER UPDATE ON backorders
BEGIN
    UPDATE backorders SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = NEW.id;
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
