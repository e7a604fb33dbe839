// Send-as aliases on the real store: the import keeps what the user chose,
// and the reply picker's order of preference.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { seedAccount } from '../../store/testing/mail';
import {
  getAliasesForAccount,
  pickReplyAlias,
  setDefaultAlias,
  toSendAsAlias,
  upsertAlias,
  type SendAsAlias,
} from './sendAsAliases';
import { syncSendAsAliases } from './sendAsSync';

useStoreHost();

beforeAll(async () => {
  await runMigrations(quietLog);
});

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  await seedAccount(db, 'acc');
  await seedAccount(db, 'other');
});

const listing = {
  sendAs: [
    { sendAsEmail: 'me@x.org', displayName: 'Me', isPrimary: true, verificationStatus: 'accepted' },
    { sendAsEmail: 'work@x.org', displayName: 'Work', replyToAddress: 'desk@x.org', treatAsAlias: false },
    { sendAsEmail: 'old@x.org', verificationStatus: 'pending' },
  ],
};
const client = (reply: unknown) => ({ request: async (path: string) => (path === '/settings/sendAs' ? reply : null) });
const rows = async (account = 'acc') => getAliasesForAccount(account);

describe('syncSendAsAliases', () => {
  it('imports three addresses, and a second import keeps ids and default flags', async () => {
    await syncSendAsAliases(client(listing), 'acc');
    const first = await rows();
    expect(first.map((r) => [r.email, r.display_name, r.reply_to_address, r.is_primary, r.is_default, r.treat_as_alias, r.verification_status])).toEqual([
      ['me@x.org', 'Me', null, 1, 0, 1, 'accepted'],
      ['old@x.org', null, null, 0, 0, 1, 'pending'],
      ['work@x.org', 'Work', 'desk@x.org', 0, 0, 0, 'accepted'],
    ]);
    await syncSendAsAliases(client(listing), 'acc');
    const second = await rows();
    expect(second.map((r) => [r.id, r.is_default, r.created_at])).toEqual(first.map((r) => [r.id, r.is_default, r.created_at]));
  });

  it('keeps a default the user chose, and updates what the service changed', async () => {
    await syncSendAsAliases(client(listing), 'acc');
    const work = (await rows()).find((r) => r.email === 'work@x.org')!;
    await setDefaultAlias('acc', work.id);
    const changed = { sendAs: [{ ...listing.sendAs[1], displayName: 'Desk' }, listing.sendAs[0]] };
    await syncSendAsAliases(client(changed), 'acc');
    const after = await rows();
    expect(after.filter((r) => r.is_default === 1).map((r) => [r.email, r.display_name])).toEqual([['work@x.org', 'Desk']]);
    expect(after).toHaveLength(3);
  });

  it.each([
    ['a reply without a list', {}],
    ['an empty reply', null],
  ])('changes nothing for %s', async (_name, reply) => {
    await syncSendAsAliases(client(listing), 'acc');
    const before = await rows();
    await syncSendAsAliases(client(reply), 'acc');
    expect(await rows()).toEqual(before);
  });

  it('passes over an entry without an address and stores the rest', async () => {
    await syncSendAsAliases(client({ sendAs: [{ displayName: 'nobody' }, { sendAsEmail: 'me@x.org' }] }), 'acc');
    expect((await rows()).map((r) => r.email)).toEqual(['me@x.org']);
  });

  it('fails with the request failure, keeping what was written before it', async () => {
    const failing = { request: async () => Promise.reject(new Error('Gmail API error: 500 boom')) };
    await expect(syncSendAsAliases(failing, 'acc')).rejects.toThrow('Gmail API error: 500 boom');
    expect(await rows()).toEqual([]);
  });
});

describe('setDefaultAlias and upsertAlias', () => {
  it('an alias id of another account clears the default and sets none', async () => {
    await upsertAlias({ accountId: 'acc', email: 'a@x.org', isDefault: true });
    await upsertAlias({ accountId: 'other', email: 'b@x.org' });
    const foreign = (await rows('other'))[0];
    await setDefaultAlias('acc', foreign.id);
    expect((await rows()).map((r) => r.is_default)).toEqual([0]);
    expect((await rows('other')).map((r) => r.is_default)).toEqual([0]);
  });

  it('moves the default from one alias to another', async () => {
    await upsertAlias({ accountId: 'acc', email: 'a@x.org' });
    await upsertAlias({ accountId: 'acc', email: 'b@x.org' });
    const [a, b] = await rows();
    await setDefaultAlias('acc', a.id);
    await setDefaultAlias('acc', b.id);
    expect((await rows()).map((r) => [r.email, r.is_default])).toEqual([
      ['a@x.org', 0],
      ['b@x.org', 1],
    ]);
  });

  it('keeps two spellings of one address as two rows', async () => {
    await upsertAlias({ accountId: 'acc', email: 'Me@x.org' });
    await upsertAlias({ accountId: 'acc', email: 'me@x.org' });
    expect((await rows()).map((r) => r.email).sort()).toEqual(['Me@x.org', 'me@x.org']);
  });

  it('reads rows as alias records', async () => {
    await upsertAlias({ accountId: 'acc', email: 'a@x.org', isPrimary: true, treatAsAlias: false, signatureId: 's1' });
    expect(toSendAsAlias((await rows())[0])).toMatchObject({
      accountId: 'acc', email: 'a@x.org', isPrimary: true, isDefault: false, treatAsAlias: false, signatureId: 's1', verificationStatus: 'accepted',
    });
  });
});

const alias = (email: string, flags: Partial<SendAsAlias> = {}): SendAsAlias => ({
  id: email, accountId: 'acc', email, displayName: null, replyToAddress: null, signatureId: null,
  isPrimary: false, isDefault: false, treatAsAlias: true, verificationStatus: 'accepted', ...flags,
});
const primary = alias('me@x.org', { isPrimary: true });
const work = alias('work@x.org');
const chosen = alias('home@x.org', { isDefault: true });

describe('pickReplyAlias', () => {
  it.each([
    ['no aliases', [], 'work@x.org', null, null],
    ['an alias in Cc, in another case', [primary, work, chosen], 'a@b.org', ' b@c.org , WORK@X.org', 'work@x.org'],
    ['an alias stored in capitals', [primary, alias('Desk@X.org')], 'desk@x.org', null, 'Desk@X.org'],
    ['the first alias among the recipients in list order', [primary, work], 'work@x.org, me@x.org', null, 'me@x.org'],
    ['no alias addressed: the default', [primary, work, chosen], 'a@b.org', null, 'home@x.org'],
    ['no default: the primary', [work, primary], 'a@b.org', '', 'me@x.org'],
    ['neither: the first', [work, alias('z@x.org')], 'a@b.org', null, 'work@x.org'],
    ['empty recipient texts: the default', [primary, chosen], '', ' , ', 'home@x.org'],
    ['absent recipient texts: the default', [work, chosen], null, null, 'home@x.org'],
  ] as const)('%s', (_name, list, to, cc, want) => {
    expect(pickReplyAlias(list, to, cc)?.email ?? null).toBe(want);
  });
});
