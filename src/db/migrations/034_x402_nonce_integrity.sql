-- One nonce per payer and one intent per idempotency key. Earlier stores may hold duplicates:
-- empty keys become NULL, later duplicate nonces move past the payer's highest nonce, later
-- holders of a shared key lose it; then the unique indexes replace the plain ones.
UPDATE x402_payment_intents SET idempotency_key = NULL WHERE idempotency_key = '';

UPDATE x402_payment_intents
SET nonce = renumbered.new_nonce
FROM (
    SELECT dup.id AS id,
           highest.max_nonce + ROW_NUMBER() OVER (
               PARTITION BY dup.payer_address ORDER BY dup.nonce, dup.id) AS new_nonce
    FROM (
        SELECT id, payer_address, nonce,
               ROW_NUMBER() OVER (
                   PARTITION BY payer_address, nonce ORDER BY created_at, id) AS place
        FROM x402_payment_intents
    ) AS dup
    JOIN (
        SELECT payer_address, MAX(nonce) AS max_nonce
        FROM x402_payment_intents
        GROUP BY payer_address
    ) AS highest ON highest.payer_address = dup.payer_address
    WHERE dup.place > 1
) AS renumbered
WHERE x402_payment_intents.id = renumbered.id;

UPDATE x402_payment_intents
SET idempotency_key = NULL
WHERE idempotency_key IS NOT NULL
  AND EXISTS (
      SELECT 1 FROM x402_payment_intents AS earlier
      WHERE earlier.idempotency_key = x402_payment_intents.idempotency_key
        AND (earlier.created_at < x402_payment_intents.created_at
             OR (earlier.created_at = x402_payment_intents.created_at
                 AND earlier.id < x402_payment_intents.id)));

DROP INDEX IF EXISTS idx_x402_intents_nonce;
DROP INDEX IF EXISTS idx_x402_intents_idempotency;

CREATE UNIQUE INDEX IF NOT EXISTS ux_x402_intents_payer_nonce
    ON x402_payment_intents(payer_address, nonce);
CREATE UNIQUE INDEX IF NOT EXISTS ux_x402_intents_idempotency_not_null
    ON x402_payment_intents(idempotency_key) WHERE idempotency_key IS NOT NULL;
