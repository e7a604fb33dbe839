// Small pure helpers of the archive format.
import type { AddressRecord } from './types';

export const ARCHIVE_FORMAT_VERSION = '1.0.0';
// Written into each manifest's `createdBy`.
export const APP_VERSION = '0.4.21';

// A folder path as it appears inside "messages/{folder}/": characters that
// file systems refuse (and control characters) become "_", then each run of
// ASCII white space a single "_". The writer applies the same rule natively.
export function sanitizeArchivePath(path: string): string {
  return path
    .replace(/[\\/:*?"<>|]/g, '_')
    .replace(/[ \t\n\v\f\r]+/g, '_')
    .replace(/[\u0000-\u001f\u007f]/g, '_');
}

const QUOTES = new Set(['"', "'"]);

export function parseAddress(text: string): AddressRecord {
  const t = text.trim();
  const lt = t.lastIndexOf('<');
  if (t.endsWith('>') && lt > 0) {
    let name = t.slice(0, lt).trim();
    if (name !== '') {
      if (QUOTES.has(name[0])) name = name.slice(1);
      if (name !== '' && QUOTES.has(name[name.length - 1])) name = name.slice(0, -1);
      return { name: name.trim(), address: t.slice(lt + 1, -1).trim() };
    }
  }
  return { name: null, address: t };
}

const MAGIC = [0x4d, 0x41, 0x49, 0x4c]; // "MAIL"

export function isEncryptedArchive(bytes: Uint8Array): boolean {
  return bytes.length >= 4 && MAGIC.every((b, i) => bytes[i] === b);
}

export function toHex(bytes: Uint8Array): string {
  let out = '';
  for (const b of bytes) out += b.toString(16).padStart(2, '0');
  return out;
}

export async function sha256Hex(bytes: Uint8Array | string): Promise<string> {
  const data = typeof bytes === 'string' ? new TextEncoder().encode(bytes) : bytes;
  return toHex(new Uint8Array(await crypto.subtle.digest('SHA-256', data as Uint8Array<ArrayBuffer>)));
}

// Standard base64 of bytes, or of a text's UTF-8 bytes.
export function toBase64(data: Uint8Array | string): string {
  const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// Either alphabet, padded or not.
export function fromBase64(text: string): Uint8Array {
  let t = text.replace(/-/g, '+').replace(/_/g, '/').replace(/=+$/, '');
  t += '='.repeat((4 - (t.length % 4)) % 4);
  const binary = atob(t);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}
