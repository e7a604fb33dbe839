// A small CalDAV client over the shell's HTTP facility: PROPFIND and REPORT
// with Basic authentication, multistatus answers read into plain records,
// and the discovery of the user's principal, calendar home and calendars.
// The page's own fetch cannot reach CalDAV servers (the window's policy
// names none), so every request goes through `nativeFetch`.
import { nativeFetch, type NativeResponse } from '../../shell/http';

const DAV = 'DAV:';
const CALDAV = 'urn:ietf:params:xml:ns:caldav';

export interface DavCredentials {
  username: string;
  password: string;
}

export interface DavPropstat {
  status: number;
  props: Element;
}

export interface DavResponse {
  href: string;
  propstats: DavPropstat[];
}

export interface CalDavCalendar {
  url: string;
  displayName: string | null;
  color: string | null;
  components: string[];
}

export interface DavClientOptions {
  signal?: AbortSignal;
}

export const AUTH_FAILED = 'Authentication failed — check your username and password';

function basicAuth({ username, password }: DavCredentials): string {
  const bytes = new TextEncoder().encode(`${username}:${password}`);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return `Basic ${btoa(binary)}`;
}

function statusOf(line: string | null | undefined): number {
  const match = /^HTTP\/\S+\s+(\d{3})/.exec((line ?? '').trim());
  return match ? Number(match[1]) : 0;
}

const child = (parent: Element, ns: string, name: string): Element | null => parent.getElementsByTagNameNS(ns, name)[0] ?? null;

// The multistatus body as records; anything that is not one fails.
export function parseMultistatus(xml: string): DavResponse[] {
  const doc = new DOMParser().parseFromString(xml, 'application/xml');
  if (doc.getElementsByTagName('parsererror').length > 0 || doc.documentElement.localName !== 'multistatus') {
    throw new Error('The server did not answer with a WebDAV multistatus');
  }
  return Array.from(doc.documentElement.getElementsByTagNameNS(DAV, 'response')).map((response) => ({
    href: (child(response, DAV, 'href')?.textContent ?? '').trim(),
    propstats: Array.from(response.getElementsByTagNameNS(DAV, 'propstat')).flatMap((p) => {
      const props = child(p, DAV, 'prop');
      return props ? [{ status: statusOf(child(p, DAV, 'status')?.textContent), props }] : [];
    }),
  }));
}

// The first property of that name among a response's successful propstats.
export function okProp(response: DavResponse, ns: string, name: string): Element | null {
  for (const p of response.propstats) {
    if (p.status < 200 || p.status > 299) continue;
    const found = child(p.props, ns, name);
    if (found) return found;
  }
  return null;
}

const hrefIn = (prop: Element | null): string | null => {
  const text = prop ? child(prop, DAV, 'href')?.textContent?.trim() : null;
  return text ? text : null;
};

export class CalDavClient {
  private readonly auth: string;

  constructor(
    readonly serverUrl: string,
    credentials: DavCredentials,
    private readonly options: DavClientOptions = {},
  ) {
    this.auth = basicAuth(credentials);
  }

  private async request(method: string, url: string, body: string, depth: '0' | '1'): Promise<DavResponse[]> {
    const answer: NativeResponse = await nativeFetch(url, {
      method,
      headers: { Authorization: this.auth, Depth: depth, 'Content-Type': 'application/xml; charset=utf-8' },
      body,
      signal: this.options.signal,
    });
    if (answer.status === 401 || answer.status === 403) throw new Error(AUTH_FAILED);
    if (answer.status !== 207) throw new Error(`${method} ${url} failed: ${answer.status} ${answer.statusText}`.trim());
    return parseMultistatus(answer.text());
  }

  propfind(url: string, props: string, depth: '0' | '1' = '0'): Promise<DavResponse[]> {
    return this.request(
      'PROPFIND',
      url,
      `<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" xmlns:c="${CALDAV}" xmlns:a="http://apple.com/ns/ical/"><d:prop>${props}</d:prop></d:propfind>`,
      depth,
    );
  }

  report(url: string, body: string, depth: '0' | '1' = '1'): Promise<DavResponse[]> {
    return this.request('REPORT', url, body, depth);
  }

  // An href of an answer, made absolute against the address it answered for.
  resolve(href: string, base: string = this.serverUrl): string {
    return new URL(href, base).toString();
  }

  // Finds the principal and its calendar home; fails on refused credentials
  // and on a server that is no CalDAV server.
  async login(): Promise<{ principalUrl: string; homeUrl: string }> {
    const [root] = await this.propfind(this.serverUrl, '<d:current-user-principal/>');
    const principalHref = root ? hrefIn(okProp(root, DAV, 'current-user-principal')) : null;
    if (!principalHref) throw new Error(`No CalDAV principal found at ${this.serverUrl}`);
    const principalUrl = this.resolve(principalHref);
    const [principal] = await this.propfind(principalUrl, '<c:calendar-home-set/>');
    const homeHref = principal ? hrefIn(okProp(principal, CALDAV, 'calendar-home-set')) : null;
    if (!homeHref) throw new Error(`No calendar home found for ${principalUrl}`);
    return { principalUrl, homeUrl: this.resolve(homeHref, principalUrl) };
  }

  async fetchCalendars(homeUrl: string): Promise<CalDavCalendar[]> {
    const responses = await this.propfind(
      homeUrl,
      '<d:resourcetype/><d:displayname/><c:supported-calendar-component-set/><a:calendar-color/>',
      '1',
    );
    return responses.flatMap((r) => {
      const type = okProp(r, DAV, 'resourcetype');
      if (!type || !child(type, CALDAV, 'calendar')) return [];
      const components = okProp(r, CALDAV, 'supported-calendar-component-set');
      return [
        {
          url: this.resolve(r.href, homeUrl),
          displayName: okProp(r, DAV, 'displayname')?.textContent?.trim() || null,
          color: okProp(r, 'http://apple.com/ns/ical/', 'calendar-color')?.textContent?.trim() || null,
          components: components
            ? Array.from(components.getElementsByTagNameNS(CALDAV, 'comp')).map((c) => c.getAttribute('name') ?? '')
            : [],
        },
      ];
    });
  }
}
