// Finding a CalDAV server from an e-mail address, the probes for domains
// outside the table, and the connection test. All of them answer; none
// fails.
import { nativeFetch } from '../../shell/http';
import { CalDavClient } from './davClient';

// Each probe and the test give up on a silent host after this long.
export const CALDAV_PROBE_LIMIT_MS = 10_000;

export interface CalDavProvider {
  name: string;
  domains: readonly string[];
  caldavUrl: string;
  authMethod: 'oauth2' | 'basic';
}

export const CALDAV_PROVIDERS: readonly CalDavProvider[] = Object.freeze([
  { name: 'Google', domains: ['gmail.com', 'googlemail.com', 'google.com'], caldavUrl: 'https://apidata.googleusercontent.com/caldav/v2/', authMethod: 'oauth2' },
  { name: 'iCloud', domains: ['icloud.com', 'me.com', 'mac.com'], caldavUrl: 'https://caldav.icloud.com/', authMethod: 'basic' },
  { name: 'Fastmail', domains: ['fastmail.com', 'fastmail.fm', 'messagingengine.com'], caldavUrl: 'https://caldav.fastmail.com/dav/calendars/', authMethod: 'basic' },
  { name: 'Zoho', domains: ['zoho.com', 'zohomail.com'], caldavUrl: 'https://calendar.zoho.com/caldav/', authMethod: 'basic' },
  { name: 'GMX', domains: ['gmx.com', 'gmx.net', 'gmx.de'], caldavUrl: 'https://caldav.gmx.net/', authMethod: 'basic' },
] satisfies CalDavProvider[]);

export interface CalDavDetection {
  providerName: string | null;
  caldavUrl: string | null;
  authMethod: 'oauth2' | 'basic';
  needsAppPassword: boolean;
}

export interface CalDavTestResult {
  success: boolean;
  message: string;
  calendarCount?: number;
}

// The domain comes from what the user typed: only a plain host name is put
// into an address, so no path, port, user part or query can be slipped in.
const HOST_NAME = /^(?=.{1,253}$)([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)(\.[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)*$/;

function limit(ms = CALDAV_PROBE_LIMIT_MS): { signal: AbortSignal; done: () => void } {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ms);
  return { signal: controller.signal, done: () => clearTimeout(timer) };
}

export async function discoverWellKnownCalDav(domain: string): Promise<string | null> {
  if (!HOST_NAME.test(domain)) return null;
  const address = `https://${domain}/.well-known/caldav`;
  const { signal, done } = limit();
  try {
    const answer = await nativeFetch(address, { method: 'GET', maxRedirections: 0, signal });
    if (answer.status === 301 || answer.status === 302) {
      const location = answer.headers.get('location');
      if (!location) return null;
      if (location.startsWith('/') && !location.startsWith('//')) return `https://${domain}${location}`;
      // Anything but https would carry the Basic password in clear later;
      // a server on this machine is the one exception.
      if (/^https:\/\//i.test(location)) return location;
      return /^http:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?(\/|$)/i.test(location) ? location : null;
    }
    return answer.ok ? address : null;
  } catch {
    return null;
  } finally {
    done();
  }
}

export async function probeNextcloudDav(domain: string): Promise<string | null> {
  if (!HOST_NAME.test(domain)) return null;
  const address = `https://${domain}/remote.php/dav/`;
  const { signal, done } = limit();
  try {
    const answer = await nativeFetch(address, { method: 'OPTIONS', signal });
    return answer.ok || answer.status === 401 ? address : null;
  } catch {
    return null;
  } finally {
    done();
  }
}

const plural = (n: number) => (n === 1 ? '' : 's');

export async function testCalDavConnection(serverUrl: string, username: string, password: string): Promise<CalDavTestResult> {
  const { signal, done } = limit();
  try {
    const client = new CalDavClient(serverUrl, { username, password }, { signal });
    const { homeUrl } = await client.login();
    const calendars = await client.fetchCalendars(homeUrl);
    const n = calendars.length;
    return { success: true, message: `Connected — found ${n} calendar${plural(n)}`, calendarCount: n };
  } catch (error) {
    if (signal.aborted) return { success: false, message: `No answer from the server within ${CALDAV_PROBE_LIMIT_MS / 1000}s` };
    const message = typeof error === 'string' ? error : error instanceof Error ? error.message : '';
    return { success: false, message: message || 'Connection failed' };
  } finally {
    done();
  }
}

export async function detectCalDavServer(address: string): Promise<CalDavDetection> {
  const nothing: CalDavDetection = { providerName: null, caldavUrl: null, authMethod: 'basic', needsAppPassword: false };
  const at = address.indexOf('@');
  if (at < 0) return nothing;
  const rest = address.slice(at + 1);
  const second = rest.indexOf('@');
  const domain = (second < 0 ? rest : rest.slice(0, second)).trim().toLowerCase();
  if (domain === '') return nothing;
  const row = CALDAV_PROVIDERS.find((p) => p.domains.includes(domain));
  if (row) return { providerName: row.name, caldavUrl: row.caldavUrl, authMethod: row.authMethod, needsAppPassword: row.name === 'iCloud' };
  const wellKnown = await discoverWellKnownCalDav(domain);
  if (wellKnown) return { ...nothing, caldavUrl: wellKnown };
  const nextcloud = await probeNextcloudDav(domain);
  if (nextcloud) return { ...nothing, providerName: 'Nextcloud', caldavUrl: nextcloud };
  return nothing;
}
