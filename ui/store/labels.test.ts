import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { runMigrations } from './index';
import { setLabelServerLookup, useLabelStore, type LabelServer } from './labelStore';
import { getLabelsForAccount, isSystemLabel, upsertLabel } from './labels';
import { getDb } from './store';
import { quietLog, useStoreHost } from './testing/host';
import { seedAccount } from './testing/mail';
import type { SqlHandle } from './types';

useStoreHost();

let db: SqlHandle;
beforeAll(async () => {
  await runMigrations(quietLog);
  db = await getDb();
  await seedAccount(db);
});
beforeEach(async () => {
  await db.execute('DELETE FROM labels', []);
});

describe('labels', () => {
  it('upsert keeps a stored folder path given NULL and clears colours given NULL', async () => {
    await upsertLabel({ id: 'folder-Work', accountId: 'acc', name: 'Work', type: 'user', colorBg: '#fff', colorFg: '#000', imapFolderPath: 'Work', imapSpecialUse: '\\Archive' }, db);
    await upsertLabel({ id: 'folder-Work', accountId: 'acc', name: 'Work 2', type: 'user' }, db);
    expect((await getLabelsForAccount('acc', db))[0]).toMatchObject({
      name: 'Work 2', color_bg: null, color_fg: null, imap_folder_path: 'Work', imap_special_use: '\\Archive',
    });
  });

  it.each([
    ['INBOX', true], ['CATEGORY_SOCIAL', true], ['CHAT', true], ['Label_12', false], ['inbox', false],
  ])('isSystemLabel(%j) is %s', (id, expected) => expect(isSystemLabel(id)).toBe(expected));

  it('the store lists user labels only, reorders them and reloads by order then name', async () => {
    for (const [id, name] of [['INBOX', 'Inbox'], ['CATEGORY_SOCIAL', 'Social'], ['L1', 'Work'], ['L2', 'Alpha'], ['L3', 'Beta']]) {
      await upsertLabel({ id, accountId: 'acc', name, type: 'user' }, db);
    }
    const s = useLabelStore.getState;
    await s().loadLabels('acc');
    expect(s().labels.map((l) => l.name)).toEqual(['Alpha', 'Beta', 'Work']);
    await s().reorderLabels('acc', ['L1', 'L3', 'L2']);
    expect(s().labels.map((l) => [l.name, l.sortOrder])).toEqual([['Work', 0], ['Beta', 1], ['Alpha', 2]]);
  });

  it('creating goes to the server first; a refusal changes nothing locally', async () => {
    const server: LabelServer = {
      createLabel: async (name, color) => ({ id: 'Label_9', name, type: 'user', color }),
      updateLabel: async () => {
        throw new Error('Label name exists');
      },
      deleteLabel: async () => {},
    };
    const restore = setLabelServerLookup(async () => server);
    try {
      const s = useLabelStore.getState;
      await s().createLabel('acc', 'New', { textColor: '#000000', backgroundColor: '#fbe983' });
      expect(s().labels).toEqual([
        { id: 'Label_9', accountId: 'acc', name: 'New', type: 'user', colorBg: '#fbe983', colorFg: '#000000', sortOrder: 0 },
      ]);
      await expect(s().updateLabel('acc', 'Label_9', { name: 'Clash' })).rejects.toThrow('Label name exists');
      expect(s().labels[0].name).toBe('New');
    } finally {
      restore();
    }
  });
});
