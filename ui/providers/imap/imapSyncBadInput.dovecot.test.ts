// Messages no sane client writes, among good ones: the pass completes, each
// bad one is stored or skipped with a log line naming it, and the next pass
// has nothing left to fetch.
import { beforeAll, expect, it } from 'vitest';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { runMigrations } from '../../store/index';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { setTransport } from '../../shell/invoke';
import { useQuietInstantSync } from '../testing/quietSync';
import { useDovecot } from '../testing/dovecot';
import { addImapAccount, mail, storedMail } from '../testing/syncFixtures';
import { imapDeltaSync } from './imapDeltaSync';
import { imapInitialSync } from './imapSync';

const host = useStoreHost();
const dovecot = useDovecot();
const { logs, undo } = useQuietInstantSync();

beforeAll(() => runMigrations(quietLog));

const nested = (depth: number): string => {
  let inner = mail({ subject: 'Innermost', messageId: null });
  for (let i = 0; i < depth; i++) {
    inner = `From: n${i}@x\nSubject: level ${i}\nMIME-Version: 1.0\nContent-Type: message/rfc822\n\n${inner}`;
  }
  return inner;
};

// Each a raw message (CRLF is added when saved) with what makes it bad.
const BAD: [string, () => Buffer][] = [
  [
    'broken MIME',
    () =>
      Buffer.from(
        `${mail({ subject: 'Broken' }).split('\n\n')[0]}\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary="zz"\n\n--zz\nContent-Type: text/plain\n\nno end\n--zz\nContent-Type: multipart/alternative; boundary=\n\n`,
      ),
  ],
  [
    'a 1 MiB header block',
    () => {
      const line = `X-Filler: ${'f'.repeat(1000)}\n`;
      return Buffer.from(mail({ subject: 'Big head', extraHeaders: line.repeat(1050).trimEnd() }));
    },
  ],
  [
    'a 100 KiB References line',
    () => {
      const refs = Array.from({ length: 5000 }, (_, i) => `<ref${i}@example.org>`).join(' ');
      return Buffer.from(mail({ subject: 'Long refs', references: refs }));
    },
  ],
  [
    'invalid charsets',
    () =>
      Buffer.concat([
        Buffer.from(
          `${mail({ subject: '=?x-bogus?B?AAEC?= tail' }).split('\n\n')[0]}\nMIME-Version: 1.0\nContent-Type: text/plain; charset="x-no-such-charset"\nContent-Transfer-Encoding: 8bit\n\n`,
        ),
        Buffer.from([0xff, 0xfe, 0xc3, 0x28, 0x0a]),
      ]),
  ],
  ['NUL bytes in headers', () => Buffer.from(mail({ subject: 'nul\u0000inside', from: 'a\u0000b <x@y>' }))],
  ['no Message-ID', () => Buffer.from(mail({ subject: 'Anonymous', messageId: null }))],
  ['no Date', () => Buffer.from(mail({ subject: 'Timeless', date: null }))],
  ['message/rfc822 nested 100 deep', () => Buffer.from(nested(100))],
  [
    'one over the native literal cap',
    () => Buffer.concat([Buffer.from(mail({ subject: 'Huge', body: '' })), Buffer.alloc((64 << 20) + 4096, 'a')]),
  ],
];

const crlf = (raw: Buffer): Buffer => {
  const text = raw.toString('latin1').replace(/\r?\n/g, '\r\n');
  return Buffer.from(text, 'latin1');
};

it('bad messages among good ones are stored or skipped, and the next pass fetches nothing', async () => {
  const d = dovecot();
  const user = d.freshUser('bad-input');
  const accountId = await addImapAccount(d, user);
  const file = join(d.dir, `${user}.eml`);
  const uidOf = new Map<string, number>();
  let uid = 0;
  const save = (raw: Buffer) => {
    writeFileSync(file, crlf(raw));
    execFileSync('doveadm', ['-c', join(d.dir, 'dovecot.conf'), 'save', '-u', user, '-m', 'INBOX'], {
      input: readFileSync(file),
      maxBuffer: 1 << 20,
    });
    return ++uid;
  };
  save(Buffer.from(mail({ subject: 'Good first' })));
  for (const [name, build] of BAD) {
    uidOf.set(name, save(build()));
    save(Buffer.from(mail({ subject: `Good after ${name}` })));
  }

  await imapInitialSync(accountId);

  const stored = new Set((await storedMail(accountId)).map((m) => m.uid));
  for (let u = 1; u <= uid; u++) {
    const bad = [...uidOf].find(([, v]) => v === u)?.[0];
    if (bad === undefined) {
      expect(stored.has(u), `good message ${u}`).toBe(true);
    } else if (!stored.has(u)) {
      expect(logs, bad).toContainEqual(expect.stringContaining(`Skipping message UID ${u} in INBOX`));
    }
  }

  const calls: string[] = [];
  const testhost = host.host();
  undo.push(
    setTransport({
      call(command, args) {
        calls.push(command);
        return testhost.call(command, args);
      },
    }),
  );
  await imapDeltaSync(accountId);
  expect(calls.filter((c) => c === 'imap_fetch_messages')).toEqual([]);
}, 120_000);
