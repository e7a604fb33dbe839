import { describe, expect, it } from 'vitest';

import { computeDropLabelChange } from './computeDropLabelChange';

describe('computeDropLabelChange', () => {
  const cases: [source: string, target: string, add: string[] | null, remove?: string[]][] = [
    ['inbox', 'trash', ['TRASH'], ['INBOX']],
    ['all', 'trash', ['TRASH'], []],
    ['inbox', 'Label_7', ['Label_7'], ['INBOX']],
    ['Label_7', 'inbox', ['INBOX'], ['Label_7']],
    ['all', 'Label_7', ['Label_7'], []],
    ['inbox', 'all', null],
    ['Label_7', 'all', null],
    ['inbox', 'inbox', null],
    ['trash', 'trash', null],
    ['Label_7', 'Label_7', null],
    // Starred is a label like any other here: the drop does not set the flag.
    ['inbox', 'starred', ['STARRED'], ['INBOX']],
    ['drafts', 'spam', ['SPAM'], ['DRAFT']],
    ['spam', 'trash', ['TRASH'], ['SPAM']],
    // A smart folder carries no label of its own: it counts as "all".
    ['smart-folder:sf-1', 'trash', ['TRASH'], []],
    ['smart-folder:sf-1', 'Label_7', ['Label_7'], []],
    ['smart-folder:sf-1', 'all', null],
    // Ids that look like navigation words but are labels stay themselves.
    ['INBOX', 'inbox', null],
    ['folder-Receipts/2024', 'inbox', ['INBOX'], ['folder-Receipts/2024']],
  ];

  it.each(cases)('from %s onto %s', (source, target, add, remove) => {
    const change = computeDropLabelChange(target, source);
    if (add === null) expect(change).toBeNull();
    else expect(change).toEqual({ addLabelIds: add, removeLabelIds: remove });
  });
});
