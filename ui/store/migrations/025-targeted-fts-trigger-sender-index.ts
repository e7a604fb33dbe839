import type { Migration } from './migration';

// A flag change (read, starred) rewrote every message's full-text entry:
// the update trigger now fires only when an indexed column changes. Sender
// lookups compare addresses without regard to ASCII case; the NOCASE index
// serves `from_address = ? COLLATE NOCASE`.
export const migration025: Migration = {
  version: 25,
  description: 'Full-text update only on indexed columns; case-insensitive sender index',
  sql: `
DROP TRIGGER IF EXISTS messages_au;
CREATE TRIGGER messages_au AFTER UPDATE OF subject, from_name, from_address, body_text, snippet ON messages BEGIN
  INSERT INTO messages_fts (messages_fts, rowid, subject, from_name, from_address, body_text, snippet)
  VALUES ('delete', old.rowid, old.subject, old.from_name, old.from_address, old.body_text, old.snippet);
  INSERT INTO messages_fts (rowid, subject, from_name, from_address, body_text, snippet)
  VALUES (new.rowid, new.subject, new.from_name, new.from_address, new.body_text, new.snippet);
END;
CREATE INDEX IF NOT EXISTS idx_messages_from_nocase ON messages(from_address COLLATE NOCASE)
`,
};
