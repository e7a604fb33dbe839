// The page's way to the local database: one handle per page, opened lazily;
// transactions one after another in call order.
//
// A transaction owns the page's connection while it is open. Its callback gets
// a handle of its own; statements sent through the page handle meanwhile wait
// until the transaction has ended, so a change another task makes during a
// sync batch is never rolled back with that batch after it was shown as done.
import type { ExecuteResult, OpenConnection, SqlConnection, SqlHandle, SqlValue } from './types';

export const CONNECTION_STRING = 'sqlite:tamsel.db';

// After this long a waiting statement says why it waits: a callback that uses
// the page handle instead of its own waits for itself forever.
const LONG_WAIT_MS = 10_000;

export type TransactionCallback = (tx: SqlHandle) => Promise<unknown> | unknown;

export interface DbAccess {
  getDb(): Promise<SqlHandle>;
  withTransaction(callback: TransactionCallback, outer?: SqlHandle): Promise<void>;
  // withTransaction with another opening statement ("BEGIN IMMEDIATE") and the
  // callback's value passed back; the migration runner uses it.
  transact<T>(begin: string, callback: (tx: SqlHandle) => Promise<T>, outer?: SqlHandle): Promise<T>;
}

// Holds statements of the page handle back while a transaction is open. The
// check and the send happen in one synchronous step: a statement that saw no
// transaction is sent before any later BEGIN, and the bridge keeps send order.
class TransactionGate {
  private ended: Promise<void> | null = null;
  private release: (() => void) | null = null;

  get isClosed(): boolean {
    return this.ended !== null;
  }

  close(): void {
    this.ended = new Promise((resolve) => {
      this.release = resolve;
    });
  }

  open(): void {
    const release = this.release;
    this.ended = null;
    this.release = null;
    release?.();
  }

  pass<T>(send: () => Promise<T>): Promise<T> {
    return this.ended === null ? send() : this.waitThenSend(send);
  }

  private async waitThenSend<T>(send: () => Promise<T>): Promise<T> {
    const timer = setTimeout(() => {
      console.warn(
        'A statement has waited 10 s for a transaction to end; a transaction callback must use the handle it was given',
      );
    }, LONG_WAIT_MS);
    try {
      while (this.ended !== null) await this.ended;
    } finally {
      clearTimeout(timer);
    }
    return send();
  }
}

class PageHandle implements SqlHandle {
  constructor(
    private readonly connection: SqlConnection,
    private readonly gate: TransactionGate,
    readonly withTransaction: (callback: TransactionCallback) => Promise<void>,
  ) {}

  execute(query: string, values: readonly SqlValue[] = []): Promise<ExecuteResult> {
    return this.gate.pass(() => this.connection.execute(query, values));
  }

  select<T>(query: string, values: readonly SqlValue[] = []): Promise<T[]> {
    return this.gate.pass(() => this.connection.select<T>(query, values));
  }
}

// Valid only while its transaction is open: a statement sent later would run
// outside the transaction it was written for.
class TransactionHandle implements SqlHandle {
  private open = true;

  constructor(private readonly connection: SqlConnection) {}

  end(): void {
    this.open = false;
  }

  execute(query: string, values: readonly SqlValue[] = []): Promise<ExecuteResult> {
    if (!this.open) return Promise.reject(new Error('withTransaction: the transaction has already ended'));
    return this.connection.execute(query, values);
  }

  select<T>(query: string, values: readonly SqlValue[] = []): Promise<T[]> {
    if (!this.open) return Promise.reject(new Error('withTransaction: the transaction has already ended'));
    return this.connection.select<T>(query, values);
  }
}

// Runs a data function's statements as one unit: inside the caller's
// transaction when given its handle, else in a transaction of the handle's
// own page. Other handles (a raw test connection) run the statements as they
// come.
export async function runAtomically(handle: SqlHandle, callback: TransactionCallback): Promise<void> {
  if (handle instanceof PageHandle) {
    await handle.withTransaction(callback);
    return;
  }
  await callback(handle);
}

export function createDbAccess(openConnection: OpenConnection, connectionString = CONNECTION_STRING): DbAccess {
  let page: PageHandle | null = null;
  let connection: SqlConnection | null = null;
  let opening: Promise<SqlConnection> | null = null;
  let chain: Promise<void> = Promise.resolve();
  const gate = new TransactionGate();

  const connect = (): Promise<SqlConnection> => {
    if (connection) return Promise.resolve(connection);
    if (!opening) {
      opening = openConnection(connectionString).then(
        (opened) => {
          connection = opened;
          page = new PageHandle(opened, gate, (callback) => withTransaction(callback));
          opening = null;
          return opened;
        },
        (reason: unknown) => {
          // Nothing cached: the next call tries again.
          opening = null;
          throw reason;
        },
      );
    }
    return opening;
  };

  const getDb = async (): Promise<SqlHandle> => {
    await connect();
    return page!;
  };

  const transact = async <T>(
    begin: string,
    callback: (tx: SqlHandle) => Promise<T>,
    outer?: SqlHandle,
  ): Promise<T> => {
    // Waiting would hang: the outer transaction waits for this callback.
    if (outer instanceof TransactionHandle) throw new Error('withTransaction: transactions do not nest');
    const previous = chain;
    let done!: () => void;
    chain = new Promise((resolve) => {
      done = resolve;
    });
    try {
      await previous;
      const conn = await connect();
      // Closed in the same step as BEGIN is sent: see TransactionGate.
      gate.close();
      const tx = new TransactionHandle(conn);
      try {
        await conn.execute(begin, []);
      } catch (reason) {
        tx.end();
        throw reason;
      }
      try {
        const value = await callback(tx);
        await conn.execute('COMMIT', []);
        return value;
      } catch (reason) {
        try {
          await conn.execute('ROLLBACK', []);
        } catch {
          // The error that caused the rollback is the one the caller needs.
        }
        throw reason;
      } finally {
        tx.end();
      }
    } finally {
      if (gate.isClosed) gate.open();
      done();
    }
  };

  const withTransaction = async (callback: TransactionCallback, outer?: SqlHandle): Promise<void> => {
    await transact('BEGIN TRANSACTION', async (tx) => {
      await callback(tx);
    }, outer);
  };

  return { getDb, withTransaction, transact };
}
