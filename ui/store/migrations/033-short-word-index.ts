import type { Migration } from './migration';

// A word under three letters has no trigram, so a search for one ("Q3",
// "hi", "from:al") tested the subject, sender and snippet of every message
// with LIKE: ~75 ms at 100,000 messages when nothing matched. These columns
// now have a word index too, with the words' first one and two letters
// indexed apart, so such a word is looked up as the start of a word, newest
// first. Letter case is folded and accents are kept, as LIKE keeps them. It
// holds no copy of the text: the triggers send the old values to 'delete',
// as FTS5 needs for an index without content. It keeps no positions, only
// which columns of a message hold a word, since it answers no phrases.
// Filled in one statement, it is merged into one segment after. A message
// stored again with the same values (a header refresh) leaves its entry
// alone.
const searchKey = (row: '' | 'new.' | 'old.') =>
  `MAX(0, MIN(CAST(${row}date AS INTEGER) / 1000, 4294967295)) * 2147483648 + (${row}rowid & 2147483647)`;

export const migration033: Migration = {
  version: 33,
  description: 'Word index of subjects, senders and snippets for words under three letters',
  sql: `
CREATE VIRTUAL TABLE messages_fts_words USING fts5(
  subject,
  from_name,
  from_address,
  snippet,
  content='',
  tokenize='unicode61 remove_diacritics 0',
  prefix='1 2',
  detail='column'
);

INSERT INTO messages_fts_words (rowid, subject, from_name, from_address, snippet)
SELECT ${searchKey('')}, subject, from_name, from_address, snippet
FROM messages;

INSERT INTO messages_fts_words (messages_fts_words) VALUES ('optimize');

CREATE TRIGGER messages_words_ai AFTER INSERT ON messages BEGIN
  INSERT INTO messages_fts_words (rowid, subject, from_name, from_address, snippet)
  VALUES (${searchKey('new.')}, new.subject, new.from_name, new.from_address, new.snippet);
END;

CREATE TRIGGER messages_words_ad AFTER DELETE ON messages BEGIN
  INSERT INTO messages_fts_words (messages_fts_words, rowid, subject, from_name, from_address, snippet)
  VALUES ('delete', ${searchKey('old.')}, old.subject, old.from_name, old.from_address, old.snippet);
END;

CREATE TRIGGER messages_words_au AFTER UPDATE OF subject, from_name, from_address, snippet, date ON messages
WHEN old.subject IS NOT new.subject OR old.from_name IS NOT new.from_name OR old.from_address IS NOT new.from_address
  OR old.snippet IS NOT new.snippet OR old.date IS NOT new.date BEGIN
  INSERT INTO messages_fts_words (messages_fts_words, rowid, subject, from_name, from_address, snippet)
  VALUES ('delete', ${searchKey('old.')}, old.subject, old.from_name, old.from_address, old.snippet);
  INSERT INTO messages_fts_words (rowid, subject, from_name, from_address, snippet)
  VALUES (${searchKey('new.')}, new.subject, new.from_name, new.from_address, new.snippet);
END
`,
};
