import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invoke, setTransport } from '../../shell/invoke';
import { Testhost } from '../../shell/testhost';
import {
  addIndexRecords,
  addMessage,
  closeArchive,
  createWriter,
  finishWriter,
  openArchive,
  readChecksumPage,
  readEntry,
  readIndexPage,
  sha256File,
  verifyOpened,
} from './nativeArchive';

const b64 = (s: string | Uint8Array) => Buffer.from(s).toString('base64');

describe('archive commands through the test host', () => {
  let home: string;
  let documents: string;
  let host: Testhost;
  let restore: () => void;

  beforeAll(() => {
    home = mkdtempSync(join(tmpdir(), 'orvalix-archive-'));
    documents = join(home, 'Documents');
    mkdirSync(documents);
    mkdirSync(join(home, 'outside'));
    host = new Testhost({
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_DOCUMENTS_DIR: documents },
    });
    restore = setTransport(host);
  });
  afterAll(async () => {
    restore?.();
    await host?.close();
    rmSync(home, { recursive: true, force: true });
  });

  const fields = {
    accountId: 'acc1',
    accountEmail: 'ann@example.org',
    accountDisplayName: null,
    provider: 'imap',
    backupType: 'full' as const,
    appVersion: '0.4.21',
    folders: [{ id: 'f1', name: 'INBOX', path: 'INBOX' }],
    scopeReport: { includedFolders: ['INBOX'], skippedFolders: [], failedMessagesCount: 0 },
  };

  it('writes an enciphered archive, opens, reads and verifies it, and never answers with the passphrase', async () => {
    const passphrase = 'correct horse 8-bit';
    const path = join(documents, 'TamselBackups', 'a.dovrell');
    mkdirSync(join(documents, 'TamselBackups'));
    const raw = Uint8Array.from([0x53, 0x3a, 0x20, 0xe9, 0xff, 0x0d, 0x0a]);
    const answers: unknown[] = [];
    const w = await createWriter(path, passphrase);
    expect(w.isEncrypted).toBe(true);
    const m = await addMessage(w.handle, 'Sent Items/2024: Q1', 'id 1', b64(raw), [b64('att'), b64('att')]);
    expect(m.emlPath).toBe('messages/Sent_Items_2024__Q1/id 1.eml');
    expect(m.attachments[0].archivePath).toBe(m.attachments[1].archivePath);
    await addIndexRecords(w.handle, [{ id: 'id 1', emlPath: m.emlPath, attachments: m.attachments }]);
    const result = await finishWriter(w.handle, fields);
    answers.push(w, m, result);
    expect(readFileSync(path).subarray(0, 4).toString()).toBe('MAIL');
    expect(result.archiveSha256).toBe(await sha256File(path));

    await expect(openArchive(path)).rejects.toThrow('This archive is encrypted. Please provide the passphrase.');
    await expect(openArchive(path, 'wrong')).rejects.toThrow('Incorrect encryption passphrase or corrupted archive');
    const opened = await openArchive(path, passphrase);
    answers.push(opened);
    // The open answer leaves the index to the pages of "archive:read_index".
    expect(Object.keys(opened)).toEqual(['handle', 'filePath', 'isEncrypted', 'manifest', 'folders']);
    const index = await readIndexPage(opened.handle, 0, 10);
    answers.push(index);
    expect(index).toEqual({ records: [{ id: 'id 1', emlPath: m.emlPath, attachments: m.attachments }], nextOffset: null });
    expect(Buffer.from((await readEntry(opened.handle, m.emlPath))!, 'base64')).toEqual(Buffer.from(raw));
    expect(await readEntry(opened.handle, m.emlPath, 'base64url')).toBe(Buffer.from(raw).toString('base64url'));
    const verification = await verifyOpened(opened.handle);
    answers.push(verification);
    expect(verification).toEqual({ isValid: true, totalEntriesChecked: 5, corruptedFiles: [], missingFiles: [] });
    await closeArchive(opened.handle);
    await expect(readEntry(opened.handle, m.emlPath)).rejects.toThrow(`unknown archive handle ${opened.handle}`);
    expect(JSON.stringify(answers)).not.toContain(passphrase);
    // Only the archive is left beside it.
    expect(readdirSync(join(documents, 'TamselBackups'))).toEqual(['a.dovrell']);
  });

  it('hands the index out in pages within their bounds, and only on an open handle', async () => {
    const path = join(documents, 'TamselBackups', 'paged.dovrell');
    mkdirSync(join(documents, 'TamselBackups'), { recursive: true });
    const w = await createWriter(path);
    await addIndexRecords(
      w.handle,
      Array.from({ length: 5 }, (_, i) => ({ id: `m${i}` })),
    );
    await finishWriter(w.handle, fields);
    const { handle } = await openArchive(path);
    const ids = async (offset: number, limit: number) => {
      const page = await readIndexPage(handle, offset, limit);
      return [page.records.map((r) => r.id).join(' '), page.nextOffset];
    };
    const pages: [number, number, [string, number | null]][] = [
      [0, 2, ['m0 m1', 2]],
      [2, 2, ['m2 m3', 4]],
      [4, 2, ['m4', null]],
      [3, 2000, ['m3 m4', null]],
      [5, 1, ['', null]],
      [1_000_000, 3, ['', null]],
      [0, 5, ['m0 m1 m2 m3 m4', null]],
      [1, 1, ['m1', 2]],
    ];
    for (const [offset, limit, expected] of pages) expect(await ids(offset, limit), `${offset}+${limit}`).toEqual(expected);

    // The digest list in its order: the index, the folder list, the manifest.
    const digests = async (offset: number, limit: number) => {
      const page = await readChecksumPage(handle, offset, limit);
      return [page.entries.map(([path, digest]) => `${path}=${digest.length}`).join(' '), page.nextOffset];
    };
    const digestPages: [number, number, [string, number | null]][] = [
      [0, 2, ['index/messages.json=64 folders.json=64', 2]],
      [2, 2, ['dovrell.json=64', null]],
      [3, 2, ['', null]],
      [1, 2000, ['folders.json=64 dovrell.json=64', null]],
    ];
    for (const [offset, limit, expected] of digestPages)
      expect(await digests(offset, limit), `${offset}+${limit}`).toEqual(expected);

    for (const command of ['archive:read_index', 'archive:read_checksums']) {
      const refused: [Record<string, unknown>, string][] = [
        [{ offset: -1, limit: 2 }, `invalid args \`offset\` for command \`${command}\``],
        [{ offset: 1.5, limit: 2 }, `invalid args \`offset\` for command \`${command}\``],
        [{ offset: '2', limit: 2 }, `invalid args \`offset\` for command \`${command}\``],
        [{ limit: 2 }, `invalid args \`offset\` for command \`${command}\`: missing field \`offset\``],
        [{ offset: 0, limit: 0 }, `invalid args \`limit\` for command \`${command}\`: from 1 to 2000 records, not 0`],
        [{ offset: 0, limit: 2001 }, `invalid args \`limit\` for command \`${command}\`: from 1 to 2000 records, not 2001`],
        [{ offset: 0, limit: -3 }, `invalid args \`limit\` for command \`${command}\``],
      ];
      for (const [args, text] of refused)
        await expect(invoke(command, { handle, ...args }), `${command} ${JSON.stringify(args)}`).rejects.toThrow(text);
      await expect(host.callAs({ page: 2 }, command, { handle, offset: 0, limit: 2 })).rejects.toThrow(
        `unknown archive handle ${handle}`,
      );
      await expect(host.callAs({ label: 'thread-1' }, command, { handle, offset: 0, limit: 2 })).rejects.toThrow(
        `Command ${command} not allowed by ACL`,
      );
    }
    // After the refusals the handle still reads.
    expect(await ids(4, 2)).toEqual(['m4', null]);
    expect(await digests(2, 1)).toEqual(['dovrell.json=64', null]);

    await closeArchive(handle);
    await expect(readIndexPage(handle, 0, 2)).rejects.toThrow(`unknown archive handle ${handle}`);
    await expect(readChecksumPage(handle, 0, 2)).rejects.toThrow(`unknown archive handle ${handle}`);
  });

  it('keeps to the file scope and to the main window', async () => {
    await expect(createWriter(join(home, 'outside', 'x.dovrell'))).rejects.toThrow(
      `forbidden path: ${join(home, 'outside', 'x.dovrell')}`,
    );
    await expect(openArchive(join(home, 'outside', 'x.dovrell'))).rejects.toThrow('forbidden path');
    for (const command of ['archive:sha256_file', 'archive:open_bytes'])
      await expect(host.callAs({ label: 'thread-1' }, command, { path: 'x', data: '' })).rejects.toThrow(
        `Command ${command} not allowed by ACL`,
      );
  });

  it('gives a handle only to the page that opened it', async () => {
    const path = join(documents, 'TamselBackups', 'b.dovrell');
    const w = await createWriter(path);
    await expect(host.callAs({ page: 2 }, 'archive:abort', { handle: w.handle })).rejects.toThrow(
      `unknown archive handle ${w.handle}`,
    );
    await invoke('archive:abort', { handle: w.handle });
    expect(readdirSync(join(documents, 'TamselBackups'))).not.toContain('b.dovrell');
  });
});
