// The two failures callers tell apart: a missing or wrong passphrase (they
// then ask for one; the word "passphrase" is in every such text, or the text
// is "Archive is encrypted") and a file that is not a readable archive.
// The native reader answers with plain texts; the page gives them back their
// kind here.

export const DEFAULT_PASSPHRASE_TEXT = 'Incorrect encryption passphrase or corrupted archive';
export const DEFAULT_FORMAT_TEXT = 'Invalid or corrupted .dovrell archive';
export const PASSPHRASE_NEEDED_TEXT = 'This archive is encrypted. Please provide the passphrase.';
export const ENTRY_READ_NEEDS_PASSPHRASE_TEXT = 'Archive is encrypted';
export const MISSING_HEADER_TEXT = 'Missing MAIL encryption header';

export class InvalidPassphraseError extends Error {
  constructor(message: string = DEFAULT_PASSPHRASE_TEXT) {
    super(message);
    this.name = 'InvalidPassphraseError';
  }
}

export class InvalidArchiveFormatError extends Error {
  constructor(message: string = DEFAULT_FORMAT_TEXT) {
    super(message);
    this.name = 'InvalidArchiveFormatError';
  }
}

const PASSPHRASE_TEXTS = [PASSPHRASE_NEEDED_TEXT, DEFAULT_PASSPHRASE_TEXT];

// Beginnings of the reader's format texts; anything else (a path outside the
// file scope, a file that cannot be opened) stays a plain error.
const FORMAT_PREFIXES = [
  'Not a valid .dovrell or ZIP file',
  'Failed to decompress archive: ',
  'Missing dovrell.json manifest',
  'Unsupported archive format version ',
  MISSING_HEADER_TEXT,
  'Unsafe entry path in archive: ',
];

export function archiveErrorFrom(reason: unknown): Error {
  if (reason instanceof InvalidPassphraseError || reason instanceof InvalidArchiveFormatError) return reason;
  const text = reason instanceof Error ? reason.message : String(reason);
  if (PASSPHRASE_TEXTS.includes(text)) return new InvalidPassphraseError(text);
  if (FORMAT_PREFIXES.some((p) => text.startsWith(p))) return new InvalidArchiveFormatError(text);
  return reason instanceof Error ? reason : new Error(text);
}

// Runs a native call and gives its failure its kind.
export async function withArchiveErrors<T>(call: () => Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (reason) {
    throw archiveErrorFrom(reason);
  }
}
