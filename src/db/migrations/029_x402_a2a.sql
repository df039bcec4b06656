-- Agent commerce: x402 payments and agent-to-agent purchases.

-- ---- Carts -----------------------------------------------------------------
ALTER TABLE carts ADD COLUMN x402_payer_address TEXT;
ALTER TABLE carts ADD COLUMN x402_network TEXT;
ALTER TABLE carts ADD COLUMN x402_asset TEXT;
ALTER TABLE carts ADD COLUMN x402_intent_id TEXT;
ALTER TABLE carts ADD COLUMN x402_status TEXT;
