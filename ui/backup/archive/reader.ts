// Reading archives. Each function here opens the file anew and closes it
// before it returns; `openArchiveFile` keeps one open for many reads (the
// catalogue's way), deciphering and checking a container only once.
import {
  ENTRY_READ_NEEDS_PASSPHRASE_TEXT,
  InvalidPassphraseError,
  PASSPHRASE_NEEDED_TEXT,
  archiveErrorFrom,
  withArchiveErrors,
} from './errors';
import { fromBase64, toBase64 } from './format';
import {
  MAX_INDEX_PAGE,
  closeArchive,
  openArchive,
  openArchiveBytes,
  parseMessageEntry,
  readChecksumPage,
  readEntry,
  readIndexPage,
  verifyOpened,
  type OpenedArchive,
  type ParsedBodies,
} from './nativeArchive';
import type { ArchiveFolder, ArchiveIndexEntry, ArchiveManifest, ArchiveSession, ArchiveVerification } from './types';

export interface OpenArchive {
  readonly session: ArchiveSession;
  // The native reader, for commands that take entries straight from it
  // (copies into a writer, appends to a server).
  readonly handle: number;
  // The entry's bytes, or null when the archive has no such entry.
  readEntry(path: string): Promise<Uint8Array | null>;
  readMessage(emlPath: string): Promise<Uint8Array>;
  readAttachment(archivePath: string): Promise<Uint8Array>;
  // The message's decoded bodies, parsed where the bytes are.
  readBodies(emlPath: string): Promise<ParsedBodies>;
  verify(): Promise<ArchiveVerification>;
  close(): Promise<void>;
}

// Records asked for a page: a page's answer, and the host's work on it,
// stay small whatever the size of the archive.
export const INDEX_PAGE_RECORDS = 1000;

// Every record of the index, in order, a page at a time.
export async function readWholeIndex(handle: number, pageSize = INDEX_PAGE_RECORDS): Promise<ArchiveIndexEntry[]> {
  const limit = Math.min(Math.max(1, Math.floor(pageSize)), MAX_INDEX_PAGE);
  const messages: ArchiveIndexEntry[] = [];
  let offset: number | null = 0;
  while (offset !== null) {
    const page = await readIndexPage(handle, offset, limit);
    for (const record of page.records) messages.push(record as unknown as ArchiveIndexEntry);
    offset = page.nextOffset;
  }
  return messages;
}

// The digest list as entry path to digest, a page at a time; of a path
// listed twice, the first line counts.
export async function readWholeChecksums(
  handle: number,
  pageSize = INDEX_PAGE_RECORDS,
): Promise<Record<string, string>> {
  const limit = Math.min(Math.max(1, Math.floor(pageSize)), MAX_INDEX_PAGE);
  const checksums = new Map<string, string>();
  let offset: number | null = 0;
  while (offset !== null) {
    const page = await readChecksumPage(handle, offset, limit);
    for (const [path, digest] of page.entries) if (!checksums.has(path)) checksums.set(path, digest);
    offset = page.nextOffset;
  }
  return Object.fromEntries(checksums);
}

interface Listed {
  messages: ArchiveIndexEntry[];
  checksums: Record<string, string>;
}

function sessionOf(opened: OpenedArchive, listed: Listed): ArchiveSession {
  return {
    filePath: opened.filePath,
    isEncrypted: opened.isEncrypted,
    manifest: opened.manifest as unknown as ArchiveManifest,
    folders: opened.folders as unknown as ArchiveFolder[],
    messages: listed.messages,
    checksums: listed.checksums,
  };
}

// The opened archive with its index and digest list, each read page by
// page; the handle goes again when they cannot be read.
async function withIndex(open: Promise<OpenedArchive>): Promise<OpenArchive> {
  const opened = await open;
  let listed: Listed;
  try {
    listed = { messages: await readWholeIndex(opened.handle), checksums: await readWholeChecksums(opened.handle) };
  } catch (error) {
    await closeArchive(opened.handle).catch(() => undefined);
    throw error;
  }
  return wrap(opened, listed);
}

function wrap(opened: OpenedArchive, listed: Listed): OpenArchive {
  const handle = opened.handle;
  let closed: Promise<void> | null = null;
  const entry = (path: string) =>
    withArchiveErrors(async () => {
      const data = await readEntry(handle, path);
      return data === null ? null : fromBase64(data);
    });
  const required = async (path: string, missing: string) => {
    const bytes = await entry(path);
    if (bytes === null) throw new Error(missing);
    return bytes;
  };
  return {
    session: sessionOf(opened, listed),
    handle,
    readEntry: entry,
    readMessage: (emlPath) => required(emlPath, `Message not found at path ${emlPath} in archive`),
    readAttachment: (path) => required(path, `Attachment not found at path ${path} in archive`),
    readBodies: (emlPath) => withArchiveErrors(() => parseMessageEntry(handle, emlPath)),
    verify: () => withArchiveErrors(() => verifyOpened(handle)),
    close() {
      // Closing twice is harmless; the handle (and the key it holds) goes once.
      closed ??= closeArchive(handle).then(() => undefined);
      return closed;
    },
  };
}

export function openArchiveFile(filePath: string, passphrase?: string | null): Promise<OpenArchive> {
  return withArchiveErrors(() => withIndex(openArchive(filePath, passphrase ?? undefined)));
}

async function withOpen<T>(open: Promise<OpenArchive>, use: (a: OpenArchive) => Promise<T>): Promise<T> {
  const archive = await open;
  try {
    return await use(archive);
  } finally {
    await archive.close();
  }
}

export function readArchive(filePath: string, passphrase?: string | null): Promise<ArchiveSession> {
  return withOpen(openArchiveFile(filePath, passphrase), async (a) => a.session);
}

// For archives already in memory; the native side holds them in an
// anonymous memory file, never on disk.
export function parseArchiveBytes(
  bytes: Uint8Array,
  filePath = 'in-memory.dovrell',
  passphrase?: string | null,
): Promise<ArchiveSession> {
  const open = withArchiveErrors(() => withIndex(openArchiveBytes(toBase64(bytes), filePath, passphrase ?? undefined)));
  return withOpen(open, async (a) => a.session);
}

// Single-entry reads say only "Archive is encrypted" when a passphrase is missing.
async function openForEntry(filePath: string, passphrase?: string | null): Promise<OpenArchive> {
  try {
    return await openArchiveFile(filePath, passphrase);
  } catch (error) {
    if (error instanceof InvalidPassphraseError && error.message === PASSPHRASE_NEEDED_TEXT)
      throw new InvalidPassphraseError(ENTRY_READ_NEEDS_PASSPHRASE_TEXT);
    throw archiveErrorFrom(error);
  }
}

// The ".eml" entry's bytes, unchanged: a message with 8-bit bytes outside
// UTF-8 must reach a restore as it was delivered.
export function readArchiveMessage(filePath: string, emlPath: string, passphrase?: string | null): Promise<Uint8Array> {
  return withOpen(openForEntry(filePath, passphrase), (a) => a.readMessage(emlPath));
}

export function readArchiveAttachment(
  filePath: string,
  archivePath: string,
  passphrase?: string | null,
): Promise<Uint8Array> {
  return withOpen(openForEntry(filePath, passphrase), (a) => a.readAttachment(archivePath));
}

export function verifyArchive(filePath: string, passphrase?: string | null): Promise<ArchiveVerification> {
  return withOpen(openArchiveFile(filePath, passphrase), (a) => a.verify());
}
