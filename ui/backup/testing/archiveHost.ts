// Fixtures of the archive page tests: a test host whose documents folder is
// in the file scope, and ZIPs built by Python's zipfile.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import { setTransport } from '../../shell/invoke';
import { Testhost } from '../../shell/testhost';
import type { ArchiveMessageInput, ArchiveWriteInput } from '../archive/types';

export interface ArchiveHost {
  home: string;
  // A folder inside the file scope, fresh per fixture.
  folder: string;
  host(): Testhost;
}

export function useArchiveHost(): ArchiveHost {
  const home = mkdtempSync(join(tmpdir(), 'orvalix-archive-page-'));
  const folder = join(home, 'Documents', 'TamselBackups');
  let host: Testhost | null = null;
  let restore: (() => void) | null = null;
  beforeAll(() => {
    mkdirSync(folder, { recursive: true });
    host = new Testhost({
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_DOCUMENTS_DIR: join(home, 'Documents') },
    });
    restore = setTransport(host);
  });
  afterAll(async () => {
    restore?.();
    await host?.close();
    rmSync(home, { recursive: true, force: true });
  });
  return { home, folder, host: () => host! };
}

// Writes a deflated ZIP of the given entries with Python's zipfile.
export function pythonZip(path: string, entries: Record<string, string>): void {
  const script = [
    'import json, sys, zipfile',
    'entries = json.loads(sys.stdin.read())',
    'with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:',
    '    for name, text in entries.items(): z.writestr(name, text)',
  ].join('\n');
  execFileSync('/usr/bin/python3', ['-c', script, path], { input: JSON.stringify(entries) });
}

export function message(id: string, overrides: Partial<ArchiveMessageInput> = {}): ArchiveMessageInput {
  return {
    id,
    folderPath: 'INBOX',
    folderId: 'inbox',
    threadId: `t-${id}`,
    subject: `Subject ${id}`,
    snippet: 'snippet',
    fromName: null,
    fromAddress: '"Ann Smith" <ann@example.org>',
    toAddresses: ['bob@example.org'],
    date: 1_700_000_000_000,
    isRead: true,
    isStarred: false,
    labels: ['INBOX'],
    rawMime: `Subject: ${id}\r\n\r\nbody\r\n`,
    attachments: [],
    ...overrides,
  };
}

export function writeInput(outputPath: string, messages: ArchiveMessageInput[], extra: Partial<ArchiveWriteInput> = {}): ArchiveWriteInput {
  return {
    accountId: 'acc1',
    accountEmail: 'ann@example.org',
    accountDisplayName: 'Ann',
    provider: 'imap',
    backupType: 'full',
    outputPath,
    folders: [{ id: 'inbox', name: 'INBOX', path: 'INBOX', type: 'system', specialUse: '\\Inbox', delimiter: '/', messageCount: 1 }],
    scopeReport: { includedFolders: ['INBOX'], skippedFolders: [], failedMessagesCount: 0 },
    messages,
    ...extra,
  };
}
