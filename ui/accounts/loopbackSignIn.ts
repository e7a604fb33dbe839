// The browser leg of an OAuth sign-in: the native one-shot listener on the
// redirect address, the browser sent to the authorisation address, and the
// code and state the browser brings back.
//
// The native listener cannot be cancelled, and a new listener finds the
// redirect port held by one that still waits, so the browser's redirect would
// reach the old listener, which passes over a state it does not know. Before
// a new sign-in the page therefore ends its own earlier listener with one
// request carrying that sign-in's state and an error, and never runs two.
import { startOauthServer, type OAuthResult } from '../shell/commands';
import { openUrl } from '../shell/opener';
import { getSetting } from '../store/settings';

export const OAUTH_REDIRECT_PORT = 17248;
// One address for both flows: the request, the exchange and the notes that
// tell the user what to register all name exactly this text.
export const OAUTH_REDIRECT_URI = `http://127.0.0.1:${OAUTH_REDIRECT_PORT}`;

const LISTENER_START_MS = 100;
// How long an ended listener gets to let go of the port.
const EARLIER_LISTENER_GRACE_MS = 2_000;

interface Waiting {
  state: string;
  settled: Promise<unknown>;
}

let waiting: Waiting | null = null;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface LoopbackDeps {
  listen(port: number, state: string): Promise<OAuthResult>;
  open(url: string): Promise<void>;
  // One request to the redirect address; its answer does not matter.
  knock(url: string): Promise<unknown>;
}

const defaultDeps: LoopbackDeps = {
  listen: startOauthServer,
  open: openUrl,
  // The listener's page carries no CORS headers: the request only has to arrive.
  knock: (url) => fetch(url, { mode: 'no-cors', cache: 'no-store' }),
};

async function endEarlierListener(deps: LoopbackDeps): Promise<void> {
  const earlier = waiting;
  if (!earlier) return;
  const url = `${OAUTH_REDIRECT_URI}/?error=sign_in_restarted&state=${encodeURIComponent(earlier.state)}`;
  await deps.knock(url).catch(() => {});
  await Promise.race([earlier.settled, sleep(EARLIER_LISTENER_GRACE_MS)]);
  if (waiting === earlier) waiting = null;
}

// Resolves with the listener's answer; the listener's failure texts pass
// through unchanged.
export async function loopbackSignIn(authUrl: string, state: string, deps: LoopbackDeps = defaultDeps): Promise<OAuthResult> {
  while (waiting) await endEarlierListener(deps);
  const listener = deps.listen(OAUTH_REDIRECT_PORT, state);
  const entry: Waiting = { state, settled: listener.then(() => {}, () => {}) };
  waiting = entry;
  void entry.settled.then(() => {
    if (waiting === entry) waiting = null;
  });
  await sleep(LISTENER_START_MS);
  await deps.open(authUrl);
  return listener;
}

// Test-only: the base address ("http://127.0.0.1:port") of a loopback fake
// that stands in for every provider's authorisation, token and user-info
// hosts. Page tests set it directly; in the program it is read from the
// setting below, and only in a window driven by the test harness, so a
// stored value cannot redirect a normal run. Only loopback addresses are
// taken, so no code or token can be sent elsewhere by it.
export const TEST_SIGN_IN_BASE_SETTING = 'test_sign_in_base';
let testOnlyBase: string | null = null;
const LOOPBACK_BASE = /^http:\/\/127\.0\.0\.1:\d+$/;

export function setTestOnlySignInBase(base: string): () => void {
  if (!LOOPBACK_BASE.test(base)) throw new Error(`setTestOnlySignInBase: not a loopback base address: ${base}`);
  testOnlyBase = base;
  return () => {
    if (testOnlyBase === base) testOnlyBase = null;
  };
}

const underAutomation = (): boolean =>
  typeof navigator !== 'undefined' && (navigator as Navigator & { webdriver?: boolean }).webdriver === true;

async function signInBase(): Promise<string | null> {
  if (testOnlyBase !== null) return testOnlyBase;
  if (!underAutomation()) return null;
  const stored = await getSetting(TEST_SIGN_IN_BASE_SETTING);
  return stored && LOOPBACK_BASE.test(stored) ? stored : null;
}

// A provider's address, or the same path on the test fake when one is set.
export async function providerUrl(url: string): Promise<string> {
  const base = await signInBase();
  if (base === null) return url;
  const parsed = new URL(url);
  return `${base}${parsed.pathname}${parsed.search}`;
}
