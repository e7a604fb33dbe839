// Sender pictures: the stored contact's, else one the public avatar service
// has for the address's digest. The probe tells that service, by hash, who
// writes to the user, so it runs only while remote content is allowed.
import { nativeFetch } from '../../shell/http';
import { getContactByEmail, normalizeEmail, setContactAvatar } from '../../store/contacts';
import { getSetting } from '../../store/settings';
import { md5Hex } from './md5';

// Where the service lives; a setting so that another service (or a test
// server) can stand in.
export const AVATAR_BASE_SETTING = 'avatar_service_base_url';
export const DEFAULT_AVATAR_BASE = 'https://www.gravatar.com';

export function buildAvatarUrl(address: string, base: string = DEFAULT_AVATAR_BASE): string {
  return `${base.replace(/\/+$/, '')}/avatar/${md5Hex(normalizeEmail(address))}?d=404&s=80`;
}

export interface AvatarDeps {
  getContactByEmail(address: string): Promise<{ avatar_url: string | null } | null>;
  setContactAvatar(address: string, url: string): Promise<void>;
  getSetting(key: string): Promise<string | null>;
  // The status of a HEAD request; rejects on a network failure.
  head(url: string): Promise<number>;
}

export async function resolveContactAvatar(address: string, deps: AvatarDeps): Promise<string | null> {
  const contact = await deps.getContactByEmail(address);
  if (contact?.avatar_url) return contact.avatar_url;
  // Remote content stays blocked unless the setting says "false".
  if ((await deps.getSetting('block_remote_images')) !== 'false') return null;
  const url = buildAvatarUrl(address, (await deps.getSetting(AVATAR_BASE_SETTING)) || DEFAULT_AVATAR_BASE);
  let status: number;
  try {
    status = await deps.head(url);
  } catch {
    return null;
  }
  if (status < 200 || status > 299) return null;
  await deps.setContactAvatar(address, url);
  return url;
}

export const storeAvatarDeps: Omit<AvatarDeps, 'head'> = {
  getContactByEmail: (a) => getContactByEmail(a),
  setContactAvatar: (a, u) => setContactAvatar(a, u),
  getSetting: (k) => getSetting(k),
};

// The probe goes through the shell's HTTP: the window's content policy would
// refuse a test server, and a HEAD answer needs no cross-origin read anyway.
export async function headStatus(url: string): Promise<number> {
  return (await nativeFetch(url, { method: 'HEAD', maxRedirections: 3 })).status;
}

export const avatarDeps: AvatarDeps = { ...storeAvatarDeps, head: headStatus };
