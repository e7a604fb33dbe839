import type { Migration } from './migration';

// A store filled by a first sync holds its full-text index in many segments
// (thirty at 100,000 messages, as merging sixteen at a time leaves them), and
// every term of a search is looked up in each one: a rare word's three
// trigrams cost ninety lookups for a handful of short lists, and a sender's
// fifteen trigrams hundreds. Merging them into one segment makes a search
// read each term once. New mail adds segments again, up to the merge width
// per level, so a store kept in use drifts back towards the figure before.
export const migration031: Migration = {
  version: 31,
  description: 'Full-text index merged into one segment',
  sql: `
INSERT INTO messages_fts (messages_fts) VALUES ('optimize')
`,
};
