import type { Migration } from './migration';

export const migration024: Migration = {
  version: 24,
  description: 'Backup and archive platform tables',
  sql: `
CREATE TABLE IF NOT EXISTS backup_destinations (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  type TEXT NOT NULL CHECK(type IN ('local', 's3', 'r2')),
  local_path TEXT,
  endpoint_url TEXT,
  bucket_name TEXT,
  region TEXT,
  access_key_id TEXT,
  secret_access_key TEXT,
  prefix TEXT DEFAULT 'EmailBackups',
  is_default INTEGER DEFAULT 0,
  created_at INTEGER DEFAULT (unixepoch()),
  updated_at INTEGER DEFAULT (unixepoch())
);

CREATE TABLE IF NOT EXISTS backup_jobs (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  destination_id TEXT REFERENCES backup_destinations(id) ON DELETE SET NULL,
  job_type TEXT NOT NULL CHECK(job_type IN ('full', 'incremental')),
  status TEXT NOT NULL CHECK(status IN ('pending', 'running', 'completed', 'failed', 'cancelled', 'interrupted')),
  started_at INTEGER,
  completed_at INTEGER,
  total_folders INTEGER DEFAULT 0,
  processed_folders INTEGER DEFAULT 0,
  total_messages INTEGER DEFAULT 0,
  processed_messages INTEGER DEFAULT 0,
  total_bytes INTEGER DEFAULT 0,
  archive_file_path TEXT,
  archive_size INTEGER DEFAULT 0,
  archive_sha256 TEXT,
  error_message TEXT,
  checkpoint_data TEXT,
  scope_report TEXT,
  created_at INTEGER DEFAULT (unixepoch())
);
CREATE INDEX IF NOT EXISTS idx_backup_jobs_account ON backup_jobs(account_id, created_at DESC);

CREATE TABLE IF NOT EXISTS backup_snapshots (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  job_id TEXT NOT NULL REFERENCES backup_jobs(id) ON DELETE CASCADE,
  archive_file_path TEXT NOT NULL,
  gmail_history_id TEXT,
  folder_cursors TEXT NOT NULL,
  message_count INTEGER NOT NULL,
  total_size_bytes INTEGER NOT NULL,
  created_at INTEGER DEFAULT (unixepoch())
);
CREATE INDEX IF NOT EXISTS idx_backup_snapshots_account ON backup_snapshots(account_id, created_at DESC);

CREATE TABLE IF NOT EXISTS imported_archives (
  id TEXT PRIMARY KEY,
  file_path TEXT NOT NULL UNIQUE,
  account_email TEXT NOT NULL,
  provider TEXT NOT NULL,
  archive_version TEXT NOT NULL,
  created_at_utc TEXT NOT NULL,
  total_messages INTEGER NOT NULL,
  total_attachments INTEGER NOT NULL,
  archive_size_bytes INTEGER NOT NULL,
  is_encrypted INTEGER DEFAULT 0,
  manifest_cache TEXT NOT NULL,
  imported_at INTEGER DEFAULT (unixepoch())
)
`,
};
