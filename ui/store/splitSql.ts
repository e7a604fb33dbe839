// Splits a migration text into the statements the bridge runs one at a time.
// Semicolons inside BEGIN ... END (trigger bodies) stay in their statement.
// Quotes and comments are not read: the texts keep ";", BEGIN and END for SQL.

const WORD = /[A-Za-z0-9_]/;

function isWordAt(text: string, at: number, word: string): boolean {
  if (text.substr(at, word.length).toUpperCase() !== word) return false;
  const before = at > 0 ? text[at - 1] : '';
  const after = text[at + word.length] ?? '';
  return !WORD.test(before) && !WORD.test(after);
}

export function splitSqlStatements(text: string): string[] {
  const statements: string[] = [];
  let depth = 0;
  let current = '';
  const finish = () => {
    const statement = current.trim();
    if (statement !== '') statements.push(statement);
    current = '';
  };
  for (let i = 0; i < text.length; i++) {
    if (isWordAt(text, i, 'BEGIN')) depth++;
    else if (depth > 0 && isWordAt(text, i, 'END')) depth--;
    const ch = text[i];
    if (ch === ';' && depth === 0) finish();
    else current += ch;
  }
  finish();
  return statements;
}
