import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { message, pythonZip, useArchiveHost, writeInput } from '../testing/archiveHost';
import {
  InvalidArchiveFormatError,
  InvalidPassphraseError,
  createArchiveWriter,
  decryptArchiveContainer,
  encryptArchive,
  isEncryptedArchive,
  openArchiveFile,
  parseAddress,
  parseArchiveBytes,
  readArchive,
  readArchiveAttachment,
  readArchiveMessage,
  sanitizeArchivePath,
  sha256Hex,
  verifyArchive,
  writeBackupArchive,
} from './index';
import { INDEX_PAGE_RECORDS } from './reader';
import { setTransport } from '../../shell/invoke';

const fx = useArchiveHost();
let counter = 0;
const target = (name = 'a') => join(fx.folder, `${name}-${++counter}.dovrell`);
const b64url = (s: string) => Buffer.from(s).toString('base64url');
const b64 = (s: string) => Buffer.from(s).toString('base64');

// What a rejection was: its kind and its text.
async function failure(p: Promise<unknown>): Promise<[string, string]> {
  try {
    await p;
  } catch (e) {
    return [(e as Error).name, (e as Error).message];
  }
  throw new Error('expected a failure');
}

describe('pure helpers', () => {
  it.each([
    ['Sent Items/2024: Q1', 'Sent_Items_2024__Q1'],
    ['a\\b*c?d"e<f>g|h', 'a_b_c_d_e_f_g_h'],
    ['  two\t\tspaces ', '_two_spaces_'],
    ['INBOX', 'INBOX'],
  ])('sanitizeArchivePath(%j)', (input, out) => expect(sanitizeArchivePath(input)).toBe(out));

  it.each([
    ['"Ann Smith" <ann@example.org>', { name: 'Ann Smith', address: 'ann@example.org' }],
    ["  'Bob'  < bob@example.org > ", { name: 'Bob', address: 'bob@example.org' }],
    ['<only@example.org>', { name: null, address: '<only@example.org>' }],
    [' plain@example.org ', { name: null, address: 'plain@example.org' }],
    ['Name <broken', { name: null, address: 'Name <broken' }],
    ['"" <q@example.org>', { name: '', address: 'q@example.org' }],
  ])('parseAddress(%j)', (input, out) => expect(parseAddress(input)).toEqual(out));

  it('isEncryptedArchive and sha256Hex', async () => {
    expect(isEncryptedArchive(new TextEncoder().encode('MAIL'))).toBe(true);
    expect(isEncryptedArchive(new TextEncoder().encode('MAI'))).toBe(false);
    expect(isEncryptedArchive(new TextEncoder().encode('PK\u0003\u0004'))).toBe(false);
    expect(await sha256Hex('abc')).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  });
});

describe('writing and reading', () => {
  it('an archive without messages holds the index, the folder list, the manifest and three digest lines', async () => {
    const path = target('empty');
    const result = await writeBackupArchive(writeInput(path, []));
    const session = await readArchive(path);
    expect(session.messages).toEqual([]);
    expect(Object.keys(session.checksums).sort()).toEqual(['dovrell.json', 'folders.json', 'index/messages.json']);
    expect(session.manifest.snapshot).toMatchObject({ totalMessages: 0, totalFolders: 1, totalAttachments: 0 });
    expect(result.archiveSizeBytes).toBe(readFileSync(path).length);
    expect(result.archiveSha256).toBe(await sha256Hex(readFileSync(path)));
    expect(await verifyArchive(path)).toEqual({ isValid: true, totalEntriesChecked: 3, corruptedFiles: [], missingFiles: [] });
  });

  it('stores a shared attachment once, maps folders and ids to safe paths, and keeps the index in input order', async () => {
    const path = target('shared');
    const shared = 'the same attachment bytes';
    const messages = [
      message('id 1', {
        folderPath: 'Sent Items/2024: Q1',
        fromName: 'Given Name',
        ccAddresses: ['"C" <c@example.org>'],
        attachments: [{ attachmentId: 'a1', filename: 'x.txt', contentType: 'text/plain', dataBase64: b64(shared) }],
      }),
      message('../up/and\\back', {
        // URL-safe alphabet without padding decodes to the same content.
        attachments: [{ attachmentId: 'a2', filename: 'y.txt', contentType: 'text/plain', dataBase64: b64url(shared) }],
      }),
    ];
    const result = await writeBackupArchive(writeInput(path, messages));
    expect(result.manifest.snapshot).toMatchObject({
      totalMessages: 2,
      totalAttachments: 1,
      totalBytesAttachments: shared.length,
    });
    const session = await readArchive(path);
    const [first, second] = session.messages;
    expect(first.emlPath).toBe('messages/Sent_Items_2024__Q1/id 1.eml');
    expect(second.emlPath).toBe('messages/INBOX/.._up_and_back.eml');
    expect(first.from).toEqual({ name: 'Given Name', address: 'ann@example.org' });
    expect(second.from).toEqual({ name: 'Ann Smith', address: 'ann@example.org' });
    expect(first.cc).toEqual([{ name: 'C', address: 'c@example.org' }]);
    expect(second.cc).toEqual([]);
    const digest = await sha256Hex(shared);
    expect(first.attachments[0]).toEqual({
      attachmentId: 'a1',
      filename: 'x.txt',
      contentType: 'text/plain',
      sizeBytes: shared.length,
      contentHashSha256: digest,
      archivePath: `attachments/${digest.slice(0, 2)}/${digest}`,
    });
    expect(second.attachments[0].archivePath).toBe(first.attachments[0].archivePath);
    expect(Object.keys(session.checksums).filter((p) => p.startsWith('attachments/'))).toHaveLength(1);
    expect(Object.keys(session.checksums)).toContain('messages/Sent_Items_2024__Q1/id 1.eml');
    expect((await verifyArchive(path)).isValid).toBe(true);
    expect(new TextDecoder().decode(await readArchiveAttachment(path, first.attachments[0].archivePath))).toBe(shared);
  });

  it('writes the manifest keys in their order and keeps key derivation out of the stored manifest', async () => {
    const path = target('enc');
    const passphrase = ' spaced passphrase ';
    const result = await writeBackupArchive(writeInput(path, [message('m1')], { encryptionPassphrase: passphrase }));
    const keys = [
      '$schema', 'formatVersion', 'archiveId', 'createdAt', 'createdBy', 'sourceAccount',
      'backupType', 'snapshot', 'encryption', 'scopeReport',
    ];
    expect(Object.keys(result.manifest)).toEqual(keys);
    expect(result.manifest.encryption).toMatchObject({ enabled: true, algorithm: 'AES-256-GCM', kdf: 'PBKDF2-HMAC-SHA256', kdfIterations: 600000 });
    const bytes = readFileSync(path);
    expect(bytes.subarray(0, 8)).toEqual(Buffer.from([0x4d, 0x41, 0x49, 0x4c, 0, 1, 0, 1]));
    expect(bytes.subarray(8, 24).toString('hex')).toBe(result.manifest.encryption.saltHex);
    expect(bytes.subarray(24, 36).toString('hex')).toBe(result.manifest.encryption.ivHex);
    expect(bytes.subarray(36, 52).toString('hex')).toBe(result.manifest.encryption.authTagHex);
    const session = await readArchive(path, passphrase);
    expect(session.isEncrypted).toBe(true);
    expect(Object.keys(session.manifest)).toEqual(keys);
    expect(session.manifest.encryption).toEqual({ enabled: true, algorithm: 'AES-256-GCM' });
    expect(result.manifest.archiveId).toMatch(/^dovrell_\d+_[0-9a-z]{1,7}$/);
    expect(result.manifest.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    // The passphrase is taken as typed: trimmed, it is another one.
    expect(await failure(readArchive(path, passphrase.trim()))).toEqual([
      'InvalidPassphraseError',
      'Incorrect encryption passphrase or corrupted archive',
    ]);
  });

  it('a passphrase of white space writes a plain archive', async () => {
    const path = target('spaces');
    const result = await writeBackupArchive(writeInput(path, [], { encryptionPassphrase: '   ' }));
    expect(readFileSync(path).subarray(0, 2).toString()).toBe('PK');
    expect(result.manifest.encryption).toEqual({ enabled: false, algorithm: 'none' });
  });

  it('keeps the bytes of a message that is not UTF-8', async () => {
    const path = target('8bit');
    const raw = Uint8Array.from([0x53, 0x3a, 0x20, 0xe9, 0xff, 0xfe, 0x0d, 0x0a, 0x0d, 0x0a, 0x80]);
    await writeBackupArchive(writeInput(path, [message('m', { rawMime: raw })], { encryptionPassphrase: 'pw' }));
    const [entry] = (await readArchive(path, 'pw')).messages;
    expect(entry.rawSizeBytes).toBe(raw.length);
    expect(await readArchiveMessage(path, entry.emlPath, 'pw')).toEqual(raw);
  });

  it('an index of several pages reads back whole and in order', async () => {
    const path = target('pages');
    const count = INDEX_PAGE_RECORDS * 2 + 17;
    const writer = await createArchiveWriter(writeInput(path, []));
    for (let i = 0; i < count; i++) await writer.addMessage(message(`m${i}`, { date: i }));
    await writer.finish();
    const archive = await openArchiveFile(path);
    try {
      expect(archive.session.messages).toHaveLength(count);
      expect(archive.session.messages.map((m) => m.id)).toEqual(Array.from({ length: count }, (_, i) => `m${i}`));
      expect(archive.session.messages[count - 1].date).toBe(count - 1);
    } finally {
      await archive.close();
    }
  });
});

describe('reader failures', () => {
  it('a damaged index fails the open with the parser\'s text and closes the handle', async () => {
    const path = target('py');
    pythonZip(path, { 'dovrell.json': '{"formatVersion": "1.0.0"}', 'index/messages.json': '[{"id": "a"},, {"id": "b"}]' });
    const calls: [string, Record<string, unknown>][] = [];
    const restore = setTransport({
      call: (command, args) => {
        calls.push([command, args]);
        return fx.host().call(command, args);
      },
    });
    let text: string;
    try {
      [, text] = await failure(openArchiveFile(path));
    } finally {
      restore();
    }
    expect(text).toContain('[json.exception.parse_error.101]');
    const opened = calls.filter(([c]) => c === 'archive:open');
    expect(opened).toHaveLength(1);
    const handles = calls.filter(([c]) => c === 'archive:read_index').map(([, a]) => a.handle);
    expect(calls.filter(([c]) => c === 'archive:close').map(([, a]) => a.handle)).toEqual([handles[0]]);
    await expect(fx.host().call('archive:read_index', { handle: handles[0], offset: 0, limit: 1 })).rejects.toThrow(
      'unknown archive handle',
    );
  });

  const enciphered = target('locked');
  const plain = target('plain');
  beforeAll(async () => {
    await writeBackupArchive(writeInput(enciphered, [message('m')], { encryptionPassphrase: 'secret' }));
    await writeBackupArchive(writeInput(plain, [message('m')]));
  });

  it.each([
    ['no passphrase', () => readArchive(enciphered), 'InvalidPassphraseError', 'This archive is encrypted. Please provide the passphrase.'],
    ['an empty passphrase', () => readArchive(enciphered, ''), 'InvalidPassphraseError', 'This archive is encrypted. Please provide the passphrase.'],
    ['a wrong passphrase', () => verifyArchive(enciphered, 'wrong'), 'InvalidPassphraseError', 'Incorrect encryption passphrase or corrupted archive'],
    ['an entry read without passphrase', () => readArchiveMessage(enciphered, 'messages/INBOX/m.eml'), 'InvalidPassphraseError', 'Archive is encrypted'],
    ['a missing message', () => readArchiveMessage(plain, 'messages/INBOX/x.eml'), 'Error', 'Message not found at path messages/INBOX/x.eml in archive'],
    ['a missing attachment', () => readArchiveAttachment(plain, 'attachments/00/00'), 'Error', 'Attachment not found at path attachments/00/00 in archive'],
  ])('%s', async (_name, call, kind, text) => {
    expect(await failure(call())).toEqual([kind, text]);
  });

  it.each([
    ['formatVersion 2.0.0', { 'dovrell.json': '{"formatVersion": "2.0.0"}' }, 'InvalidArchiveFormatError', 'Unsupported archive format version 2.0.0. Expected 1.0.0'],
    ['no manifest', { 'folders.json': '{}' }, 'InvalidArchiveFormatError', 'Missing dovrell.json manifest'],
    ['an entry outside the archive', { 'dovrell.json': '{"formatVersion": "1.0.0"}', '../x.eml': 'x' }, 'InvalidArchiveFormatError', 'Unsafe entry path in archive: ../x.eml'],
  ])('a ZIP with %s', async (_name, entries, kind, text) => {
    const path = target('py');
    pythonZip(path, entries);
    expect(await failure(readArchive(path))).toEqual([kind, text]);
  });

  // Small files that would cost the host or the page without bound: the
  // reader refuses them with its own text, and the host stays up.
  const nested = (levels: number) => '['.repeat(levels) + ']'.repeat(levels);
  it.each([
    ['folders nested 50,000 deep', { 'folders.json': `{"folders":[${nested(50_000)}]}` }, 'folders.json in archive is nested more than 128 levels deep'],
    ['an index record nested 50,000 deep', { 'index/messages.json': `[{"id":"a"},${nested(50_000)}]` }, 'index/messages.json in archive is nested more than 128 levels deep'],
    ['an index of 300,000 empty records', { 'index/messages.json': `[${Array(300_000).fill('{}').join(',')}]` }, "The archive's index lists more messages than the archive could hold"],
  ])('a ZIP with %s', async (_name, entries, text) => {
    const path = target('py');
    pythonZip(path, { 'dovrell.json': '{"formatVersion": "1.0.0"}', ...entries });
    expect((await failure(readArchive(path)))[1]).toBe(text);
    expect((await readArchive(plain)).messages).toHaveLength(1);
  });

  it('accepts another minor version and verifies a digest written in capitals', async () => {
    const path = target('py');
    const manifest = '{"formatVersion": "1.7.3"}';
    const digest = (await sha256Hex(manifest)).toUpperCase();
    pythonZip(path, {
      'dovrell.json': manifest,
      'index/messages.json': '[]',
      'checksums.sha256': `${digest}  dovrell.json\n${await sha256Hex('[]')}  index/messages.json\n`,
    });
    expect((await readArchive(path)).manifest.formatVersion).toBe('1.7.3');
    expect(await verifyArchive(path)).toEqual({ isValid: true, totalEntriesChecked: 2, corruptedFiles: [], missingFiles: [] });
  });

  it('is not valid when an entry differs from its digest or the list misses the index', async () => {
    const path = target('py');
    const manifest = '{"formatVersion": "1.0.0"}';
    pythonZip(path, {
      'dovrell.json': manifest,
      'index/messages.json': '[]',
      'checksums.sha256': `${'0'.repeat(64)}  dovrell.json\n`,
    });
    expect(await verifyArchive(path)).toEqual({
      isValid: false,
      totalEntriesChecked: 1,
      corruptedFiles: ['dovrell.json'],
      missingFiles: ['index/messages.json'],
    });
  });
});

describe('archives held as bytes', () => {
  it('seals, opens and unseals in memory, as the native side does for files', async () => {
    const path = target('bytes');
    await writeBackupArchive(writeInput(path, [message('m')]));
    const zip = new Uint8Array(readFileSync(path));
    const sealed = await encryptArchive(zip, 'pw');
    expect(isEncryptedArchive(sealed.encryptedBuffer)).toBe(true);
    expect(sealed.encryptedBuffer.length).toBe(zip.length + 52);
    // The native reader opens the page's container...
    const session = await parseArchiveBytes(sealed.encryptedBuffer, 'held.dovrell', 'pw');
    expect(session).toMatchObject({ filePath: 'held.dovrell', isEncrypted: true });
    expect(session.messages.map((m) => m.id)).toEqual(['m']);
    // ...and the page opens the native writer's.
    const lockedPath = target('bytes');
    await writeBackupArchive(writeInput(lockedPath, [message('m')], { encryptionPassphrase: 'pw' }));
    const unsealed = await decryptArchiveContainer(new Uint8Array(readFileSync(lockedPath)), 'pw');
    expect(Buffer.from(unsealed.subarray(0, 2)).toString()).toBe('PK');
    expect((await parseArchiveBytes(unsealed)).filePath).toBe('in-memory.dovrell');
    expect(await decryptArchiveContainer(sealed.encryptedBuffer, 'pw')).toEqual(zip);
  });

  it.each([
    ['ten bytes starting "MAIL"', () => parseArchiveBytes(new TextEncoder().encode('MAIL123456'), undefined, 'pw'), 'InvalidArchiveFormatError', 'Missing MAIL encryption header'],
    ['ten bytes starting "MAIL", unsealed', () => decryptArchiveContainer(new TextEncoder().encode('MAIL123456'), 'pw'), 'InvalidArchiveFormatError', 'Missing MAIL encryption header'],
    ['bytes that are no ZIP', () => parseArchiveBytes(new TextEncoder().encode('hello world')), 'InvalidArchiveFormatError', 'Not a valid .dovrell or ZIP file'],
    ['three bytes', () => parseArchiveBytes(new TextEncoder().encode('PK\u0003')), 'InvalidArchiveFormatError', 'Not a valid .dovrell or ZIP file'],
  ])('%s', async (_name, call, kind, text) => {
    expect(await failure(call())).toEqual([kind, text]);
  });

  it('a flipped ciphertext byte fails like a wrong passphrase', async () => {
    const sealed = (await encryptArchive(new TextEncoder().encode('PK\u0003\u0004 not much'), 'pw')).encryptedBuffer;
    sealed[sealed.length - 1] ^= 1;
    expect(await failure(decryptArchiveContainer(sealed, 'pw'))).toEqual([
      'InvalidPassphraseError',
      'Incorrect encryption passphrase or corrupted archive',
    ]);
  });
});

describe('a write that does not finish', () => {
  it('leaves the old file in place and nothing beside it', async () => {
    const path = target('keep');
    writeFileSync(path, 'the previous archive');
    const before = readdirSync(fx.folder).sort();
    async function* failing() {
      yield message('m1');
      throw new Error('provider went away');
    }
    await expect(writeBackupArchive({ ...writeInput(path, []), messages: failing() })).rejects.toThrow('provider went away');
    expect(readFileSync(path, 'utf8')).toBe('the previous archive');
    const writer = await createArchiveWriter(writeInput(path, []));
    await writer.addMessage(message('m2'));
    await writer.abort();
    await expect(writer.addMessage(message('m3'))).rejects.toThrow('archive writer already finished');
    expect(readFileSync(path, 'utf8')).toBe('the previous archive');
    expect(readdirSync(fx.folder).sort()).toEqual(before);
  });

  it('an open archive reads many entries and closes once', async () => {
    const path = target('open');
    await writeBackupArchive(writeInput(path, [message('m1'), message('m2')], { encryptionPassphrase: 'pw' }));
    const archive = await openArchiveFile(path, 'pw');
    for (const m of archive.session.messages)
      expect(new TextDecoder().decode(await archive.readMessage(m.emlPath))).toBe(`Subject: ${m.id}\r\n\r\nbody\r\n`);
    expect(await archive.readEntry('nothing')).toBeNull();
    await archive.close();
    await archive.close();
    expect(await failure(archive.readEntry('dovrell.json'))).toEqual(['Error', expect.stringContaining('unknown archive handle')]);
  });
});
