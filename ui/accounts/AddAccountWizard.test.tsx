// @vitest-environment jsdom
// The chooser, the screen moves and the hosted-mail path up to the browser,
// on the real store of a test host that records what would be opened.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { runMigrations } from '../store/index';
import { getSecureSetting, getSetting, setSetting } from '../store/settings';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { AddAccountWizard } from './AddAccountWizard';

const scratch = mkdtempSync(join(tmpdir(), 'orvalix-wizard-'));
const openerLog = join(scratch, 'opened.log');
writeFileSync(openerLog, '');
process.env.ORVALIX_TEST_OPENER_LOG = openerLog;
useStoreHost();

beforeAll(async () => {
  await runMigrations(quietLog);
});
beforeEach(async () => {
  await (await getDb()).execute("DELETE FROM settings WHERE key IN ('google_client_id', 'google_client_secret')");
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const heading = () => screen.getByRole('heading', { level: 2 }).textContent;
const opened = () => readFileSync(openerLog, 'utf8');

function renderWizard() {
  const props = { onClose: vi.fn(), onSuccess: vi.fn() };
  const view = render(<AddAccountWizard {...props} />);
  return { props, view };
}

function toHostedScreen() {
  fireEvent.click(button(/Google \(Gmail \/ Google Workspace\)/));
  expect(heading()).toBe('Connect Gmail');
  fireEvent.click(button('Advanced: Connect using Google Cloud OAuth 2.0 Client ID instead'));
  expect(heading()).toBe('Google Cloud OAuth Setup');
}

describe('AddAccountWizard', () => {
  it('starts on the chooser every time it opens', () => {
    const first = renderWizard();
    expect(heading()).toBe('Add Account');
    for (const title of [
      'Google (Gmail / Google Workspace)',
      'Yahoo Mail',
      'Microsoft Outlook / Hotmail',
      'Other Email (IMAP / SMTP)',
      'CalDAV (Calendar Only)',
    ]) {
      expect(screen.getByText(title)).toBeTruthy();
    }
    fireEvent.click(button(/Yahoo Mail/));
    expect(heading()).toBe('Connect Yahoo Mail');
    first.view.unmount();
    renderWizard();
    expect(heading()).toBe('Add Account');
    expect(screen.queryByTestId('sign-in-error')).toBeNull();
  });

  it.each<[choice: RegExp, title: string]>([
    [/Microsoft Outlook/, 'Connect Outlook'],
    [/Other Email/, 'Add IMAP/SMTP Account'],
    [/CalDAV/, 'Add CalDAV Calendar'],
  ])('%s opens %s, and its back action returns to the chooser', (choice, title) => {
    renderWizard();
    fireEvent.click(button(choice));
    expect(heading()).toBe(title);
    fireEvent.click(screen.getAllByRole('button', { name: /Back/ })[0]);
    expect(heading()).toBe('Add Account');
  });

  it('without a client id opens the set-up dialog and no browser; after saving, signs in is offered again', async () => {
    renderWizard();
    toHostedScreen();
    await act(async () => {
      fireEvent.click(button('Sign in with Google'));
    });
    await waitFor(() => expect(screen.getByTestId('google-api-setup')).toBeTruthy());
    expect(opened()).toBe('');
    expect(screen.getByTestId('redirect-uri').textContent).toBe('http://127.0.0.1:17248');
    const save = button('Save & Continue');
    fireEvent.change(screen.getByLabelText('Client ID'), { target: { value: '   ' } });
    fireEvent.change(screen.getByLabelText('Client Secret'), { target: { value: 'secret' } });
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Client ID'), { target: { value: ' my-client ' } });
    expect(save.disabled).toBe(false);
    await act(async () => {
      fireEvent.click(save);
    });
    await waitFor(() => expect(heading()).toBe('Google Cloud OAuth Setup'));
    expect(button('Sign in with Google').disabled).toBe(false);
    expect(await getSetting('google_client_id')).toBe('my-client');
    expect(await getSecureSetting('google_client_secret')).toBe('secret');
    expect(opened()).toBe('');
  });

  it('with a client id but no secret fails at once with the secret text', async () => {
    await setSetting('google_client_id', 'my-client');
    renderWizard();
    toHostedScreen();
    await act(async () => {
      fireEvent.click(button('Sign in with Google'));
    });
    await waitFor(() =>
      expect(screen.getByTestId('sign-in-error').textContent).toBe('Client Secret is not configured. Go to Settings → Google API to add it.'),
    );
    expect(screen.getByTestId('gmail-oauth').getAttribute('data-status')).toBe('error');
    expect(button('Sign in with Google').disabled).toBe(false);
    expect(opened()).toBe('');
    fireEvent.click(button('Back to Simple Setup'));
    expect(heading()).toBe('Connect Gmail');
    fireEvent.click(button('Advanced: Connect using Google Cloud OAuth 2.0 Client ID instead'));
    expect(screen.queryByTestId('sign-in-error')).toBeNull();
  });

  it('cancelling the set-up dialog closes the whole wizard', async () => {
    const { props } = renderWizard();
    toHostedScreen();
    await act(async () => {
      fireEvent.click(button('Sign in with Google'));
    });
    await waitFor(() => expect(screen.getByTestId('google-api-setup')).toBeTruthy());
    fireEvent.click(button('Cancel'));
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});
