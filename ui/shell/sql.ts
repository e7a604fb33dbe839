// The SQL bridge. A Database is one handle on one database file of the data
// folder ("sqlite:tamsel.db"); the native side keeps one connection per page
// and handle and runs the page's statements on it in the order sent, so a
// transaction begun through the handle keeps its connection until COMMIT or
// ROLLBACK. Statements name their parameters $1..$n: $k is values[k-1].
import { invoke } from './invoke';

export type SqlValue = string | number | boolean | null | SqlValue[] | { [key: string]: SqlValue };
export type Row = Record<string, unknown>;

export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number;
}

// How the bridge answers a select: column names once, then the values of
// each row in that order.
interface RowsAnswer {
  columns: string[];
  rows: unknown[][];
}

// Keys in the statement's column order (a JSON object from the native side
// would not keep it).
export function rowsFromAnswer(answer: RowsAnswer): Row[] {
  return answer.rows.map((values) => {
    const row: Row = {};
    answer.columns.forEach((name, i) => {
      row[name] = values[i];
    });
    return row;
  });
}

// Values a native command held for this page ({held: token} in a statement's
// values) that it will not store.
export function releaseHeld(tokens: string[]): Promise<null> {
  return invoke<null>('sql:release_held', { tokens });
}

export class Database {
  private constructor(readonly path: string) {}

  // Opens the file (creating it when missing) and answers its handle.
  static async load(conn: string): Promise<Database> {
    const handle = await invoke<string>('sql:load', { db: conn });
    return new Database(handle);
  }

  // A handle on a database preloaded at start, without a round trip.
  static get(conn: string): Database {
    return new Database(conn);
  }

  execute(query: string, values: SqlValue[] = []): Promise<QueryResult> {
    return invoke<QueryResult>('sql:execute', { db: this.path, query, values });
  }

  // T is the whole result, an array of rows: select<ThreadRow[]>(…).
  async select<T = Row[]>(query: string, values: SqlValue[] = []): Promise<T> {
    const answer = await invoke<RowsAnswer>('sql:select', { db: this.path, query, values });
    return rowsFromAnswer(answer) as T;
  }

  close(): Promise<boolean> {
    return invoke<boolean>('sql:close', { db: this.path });
  }
}
