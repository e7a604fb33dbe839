// Small helpers shared by the data functions.
import { getDb } from './store';
import { SCHEMA_COLUMNS } from './schema';
import type { SqlHandle, SqlValue } from './types';

export interface DynamicUpdate {
  sql: string;
  params: SqlValue[];
}

export type ColumnValue = readonly [column: string, value: SqlValue];

// Names are written into the statement, so they must be the schema's own;
// anything else is a programming error, refused before it reaches SQLite.
export function buildDynamicUpdate(
  table: string,
  keyColumn: string,
  keyValue: SqlValue,
  pairs: readonly ColumnValue[],
): DynamicUpdate | null {
  if (pairs.length === 0) return null;
  const columns = Object.hasOwn(SCHEMA_COLUMNS, table) ? SCHEMA_COLUMNS[table as keyof typeof SCHEMA_COLUMNS] : null;
  if (!columns) throw new Error(`buildDynamicUpdate: unknown table ${table}`);
  for (const column of [keyColumn, ...pairs.map(([c]) => c)]) {
    if (!(columns as readonly string[]).includes(column)) {
      throw new Error(`buildDynamicUpdate: unknown column ${table}.${column}`);
    }
  }
  const assignments = pairs.map(([column], i) => `${column} = $${i + 1}`).join(', ');
  return {
    sql: `UPDATE ${table} SET ${assignments} WHERE ${keyColumn} = $${pairs.length + 1}`,
    params: [...pairs.map(([, value]) => value), keyValue],
  };
}

export async function selectFirstBy<T>(
  query: string,
  values: readonly SqlValue[] = [],
  on?: SqlHandle,
): Promise<T | null> {
  const db = on ?? (await getDb());
  const rows = await db.select<T>(query, values);
  return rows.length > 0 ? rows[0] : null;
}

// Callers count with COUNT(*) AS count.
export async function existsBy(query: string, values: readonly SqlValue[] = [], on?: SqlHandle): Promise<boolean> {
  const row = await selectFirstBy<{ count?: unknown }>(query, values, on);
  return typeof row?.count === 'number' && row.count > 0;
}

export function boolToInt(flag: boolean): 0 | 1 {
  return flag ? 1 : 0;
}

// The VALUES rows of a multi-row statement: ($1, ..., $k), ($k+1, ...), ...
// for `rows` rows of `columns` values each, numbered from `first`.
export function valueRows(rows: number, columns: number, first = 1): string {
  const out: string[] = [];
  for (let r = 0; r < rows; r++) {
    const row: string[] = [];
    for (let c = 0; c < columns; c++) row.push(`$${first + r * columns + c}`);
    out.push(`(${row.join(', ')})`);
  }
  return out.join(', ');
}
