// A first synchronisation whose engine and test host are both killed with
// SIGKILL part-way, then the next pass by a new pair on the same data
// folder: the store must end equal to the server, whatever the kill left
// behind (a transaction cut short, placeholders never threaded).
import { spawn, type ChildProcess } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { beforeAll, expect, it } from 'vitest';
import { getAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { useDovecot } from '../testing/dovecot';
import { seededRandom } from '../testing/faultProxy';
import { addImapAccount, fillMaildir, mail, serverMail, storedMail } from '../testing/syncFixtures';

const fixture = useStoreHost();
const dovecot = useDovecot();
beforeAll(() => runMigrations(quietLog));

const ROOT = fileURLToPath(new URL('../../..', import.meta.url));
const WORKER = fileURLToPath(new URL('../testing/syncWorker.ts', import.meta.url));

interface Worker {
  process: ChildProcess;
  testhostPid: Promise<number>;
  // Resolves with each "progress" line's current value of the messages phase.
  onMessages(listener: (current: number) => void): void;
  exit: Promise<{ code: number | null; signal: NodeJS.Signals | null; stderr: string; done: boolean }>;
}

function startWorker(accountId: string): Worker {
  const child = spawn(`${ROOT}/node_modules/.bin/vite-node`, [WORKER, accountId], {
    cwd: ROOT,
    env: { ...process.env, XDG_DATA_HOME: fixture.dataHome },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr!.on('data', (b: Buffer) => (stderr = (stderr + b.toString()).slice(-4000)));
  const listeners: ((current: number) => void)[] = [];
  let done = false;
  let gotPid!: (pid: number) => void;
  const testhostPid = new Promise<number>((resolve) => (gotPid = resolve));
  createInterface({ input: child.stdout! }).on('line', (line) => {
    const [word, phase, current] = line.split(' ');
    if (word === 'testhost') gotPid(Number(phase));
    else if (word === 'progress' && phase === 'messages') for (const l of listeners) l(Number(current));
    else if (word === 'done') done = true;
  });
  const exit = new Promise<{ code: number | null; signal: NodeJS.Signals | null; stderr: string; done: boolean }>(
    (resolve) => child.on('close', (code, signal) => resolve({ code, signal, stderr, done })),
  );
  return { process: child, testhostPid, onMessages: (l) => listeners.push(l), exit };
}

const TOTAL = 2_000;

it('a first pass killed at a seeded moment, then a new pair\'s pass, leaves the store equal to the server', async () => {
  const d = dovecot();
  const user = d.freshUser('kill');
  await d.createFolders(user, ['Big', 'Small']);
  const messages = Array.from({ length: TOTAL }, (_, n) => ({
    raw: mail({
      messageId: `k${n}@example.org`,
      subject: n % 5 === 0 ? `Thread ${n}` : `Re: Thread ${n - (n % 5)}`,
      references: n % 5 === 0 ? undefined : `<k${n - (n % 5)}@example.org>`,
      date: new Date(Date.now() - (TOTAL - n) * 60_000),
      body: `Body of ${n}. `.repeat(30),
    }),
    flags: n % 4 === 0 ? 'S' : n % 9 === 0 ? 'F' : '',
  }));
  fillMaildir(d, user, 'Big', messages.slice(0, 1_500));
  fillMaildir(d, user, 'Small', messages.slice(1_500));
  const server = await serverMail(d, user);
  expect(server).toHaveLength(TOTAL);

  for (const seed of [1, 2]) {
    const accountId = await addImapAccount(d, user, d.port('none'), `acc-kill-${seed}`);
    const random = seededRandom(seed);
    const at = 1 + Math.floor(random() * (TOTAL - 200));
    const extraMs = Math.floor(random() * 100);
    process.stdout.write(`[kill] seed ${seed}: SIGKILL ${extraMs} ms after ${at} messages\n`);

    const first = startWorker(accountId);
    const hostPid = await first.testhostPid;
    let killed = false;
    first.onMessages((current) => {
      if (killed || current < at) return;
      killed = true;
      setTimeout(() => {
        process.kill(hostPid, 'SIGKILL');
        first.process.kill('SIGKILL');
      }, extraMs);
    });
    const ended = await first.exit;
    expect(ended.done, `seed ${seed}: the first pass ended before the kill`).toBe(false);
    expect(ended.signal, ended.stderr).toBe('SIGKILL');
    expect((await getAccount(accountId))!.history_id).toBeNull();

    const second = startWorker(accountId);
    const next = await second.exit;
    expect(next, next.stderr).toMatchObject({ code: 0, done: true });
    expect(await storedMail(accountId), `seed ${seed}`).toEqual(server);
  }
}, 180_000);
