// @vitest-environment jsdom
// The CalDAV client, the server probes and the connection test against the
// tests' own Radicale and loopback HTTPS fakes, all through the shell's HTTP
// facility of the test host.
import { describe, expect, it } from 'vitest';
import { CalDavClient } from './davClient';
import { detectCalDavServer, discoverWellKnownCalDav, probeNextcloudDav, testCalDavConnection } from './discovery';
import { SILENT_HOST, useCalDavPeers } from './testing/caldavPeers';

const peers = useCalDavPeers();

describe('testCalDavConnection against Radicale', () => {
  it.each<[user: string, password: string, expected: { success: boolean; message: string | RegExp; calendarCount?: number }]>([
    ['alice', 'secret', { success: true, message: 'Connected — found 1 calendar', calendarCount: 1 }],
    ['bob', 'secret', { success: true, message: 'Connected — found 0 calendars', calendarCount: 0 }],
    ['alice', 'wrong', { success: false, message: 'Authentication failed — check your username and password' }],
  ])('%s / %s', async (user, password, expected) => {
    const result = await testCalDavConnection(peers().radicaleUrl, user, password);
    expect(result.success).toBe(expected.success);
    expect(result.message).toEqual(expected.message);
    expect(result.calendarCount).toBe(expected.calendarCount);
  }, 30_000);

  it('reports a server that is no CalDAV server, and an unknown host', async () => {
    const notDav = await testCalDavConnection('https://served.caldav.test/', 'alice', 'secret');
    expect(notDav).toEqual({ success: false, message: expect.stringMatching(/PROPFIND https:\/\/served\.caldav\.test\/ failed: 404/) });
    const nowhere = await testCalDavConnection('https://no-such-host.invalid/', 'alice', 'secret');
    expect(nowhere.success).toBe(false);
    expect(nowhere.message).not.toBe('');
  }, 30_000);

  it('lists the calendar with its name and components', async () => {
    const client = new CalDavClient(peers().radicaleUrl, { username: 'alice', password: 'secret' });
    const { principalUrl, homeUrl } = await client.login();
    expect(principalUrl).toBe(`${peers().radicaleUrl}alice/`);
    expect(homeUrl).toBe(`${peers().radicaleUrl}alice/`);
    expect(await client.fetchCalendars(homeUrl)).toEqual([
      { url: `${peers().radicaleUrl}alice/work/`, displayName: 'Work', color: null, components: ['VEVENT', 'VTODO'], ctag: expect.stringMatching(/.+/), syncToken: expect.stringMatching(/.+/) },
    ]);
  }, 30_000);
});

describe('the server probes', () => {
  it.each<[domain: string, wellKnown: string | null, nextcloud: string | null]>([
    ['relative.caldav.test', 'https://relative.caldav.test/dav/calendars/', null],
    ['absolute.caldav.test', 'https://dav.elsewhere.test/caldav/', null],
    // The Basic password would follow a clear-text location.
    ['cleartext.caldav.test', null, null],
    ['other-redirect.caldav.test', null, null],
    ['served.caldav.test', 'https://served.caldav.test/.well-known/caldav', null],
    ['root.caldav.test', 'https://root.caldav.test/', null],
    ['loopback.caldav.test', 'http://127.0.0.1:5232/', null],
    ['nextcloud.caldav.test', null, 'https://nextcloud.caldav.test/remote.php/dav/'],
    ['nothing.caldav.test', null, null],
    // Not a host name: nothing is requested.
    ['evil.test/x?', null, null],
    ['user@relative.caldav.test', null, null],
  ])('%s', async (domain, wellKnown, nextcloud) => {
    expect(await discoverWellKnownCalDav(domain)).toBe(wellKnown);
    expect(await probeNextcloudDav(domain)).toBe(nextcloud);
  }, 30_000);

  it('asks without following the redirect and without credentials', async () => {
    const seen = peers().probeRequests;
    const before = seen.length;
    await discoverWellKnownCalDav('relative.caldav.test');
    expect(seen.slice(before)).toEqual(['GET relative.caldav.test /.well-known/caldav']);
  });

  it('gives up on a silent host, in the probes and in the connection test', async () => {
    const [probe, test] = await Promise.all([
      discoverWellKnownCalDav(SILENT_HOST),
      testCalDavConnection(`https://${SILENT_HOST}/`, 'alice', 'secret'),
    ]);
    expect(probe).toBeNull();
    expect(test).toEqual({ success: false, message: 'No answer from the server within 10s' });
  }, 30_000);
});

describe('detectCalDavServer', () => {
  it.each<[address: string, expected: Record<string, unknown>]>([
    ['me@iCloud.com', { providerName: 'iCloud', caldavUrl: 'https://caldav.icloud.com/', authMethod: 'basic', needsAppPassword: true }],
    ['me@gmail.com', { providerName: 'Google', authMethod: 'oauth2', needsAppPassword: false }],
    ['me@fastmail.com', { providerName: 'Fastmail', needsAppPassword: false }],
    ['me@relative.caldav.test', { providerName: null, caldavUrl: 'https://relative.caldav.test/dav/calendars/', authMethod: 'basic' }],
    ['me@nextcloud.caldav.test', { providerName: 'Nextcloud', caldavUrl: 'https://nextcloud.caldav.test/remote.php/dav/' }],
    ['me@root.caldav.test@nothing.caldav.test', { providerName: null, caldavUrl: 'https://root.caldav.test/' }],
    ['me@cleartext.caldav.test', { providerName: null, caldavUrl: null }],
    ['me@nothing.caldav.test@x', { providerName: null, caldavUrl: null, authMethod: 'basic', needsAppPassword: false }],
    ['no-domain', { providerName: null, caldavUrl: null, authMethod: 'basic', needsAppPassword: false }],
  ])('%s', async (address, expected) => {
    expect(await detectCalDavServer(address)).toMatchObject(expected);
  }, 30_000);
});
