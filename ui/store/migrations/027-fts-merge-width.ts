import type { Migration } from './migration';

// A first sync adds tens of thousands of long bodies to the trigram index,
// and with FTS5's default of merging as soon as four segments share a level
// most of its time went to rewriting segments that were about to be merged
// again. Merging sixteen at a time writes each term's list fewer times; a
// query reads a few more segments.
export const migration027: Migration = {
  version: 27,
  description: 'Full-text index merges sixteen segments at a time',
  sql: `
INSERT INTO messages_fts (messages_fts, rank) VALUES ('automerge', 16)
`,
};
