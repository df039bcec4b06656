-- Reward catalogue of loyalty programs: what a program offers for points.
-- A reward names its program by id only; programs are not referenced by a foreign key.
CREATE TABLE IF NOT EXISTS rewards (
    id TEXT PRIMARY KEY,
    program_id TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    points_cost INTEGER NOT NULL DEFAULT 0,
    reward_type TEXT NOT NULL DEFAULT 'discount',
    value TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_rewards_program_id ON rewards(program_id);
CREATE INDEX IF NOT EXISTS idx_rewards_reward_type ON rewards(reward_type);
CREATE INDEX IF NOT EXISTS idx_rewards_is_active ON rewards(is_active);
CREATE INDEX IF NOT EXISTS idx_rewards_created ON rewards(created_at);
