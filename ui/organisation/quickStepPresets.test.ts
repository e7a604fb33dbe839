// The presets an account starts with (seeded once, even by loads that race)
// and the summary line of an action chain.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { describeQuickStepActions, ensureQuickStepPresets } from './quickStepPresets';
import { deleteQuickStep, getQuickSteps, insertQuickStep } from './quickSteps';

useStoreHost();

beforeAll(async () => {
  await runMigrations(quietLog);
  const db = await getDb();
  for (const id of ['acc', 'other']) await db.execute('INSERT INTO accounts (id, email) VALUES ($1, $2)', [id, `${id}@example.org`]);
});
beforeEach(async () => {
  await (await getDb()).execute('DELETE FROM quick_steps');
});

const stored = async (accountId: string) =>
  (await getQuickSteps(accountId)).map((r) => [r.name, JSON.parse(r.actions_json), r.icon, r.is_enabled, r.description, r.shortcut, r.continue_on_error]);

const PRESETS = [
  ['Reply & Archive', [{ type: 'reply' }, { type: 'archive' }], 'Reply', 1, null, null, 0],
  ['Mark Read & Archive', [{ type: 'markRead' }, { type: 'archive' }], 'MailOpen', 1, null, null, 0],
  ['Star & Pin', [{ type: 'star' }, { type: 'pin' }], 'Star', 1, null, null, 0],
];

describe('ensureQuickStepPresets', () => {
  it('seeds exactly the three presets, in order, once, even when two loads race', async () => {
    await Promise.all([ensureQuickStepPresets('acc'), ensureQuickStepPresets('acc')]);
    await ensureQuickStepPresets('acc');
    expect(await stored('acc')).toEqual(PRESETS);
    expect(await stored('other')).toEqual([]);
  });

  it('brings them back once all are deleted, and leaves an account with its own steps alone', async () => {
    await ensureQuickStepPresets('acc');
    for (const row of await getQuickSteps('acc')) await deleteQuickStep(row.id);
    await ensureQuickStepPresets('acc');
    expect(await stored('acc')).toEqual(PRESETS);

    await insertQuickStep({ accountId: 'other', name: 'Mine', actions: [{ type: 'trash' }] });
    await ensureQuickStepPresets('other');
    expect((await stored('other')).map((r) => r[0])).toEqual(['Mine']);
  });
});

describe('describeQuickStepActions', () => {
  it.each([
    ['label then archive', '[{"type":"applyLabel","params":{"labelId":"Label_7"}},{"type":"archive"}]', 'Apply Label (Label_7) -> Archive'],
    ['category', '[{"type":"moveToCategory","params":{"category":"Social"}}]', 'Move to Category (Social)'],
    ['a type the catalogue lacks', '[{"type":"teleport"},{"type":"markRead"}]', 'teleport -> Mark as Read'],
    ['an empty label id adds nothing', '[{"type":"removeLabel","params":{"labelId":""}}]', 'Remove Label'],
    ['an empty chain', '[]', ''],
    ['damaged JSON', '[{"type":', 'Invalid actions'],
    ['not a list', '{"type":"archive"}', 'Invalid actions'],
  ])('%s', (_name, json, summary) => {
    expect(describeQuickStepActions(json)).toBe(summary);
  });
});
