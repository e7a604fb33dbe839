import { describe, expect, it } from 'vitest';
import { buildDynamicUpdate } from './utils';

describe('buildDynamicUpdate', () => {
  it('yields null for no pairs', () => {
    expect(buildDynamicUpdate('smart_folders', 'id', 'x', [])).toBeNull();
  });

  it('numbers the assignments in list order and puts the key last', () => {
    expect(
      buildDynamicUpdate('smart_folders', 'id', 'x', [
        ['name', 'A'],
        ['icon', 'Star'],
      ]),
    ).toEqual({ sql: 'UPDATE smart_folders SET name = $1, icon = $2 WHERE id = $3', params: ['A', 'Star', 'x'] });
  });

  it('keeps null values as values', () => {
    expect(buildDynamicUpdate('templates', 'id', 't1', [['subject', null]])).toEqual({
      sql: 'UPDATE templates SET subject = $1 WHERE id = $2',
      params: [null, 't1'],
    });
  });

  // Names are written into the statement text: only the schema's own pass.
  it.each([
    { table: 'smart_foldersx', key: 'id', column: 'name', error: 'buildDynamicUpdate: unknown table smart_foldersx' },
    { table: 'toString', key: 'id', column: 'name', error: 'buildDynamicUpdate: unknown table toString' },
    { table: 'smart_folders', key: 'id', column: 'name = 1; --', error: 'buildDynamicUpdate: unknown column smart_folders.name = 1; --' },
    { table: 'smart_folders', key: 'rowid', column: 'name', error: 'buildDynamicUpdate: unknown column smart_folders.rowid' },
    { table: 'filter_rules', key: 'id', column: 'query', error: 'buildDynamicUpdate: unknown column filter_rules.query' },
  ])('refuses $table / $key / $column', ({ table, key, column, error }) => {
    expect(() => buildDynamicUpdate(table, key, 'x', [[column, 'v']])).toThrow(error);
  });
});
