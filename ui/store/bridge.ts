// The store's one contact with the SQL bridge binding.
import { Database, releaseHeld } from '../shell/sql';
import type { OpenConnection, SqlConnection, SqlValue } from './types';

export const openBridgeConnection: OpenConnection = async (connection) => {
  const database = await Database.load(connection);
  // Both calls send their request before they first wait, which the
  // transaction gate relies on to keep send order.
  const opened: SqlConnection = {
    execute: (query: string, values: readonly SqlValue[] = []) => database.execute(query, [...values]),
    select: <T>(query: string, values: readonly SqlValue[] = []) => database.select<T[]>(query, [...values]),
  };
  return opened;
};

// Held values the page will not store (a token no longer held is passed over).
export async function releaseHeldValues(tokens: readonly string[]): Promise<void> {
  if (tokens.length > 0) await releaseHeld([...tokens]);
}
