// Passes that the network breaks: through a proxy that cuts the connection
// at a seeded byte, or stops taking connections. After one clean pass more
// the store must hold exactly what the server holds.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { getAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { useQuietInstantSync } from '../testing/quietSync';
import { useDovecot, type Dovecot } from '../testing/dovecot';
import { FaultProxy, seededCut } from '../testing/faultProxy';
import { addImapAccount, fillMaildir, mail, serverMail, storedMail } from '../testing/syncFixtures';
import { imapDeltaSync } from './imapDeltaSync';
import { imapInitialSync } from './imapSync';

useStoreHost();
const dovecot = useDovecot();
const { logs, undo } = useQuietInstantSync();
let proxy: FaultProxy | null = null;

beforeAll(() => runMigrations(quietLog));
afterAll(async () => {
  await proxy?.close();
});

const FOLDERS = ['Work', 'Lists', 'Notes'];
const PER_FOLDER = 100;

// 300 messages in three folders: conversations that cross folders, copies
// of one message in two folders, flags of every kind, a few without
// Message-ID.
function seedLargeMailbox(d: Dovecot, user: string): void {
  FOLDERS.forEach((folder, f) => {
    const messages = Array.from({ length: PER_FOLDER }, (_, i) => {
      const n = f * PER_FOLDER + i;
      const root = `t${n % 40}@example.org`;
      const isRoot = n < 40;
      return {
        raw: mail({
          messageId: i % 33 === 5 ? null : i % 50 === 7 && f > 0 ? `m${i}@example.org` : isRoot ? root : `m${n}@example.org`,
          subject: isRoot ? `Topic ${n}` : `Re: Topic ${n % 40}`,
          references: isRoot ? undefined : `<${root}>`,
          date: new Date(Date.now() - (300 - n) * 60_000),
          body: `Message ${n} in ${folder}. `.repeat(1 + (n % 7) * 20),
        }),
        flags: `${n % 3 === 0 ? 'S' : ''}${n % 11 === 0 ? 'F' : ''}`,
      };
    });
    fillMaildir(d, user, folder, messages);
  });
}

const pass = async (accountId: string) =>
  (await getAccount(accountId))!.history_id ? imapDeltaSync(accountId) : imapInitialSync(accountId);

async function rewind(accountId: string, keepUpTo: number): Promise<void> {
  const db = await getDb();
  await db.execute('DELETE FROM messages WHERE account_id = $1 AND imap_uid > $2', [accountId, keepUpTo]);
  await db.execute('UPDATE folder_sync_state SET last_uid = $2 WHERE account_id = $1', [accountId, keepUpTo]);
}

describe('a pass cut at a seeded byte, then one clean pass', () => {
  it('leaves the store equal to the server, for 20 seeds', async () => {
    const d = dovecot();
    const user = d.freshUser('cut');
    await d.createFolders(user, FOLDERS);
    seedLargeMailbox(d, user);
    const server = await serverMail(d, user);
    expect(server.length).toBe(300);
    proxy ??= await FaultProxy.start(d.port('none'));

    // How many bytes a clean full pass and a clean incremental pass of the
    // last 40 UIDs per folder take, to place the cuts.
    const measure = await addImapAccount(d, user, proxy.port, 'acc-cut-measure');
    proxy.reset({});
    await imapInitialSync(measure);
    const fullBytes = proxy.bytesDown;
    await rewind(measure, PER_FOLDER - 40);
    proxy.reset({});
    await imapDeltaSync(measure);
    const deltaBytes = proxy.bytesDown;
    expect(await storedMail(measure)).toEqual(server);

    for (let seed = 1; seed <= 20; seed++) {
      const accountId = await addImapAccount(d, user, proxy.port, `acc-cut-${seed}`);
      const incremental = seed % 2 === 1;
      if (incremental) {
        proxy.reset({});
        await imapInitialSync(accountId);
        await rewind(accountId, PER_FOLDER - 40);
      }
      // Every other pair of seeds, the network stays down after the cut.
      const staysDown = seed % 4 >= 2;
      proxy.reset({ cutAfterBytes: seededCut(seed, incremental ? deltaBytes : fullBytes), staysDown });
      await pass(accountId).catch(() => {});
      expect(proxy.cuts, `seed ${seed}`).toBe(1);
      proxy.reset({});
      await pass(accountId);
      expect(await storedMail(accountId), `seed ${seed}`).toEqual(server);
    }
  }, 240_000);
});

describe('a server that stops taking connections after the folder list', () => {
  it('trips the circuit breaker after five folders and fails the pass', async () => {
    const d = dovecot();
    const user = d.freshUser('breaker');
    const folders = ['F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7'];
    await d.createFolders(user, folders);
    await d.save(user, 'INBOX', mail({ subject: 'In' }));
    for (const f of folders) await d.save(user, f, mail({ subject: f }));
    const refusing = await FaultProxy.start(d.port('none'), { refuseAfterConnections: 1 });
    try {
      const accountId = await addImapAccount(d, user, refusing.port);
      const failed = await imapInitialSync(accountId).catch((e: unknown) => e);
      expect(String(failed)).toMatch(/^Error: All folders failed to sync: \S+: .*[Cc]onnection/);
      // The count takes in the folders the list holds after the fifth.
      expect(logs).toContainEqual(
        expect.stringMatching(/^\[imapSync\] Circuit breaker: 5 consecutive connection failures, skipping remaining \d+ folders$/),
      );
      expect(logs.filter((l) => l.startsWith('[imapSync] Failed to sync folder'))).toHaveLength(5);
      expect(logs.filter((l) => l.startsWith('[imapSync] Circuit breaker: 3 consecutive failures, waiting 15s'))).toHaveLength(1);
      expect((await getAccount(accountId))!.history_id).toBeNull();
    } finally {
      await refusing.close();
    }
  }, 60_000);
});
