// The shapes every data function of the store shares. Statements name their
// parameters $1..$n; $k binds values[k-1], however often or in whatever order
// the numbers appear.

export type SqlValue = string | number | null | HeldValue;

// A text a native command kept for the page instead of sending it (the body
// of fetched mail), bound by its token where the statement runs. Binding it
// uses it up; a token no longer held fails the statement.
export type HeldValue = { held: string };

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

// What a data function runs its statement through: the page handle of getDb,
// or the handle a transaction hands its callback.
export interface SqlHandle {
  execute(query: string, values?: readonly SqlValue[]): Promise<ExecuteResult>;
  select<T>(query: string, values?: readonly SqlValue[]): Promise<T[]>;
}

// One native connection as the SQL bridge lends it. Statements sent through
// one connection run in the order sent.
export interface SqlConnection extends SqlHandle {}

export type OpenConnection = (connection: string) => Promise<SqlConnection>;
