// An accounts row as the store hands it out (secrets in clear), for tests
// that need no database. Every column not named has the value a new IMAP
// password account would have.
import type { AccountRow } from '../../store/accounts';

export function accountRow(overrides: Partial<AccountRow> = {}): AccountRow {
  return {
    id: 'acc-1',
    email: 'me@example.org',
    display_name: null,
    avatar_url: null,
    access_token: null,
    refresh_token: null,
    token_expires_at: null,
    history_id: null,
    last_sync_at: null,
    is_active: 1,
    created_at: 0,
    updated_at: 0,
    provider: 'imap',
    imap_host: 'imap.example.org',
    imap_port: 993,
    imap_security: 'tls',
    smtp_host: 'smtp.example.org',
    smtp_port: 465,
    smtp_security: 'tls',
    auth_method: 'password',
    imap_password: 'pw',
    oauth_provider: null,
    oauth_client_id: null,
    oauth_client_secret: null,
    imap_username: null,
    caldav_url: null,
    caldav_username: null,
    caldav_password: null,
    caldav_principal_url: null,
    caldav_home_url: null,
    calendar_provider: null,
    accept_invalid_certs: 0,
    ...overrides,
  };
}
