import type { Migration } from './migration';

// A search for a recipient ("to:carol") tested every message's To header
// with LIKE, reading each message row with its bodies: ~280 ms at 100,000
// messages for a recipient nobody wrote to. The recipients now have a
// trigram index of their own, keyed as the message index is (date above row
// id), so the same search walks only the messages sent to them, newest
// first. It holds no copy of the text: the triggers send the old value to
// 'delete', as FTS5 needs for an index without content. Filled in one
// statement, it is merged into one segment after. A message stored again with
// the same recipients and date (a header refresh) leaves its entry alone.
const searchKey = (row: 'new.' | 'old.') =>
  `MAX(0, MIN(CAST(${row}date AS INTEGER) / 1000, 4294967295)) * 2147483648 + (${row}rowid & 2147483647)`;

export const migration032: Migration = {
  version: 32,
  description: 'Trigram index of the recipients',
  sql: `
CREATE VIRTUAL TABLE messages_fts_to USING fts5(to_addresses, content='', tokenize='trigram');

INSERT INTO messages_fts_to (rowid, to_addresses)
SELECT MAX(0, MIN(CAST(date AS INTEGER) / 1000, 4294967295)) * 2147483648 + (rowid & 2147483647), to_addresses
FROM messages WHERE to_addresses IS NOT NULL;

INSERT INTO messages_fts_to (messages_fts_to) VALUES ('optimize');

CREATE TRIGGER messages_to_ai AFTER INSERT ON messages WHEN new.to_addresses IS NOT NULL BEGIN
  INSERT INTO messages_fts_to (rowid, to_addresses) VALUES (${searchKey('new.')}, new.to_addresses);
END;

CREATE TRIGGER messages_to_ad AFTER DELETE ON messages WHEN old.to_addresses IS NOT NULL BEGIN
  INSERT INTO messages_fts_to (messages_fts_to, rowid, to_addresses) VALUES ('delete', ${searchKey('old.')}, old.to_addresses);
END;

CREATE TRIGGER messages_to_au AFTER UPDATE OF to_addresses, date ON messages
WHEN old.to_addresses IS NOT new.to_addresses OR old.date IS NOT new.date BEGIN
  INSERT INTO messages_fts_to (messages_fts_to, rowid, to_addresses)
  SELECT 'delete', ${searchKey('old.')}, old.to_addresses WHERE old.to_addresses IS NOT NULL;
  INSERT INTO messages_fts_to (rowid, to_addresses)
  SELECT ${searchKey('new.')}, new.to_addresses WHERE new.to_addresses IS NOT NULL;
END
`,
};
