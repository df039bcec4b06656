-- Agent commerce: x402 payments and agent-to-agent purchases.

-- ---- x402 payment intents --------------------------------------------------
CREATE TABLE IF NOT EXISTS x402_payment_intents (
    id TEXT PRIMARY KEY,
    version TEXT NOT NULL DEFAULT '1.0',
    status TEXT NOT NULL DEFAULT 'created',
    payer_address TEXT NOT NULL,
    payee_address TEXT NOT NULL,
    amount INTEGER NOT NULL,
    amount_decimal TEXT NOT NULL,
    asset TEXT NOT NULL DEFAULT 'usdc',
    network TEXT NOT NULL DEFAULT 'vel_chain',
    chain_id INTEGER NOT NULL,
    token_address TEXT,
    created_at_unix INTEGER NOT NULL,
    valid_until INTEGER NOT NULL,
    nonce INTEGER NOT NULL,
    idempotency_key TEXT,
    resource_uri TEXT,
    resource_method TEXT,
    description TEXT,
    cart_id TEXT,
    order_id TEXT,
    invoice_id TEXT,
    merchant_id TEXT,
    signing_hash TEXT,
    payer_signature TEXT,
    payer_public_key TEXT,
    sequence_number INTEGER,
    sequenced_at TEXT,
    batch_id TEXT,
    batch_merkle_root TEXT,
    inclusion_proof TEXT,
    tx_hash TEXT,
    block_number INTEGER,
    gas_used INTEGER,
    settled_at TEXT,
    metadata TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_x402_intents_payer ON x402_payment_intents(payer_address);
CREATE INDEX IF NOT EXISTS idx_x402_intents_payee ON x402_payment_intents(payee_address);
CREATE INDEX IF NOT EXISTS idx_x402_intents_status ON x402_payment_intents(status);
CREATE INDEX IF NOT EXISTS idx_x402_intents_cart ON x402_payment_intents(cart_id);
CREATE INDEX IF NOT EXISTS idx_x402_intents_order ON x402_payment_intents(order_id);
CREATE INDEX IF NOT EXISTS idx_x402_intents_batch ON x402_payment_intents(batch_id);
CREATE INDEX IF NOT EXISTS idx_x402_intents_nonce ON x402_payment_intents(payer_address, nonce);
CREATE INDEX IF NOT EXISTS idx_x402_intents_valid_until ON x402_payment_intents(valid_until);
CREATE INDEX IF NOT EXISTS idx_x402_intents_idempotency ON x402_payment_intents(idempotency_key);

-- ---- Agent cards -------------------------------------------------------------
CREATE TABLE IF NOT EXISTS agent_cards (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT,
    wallet_address TEXT NOT NULL UNIQUE,
    public_key TEXT NOT NULL,
    supported_networks TEXT NOT NULL,
    supported_assets TEXT NOT NULL,
    a2a_skills TEXT,
    trust_level TEXT NOT NULL DEFAULT 'standard',
    verified_at TEXT,
    verification_method TEXT,
    endpoint_url TEXT,
    endpoint_protocol TEXT DEFAULT 'https',
    merchant_id TEXT,
    merchant_name TEXT,
    business_category TEXT,
    max_transaction_amount INTEGER,
    daily_volume_limit INTEGER,
    requires_kyc INTEGER DEFAULT 0,
    active INTEGER NOT NULL DEFAULT 1,
    suspended_at TEXT,
    suspension_reason TEXT,
    metadata TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_agent_cards_wallet ON agent_cards(wallet_address);
CREATE INDEX IF NOT EXISTS idx_agent_cards_trust_level ON agent_cards(trust_level, created_at);
CREATE INDEX IF NOT EXISTS idx_agent_cards_active ON agent_cards(active, created_at);
CREATE INDEX IF NOT EXISTS idx_agent_cards_merchant ON agent_cards(merchant_id);

-- ---- A2A quotes --------------------------------------------------------------
CREATE TABLE IF NOT EXISTS a2a_quotes (
    id TEXT PRIMARY KEY,
    quote_number TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL DEFAULT 'pending',
    buyer_agent_id TEXT NOT NULL,
    seller_agent_id TEXT NOT NULL,
    items TEXT NOT NULL,
    subtotal TEXT NOT NULL,
    tax_amount TEXT NOT NULL DEFAULT '0',
    shipping_amount TEXT NOT NULL DEFAULT '0',
    discount_amount TEXT NOT NULL DEFAULT '0',
    total TEXT NOT NULL,
    currency TEXT NOT NULL DEFAULT 'USD',
    payment_network TEXT,
    payment_asset TEXT,
    shipping_address TEXT,
    valid_until TEXT NOT NULL,
    purchase_id TEXT,
    payment_intent_id TEXT,
    notes TEXT,
    metadata TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (payment_intent_id) REFERENCES x402_payment_intents(id) ON DELETE SET NULL
);
CREATE INDEX IF NOT EXISTS idx_a2a_quotes_buyer ON a2a_quotes(buyer_agent_id, created_at);
CREATE INDEX IF NOT EXISTS idx_a2a_quotes_seller ON a2a_quotes(seller_agent_id);
CREATE INDEX IF NOT EXISTS idx_a2a_quotes_status ON a2a_quotes(status);
CREATE INDEX IF NOT EXISTS idx_a2a_quotes_valid_until ON a2a_quotes(valid_until);

-- ---- A2A purchases -----------------------------------------------------------
CREATE TABLE IF NOT EXISTS a2a_purchases (
    id TEXT PRIMARY KEY,
    purchase_number TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL DEFAULT 'initiated',
    buyer_agent_id TEXT NOT NULL,
    seller_agent_id TEXT NOT NULL,
    quote_id TEXT,
    cart_id TEXT,
    order_id TEXT,
    payment_intent_id TEXT,
    items TEXT NOT NULL,
    total TEXT NOT NULL,
    currency TEXT NOT NULL DEFAULT 'USD',
    fulfillment_type TEXT,
    tracking_info TEXT,
    delivered_at TEXT,
    delivery_confirmed_at TEXT,
    delivery_confirmation_signature TEXT,
    buyer_rating INTEGER,
    buyer_feedback TEXT,
    seller_rating INTEGER,
    seller_feedback TEXT,
    notes TEXT,
    metadata TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (quote_id) REFERENCES a2a_quotes(id) ON DELETE SET NULL,
    FOREIGN KEY (payment_intent_id) REFERENCES x402_payment_intents(id) ON DELETE SET NULL
);
CREATE INDEX IF NOT EXISTS idx_a2a_purchases_buyer ON a2a_purchases(buyer_agent_id);
CREATE INDEX IF NOT EXISTS idx_a2a_purchases_seller ON a2a_purchases(seller_agent_id);
CREATE INDEX IF NOT EXISTS idx_a2a_purchases_status ON a2a_purchases(status);
CREATE INDEX IF NOT EXISTS idx_a2a_purchases_order ON a2a_purchases(order_id);
CREATE INDEX IF NOT EXISTS idx_a2a_purchases_payment ON a2a_purchases(payment_intent_id);

-- ---- Carts -----------------------------------------------------------------
ALTER TABLE carts ADD COLUMN x402_payer_address TEXT;
ALTER TABLE carts ADD COLUMN x402_network TEXT;
ALTER TABLE carts ADD COLUMN x402_asset TEXT;
ALTER TABLE carts ADD COLUMN x402_intent_id TEXT;
ALTER TABLE carts ADD COLUMN x402_status TEXT;
