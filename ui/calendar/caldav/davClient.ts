// A small CalDAV client over the shell's HTTP facility: PROPFIND and REPORT
// with Basic authentication, multistatus answers read into plain records,
// and the discovery of the user's principal, calendar home and calendars.
// The page's own fetch cannot reach CalDAV servers (the window's policy
// names none), so every request goes through `nativeFetch`.
import { nativeFetch, type NativeResponse } from '../../shell/http';
import { childElements, findElement, findElements, readXml, textContent, XmlError, type XmlElement } from './xmlReader';

const DAV = 'DAV:';
const CALDAV = 'urn:ietf:params:xml:ns:caldav';
const CALSERVER = 'http://calendarserver.org/ns/';
const APPLE = 'http://apple.com/ns/ical/';

export interface DavCredentials {
  username: string;
  password: string;
}

export interface DavPropstat {
  status: number;
  props: XmlElement;
}

export interface DavResponse {
  href: string;
  // The member's own status, when it has one instead of propstats.
  status: number | null;
  propstats: DavPropstat[];
}

// One calendar object as the server holds it.
export interface CalDavObject {
  url: string;
  etag: string | null;
  data: string | null;
}

export interface DavWriteResult {
  status: number;
  etag: string | null;
}

export interface CalDavCalendar {
  url: string;
  displayName: string | null;
  color: string | null;
  components: string[];
  ctag: string | null;
  syncToken: string | null;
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

const child = (parent: XmlElement, ns: string, name: string): XmlElement | null => findElement(parent, ns, name);
const directChild = (parent: XmlElement, ns: string, name: string): XmlElement | null => {
  for (const c of childElements(parent)) if (c.namespaceURI === ns && c.localName === name) return c;
  return null;
};
const directChildren = (parent: XmlElement, ns: string, name: string): XmlElement[] =>
  [...childElements(parent)].filter((c) => c.namespaceURI === ns && c.localName === name);
const text = (element: XmlElement | null | undefined): string | null => (element ? textContent(element) : null);
const ok = (status: number) => status >= 200 && status <= 299;
const LOOPBACK = new Set(['localhost', '127.0.0.1', '[::1]']);
const escapeXml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

// The multistatus body as records; anything that is not one fails.
export function parseMultistatus(xml: string): DavResponse[] {
  let root: XmlElement;
  try {
    root = readXml(xml);
  } catch (error) {
    if (error instanceof XmlError) throw new Error('The server did not answer with a WebDAV multistatus');
    throw error;
  }
  if (root.localName !== 'multistatus') throw new Error('The server did not answer with a WebDAV multistatus');
  return directChildren(root, DAV, 'response').map((response) => {
    const status = directChild(response, DAV, 'status');
    return {
      href: (text(directChild(response, DAV, 'href')) ?? '').trim(),
      status: status ? statusOf(textContent(status)) : null,
      propstats: directChildren(response, DAV, 'propstat').flatMap((p) => {
        const props = directChild(p, DAV, 'prop');
        return props ? [{ status: statusOf(text(directChild(p, DAV, 'status'))), props }] : [];
      }),
    };
  });
}

// The first property of that name among a response's successful propstats.
export function okProp(response: DavResponse, ns: string, name: string): XmlElement | null {
  for (const p of response.propstats) {
    if (p.status < 200 || p.status > 299) continue;
    const found = directChild(p.props, ns, name);
    if (found) return found;
  }
  return null;
}

const hrefIn = (prop: XmlElement | null): string | null => {
  const href = text(prop ? child(prop, DAV, 'href') : null)?.trim();
  return href ? href : null;
};

// The objects of a multistatus answer; a member that failed fails the
// whole answer, naming the member and its status.
// With `missing` "absent", an object the server does not have comes back
// without data instead.
export function calendarObjectsOf(responses: DavResponse[], base: string, what: string, missing: 'fail' | 'absent' = 'fail'): CalDavObject[] {
  return responses.map((r) => {
    const url = new URL(r.href, base).toString();
    if (missing === 'absent' && r.status === 404) return { url, etag: null, data: null };
    if (r.status !== null && !ok(r.status)) throw new Error(`${what}: ${url} failed with status ${r.status}`);
    const data = okProp(r, CALDAV, 'calendar-data');
    const etag = okProp(r, DAV, 'getetag');
    if (!data && !etag) {
      const failed = r.propstats.find((p) => !ok(p.status));
      if (failed) throw new Error(`${what}: ${url} failed with status ${failed.status}`);
    }
    return { url, etag: text(etag)?.trim() || null, data: text(data) };
  });
}

export class CalDavClient {
  private readonly auth: string;

  constructor(
    readonly serverUrl: string,
    credentials: DavCredentials,
    private readonly options: DavClientOptions = {},
  ) {
    this.auth = basicAuth(credentials);
  }

  // Basic credentials go over https, to loopback, or to the origin the user
  // typed; an href or redirect to any other clear-text address is refused.
  private checkTarget(url: string): void {
    const target = new URL(url);
    if (target.protocol === 'https:') return;
    if (target.protocol === 'http:' && (LOOPBACK.has(target.hostname) || target.origin === new URL(this.serverUrl).origin)) return;
    throw new Error(`Refusing to send the password in clear to ${url}`);
  }

  private async send(method: string, url: string, headers: Record<string, string>, body?: string): Promise<NativeResponse> {
    this.checkTarget(url);
    return nativeFetch(url, { method, headers: { Authorization: this.auth, ...headers }, body, signal: this.options.signal });
  }

  private async request(method: string, url: string, body: string, depth: '0' | '1'): Promise<DavResponse[]> {
    this.checkTarget(url);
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
      `<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" xmlns:c="${CALDAV}" xmlns:a="http://apple.com/ns/ical/" xmlns:cs="${CALSERVER}"><d:prop>${props}</d:prop></d:propfind>`,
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
  // Where "/.well-known/caldav" of the server's origin leads, when it
  // leads anywhere.
  private async wellKnownContext(): Promise<string | null> {
    const start = new URL('/.well-known/caldav', this.serverUrl).toString();
    let url = start;
    for (let hop = 0; hop < 5; hop++) {
      this.checkTarget(url);
      const answer = await nativeFetch(url, {
        method: 'PROPFIND',
        headers: { Authorization: this.auth, Depth: '0', 'Content-Type': 'application/xml; charset=utf-8' },
        body: '<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:current-user-principal/></d:prop></d:propfind>',
        maxRedirections: 0,
        signal: this.options.signal,
      });
      if (answer.status === 401 || answer.status === 403) throw new Error(AUTH_FAILED);
      const location = answer.headers.get('location');
      if ([301, 302, 303, 307, 308].includes(answer.status) && location) {
        // Some servers echo the user's credentials into the location; they
        // travel in the Authorization header only.
        const next = new URL(location, url);
        next.username = '';
        next.password = '';
        url = next.toString();
        continue;
      }
      return answer.status === 207 ? url : null;
    }
    return null;
  }

  private async principalAt(url: string): Promise<string | null> {
    const [root] = await this.propfind(url, '<d:current-user-principal/>');
    const href = root ? hrefIn(okProp(root, DAV, 'current-user-principal')) : null;
    return href ? this.resolve(href, url) : null;
  }

  // `contextUrl` is where the principal was found: where the well-known
  // address leads, else the server address itself.
  async login(): Promise<{ principalUrl: string; homeUrl: string; contextUrl: string }> {
    let principalUrl: string | null = null;
    let context: string | null = null;
    try {
      context = await this.wellKnownContext();
    } catch (error) {
      if (error instanceof Error && error.message === AUTH_FAILED) throw error;
      if (error instanceof Error && error.message.startsWith('Refusing')) throw error;
    }
    if (context) principalUrl = await this.principalAt(context);
    if (!principalUrl) context = this.serverUrl;
    principalUrl ??= await this.principalAt(this.serverUrl);
    if (!principalUrl) throw new Error(`No CalDAV principal found at ${this.serverUrl}`);
    const [principal] = await this.propfind(principalUrl, '<c:calendar-home-set/>');
    const homeHref = principal ? hrefIn(okProp(principal, CALDAV, 'calendar-home-set')) : null;
    if (!homeHref) throw new Error(`No calendar home found for ${principalUrl}`);
    return { principalUrl, homeUrl: this.resolve(homeHref, principalUrl), contextUrl: context ?? this.serverUrl };
  }

  async fetchCalendars(homeUrl: string): Promise<CalDavCalendar[]> {
    const responses = await this.propfind(
      homeUrl,
      '<d:resourcetype/><d:displayname/><c:supported-calendar-component-set/><a:calendar-color/><cs:getctag/><d:sync-token/>',
      '1',
    );
    return responses.flatMap((r) => {
      const type = okProp(r, DAV, 'resourcetype');
      if (!type || !child(type, CALDAV, 'calendar')) return [];
      const components = okProp(r, CALDAV, 'supported-calendar-component-set');
      return [
        {
          url: this.resolve(r.href, homeUrl),
          displayName: text(okProp(r, DAV, 'displayname'))?.trim() || null,
          color: text(okProp(r, APPLE, 'calendar-color'))?.trim() || null,
          components: components
            ? findElements(components, CALDAV, 'comp').map((c) => c.attributes['name'] ?? '')
            : [],
          ctag: text(okProp(r, CALSERVER, 'getctag'))?.trim() || null,
          syncToken: text(okProp(r, DAV, 'sync-token'))?.trim() || null,
        },
      ];
    });
  }

  // The collection's change tags, which change whenever one of its objects
  // does.
  async collectionState(calendarUrl: string): Promise<{ ctag: string | null; syncToken: string | null }> {
    const [r] = await this.propfind(calendarUrl, '<cs:getctag/><d:sync-token/>', '0');
    return {
      ctag: (r && text(okProp(r, CALSERVER, 'getctag'))?.trim()) || null,
      syncToken: (r && text(okProp(r, DAV, 'sync-token'))?.trim()) || null,
    };
  }

  // The VEVENT objects with an occurrence in [start, end); with `withData`
  // false, their ETags alone (`data` null).
  async calendarQuery(calendarUrl: string, start: Date, end: Date, withData = true): Promise<CalDavObject[]> {
    const utc = (d: Date) => d.toISOString().replace(/\.\d{3}/, '').replace(/[-:]/g, '');
    const body =
      `<?xml version="1.0" encoding="utf-8"?><c:calendar-query xmlns:d="DAV:" xmlns:c="${CALDAV}">` +
      `<d:prop><d:getetag/>${withData ? '<c:calendar-data/>' : ''}</d:prop>` +
      `<c:filter><c:comp-filter name="VCALENDAR"><c:comp-filter name="VEVENT"><c:time-range start="${utc(start)}" end="${utc(end)}"/></c:comp-filter></c:comp-filter></c:filter>` +
      '</c:calendar-query>';
    return calendarObjectsOf(await this.report(calendarUrl, body, '1'), calendarUrl, `REPORT ${calendarUrl}`);
  }

  async multiget(calendarUrl: string, objectUrls: string[]): Promise<CalDavObject[]> {
    const hrefs = objectUrls.map((u) => `<d:href>${escapeXml(new URL(u).pathname)}</d:href>`).join('');
    const body =
      `<?xml version="1.0" encoding="utf-8"?><c:calendar-multiget xmlns:d="DAV:" xmlns:c="${CALDAV}">` +
      `<d:prop><d:getetag/><c:calendar-data/></d:prop>${hrefs}</c:calendar-multiget>`;
    return calendarObjectsOf(await this.report(calendarUrl, body, '1'), calendarUrl, `REPORT ${calendarUrl}`, 'absent');
  }

  private failure(method: string, url: string, answer: NativeResponse): Error {
    if (answer.status === 401 || answer.status === 403) return new Error(AUTH_FAILED);
    return new Error(`${method} ${url} failed: ${answer.status} ${answer.statusText}`.trim());
  }

  // A new object when `etag` is null (refused if the name is taken), else a
  // replacement of the version with that ETag.
  async putObject(url: string, text: string, match: { ifNoneMatch: true } | { ifMatch: string | null }): Promise<DavWriteResult> {
    const headers: Record<string, string> = { 'Content-Type': 'text/calendar; charset=utf-8' };
    if ('ifNoneMatch' in match) headers['If-None-Match'] = '*';
    else if (match.ifMatch) headers['If-Match'] = match.ifMatch;
    const answer = await this.send('PUT', url, headers, text);
    if (!answer.ok) throw this.failure('PUT', url, answer);
    return { status: answer.status, etag: answer.headers.get('etag') };
  }

  async deleteObject(url: string, etag: string | null): Promise<DavWriteResult> {
    const answer = await this.send('DELETE', url, etag ? { 'If-Match': etag } : {});
    if (!answer.ok) throw this.failure('DELETE', url, answer);
    return { status: answer.status, etag: null };
  }
}
