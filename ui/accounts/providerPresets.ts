// Server settings of well-known mail providers by e-mail domain, and the
// guess for every other domain. Pure data and pure functions: nothing here
// is stored or sent.

export type MailSecurity = 'ssl' | 'starttls' | 'none';
export type AuthMethod = 'password' | 'oauth2';

export interface ServerSettings {
  imapHost: string;
  imapPort: number;
  imapSecurity: MailSecurity;
  smtpHost: string;
  smtpPort: number;
  smtpSecurity: MailSecurity;
}

export interface ProviderPreset {
  domains: readonly string[];
  settings: Readonly<ServerSettings>;
  authMethods: readonly AuthMethod[];
  oauthProviderId?: string;
  acceptInvalidCerts?: boolean;
}

export interface ProviderLookup {
  settings: ServerSettings;
  authMethods: AuthMethod[];
  oauthProviderId?: string;
  acceptInvalidCerts?: boolean;
}

const ssl = (imapHost: string, smtpHost: string, smtpPort = 465, smtpSecurity: MailSecurity = 'ssl'): ServerSettings => ({
  imapHost,
  imapPort: 993,
  imapSecurity: 'ssl',
  smtpHost,
  smtpPort,
  smtpSecurity,
});

function freeze(preset: ProviderPreset): ProviderPreset {
  Object.freeze(preset.domains);
  Object.freeze(preset.settings);
  Object.freeze(preset.authMethods);
  return Object.freeze(preset);
}

export const IMAP_PROVIDER_PRESETS: readonly ProviderPreset[] = Object.freeze(
  [
    { domains: ['gmail.com', 'googlemail.com'], settings: ssl('imap.gmail.com', 'smtp.gmail.com'), authMethods: ['password'] },
    {
      domains: ['outlook.com', 'hotmail.com', 'live.com', 'msn.com', 'hotmail.co.uk', 'live.co.uk'],
      settings: ssl('outlook.office365.com', 'smtp.office365.com', 587, 'starttls'),
      authMethods: ['password', 'oauth2'],
      oauthProviderId: 'microsoft',
    },
    {
      domains: ['yahoo.com', 'ymail.com', 'rocketmail.com', 'yahoo.co.uk'],
      settings: ssl('imap.mail.yahoo.com', 'smtp.mail.yahoo.com'),
      authMethods: ['oauth2', 'password'],
      oauthProviderId: 'yahoo',
    },
    {
      domains: ['icloud.com', 'me.com', 'mac.com'],
      settings: ssl('imap.mail.me.com', 'smtp.mail.me.com', 587, 'starttls'),
      authMethods: ['password'],
    },
    { domains: ['aol.com'], settings: ssl('imap.aol.com', 'smtp.aol.com'), authMethods: ['password'] },
    { domains: ['zoho.com', 'zohomail.com'], settings: ssl('imap.zoho.com', 'smtp.zoho.com'), authMethods: ['password'] },
    { domains: ['fastmail.com', 'fastmail.fm'], settings: ssl('imap.fastmail.com', 'smtp.fastmail.com'), authMethods: ['password'] },
    {
      // The bridge program runs on the user's own machine with a certificate
      // of its own making.
      domains: ['proton.me', 'protonmail.com', 'pm.me'],
      settings: {
        imapHost: '127.0.0.1',
        imapPort: 1143,
        imapSecurity: 'starttls',
        smtpHost: '127.0.0.1',
        smtpPort: 1025,
        smtpSecurity: 'starttls',
      },
      authMethods: ['password'],
      acceptInvalidCerts: true,
    },
    { domains: ['gmx.com', 'gmx.net', 'gmx.de'], settings: ssl('imap.gmx.com', 'mail.gmx.com'), authMethods: ['password'] },
    { domains: ['mail.ru', 'inbox.ru', 'list.ru', 'bk.ru'], settings: ssl('imap.mail.ru', 'smtp.mail.ru'), authMethods: ['password'] },
    {
      domains: ['mailo.com', 'netcourrier.com', 'net-c.com'],
      settings: ssl('mail.mailo.com', 'mail.mailo.com'),
      authMethods: ['password'],
    },
  ].map((p) => freeze(p as ProviderPreset)),
);

// The text after the last "@", lower case; null when there is no "@" or it
// opens or closes the address.
export function getEmailDomain(address: string): string | null {
  const text = address.trim().toLowerCase();
  const at = text.lastIndexOf('@');
  if (at <= 0 || at === text.length - 1) return null;
  return text.slice(at + 1);
}

function lookupOf(preset: ProviderPreset): ProviderLookup {
  const result: ProviderLookup = { settings: { ...preset.settings }, authMethods: [...preset.authMethods] };
  if (preset.oauthProviderId !== undefined) result.oauthProviderId = preset.oauthProviderId;
  if (preset.acceptInvalidCerts !== undefined) result.acceptInvalidCerts = preset.acceptInvalidCerts;
  return result;
}

// Exact matches only: a subdomain of a listed domain is some other server.
export function findProviderPreset(domain: string): ProviderLookup | null {
  const wanted = domain.toLowerCase();
  const row = IMAP_PROVIDER_PRESETS.find((p) => p.domains.includes(wanted));
  return row ? lookupOf(row) : null;
}

export function guessServerSettings(domain: string): ServerSettings {
  return {
    imapHost: `imap.${domain}`,
    imapPort: 993,
    imapSecurity: 'ssl',
    smtpHost: `smtp.${domain}`,
    smtpPort: 587,
    smtpSecurity: 'starttls',
  };
}

export function lookupProviderSettings(address: string): ProviderLookup | null {
  const domain = getEmailDomain(address);
  if (domain === null) return null;
  return findProviderPreset(domain) ?? { settings: guessServerSettings(domain), authMethods: ['password'] };
}

const IMAP_PORTS: Readonly<Record<string, number>> = { ssl: 993, starttls: 143, none: 143 };
const SMTP_PORTS: Readonly<Record<string, number>> = { ssl: 465, starttls: 587, none: 25 };

export function imapPortForSecurity(security: string): number | undefined {
  return Object.hasOwn(IMAP_PORTS, security) ? IMAP_PORTS[security] : undefined;
}

export function smtpPortForSecurity(security: string): number | undefined {
  return Object.hasOwn(SMTP_PORTS, security) ? SMTP_PORTS[security] : undefined;
}
