// The field cipher: each secret column or setting is enciphered on its own
// with AES-256-GCM under the installation's key. Stored form:
// base64(12-byte IV) ":" base64(ciphertext with its 16-byte tag).
import { base64ToBytes, bytesToBase64 } from '../shell/fs';
import { loadKeyBytes, shellKeyFileAccess, type KeyFileAccess } from './keyFile';

const IV_BYTES = 12;
const IV_TEXT_LENGTH = 16;
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

export interface FieldCipher {
  encryptValue(text: string): Promise<string>;
  decryptValue(stored: string): Promise<string>;
  getEncryptionKey(): Promise<CryptoKey>;
}

function isBase64(text: string): boolean {
  return text.length % 4 === 0 && BASE64.test(text);
}

// Never fails: readers ask it before deciphering to tell old plain values apart.
export function isEncryptedValue(text: string): boolean {
  if (typeof text !== 'string') return false;
  const parts = text.split(':');
  if (parts.length !== 2) return false;
  const [iv, data] = parts;
  return iv.length === IV_TEXT_LENGTH && isBase64(iv) && data.length > 0 && isBase64(data);
}

type Bytes = Uint8Array<ArrayBuffer>;

function splitStored(stored: string): [Bytes, Bytes] {
  const parts = stored.split(':');
  if (parts.length !== 2 || parts[0] === '' || parts[1] === '') throw new Error('Invalid encrypted value format');
  try {
    return [base64ToBytes(parts[0]) as Bytes, base64ToBytes(parts[1]) as Bytes];
  } catch {
    throw new Error('Invalid encrypted value format');
  }
}

function importKey(bytes: Uint8Array): Promise<CryptoKey> {
  return crypto.subtle.importKey('raw', bytes as Uint8Array<ArrayBuffer>, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
}

// One cipher per page. The key is loaded at most once at a time: calls that
// arrive while a load runs share it, so a page never makes two keys. A failed
// load caches nothing and the next call tries again.
export function createFieldCipher(files: KeyFileAccess = shellKeyFileAccess): FieldCipher {
  let key: CryptoKey | null = null;
  let loading: Promise<CryptoKey> | null = null;
  // A decipher-only load that found no file must not stop a later encipher
  // from making the key, so the two kinds of load are told apart.
  let loadingCreates = false;

  const load = (create: boolean): Promise<CryptoKey> => {
    if (key) return Promise.resolve(key);
    if (loading && (loadingCreates || !create)) return loading;
    const previous = loading;
    const attempt = (async () => {
      if (previous) {
        try {
          return await previous;
        } catch {
          // The earlier load could not create; this one may.
        }
      }
      const loaded = await importKey(await loadKeyBytes(files, create));
      key = loaded;
      return loaded;
    })();
    loading = attempt;
    loadingCreates = create;
    const clear = () => {
      if (loading === attempt) loading = null;
    };
    attempt.then(clear, clear);
    return attempt;
  };

  return {
    getEncryptionKey: () => load(true),

    async encryptValue(text) {
      const cryptoKey = await load(true);
      const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
      const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, cryptoKey, new TextEncoder().encode(text));
      return `${bytesToBase64(iv)}:${bytesToBase64(new Uint8Array(sealed))}`;
    },

    async decryptValue(stored) {
      const [iv, data] = splitStored(stored);
      const cryptoKey = await load(false);
      const clear = await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, cryptoKey, data);
      return new TextDecoder().decode(clear);
    },
  };
}

const pageCipher = createFieldCipher();

export const encryptValue = (text: string): Promise<string> => pageCipher.encryptValue(text);
export const decryptValue = (stored: string): Promise<string> => pageCipher.decryptValue(stored);
export const getEncryptionKey = (): Promise<CryptoKey> => pageCipher.getEncryptionKey();

// The rule every reader of a secret follows: empty stays empty, plain text
// from older versions passes unchanged, and a value that does not decipher
// is passed on as stored (`onFailure` hears why).
export async function readSecret(
  stored: string | null | undefined,
  onFailure?: (reason: unknown) => void,
  cipher: Pick<FieldCipher, 'decryptValue'> = pageCipher,
): Promise<string | null> {
  if (stored === null || stored === undefined || stored === '') return stored ?? null;
  if (!isEncryptedValue(stored)) return stored;
  try {
    return await cipher.decryptValue(stored);
  } catch (reason) {
    onFailure?.(reason);
    return stored;
  }
}
