// The image allow-list on the real store: per account, one row per sender,
// addresses compared lower-cased and trimmed.
import { beforeAll, describe, expect, it } from 'vitest';
import { migratedAccess, useStoreHost } from '../../store/testing/host';
import { seedAccount } from '../../store/testing/mail';
import type { SqlHandle } from '../../store/types';
import { allowImagesFromSender, getAllowlistedSenders } from './allowlist';

useStoreHost();

let db: SqlHandle;
beforeAll(async () => {
  db = await (await migratedAccess()).getDb();
  await seedAccount(db, 'a1');
  await seedAccount(db, 'a2');
});

describe('the image allow-list', () => {
  it('keeps one row per sender and account, in normal form', async () => {
    await allowImagesFromSender('a1', '  Ann@Example.ORG ', db);
    await allowImagesFromSender('a1', 'ann@example.org', db);
    const rows = await db.select<{ sender_address: string }>("SELECT sender_address FROM image_allowlist WHERE account_id = 'a1'", []);
    expect(rows).toEqual([{ sender_address: 'ann@example.org' }]);
  });

  it.each([
    ['a1', ['ANN@example.org', 'bob@example.org'], ['ann@example.org']],
    // An entry of one account does not unblock another's images.
    ['a2', ['ann@example.org'], []],
    ['a1', [], []],
  ])('%s asking %j finds %j', async (account, asked, expected) => {
    expect([...(await getAllowlistedSenders(account, asked, db))]).toEqual(expected);
  });

  it('answers a list longer than one statement may bind', async () => {
    const many = Array.from({ length: 1200 }, (_, i) => `s${i}@example.org`);
    expect([...(await getAllowlistedSenders('a1', [...many, 'ann@example.org'], db))]).toEqual(['ann@example.org']);
  });

  it('passes database failures on', async () => {
    await expect(allowImagesFromSender('no-such-account', 'x@example.org', db)).rejects.toThrow(/FOREIGN KEY/);
  });
});
