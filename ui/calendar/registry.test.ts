// Which provider an account gets, and the cache per account.
import { afterEach, describe, expect, it } from 'vitest';
import type { AccountRow } from '../store/accounts';
import { evictCalendarProvider, getCalendarProvider, hasCalendarProvider, setCalendarAccountSource, setHostedCalendarFactory } from './registry';
import type { CalendarProvider } from './types';

const rows: Record<string, Partial<AccountRow>> = {
  dav: { provider: 'caldav', calendar_provider: 'caldav', caldav_url: 'https://dav.test/' },
  imapDav: { provider: 'imap', calendar_provider: 'caldav', caldav_url: 'https://dav.test/' },
  imapDavNoUrl: { provider: 'imap', calendar_provider: 'caldav', caldav_url: '' },
  hosted: { provider: 'gmail_api', calendar_provider: '' },
  imapHostedCal: { provider: 'imap', calendar_provider: 'google_api' },
  plain: { provider: 'imap', calendar_provider: null },
};
const source = async (id: string) => (rows[id] ? ({ id, email: `${id}@x.test`, ...rows[id] } as AccountRow) : null);
const hosted = (accountId: string): CalendarProvider => ({ accountId, type: 'google_api' }) as CalendarProvider;

afterEach(() => {
  setCalendarAccountSource(null);
  setHostedCalendarFactory(null);
});

describe('the calendar provider registry', () => {
  it.each<[id: string, type: string | Error, has: boolean]>([
    ['dav', 'caldav', true],
    ['imapDav', 'caldav', true],
    ['imapDavNoUrl', new Error('No calendar provider configured for account imapDavNoUrl'), false],
    ['hosted', 'google_api', true],
    // Counts for the choice, not for the question.
    ['imapHostedCal', 'google_api', false],
    ['plain', new Error('No calendar provider configured for account plain'), false],
    ['missing', new Error('Account missing not found'), false],
  ])('%s', async (id, type, has) => {
    setCalendarAccountSource(source);
    setHostedCalendarFactory(hosted);
    if (type instanceof Error) await expect(getCalendarProvider(id)).rejects.toThrow(type.message);
    else expect((await getCalendarProvider(id)).type).toBe(type);
    expect(await hasCalendarProvider(id)).toBe(has);
  });

  it('keeps one provider per account until it is evicted', async () => {
    setCalendarAccountSource(source);
    const first = await getCalendarProvider('dav');
    expect(await getCalendarProvider('dav')).toBe(first);
    evictCalendarProvider('dav');
    expect(await getCalendarProvider('dav')).not.toBe(first);
  });
});
