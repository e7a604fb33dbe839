import { describe, expect, it } from 'vitest';

import { md5Hex } from './md5';
import { AVATAR_BASE_SETTING, buildAvatarUrl, DEFAULT_AVATAR_BASE, resolveContactAvatar, type AvatarDeps } from './avatar';

describe('buildAvatarUrl', () => {
  it('digests the trimmed, lower-cased address', () => {
    const url = `${DEFAULT_AVATAR_BASE}/avatar/${md5Hex('ann@example.org')}?d=404&s=80`;
    expect(buildAvatarUrl('ann@example.org')).toBe(url);
    expect(buildAvatarUrl('  Ann@Example.ORG ')).toBe(url);
  });

  it('takes another base, with or without a final slash', () => {
    expect(buildAvatarUrl('a@b', 'http://127.0.0.1:9/')).toBe(`http://127.0.0.1:9/avatar/${md5Hex('a@b')}?d=404&s=80`);
  });
});

describe('resolveContactAvatar', () => {
  interface Case {
    stored: string | null;
    contact: boolean;
    block: string | null;
    status: number | 'network';
    want: string | null;
    heads: number;
    storedAfter: string | null;
  }
  const probe = `http://avatars.test/avatar/${md5Hex('ann@example.org')}?d=404&s=80`;

  it.each<[string, Case]>([
    ['a stored picture wins, no probe', { stored: 'https://pic/1', contact: true, block: 'false', status: 200, want: 'https://pic/1', heads: 0, storedAfter: 'https://pic/1' }],
    ['blocking on (the default): no probe at all', { stored: null, contact: true, block: null, status: 200, want: null, heads: 0, storedAfter: null }],
    ['blocking explicitly on: no probe', { stored: null, contact: true, block: 'true', status: 200, want: null, heads: 0, storedAfter: null }],
    ['blocking off, found: stored and returned', { stored: null, contact: true, block: 'false', status: 200, want: probe, heads: 1, storedAfter: probe }],
    ['blocking off, 404: nothing stored', { stored: null, contact: true, block: 'false', status: 404, want: null, heads: 1, storedAfter: null }],
    ['blocking off, a redirect answer is no picture', { stored: null, contact: true, block: 'false', status: 302, want: null, heads: 1, storedAfter: null }],
    ['blocking off, network failure: nothing', { stored: null, contact: true, block: 'false', status: 'network', want: null, heads: 1, storedAfter: null }],
  ])('%s', async (_, c) => {
    let storedUrl = c.stored;
    const heads: string[] = [];
    const deps: AvatarDeps = {
      getContactByEmail: async () => (c.contact ? { avatar_url: storedUrl } : null),
      setContactAvatar: async (_a, url) => {
        storedUrl = url;
      },
      getSetting: async (key) => (key === 'block_remote_images' ? c.block : key === AVATAR_BASE_SETTING ? 'http://avatars.test' : null),
      head: async (url) => {
        heads.push(url);
        if (c.status === 'network') throw new Error('connection refused');
        return c.status;
      },
    };
    expect(await resolveContactAvatar('ann@example.org', deps)).toBe(c.want);
    expect(heads.length).toBe(c.heads);
    expect(storedUrl).toBe(c.storedAfter);
  });
});
