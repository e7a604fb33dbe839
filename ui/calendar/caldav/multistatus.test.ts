// @vitest-environment jsdom
// Calendar objects out of multistatus answers: read by namespace, whatever
// the prefixes, and a failed member fails the answer naming it.
import { describe, expect, it } from 'vitest';
import { calendarObjectsOf, parseMultistatus } from './davClient';

const base = 'https://dav.test/cal/';
const response = (inner: string) => `<x:response><x:href>/cal/a.ics</x:href>${inner}</x:response>`;
const ms = (...responses: string[]) => `<?xml version="1.0"?><x:multistatus xmlns:x="DAV:" xmlns:k="urn:ietf:params:xml:ns:caldav">${responses.join('')}</x:multistatus>`;
const propstat = (status: number, props: string) => `<x:propstat><x:prop>${props}</x:prop><x:status>HTTP/1.1 ${status} X</x:status></x:propstat>`;

describe('calendarObjectsOf', () => {
  it.each<[name: string, xml: string, expected: unknown]>([
    ['an object with its ETag and text', ms(response(propstat(200, '<x:getetag>"e1"</x:getetag><k:calendar-data>BEGIN:VCALENDAR</k:calendar-data>'))), [{ url: `${base}a.ics`, etag: '"e1"', data: 'BEGIN:VCALENDAR' }]],
    ['data in another namespace is not calendar data', ms(response(propstat(200, '<x:getetag>"e1"</x:getetag><x:calendar-data>no</x:calendar-data>'))), [{ url: `${base}a.ics`, etag: '"e1"', data: null }]],
    ['one property missing, the rest there', ms(response(propstat(200, '<x:getetag>"e2"</x:getetag>') + propstat(404, '<k:calendar-data/>'))), [{ url: `${base}a.ics`, etag: '"e2"', data: null }]],
    ['a member refused as a whole', ms(response('<x:status>HTTP/1.1 403 Forbidden</x:status>')), 'REPORT q: https://dav.test/cal/a.ics failed with status 403'],
    ['a member whose every property failed', ms(response(propstat(500, '<x:getetag/><k:calendar-data/>'))), 'REPORT q: https://dav.test/cal/a.ics failed with status 500'],
  ])('%s', (_, xml, expected) => {
    const read = () => calendarObjectsOf(parseMultistatus(xml), base, 'REPORT q');
    if (typeof expected === 'string') expect(read).toThrow(expected);
    else expect(read()).toEqual(expected);
  });

  it('takes a missing member as absent only when asked to', () => {
    const xml = ms(response('<x:status>HTTP/1.1 404 Not Found</x:status>'));
    expect(calendarObjectsOf(parseMultistatus(xml), base, 'REPORT q', 'absent')).toEqual([{ url: `${base}a.ics`, etag: null, data: null }]);
    expect(() => calendarObjectsOf(parseMultistatus(xml), base, 'REPORT q')).toThrow('REPORT q: https://dav.test/cal/a.ics failed with status 404');
  });

  it('refuses what is no multistatus', () => {
    expect(() => parseMultistatus('<html><body>login</body></html>')).toThrow('The server did not answer with a WebDAV multistatus');
  });
});
