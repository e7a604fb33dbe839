import { rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../shell/invoke';
import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog } from '../store/testing/host';
import { writeBackupArchive } from './archive/writer';
import { deleteImportedArchive, getImportedArchives, insertImportedArchive } from './backupService';
import {
  filterArchiveMessages,
  getCachedArchive,
  getOpenArchive,
  importArchive,
  listImportedArchives,
  removeImportedArchive,
  searchAllArchives,
} from './catalogue';
import { message, useArchiveHost, writeInput } from './testing/archiveHost';
import type { ArchiveIndexEntry } from './archive/types';

const fx = useArchiveHost();
const path = (name: string) => join(fx.folder, name);

beforeAll(async () => {
  await runMigrations(quietLog);
});
beforeEach(async () => {
  for (const row of await getImportedArchives()) await removeImportedArchive(row.id, row.filePath);
});

async function write(name: string, ids: [string, number, string][], passphrase?: string) {
  const p = path(name);
  await writeBackupArchive(
    writeInput(p, ids.map(([id, date, subject]) => message(id, { date, subject })), { encryptionPassphrase: passphrase }),
  );
  return p;
}

describe('imported archive rows', () => {
  it('a file imported again keeps one row, with the new id', async () => {
    const db = await getDb();
    const row = {
      id: 'imp_1',
      filePath: '/x/a.dovrell',
      accountEmail: 'a@example.org',
      provider: 'imap',
      archiveVersion: '1.0.0',
      createdAtUtc: '2024-01-01T00:00:00.000Z',
      totalMessages: 2,
      totalAttachments: 1,
      archiveSizeBytes: 1234,
      isEncrypted: true,
      manifestCache: '{}',
    };
    await insertImportedArchive(row, db);
    await insertImportedArchive({ ...row, id: 'imp_2', isEncrypted: false }, db);
    await insertImportedArchive({ ...row, id: 'imp_3', filePath: '/x/b.dovrell' }, db);
    const rows = await getImportedArchives(db);
    expect(rows.map((r) => [r.id, r.isEncrypted])).toEqual([['imp_3', true], ['imp_2', false]]);
    expect(rows[1]).toMatchObject({ ...row, id: 'imp_2', isEncrypted: false });
    expect(typeof rows[1].importedAt).toBe('number');
    await deleteImportedArchive('imp_2', db);
    await deleteImportedArchive('imp_3', db);
    expect(await getImportedArchives(db)).toEqual([]);
  });
});

describe('the catalogue', () => {
  afterEach(() => vi.restoreAllMocks());

  it('imports an archive once per file, with the file size and the manifest', async () => {
    const p = await write('one.dovrell', [['m1', 1, 'Hello']]);
    const first = await importArchive(p);
    const second = await importArchive(p);
    expect(second.messages).toEqual(first.messages);
    const rows = await listImportedArchives();
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({
      filePath: p,
      accountEmail: 'ann@example.org',
      provider: 'imap',
      archiveVersion: '1.0.0',
      createdAtUtc: first.manifest.createdAt,
      totalMessages: 1,
      totalAttachments: 0,
      archiveSizeBytes: statSync(p).size,
      isEncrypted: false,
    });
    expect(rows[0].id).toMatch(/^imp_\d+_[0-9a-z]{1,5}$/);
    expect(JSON.parse(rows[0].manifestCache)).toEqual(first.manifest);
  });

  it('keeps a read archive until it is removed, then reads the file again', async () => {
    const p = await write('cached.dovrell', [['m1', 1, 'Cached']]);
    await importArchive(p);
    const [row] = await listImportedArchives();
    rmSync(p);
    expect((await getCachedArchive(p)).messages.map((m) => m.subject)).toEqual(['Cached']);
    await removeImportedArchive(row.id, p);
    await expect(getCachedArchive(p)).rejects.toThrow(`failed to open ${p}`);
  });

  it('reads entries of an enciphered archive through the handle opened with its passphrase', async () => {
    const p = await write('locked.dovrell', [['m1', 1, 'Locked']], 'pw');
    await expect(importArchive(p)).rejects.toMatchObject({ name: 'InvalidPassphraseError' });
    await importArchive(p, 'pw');
    // A wrong passphrase given later neither reopens nor drops it.
    await expect(importArchive(p, 'wrong')).rejects.toMatchObject({ name: 'InvalidPassphraseError' });
    const archive = await getOpenArchive(p, 'ignored');
    expect(new TextDecoder().decode(await archive.readMessage('messages/INBOX/m1.eml'))).toContain('Subject: m1');
  });

  it('searches every readable archive, newest first, and skips one it cannot open', async () => {
    const a = await write('a.dovrell', [['a1', 10, 'Alpha'], ['a2', 30, 'Beta']]);
    const b = await write('b.dovrell', [['b1', 20, 'Gamma']]);
    const locked = await write('c.dovrell', [['c1', 40, 'Secret']], 'pw');
    await importArchive(a);
    await importArchive(b);
    await importArchive(locked, 'pw');
    // Another page: nothing open yet, so the enciphered archive is skipped.
    await removeImportedArchive('none', locked);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const hits = await searchAllArchives('', 'all');
    expect(hits.map((h) => [h.id, h.sourceArchiveName])).toEqual([
      ['a2', 'a.dovrell'],
      ['b1', 'b.dovrell'],
      ['a1', 'a.dovrell'],
    ]);
    expect(hits[0]).toMatchObject({ sourceArchiveFilePath: a, sourceAccountEmail: 'ann@example.org' });
    expect(warn).toHaveBeenCalledWith(`Could not search archive ${locked}:`, expect.anything());
    expect((await searchAllArchives('gam')).map((h) => h.id)).toEqual(['b1']);
  });

  it('asks for a file when none is given', async () => {
    const p = await write('picked.dovrell', []);
    const answers: unknown[] = [null, [p], ''];
    const asked: unknown[] = [];
    const restore = setTransport({
      call: (command, args) => {
        if (command === 'dialog:open') {
          asked.push(args);
          return Promise.resolve(answers.shift());
        }
        return fx.host().call(command, args);
      },
    });
    try {
      await expect(importArchive()).rejects.toThrow('No archive file selected');
      expect((await importArchive()).filePath).toBe(p);
      await expect(importArchive()).rejects.toThrow('Invalid file path');
    } finally {
      restore();
    }
    expect(asked[0]).toEqual({
      options: {
        multiple: false,
        directory: false,
        filters: [{ name: 'Tamsel Dovrell Archive (*.dovrell, *.zip)', extensions: ['dovrell', 'zip'] }],
      },
    });
  });
});

describe('filtering an index', () => {
  const entry = (id: string, fields: Partial<ArchiveIndexEntry>): ArchiveIndexEntry =>
    ({ id, folderPath: 'INBOX', subject: null, snippet: null, from: { name: null, address: '' }, to: [], cc: [], bcc: [], ...fields }) as ArchiveIndexEntry;
  const index = [
    entry('subject', { subject: 'Quarterly REPORT' }),
    entry('snippet', { snippet: 'see the report' }),
    entry('from', { from: { name: 'Report Bot', address: 'bot@example.org' } }),
    entry('to', { to: [{ name: null, address: 'report@example.org' }], folderPath: 'Sent' }),
    entry('cc', { cc: [{ name: 'report', address: 'c@example.org' }] }),
  ];
  it.each([
    ['  Report ', undefined, ['subject', 'snippet', 'from', 'to']],
    ['report', 'Sent', ['to']],
    ['', 'all', ['subject', 'snippet', 'from', 'to', 'cc']],
    ['', 'INBOX', ['subject', 'snippet', 'from', 'cc']],
    ['nothing', null, []],
  ])('%j in %s', (query, folder, ids) => {
    expect(filterArchiveMessages(index, query, folder).map((m) => m.id)).toEqual(ids);
  });
});
