// One schema step. `sql` holds one or more statements separated by ";"; it
// is split by splitSqlStatements, which does not read quotes or comments, so
// a ";" or the words BEGIN and END appear in it only as SQL.
export interface Migration {
  readonly version: number;
  readonly description: string;
  readonly sql: string;
}
