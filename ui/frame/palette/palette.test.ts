import { describe, expect, it } from 'vitest';

import { buildPaletteCommands, filterCommands, groupCommands, moveSelection } from './paletteCommands';

const template = { id: 'x1', name: 'Thanks', subject: null, bodyHtml: '<p>Thanks</p>' };

describe('palette commands', () => {
  it.each([
    ['nav', ['go-inbox', 'go-starred', 'go-sent', 'go-drafts', 'go-snoozed', 'go-trash', 'go-all']],
    ['THEME', ['theme-light', 'theme-dark', 'theme-system']],
    ['insert', ['template-x1']],
    ['zzz', []],
  ])('"%s" lists %j', (query, expected) => {
    expect(filterCommands(buildPaletteCommands('inbox', [template]), query).map((c) => c.id)).toEqual(expected);
  });

  it('spam reads by view and runs the same action as "!"', () => {
    const spam = (view: string) => buildPaletteCommands(view, []).find((c) => c.id === 'spam')!;
    expect([spam('spam').label, spam('inbox').label]).toEqual(['Not Spam', 'Report Spam']);
    expect(spam('inbox').run).toEqual({ kind: 'action', actionId: 'action.spam' });
  });

  it('groups in the order of their first command, templates last', () => {
    expect(groupCommands(buildPaletteCommands('inbox', [template])).map(([c]) => c)).toEqual([
      'Navigation', 'Actions', 'Tasks', 'AI', 'Settings', 'Templates',
    ]);
  });

  it.each([
    [0, 'ArrowUp', 5, 0],
    [4, 'ArrowDown', 5, 4],
    [1, 'ArrowDown', 5, 2],
    [0, 'ArrowDown', 0, 0],
  ] as const)('from %i %s over %i gives %i', (from, key, count, to) => {
    expect(moveSelection(from, key, count)).toBe(to);
  });
});
