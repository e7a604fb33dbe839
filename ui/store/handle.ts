// The handle a data function runs on: the caller's (a transaction's, or a
// test's own database) or the page's.
import { runAtomically, type TransactionCallback } from './db';
import { getDb } from './store';
import type { SqlHandle } from './types';

export async function dbOf(on?: SqlHandle): Promise<SqlHandle> {
  return on ?? (await getDb());
}

// Several statements that must land together.
export async function atomically(on: SqlHandle | undefined, callback: TransactionCallback): Promise<void> {
  await runAtomically(await dbOf(on), callback);
}

export function nowSeconds(): number {
  return Math.floor(Date.now() / 1000);
}
