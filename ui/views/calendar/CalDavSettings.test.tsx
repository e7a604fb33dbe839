// @vitest-environment jsdom
// The CalDAV form with a stored password: the field stays empty, Test and
// Save use the stored one, and a typed one wins.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccountRow } from '../../store/accounts';

const calls = vi.hoisted(() => ({ test: vi.fn(), save: vi.fn(), detect: vi.fn() }));
vi.mock('../../calendar/caldav/discovery', () => ({
  testCalDavConnection: calls.test,
  detectCalDavServer: calls.detect,
}));
vi.mock('../../store/accounts', () => ({ updateAccountCalDav: calls.save }));
vi.mock('../../calendar/registry', () => ({ evictCalendarProvider: () => {} }));

const { CalDavSettings } = await import('./CalDavSettings');

const account = (over: Partial<AccountRow>) =>
  ({ id: 'a', email: 'alice@example.test', caldav_url: null, caldav_username: null, caldav_password: null, ...over }) as AccountRow;

beforeEach(() => {
  calls.test.mockReset().mockResolvedValue({ success: true, message: 'Connected — found 1 calendar' });
  calls.save.mockReset().mockResolvedValue(undefined);
  calls.detect.mockReset().mockResolvedValue({ caldavUrl: null });
});
afterEach(cleanup);

const input = (name: string) => document.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
const button = (text: string) => screen.getByText(text, { selector: 'button' }) as HTMLButtonElement;

describe('CalDavSettings', () => {
  it.each<[name: string, stored: string | null, typed: string, used: string | null]>([
    ['a stored password is used when the field is blank', 'secret', '', 'secret'],
    ['a typed password wins over the stored one', 'secret', 'new-one', 'new-one'],
    ['nothing stored and nothing typed: Test and Save stay disabled', null, '', null],
  ])('%s', async (_, stored, typed, used) => {
    render(<CalDavSettings account={account({ caldav_url: 'http://127.0.0.1:5232/', caldav_username: 'alice', caldav_password: stored })} onChanged={() => {}} />);
    expect(input('caldav-password').value).toBe('');
    if (typed) fireEvent.change(input('caldav-password'), { target: { value: typed } });
    if (used === null) {
      expect(button('Test Connection').disabled).toBe(true);
      expect(button('Save').disabled).toBe(true);
      return;
    }
    await act(async () => fireEvent.click(button('Test Connection')));
    expect(calls.test).toHaveBeenCalledWith('http://127.0.0.1:5232/', 'alice', used);
    expect(await screen.findByText(/Connected — found 1 calendar/)).toBeTruthy();
    await act(async () => fireEvent.click(button('Save')));
    expect(calls.save).toHaveBeenCalledWith('a', { caldavUrl: 'http://127.0.0.1:5232/', caldavUsername: 'alice', caldavPassword: used, calendarProvider: 'caldav' });
  });

  it('fills a detected server address for an account without one, and the e-mail address as user name', async () => {
    calls.detect.mockResolvedValue({ caldavUrl: 'https://dav.example.test/' });
    render(<CalDavSettings account={account({})} onChanged={() => {}} />);
    await act(async () => {});
    expect(calls.detect).toHaveBeenCalledWith('alice@example.test');
    expect(input('caldav-url').value).toBe('https://dav.example.test/');
    expect(input('caldav-username').value).toBe('alice@example.test');
  });

  it.each<[typed: string, warned: boolean]>([
    ['http://dav.example.test/', true],
    [' HTTP://dav.example.test/', true],
    ['https://dav.example.test/', false],
  ])('the address %j warns of clear text: %s', (typed, warned) => {
    render(<CalDavSettings account={account({ caldav_password: 'secret' })} onChanged={() => {}} />);
    fireEvent.change(input('caldav-url'), { target: { value: typed } });
    const warning = screen.queryByTestId('caldav-cleartext');
    expect(warning?.textContent ?? null).toBe(warned ? 'This address is not encrypted: your password will be sent in clear text.' : null);
  });

  it('a running test shows a spinner with "Testing..."', async () => {
    let finish: (r: { success: boolean; message: string }) => void = () => {};
    calls.test.mockReturnValue(new Promise((done) => (finish = done)));
    render(<CalDavSettings account={account({ caldav_url: 'https://dav.example.test/', caldav_password: 'secret' })} onChanged={() => {}} />);
    await act(async () => fireEvent.click(button('Test Connection')));
    const running = screen.getByText('Testing...', { selector: 'button' });
    expect(running.querySelector('[data-spinner].animate-spin')).not.toBeNull();
    await act(async () => finish({ success: true, message: 'Connected — found 1 calendar' }));
    expect(document.querySelector('[data-spinner]')).toBeNull();
  });
});
