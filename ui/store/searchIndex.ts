// The full-text index `messages_fts` is keyed by each message's date (whole
// seconds) above its row id, so that walking it backwards meets the newest
// messages first; the low 31 bits of the key are the row id.
export const FTS_MESSAGE_JOIN = 'messages_fts JOIN messages m ON m.rowid = (messages_fts.rowid & 2147483647)';

// The recipients' index `messages_fts_to` and the word index of the short
// columns `messages_fts_words` are keyed the same way.
export const FTS_RECIPIENT_JOIN = 'messages_fts_to JOIN messages m ON m.rowid = (messages_fts_to.rowid & 2147483647)';
export const FTS_WORDS_JOIN = 'messages_fts_words JOIN messages m ON m.rowid = (messages_fts_words.rowid & 2147483647)';
