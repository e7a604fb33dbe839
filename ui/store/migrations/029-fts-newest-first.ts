import type { Migration } from './migration';

// A word found in most messages made a search rank every hit before it could
// keep a page: FTS5 walks its hits in the order of its own row ids, and those
// followed the messages' insertion order, not their dates. The index is now
// keyed by the message's date (whole seconds, the resolution of a Date
// header) above its row id, so walking the index backwards meets the newest
// messages first and a search can stop after one page.
//
//   key = clamp(date / 1000, 0, 2^32 - 1) * 2^31 + (rowid & (2^31 - 1))
//
// The key stays a 63-bit integer (a real would make the trigger's insert
// fail), and `key & 2147483647` gives the row id back for the join; row ids
// past 2^31 (two billion inserts) would no longer be found. The view supplies
// the same key and columns to FTS5's integrity check. The triggers send the
// old key and values to 'delete', and a change of date moves the entry.
//
// A search without a full-text word (a sender, a word under three letters)
// walks the account's messages newest first and tests each; the date index
// now carries the columns those tests read, so the walk reads a message row
// (each of which holds its bodies) only for a hit. It does not carry the
// thread id: a thread's messages would then be read through it.
const searchKey = (row: '' | 'new.' | 'old.') =>
  `MAX(0, MIN(CAST(${row}date AS INTEGER) / 1000, 4294967295)) * 2147483648 + (${row}rowid & 2147483647)`;

export const migration029: Migration = {
  version: 29,
  description: 'Full-text index keyed newest first; date index carries the sender and snippet',
  sql: `
DROP INDEX IF EXISTS idx_messages_date;
CREATE INDEX idx_messages_date ON messages(account_id, date DESC, from_address, from_name, subject, snippet);

DROP TRIGGER IF EXISTS messages_ai;
DROP TRIGGER IF EXISTS messages_ad;
DROP TRIGGER IF EXISTS messages_au;
DROP TABLE IF EXISTS messages_fts;
DROP VIEW IF EXISTS messages_search_source;

CREATE VIEW messages_search_source AS
SELECT ${searchKey('')} AS search_key,
  subject, from_name, from_address, body_text, snippet
FROM messages;

CREATE VIRTUAL TABLE messages_fts USING fts5(
  subject,
  from_name,
  from_address,
  body_text,
  snippet,
  content='messages_search_source',
  content_rowid='search_key',
  tokenize='trigram'
);

INSERT INTO messages_fts (messages_fts, rank) VALUES ('automerge', 16);

INSERT INTO messages_fts (rowid, subject, from_name, from_address, body_text, snippet)
SELECT ${searchKey('')},
  subject, from_name, from_address, body_text, snippet
FROM messages;

CREATE TRIGGER messages_ai AFTER INSERT ON messages BEGIN
  INSERT INTO messages_fts (rowid, subject, from_name, from_address, body_text, snippet)
  VALUES (${searchKey('new.')},
    new.subject, new.from_name, new.from_address, new.body_text, new.snippet);
END;

CREATE TRIGGER messages_ad AFTER DELETE ON messages BEGIN
  INSERT INTO messages_fts (messages_fts, rowid, subject, from_name, from_address, body_text, snippet)
  VALUES ('delete', ${searchKey('old.')},
    old.subject, old.from_name, old.from_address, old.body_text, old.snippet);
END;

CREATE TRIGGER messages_au AFTER UPDATE OF subject, from_name, from_address, body_text, snippet, date ON messages BEGIN
  INSERT INTO messages_fts (messages_fts, rowid, subject, from_name, from_address, body_text, snippet)
  VALUES ('delete', ${searchKey('old.')},
    old.subject, old.from_name, old.from_address, old.body_text, old.snippet);
  INSERT INTO messages_fts (rowid, subject, from_name, from_address, body_text, snippet)
  VALUES (${searchKey('new.')},
    new.subject, new.from_name, new.from_address, new.body_text, new.snippet);
END
`,
};
