// Merges through the real host: sources opened once, entries copied as they
// lie, the master verified by our reader and by Python's zipfile.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { runMigrations } from '../../store/index';
import { quietLog } from '../../store/testing/host';
import { readArchive, readArchiveAttachment, readArchiveMessage, verifyArchive } from '../archive/reader';
import { writeBackupArchive } from '../archive/writer';
import { getImportedArchives } from '../backupService';
import { message, pythonZip, useArchiveHost, writeInput } from '../testing/archiveHost';
import { MERGE_NEEDS_TWO_TEXT, mergeArchives } from './merge';

const fx = useArchiveHost();
beforeAll(async () => {
  await runMigrations(quietLog);
});

const PDF = Buffer.from([0x25, 0x50, 0x44, 0x46, 0, 1, 2, 250]).toString('base64');
const attachment = { attachmentId: 'a1', filename: 'doc.pdf', contentType: 'application/pdf', dataBase64: PDF };
const folders = (n: number) => [{ id: 'inbox', name: 'INBOX', path: 'INBOX', type: 'system', specialUse: '\\Inbox', delimiter: '/', messageCount: n }];

async function full(name: string): Promise<string> {
  const path = `${fx.folder}/${name}`;
  await writeBackupArchive(writeInput(path, [
    message('m1', { messageIdHeader: '<One@Example.org>', attachments: [attachment] }),
    message('m2', { messageIdHeader: 'two@example.org', attachments: [attachment] }),
    message('m3', { messageIdHeader: null, rawMime: Buffer.from([0x53, 0x3a, 0x20, 0xe9, 0x0d, 0x0a, 0x0d, 0x0a, 0xff]) }),
  ], { folders: folders(3) }));
  return path;
}

async function incremental(name: string): Promise<string> {
  const path = `${fx.folder}/${name}`;
  await writeBackupArchive(writeInput(path, [
    // Seen before under another id: same bytes, the Message-ID in another case.
    message('m1-again', { messageIdHeader: '<one@example.org>', rawMime: 'Subject: m1\r\n\r\nbody\r\n' }),
    // One Message-ID over other bytes: another message, kept.
    message('m2-edited', { messageIdHeader: 'two@example.org', rawMime: 'Subject: m2 (edited)\r\n\r\nbody\r\n' }),
    message('m4', { messageIdHeader: 'four@example.org' }),
  ], { backupType: 'incremental', folders: folders(3) }));
  return path;
}

const pythonReads = (path: string) =>
  execFileSync('/usr/bin/python3', ['-c', 'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\nprint(len(z.namelist()))', path]).toString().trim();

const quiet = () => vi.spyOn(console, 'warn').mockImplementation(() => {});

describe('mergeArchives', () => {
  it('an archive merged with itself keeps every message once; the master verifies and opens in Python', async () => {
    const a = await full('self.dovrell');
    const out = `${fx.folder}/self-master.dovrell`;
    const phases: string[] = [];
    const result = await mergeArchives({ sourceArchivePaths: [a, a], outputMasterPath: out, onProgress: (p) => phases.push(p.phase) });
    expect(result).toMatchObject({ totalSourceArchives: 2, totalCombinedMessages: 3, duplicatesSkipped: 3, totalFolders: 1, failedMessagesCount: 0 });
    expect(phases[0]).toBe('Reading catalog of archive 1/2...');
    expect(phases.at(-1)).toBe('Compressing and writing consolidated master archive...');
    expect(await verifyArchive(out)).toMatchObject({ isValid: true, corruptedFiles: [], missingFiles: [] });
    // 3 messages, 1 attachment, index, folders, manifest, digest list.
    expect(pythonReads(out)).toBe('8');
    const master = await readArchive(out);
    expect(master.folders).toEqual([expect.objectContaining({ path: 'INBOX', messageCount: 6 })]);
    expect(master.manifest.sourceAccount).toEqual({ accountId: 'acc1', email: 'ann@example.org', displayName: 'Ann', provider: 'imap' });
    expect(master.manifest.scopeReport).toMatchObject({ includedFolders: ['INBOX'], failedMessagesCount: 0 });
    const source = await readArchive(a);
    for (const m of master.messages) {
      const original = source.messages.find((s) => s.id === m.id)!;
      expect(m.sha256).toBe(original.sha256);
      expect(m.folderId).toBe('INBOX');
      expect(Buffer.from(await readArchiveMessage(out, m.emlPath)).equals(Buffer.from(await readArchiveMessage(a, original.emlPath)))).toBe(true);
    }
    expect([...(await readArchiveAttachment(out, master.messages[1].attachments[0].archivePath))]).toEqual([0x25, 0x50, 0x44, 0x46, 0, 1, 2, 250]);
    const row = (await getImportedArchives()).find((r) => r.filePath === out)!;
    expect(row).toMatchObject({ totalMessages: 3, totalAttachments: 1, isEncrypted: false, accountEmail: 'ann@example.org' });
    expect(row.id).toMatch(/^mrg_\d+_[0-9a-z]{1,5}$/);
  });

  it('a full backup and its increment give their union: a copy of the same bytes left out, one Message-ID over other bytes kept', async () => {
    const out = `${fx.folder}/union.dovrell`;
    const result = await mergeArchives({ sourceArchivePaths: [await full('f.dovrell'), await incremental('i.dovrell')], outputMasterPath: out });
    expect(result).toMatchObject({ totalCombinedMessages: 5, duplicatesSkipped: 1, failedMessagesCount: 0 });
    expect((await readArchive(out)).messages.map((m) => m.id)).toEqual(['m1', 'm2', 'm3', 'm2-edited', 'm4']);
    expect(await verifyArchive(out)).toMatchObject({ isValid: true });
  });

  it('two different messages under one folder and id both reach the master, each under its own entry', async () => {
    const a = `${fx.folder}/same-id-a.dovrell`;
    const b = `${fx.folder}/same-id-b.dovrell`;
    await writeBackupArchive(writeInput(a, [message('dup', { messageIdHeader: 'first@example.org', rawMime: 'Subject: first\r\n\r\n1\r\n' })]));
    await writeBackupArchive(writeInput(b, [message('dup', { messageIdHeader: 'second@example.org', rawMime: 'Subject: second\r\n\r\n2\r\n' })]));
    const out = `${fx.folder}/same-id-master.dovrell`;
    await mergeArchives({ sourceArchivePaths: [a, b], outputMasterPath: out });
    const master = await readArchive(out);
    expect(master.messages.map((m) => m.emlPath)).toEqual(['messages/INBOX/dup.eml', 'messages/INBOX/dup~2.eml']);
    const texts = await Promise.all(master.messages.map(async (m) => Buffer.from(await readArchiveMessage(out, m.emlPath)).toString()));
    expect(texts).toEqual(['Subject: first\r\n\r\n1\r\n', 'Subject: second\r\n\r\n2\r\n']);
    expect(await verifyArchive(out)).toMatchObject({ isValid: true });
  });

  it('a damaged source entry is counted as failed in the result and the scope report', async () => {
    const a = await full('damaged.dovrell');
    const bytes = readFileSync(a);
    const name = Buffer.from('messages/INBOX/m2.eml');
    const at = bytes.indexOf(name) + name.length + 4; // inside the local entry's deflated data
    bytes[at] ^= 0x5a;
    writeFileSync(a, bytes);
    const out = `${fx.folder}/damaged-master.dovrell`;
    const warn = quiet();
    const result = await mergeArchives({ sourceArchivePaths: [a, await incremental('i2.dovrell')], outputMasterPath: out });
    expect(warn).toHaveBeenCalledWith(`Could not extract MIME for message m2 from ${a}:`, expect.stringContaining('Failed to decompress archive'));
    expect(result).toMatchObject({ totalCombinedMessages: 4, failedMessagesCount: 1 });
    const master = await readArchive(out);
    expect(master.messages.map((m) => m.id)).toEqual(['m1', 'm3', 'm2-edited', 'm4']);
    expect(master.manifest.scopeReport.failedMessagesCount).toBe(1);
    expect(await verifyArchive(out)).toMatchObject({ isValid: true });
  });

  it('an entry whose bytes differ from the digest its index lists is not carried into the master', async () => {
    const lying = `${fx.folder}/lying.dovrell`;
    pythonZip(lying, {
      'dovrell.json': JSON.stringify({ formatVersion: '1.0.0', sourceAccount: { accountId: 'p', email: 'p@example.org', displayName: null, provider: 'imap' } }),
      'index/messages.json': JSON.stringify([
        { id: 'p1', messageIdHeader: 'p1@example.org', folderPath: 'INBOX', emlPath: 'messages/INBOX/p1.eml', sha256: 'ab'.repeat(32), date: 1, attachments: [] },
      ]),
      'messages/INBOX/p1.eml': 'Subject: p1\r\n\r\nnot what the index says\r\n',
    });
    const warn = quiet();
    const result = await mergeArchives({ sourceArchivePaths: [lying, await full('honest.dovrell')], outputMasterPath: `${fx.folder}/lying-master.dovrell` });
    expect(result).toMatchObject({ totalCombinedMessages: 3, failedMessagesCount: 1 });
    expect(warn).toHaveBeenCalledWith(`Could not extract MIME for message p1 from ${lying}:`, 'Digest mismatch in messages/INBOX/p1.eml');
  });

  it('a passphrase is used as typed, surrounding spaces included; white space alone means none', async () => {
    const a = await full('pass-src.dovrell');
    const out = `${fx.folder}/pass-master.dovrell`;
    await mergeArchives({ sourceArchivePaths: [a, a], outputMasterPath: out, encryptionPassphrase: ' x ' });
    expect((await readArchive(out, ' x ')).messages).toHaveLength(3);
    await expect(readArchive(out, 'x')).rejects.toThrow('Incorrect encryption passphrase or corrupted archive');
    expect((await getImportedArchives()).find((r) => r.filePath === out)?.isEncrypted).toBe(true);
    const plain = `${fx.folder}/blank-master.dovrell`;
    await mergeArchives({ sourceArchivePaths: [a, a], outputMasterPath: plain, encryptionPassphrase: '   ' });
    expect((await readArchive(plain)).isEncrypted).toBe(false);
  });

  it('one path is refused before anything is read', async () => {
    await expect(mergeArchives({ sourceArchivePaths: [`${fx.folder}/nothing-here.dovrell`], outputMasterPath: `${fx.folder}/x.dovrell` })).rejects.toThrow(
      new Error(MERGE_NEEDS_TWO_TEXT),
    );
    expect(MERGE_NEEDS_TWO_TEXT).toBe('At least 2 archives are required to perform a merge.');
  });
});
