// Test fixture: a migrated database whose statements are recorded at the
// connection, so a test can see batches and transactions as SQLite saw them.
import { applyMigrations } from '../store/migrate';
import { MIGRATIONS } from '../store/migrations';
import { freshAccess, openConnection, quietLog } from '../store/testing/host';
import { messageRecord, seedAccount, threadRecord } from '../store/testing/mail';
import { insertRow } from '../store/testing/seed';
import { upsertMessage, type MessageRecord } from '../store/messages';
import { upsertThread, type ThreadRecord } from '../store/threads';
import type { SqlHandle } from '../store/types';

export interface RecordedDb {
  db: SqlHandle;
  statements: string[];
}

export async function recordedDb(): Promise<RecordedDb> {
  const statements: string[] = [];
  const access = freshAccess(async (name) => {
    const connection = await openConnection(name);
    return {
      execute: (q, v) => (statements.push(q.trim()), connection.execute(q, v)),
      select: (q, v) => (statements.push(q.trim()), connection.select(q, v)),
    };
  });
  await applyMigrations(access, MIGRATIONS, quietLog);
  const db = await access.getDb();
  await seedAccount(db);
  statements.length = 0;
  return { db, statements };
}

export async function seedThread(
  db: SqlHandle,
  id: string,
  labels: readonly string[],
  thread: Partial<ThreadRecord> = {},
  messages: Partial<MessageRecord>[] = [],
): Promise<void> {
  const accountId = thread.accountId ?? 'acc';
  await upsertThread(threadRecord(id, { accountId, ...thread }), db);
  for (const label of labels) await insertRow(db, 'thread_labels', { account_id: accountId, thread_id: id, label_id: label });
  for (const [k, m] of messages.entries()) await upsertMessage(messageRecord(`${id}-m${k}`, id, { accountId, ...m }), db);
}
