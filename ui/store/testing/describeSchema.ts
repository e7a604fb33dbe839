// The schema as the database reports it, one line per fact, in the form of
// schema.golden.txt: table_info, foreign_key_list, index_list with
// index_xinfo, the triggers, the views and the full-text declaration.
import type { SqlHandle } from '../types';

interface Column { name: string; type: string; notnull: number; dflt_value: string | null; pk: number }
interface ForeignKey { id: number; table: string; from: string; to: string; on_delete: string }
interface Index { name: string; unique: number; origin: string }
interface IndexColumn { name: string; desc: number }

export async function tableNames(db: SqlHandle): Promise<string[]> {
  const rows = await db.select<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'messages_fts%' ORDER BY name",
    [],
  );
  return rows.map((r) => r.name);
}

export async function describeSchema(db: SqlHandle): Promise<string[]> {
  const out: string[] = [];
  for (const table of await tableNames(db)) {
    out.push(`table ${table}`);
    const columns = await db.select<Column>(
      'SELECT name, type, "notnull", dflt_value, pk FROM pragma_table_info($1) ORDER BY cid',
      [table],
    );
    for (const c of columns) {
      out.push(
        `  ${c.name} ${c.type}${c.notnull ? ' NOT NULL' : ''}${c.dflt_value !== null ? ` DEFAULT ${c.dflt_value}` : ''}${c.pk ? ` PK${c.pk}` : ''}`,
      );
    }
    const keys = await db.select<ForeignKey>(
      'SELECT id, "table", "from", "to", on_delete FROM pragma_foreign_key_list($1) ORDER BY id, seq',
      [table],
    );
    const grouped = new Map<number, { table: string; from: string[]; to: string[]; onDelete: string }>();
    for (const k of keys) {
      const g = grouped.get(k.id) ?? { table: k.table, from: [], to: [], onDelete: k.on_delete };
      g.from.push(k.from);
      g.to.push(k.to);
      grouped.set(k.id, g);
    }
    const lines = [...grouped.values()]
      .sort((a, b) => (a.table + a.from.join()).localeCompare(b.table + b.from.join()))
      .map((g) => `  FK (${g.from.join(', ')}) -> ${g.table}(${g.to.join(', ')}) ON DELETE ${g.onDelete}`);
    out.push(...lines);
    const indexes = await db.select<Index>('SELECT name, "unique", origin FROM pragma_index_list($1) ORDER BY name', [table]);
    for (const index of indexes) {
      const cols = await db.select<IndexColumn>(
        'SELECT name, "desc" FROM pragma_index_xinfo($1) WHERE key = 1 ORDER BY seqno',
        [index.name],
      );
      const list = cols.map((c) => `${c.name}${c.desc ? ' DESC' : ''}`).join(', ');
      out.push(`  INDEX ${index.name} (${list})${index.unique ? ' UNIQUE' : ''} ${index.origin}`);
    }
  }
  const triggers = await db.select<{ name: string; tbl_name: string; sql: string }>(
    "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name",
    [],
  );
  for (const t of triggers) {
    out.push(`trigger ${t.name} ON ${t.tbl_name}`, ...t.sql.split('\n').map((l) => `  ${l.trim()}`));
  }
  const views = await db.select<{ name: string; sql: string }>("SELECT name, sql FROM sqlite_master WHERE type = 'view' ORDER BY name", []);
  for (const v of views) out.push(`view ${v.name}`, ...v.sql.split('\n').map((l) => `  ${l.trim()}`));
  const fts = await db.select<{ name: string; sql: string }>(
    "SELECT name, sql FROM sqlite_master WHERE name IN ('messages_fts', 'messages_fts_to', 'messages_fts_words') ORDER BY name",
    [],
  );
  for (const f of fts) out.push(`virtual table ${f.name}`, ...f.sql.split('\n').map((l) => `  ${l.trim()}`));
  return out;
}
