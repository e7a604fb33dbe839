// The enciphered container for archives held in memory (small ones: the
// streaming writer and the reader do the same natively for files).
// "MAIL", 00 01 00 01, 16-byte salt, 12-byte IV, 16-byte tag, then the
// ciphertext of the ZIP. The key comes from the passphrase's UTF-8 bytes as
// typed (not trimmed) by PBKDF2-HMAC-SHA256, 600000 rounds.
import { InvalidArchiveFormatError, InvalidPassphraseError, MISSING_HEADER_TEXT } from './errors';
import { isEncryptedArchive, toHex } from './format';
import type { EncryptedArchive } from './types';

export const KDF_ITERATIONS = 600_000;
const HEADER = 52;
const TAG_AT = 36;

const buffer = (bytes: Uint8Array) => bytes as Uint8Array<ArrayBuffer>;

async function deriveKey(passphrase: string, salt: Uint8Array, use: KeyUsage): Promise<CryptoKey> {
  const base = await crypto.subtle.importKey('raw', buffer(new TextEncoder().encode(passphrase)), 'PBKDF2', false, [
    'deriveKey',
  ]);
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: buffer(salt), iterations: KDF_ITERATIONS },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    [use],
  );
}

export async function encryptArchive(zipBytes: Uint8Array, passphrase: string): Promise<EncryptedArchive> {
  const salt = crypto.getRandomValues(new Uint8Array(16));
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const key = await deriveKey(passphrase, salt, 'encrypt');
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 128 }, key, buffer(zipBytes)));
  const tag = sealed.subarray(sealed.length - 16);
  const out = new Uint8Array(HEADER + zipBytes.length);
  out.set([0x4d, 0x41, 0x49, 0x4c, 0x00, 0x01, 0x00, 0x01], 0);
  out.set(salt, 8);
  out.set(iv, 24);
  out.set(tag, TAG_AT);
  out.set(sealed.subarray(0, sealed.length - 16), HEADER);
  return { encryptedBuffer: out, saltHex: toHex(salt), ivHex: toHex(iv), authTagHex: toHex(tag) };
}

// A wrong passphrase and a damaged container fail alike.
export async function decryptArchiveContainer(bytes: Uint8Array, passphrase: string): Promise<Uint8Array> {
  if (bytes.length < HEADER || !isEncryptedArchive(bytes)) throw new InvalidArchiveFormatError(MISSING_HEADER_TEXT);
  const joined = new Uint8Array(bytes.length - HEADER + 16);
  joined.set(bytes.subarray(HEADER), 0);
  joined.set(bytes.subarray(TAG_AT, TAG_AT + 16), bytes.length - HEADER);
  try {
    const key = await deriveKey(passphrase, bytes.slice(8, 24), 'decrypt');
    return new Uint8Array(
      await crypto.subtle.decrypt({ name: 'AES-GCM', iv: bytes.slice(24, 36), tagLength: 128 }, key, joined),
    );
  } catch {
    throw new InvalidPassphraseError();
  }
}
