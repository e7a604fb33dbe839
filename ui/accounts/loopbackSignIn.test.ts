import { describe, expect, it } from 'vitest';
import type { OAuthResult } from '../shell/commands';
import { OAUTH_REDIRECT_URI, loopbackSignIn, providerUrl, setTestOnlySignInBase, type LoopbackDeps } from './loopbackSignIn';

// A listener per call that waits until the test settles it, as the native
// one waits for the browser; a knock carrying its state and an error ends it.
function fakeListeners() {
  const events: string[] = [];
  const waiting = new Map<string, { resolve: (r: OAuthResult) => void; reject: (e: string) => void }>();
  const deps: LoopbackDeps = {
    listen: (port, state) => {
      events.push(`listen ${port} ${state} (${waiting.size} waiting)`);
      return new Promise((resolve, reject) => waiting.set(state, { resolve, reject }));
    },
    open: async (url) => {
      events.push(`open ${url}`);
    },
    knock: async (url) => {
      const q = new URL(url).searchParams;
      events.push(`knock ${url.startsWith(`${OAUTH_REDIRECT_URI}/?`)} ${q.get('state')} ${q.get('error') !== null}`);
      const listener = waiting.get(q.get('state') ?? '');
      waiting.delete(q.get('state') ?? '');
      listener?.reject(`OAuth error: ${q.get('error')}`);
    },
  };
  const answer = (state: string) => {
    const listener = waiting.get(state)!;
    waiting.delete(state);
    listener.resolve({ code: 'c', state });
  };
  return { events, deps, answer };
}

// Until the browser was sent to `url`.
async function opened(events: string[], url: string): Promise<void> {
  while (!events.includes(`open ${url}`)) await new Promise((r) => setTimeout(r, 10));
}

describe('loopbackSignIn', () => {
  it('ends its own earlier listener before it starts the next, and never runs two', async () => {
    const { events, deps, answer } = fakeListeners();
    const first = loopbackSignIn('https://a.example/auth?1', 's1', deps).catch((e: unknown) => `failed: ${String(e)}`);
    await opened(events, 'https://a.example/auth?1');
    const second = loopbackSignIn('https://a.example/auth?2', 's2', deps);
    await opened(events, 'https://a.example/auth?2');
    answer('s2');
    expect(await second).toEqual({ code: 'c', state: 's2' });
    expect(await first).toBe('failed: OAuth error: sign_in_restarted');
    expect(events).toEqual([
      'listen 17248 s1 (0 waiting)',
      'open https://a.example/auth?1',
      'knock true s1 true',
      'listen 17248 s2 (0 waiting)',
      'open https://a.example/auth?2',
    ]);
  });

  it('knocks on nothing when no sign-in waits', async () => {
    const { events, deps, answer } = fakeListeners();
    const one = loopbackSignIn('https://a.example/auth?1', 's1', deps);
    await opened(events, 'https://a.example/auth?1');
    answer('s1');
    await one;
    const two = loopbackSignIn('https://a.example/auth?2', 's2', deps);
    await opened(events, 'https://a.example/auth?2');
    answer('s2');
    await two;
    expect(events.filter((e) => e.startsWith('knock'))).toEqual([]);
  });
});

describe('the test-only sign-in base', () => {
  it('takes only a loopback base and keeps the path and query', async () => {
    for (const bad of ['https://127.0.0.1:9', 'http://127.0.0.1:9/', 'http://evil.example:9', 'http://127.0.0.1']) {
      expect(() => setTestOnlySignInBase(bad)).toThrow(/not a loopback base address/);
    }
    expect(await providerUrl('https://login.example/o/auth?x=1')).toBe('https://login.example/o/auth?x=1');
    const undo = setTestOnlySignInBase('http://127.0.0.1:9');
    try {
      expect(await providerUrl('https://login.example/o/auth?x=1')).toBe('http://127.0.0.1:9/o/auth?x=1');
    } finally {
      undo();
    }
    expect(await providerUrl('https://login.example/o/auth')).toBe('https://login.example/o/auth');
  });
});
