import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { runMigrations } from '../../store/index';
import { quietLog } from '../../store/testing/host';
import { writeBackupArchive } from '../archive/writer';
import { getImportedArchives } from '../backupService';
import { getOpenArchive, importArchive, removeImportedArchive } from '../catalogue';
import { message, useArchiveHost, writeInput } from '../testing/archiveHost';
import { readBodies } from './viewerActions';

const fx = useArchiveHost();

beforeAll(async () => {
  await runMigrations(quietLog);
});
beforeEach(async () => {
  for (const row of await getImportedArchives()) await removeImportedArchive(row.id, row.filePath);
});

const crlf = (lines: string[]) => lines.join('\r\n');

const QP_HTML = crlf([
  'From: Ann <ann@example.org>',
  'Subject: qp',
  'MIME-Version: 1.0',
  'Content-Type: text/html; charset=utf-8',
  'Content-Transfer-Encoding: quoted-printable',
  '',
  '<p style=3D"color:red">Gr=C3=BC=C3=9Fe, caf=C3=A9</p><img src=3D"http://127.0.0.1:9/t.png">=',
  '',
]);

const PLAIN_MARKUP = crlf([
  'From: Ann <ann@example.org>',
  'Subject: plain',
  'Content-Type: text/plain; charset=utf-8',
  '',
  'Bold would be <b>x</b>',
  '',
]);

const MULTIPART = crlf([
  'From: Ann <ann@example.org>',
  'Subject: multi',
  'MIME-Version: 1.0',
  'Content-Type: multipart/alternative; boundary="BOUND"',
  '',
  '--BOUND',
  'Content-Type: text/plain; charset=iso-8859-1',
  'Content-Transfer-Encoding: base64',
  '',
  Buffer.from('caf\xe9 plain', 'latin1').toString('base64'),
  '--BOUND',
  'Content-Type: text/html; charset=utf-8',
  '',
  '<p>the html</p>',
  '--BOUND--',
  '',
]);

// 8-bit Latin-1 bytes that are not UTF-8: an export must keep them.
const EIGHT_BIT = Buffer.concat([
  Buffer.from('From: Ann <ann@example.org>\r\nSubject: 8bit\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n'),
  Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x0d, 0x0a]),
]);

async function archiveOf(name: string, passphrase?: string) {
  const p = join(fx.folder, name);
  await writeBackupArchive(
    writeInput(
      p,
      [
        message('qp', { rawMime: QP_HTML }),
        message('plain', { rawMime: PLAIN_MARKUP }),
        message('multi', { rawMime: MULTIPART }),
        message('eight', { rawMime: new Uint8Array(EIGHT_BIT) }),
      ],
      { encryptionPassphrase: passphrase },
    ),
  );
  return p;
}

describe('bodies of archived messages, parsed natively', () => {
  it('decodes transfer encodings and charsets and never shows the header block', async () => {
    const p = await archiveOf('bodies.dovrell');
    const session = await importArchive(p);
    const eml = (id: string) => session.messages.find((m) => m.id === id)!.emlPath;

    const qp = await readBodies(p, eml('qp'));
    expect(qp.bodyHtml).toBe('<p style="color:red">Grüße, café</p><img src="http://127.0.0.1:9/t.png">');
    expect(qp.bodyHtml).not.toContain('Subject:');

    const plain = await readBodies(p, eml('plain'));
    expect(plain.bodyText?.trim()).toBe('Bold would be <b>x</b>');
    // The reading pane's HTML form of a plain-text message is escaped text.
    expect(plain.bodyHtml).not.toContain('<b>');

    const multi = await readBodies(p, eml('multi'));
    expect(multi.bodyText?.trim()).toBe('café plain');
    expect(multi.bodyHtml?.trim()).toBe('<p>the html</p>');
    expect(multi.bodyHtml).not.toContain('BOUND');

    await expect(readBodies(p, 'messages/INBOX/nope.eml')).rejects.toThrow(
      'Message not found at path messages/INBOX/nope.eml in archive',
    );
  });

  it('reads an unlocked archive from its handle, with the entry bytes unchanged', async () => {
    const p = await archiveOf('locked.dovrell', 'open sesame');
    await expect(importArchive(p)).rejects.toThrow('This archive is encrypted. Please provide the passphrase.');
    const session = await importArchive(p, 'open sesame');
    const eight = session.messages.find((m) => m.id === 'eight')!;
    // No passphrase from here on: the key is in the open archive's handle.
    expect((await readBodies(p, eight.emlPath)).bodyText?.trim()).toBe('café');
    const bytes = await (await getOpenArchive(p)).readMessage(eight.emlPath);
    expect(Buffer.from(bytes).equals(EIGHT_BIT)).toBe(true);
    expect(readFileSync(p).subarray(0, 4).toString()).toBe('MAIL');
  });
});
