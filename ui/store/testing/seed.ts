// Small builders for rows the tests need; every column not named keeps its default.
import type { SqlHandle, SqlValue } from '../types';

export async function insertRow(db: SqlHandle, table: string, row: Record<string, SqlValue>): Promise<void> {
  const columns = Object.keys(row);
  const params = columns.map((_, i) => `$${i + 1}`).join(', ');
  await db.execute(`INSERT INTO ${table} (${columns.join(', ')}) VALUES (${params})`, Object.values(row));
}

export async function count(db: SqlHandle, table: string, where = '1', values: SqlValue[] = []): Promise<number> {
  const rows = await db.select<{ count: number }>(`SELECT COUNT(*) AS count FROM ${table} WHERE ${where}`, values);
  return rows[0].count;
}
