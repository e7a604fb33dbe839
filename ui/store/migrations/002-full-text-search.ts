import type { Migration } from './migration';

// External content: the index keeps only the terms, and messages.rowid ties
// each entry to its row. The triggers must send the old values to 'delete'
// exactly as they were indexed, which is why they read them from OLD.
export const migration002: Migration = {
  version: 2,
  description: 'Full-text search',
  sql: `
CREATE VIRTUAL TABLE IF NOT EXISTS messages_fts USING fts5(
  subject,
  from_name,
  from_address,
  body_text,
  snippet,
  content='messages',
  content_rowid='rowid',
  tokenize='trigram'
);

CREATE TRIGGER IF NOT EXISTS messages_ai AFTER INSERT ON messages BEGIN
  INSERT INTO messages_fts (rowid, subject, from_name, from_address, body_text, snippet)
  VALUES (new.rowid, new.subject, new.from_name, new.from_address, new.body_text, new.snippet);
END;

CREATE TRIGGER IF NOT EXISTS messages_ad AFTER DELETE ON messages BEGIN
  INSERT INTO messages_fts (messages_fts, rowid, subject, from_name, from_address, body_text, snippet)
  VALUES ('delete', old.rowid, old.subject, old.from_name, old.from_address, old.body_text, old.snippet);
END;

CREATE TRIGGER IF NOT EXISTS messages_au AFTER UPDATE ON messages BEGIN
  INSERT INTO messages_fts (messages_fts, rowid, subject, from_name, from_address, body_text, snippet)
  VALUES ('delete', old.rowid, old.subject, old.from_name, old.from_address, old.body_text, old.snippet);
  INSERT INTO messages_fts (rowid, subject, from_name, from_address, body_text, snippet)
  VALUES (new.rowid, new.subject, new.from_name, new.from_address, new.body_text, new.snippet);
END
`,
};
