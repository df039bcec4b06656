-- Tier list of loyalty programs, as compact JSON.
ALTER TABLE loyalty_programs ADD COLUMN tiers TEXT;
