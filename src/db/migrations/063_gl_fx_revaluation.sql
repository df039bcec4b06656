-- The account that takes unrealized FX gains and losses; NULL falls back to a lookup by sub-type.
ALTER TABLE gl_auto_posting_config ADD COLUMN fx_gain_loss_account_id TEXT;
