import type { Migration } from './migration';

// The objects of this step are created without IF NOT EXISTS: the
// _migrations record is what keeps it from running twice.
export const migration005: Migration = {
  version: 5,
  description:
    'Pin support, AI cache, thread categories, calendar events, contact enrichment, attachment caching',
  sql: `
ALTER TABLE threads ADD COLUMN is_pinned INTEGER DEFAULT 0;
CREATE INDEX idx_threads_pinned ON threads(account_id, is_pinned DESC, last_message_at DESC);

CREATE TABLE ai_cache (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  thread_id TEXT NOT NULL,
  type TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at INTEGER DEFAULT (unixepoch()),
  UNIQUE(account_id, thread_id, type)
);
CREATE INDEX idx_ai_cache_lookup ON ai_cache(account_id, thread_id, type);

CREATE TABLE thread_categories (
  account_id TEXT NOT NULL,
  thread_id TEXT NOT NULL,
  category TEXT NOT NULL,
  is_manual INTEGER DEFAULT 0,
  created_at INTEGER DEFAULT (unixepoch()),
  PRIMARY KEY (account_id, thread_id),
  FOREIGN KEY (account_id, thread_id) REFERENCES threads(account_id, id) ON DELETE CASCADE
);
CREATE INDEX idx_thread_categories_cat ON thread_categories(account_id, category);

CREATE TABLE calendar_events (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  google_event_id TEXT NOT NULL,
  summary TEXT,
  description TEXT,
  location TEXT,
  start_time INTEGER NOT NULL,
  end_time INTEGER NOT NULL,
  is_all_day INTEGER DEFAULT 0,
  status TEXT DEFAULT 'confirmed',
  organizer_email TEXT,
  attendees_json TEXT,
  html_link TEXT,
  updated_at INTEGER DEFAULT (unixepoch()),
  UNIQUE(account_id, google_event_id)
);
CREATE INDEX idx_cal_events_time ON calendar_events(account_id, start_time, end_time);

ALTER TABLE contacts ADD COLUMN first_contacted_at INTEGER;
ALTER TABLE attachments ADD COLUMN cached_at INTEGER;
ALTER TABLE attachments ADD COLUMN cache_size INTEGER;

INSERT OR IGNORE INTO settings (key, value) VALUES
  ('ai_enabled', 'true'),
  ('ai_auto_categorize', 'true'),
  ('ai_auto_summarize', 'true'),
  ('contact_sidebar_visible', 'true'),
  ('attachment_cache_max_mb', '500'),
  ('calendar_enabled', 'false')
`,
};
