// A connection straight over one test host, for tests that need a second
// window: each test host process is a page of its own with its own native
// connection on the same database file.
import type { Transport } from '../../shell/invoke';
import type { ExecuteResult, SqlConnection, SqlValue } from '../types';

interface SelectAnswer {
  columns: string[];
  rows: unknown[][];
}

export async function rawConnection(host: Transport, db: string): Promise<SqlConnection> {
  await host.call('sql:load', { db });
  return {
    execute: async (query: string, values: readonly SqlValue[] = []) =>
      (await host.call('sql:execute', { db, query, values: [...values] })) as ExecuteResult,
    select: async <T>(query: string, values: readonly SqlValue[] = []) => {
      const answer = (await host.call('sql:select', { db, query, values: [...values] })) as SelectAnswer;
      return answer.rows.map((row) => Object.fromEntries(answer.columns.map((c, i) => [c, row[i]])) as T);
    },
  };
}
