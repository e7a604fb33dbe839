// Where the field cipher's key lives: "tamsel.key" in the data folder, as the
// standard base64 text of 32 random bytes. The file is made once per
// installation, exclusively, so two windows starting together never hold
// two different keys.
import { base64ToBytes, bytesToBase64, exists, mkdir, readTextFile, writeTextFile } from '../shell/fs';
import { appDataDir } from '../shell/path';

export const KEY_FILE_NAME = 'tamsel.key';
export const KEY_BYTES = 32;

// The file operations the key needs, so a test can play a second window.
export interface KeyFileAccess {
  exists(path: string): Promise<boolean>;
  readText(path: string): Promise<string>;
  // Fails when the file exists already.
  createNew(path: string, text: string): Promise<void>;
  makeDataFolder(): Promise<void>;
}

export const shellKeyFileAccess: KeyFileAccess = {
  exists: (path) => exists(path),
  readText: (path) => readTextFile(path),
  createNew: (path, text) => writeTextFile(path, text, { createNew: true }),
  makeDataFolder: async () => {
    await mkdir(await appDataDir(), { recursive: true });
  },
};

// A window that loses the race to create the file may read it between its
// creation and the write of its 44 characters; it waits for the text rather
// than taking an empty file for a broken key.
const SETTLE_TRIES = 20;
const SETTLE_DELAY_MS = 25;

const delay = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function decodeKeyText(text: string): Uint8Array {
  const trimmed = text.trim();
  if (!/^[A-Za-z0-9+/]+={0,2}$/.test(trimmed) || trimmed.length % 4 !== 0) {
    throw new Error(`getEncryptionKey: ${KEY_FILE_NAME} does not hold base64 text`);
  }
  const bytes = base64ToBytes(trimmed);
  if (bytes.length !== KEY_BYTES) {
    throw new Error(`getEncryptionKey: ${KEY_FILE_NAME} holds ${bytes.length} bytes, not ${KEY_BYTES}`);
  }
  return bytes;
}

async function readSettled(files: KeyFileAccess): Promise<Uint8Array> {
  let text = '';
  for (let attempt = 0; attempt < SETTLE_TRIES; attempt++) {
    text = await files.readText(KEY_FILE_NAME);
    if (text.trim().length > 0) break;
    await delay(SETTLE_DELAY_MS);
  }
  return decodeKeyText(text);
}

// The key's bytes. Only `create` may make the file; deciphering never does,
// since a new key could not decipher anything stored under the lost one.
export async function loadKeyBytes(files: KeyFileAccess, create: boolean): Promise<Uint8Array> {
  if (await files.exists(KEY_FILE_NAME)) return readSettled(files);
  if (!create) throw new Error(`getEncryptionKey: ${KEY_FILE_NAME} does not exist`);
  const fresh = crypto.getRandomValues(new Uint8Array(KEY_BYTES));
  try {
    await files.makeDataFolder();
  } catch {
    // Usually there already; a real failure shows in the write below.
  }
  try {
    await files.createNew(KEY_FILE_NAME, bytesToBase64(fresh));
    return fresh;
  } catch (reason) {
    // Another window made it first: its key is the installation's key.
    if (await files.exists(KEY_FILE_NAME)) return readSettled(files);
    throw reason;
  }
}
