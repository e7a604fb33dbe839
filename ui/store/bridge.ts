// The store's one contact with the SQL bridge binding.
import { Database } from '../shell/sql';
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
