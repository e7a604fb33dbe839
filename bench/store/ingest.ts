// Stores the generated mailbox as the IMAP synchronisation does: 100 threads
// per transaction, one statement per call. Shared by the store and search
// benchmarks.
import type { DbAccess } from '../../ui/store/db';
import type { SqlHandle } from '../../ui/store/types';
import type { BenchThread } from './generate';

const BATCH = 100; // threads per transaction, as the IMAP synchronisation stores them

const quiet = { info: () => {}, warn: () => {} };

export async function ingest(access: DbAccess, threads: BenchThread[]): Promise<number> {
  const started = performance.now();
  for (let i = 0; i < threads.length; i += BATCH) {
    await access.withTransaction(async (tx: SqlHandle) => {
      for (const t of threads.slice(i, i + BATCH)) {
        const last = t.messages[t.messages.length - 1];
        await tx.execute(
          `INSERT INTO threads (id, account_id, subject, snippet, last_message_at, message_count, is_read, is_pinned)
           VALUES ($1, 'acc', $2, $3, $4, $5, $6, $7)
           ON CONFLICT (account_id, id) DO UPDATE SET subject = $2, snippet = $3, last_message_at = $4, message_count = $5, is_read = $6`,
          [t.id, t.subject, last.snippet, last.date, t.messages.length, t.messages.every((m) => m.isRead) ? 1 : 0, t.isPinned],
        );
        for (const label of t.labels) {
          await tx.execute('INSERT OR IGNORE INTO thread_labels (thread_id, account_id, label_id) VALUES ($1, $2, $3)', [t.id, 'acc', label]);
        }
        if (t.category) {
          await tx.execute('INSERT INTO thread_categories (account_id, thread_id, category) VALUES ($1, $2, $3)', ['acc', t.id, t.category]);
        }
        for (const m of t.messages) {
          await tx.execute(
            `INSERT INTO messages (id, account_id, thread_id, from_address, from_name, to_addresses, subject, snippet, date,
               is_read, body_html, body_text, body_cached, raw_size, internal_date)
             VALUES ($1, 'acc', $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, 1, $12, $8)
             ON CONFLICT (account_id, id) DO UPDATE SET subject = $6, snippet = $7, is_read = $9`,
            [m.id, m.threadId, m.fromAddress, m.fromName, m.to, m.subject, m.snippet, m.date, m.isRead, m.bodyHtml, m.bodyText, m.bodyHtml.length + 400],
          );
        }
      }
    });
    // Progress on stderr, so a long run shows how far it is.
    if ((i / BATCH) % 30 === 29) process.stderr.write(`  ingest ${i + BATCH}/${threads.length} threads, ${((performance.now() - started) / 1000).toFixed(0)} s\r`);
  }
  process.stderr.write('\n');
  return (performance.now() - started) / 1000;
}

