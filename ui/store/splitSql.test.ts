import { describe, expect, it } from 'vitest';
import { MIGRATIONS } from './migrations';
import { splitSqlStatements } from './splitSql';

describe('splitSqlStatements', () => {
  it.each([
    { name: 'two statements', text: 'a; b;', expected: ['a', 'b'] },
    { name: 'a last statement without ";"', text: 'a;\n b ', expected: ['a', 'b'] },
    { name: 'no ";"', text: '  SELECT 1 \n', expected: ['SELECT 1'] },
    { name: 'empty text', text: '', expected: [] },
    { name: 'blank text and empty statements', text: ' \n ; ;\t', expected: [] },
    {
      name: 'a trigger body',
      text: 'CREATE TRIGGER t AFTER INSERT ON m BEGIN x; y; END; z',
      expected: ['CREATE TRIGGER t AFTER INSERT ON m BEGIN x; y; END', 'z'],
    },
    { name: 'lower-case words', text: 'create trigger t begin x; end; z', expected: ['create trigger t begin x; end', 'z'] },
    { name: 'BEGINNING and SEND are not words', text: 'BEGINNING; SEND; x_begin; end_time', expected: ['BEGINNING', 'SEND', 'x_begin', 'end_time'] },
    { name: 'END at depth 0 does not go below 0', text: 'END; a; BEGIN b; END; c', expected: ['END', 'a', 'BEGIN b; END', 'c'] },
    { name: 'comment lines stay with their statement', text: '-- note\nSELECT 1; -- next\nSELECT 2', expected: ['-- note\nSELECT 1', '-- next\nSELECT 2'] },
  ])('$name', ({ text, expected }) => {
    expect(splitSqlStatements(text)).toEqual(expected);
  });

  // The bridge refuses a call that holds more than one statement, so a text
  // that splits wrongly fails at start-up; this finds it without a database.
  it('leaves no statement of a migration ending inside a trigger body', () => {
    for (const m of MIGRATIONS) {
      for (const statement of splitSqlStatements(m.sql)) {
        const opens = (statement.match(/\bBEGIN\b/gi) ?? []).length;
        const closes = (statement.match(/\bEND\b/gi) ?? []).length;
        expect({ version: m.version, opens }).toEqual({ version: m.version, opens: closes });
      }
    }
  });
});
