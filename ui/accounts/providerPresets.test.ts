import { describe, expect, it } from 'vitest';
import {
  IMAP_PROVIDER_PRESETS,
  findProviderPreset,
  getEmailDomain,
  imapPortForSecurity,
  lookupProviderSettings,
  smtpPortForSecurity,
} from './providerPresets';

describe('getEmailDomain', () => {
  it.each<[address: string, domain: string | null]>([
    ['alice@example.com', 'example.com'],
    ['  Alice@Example.COM  ', 'example.com'],
    ['"odd@local"@example.org', 'example.org'],
    ['a@b@c.example', 'c.example'],
    ['@example.com', null],
    ['alice@', null],
    ['alice', null],
    ['', null],
    ['   ', null],
    [' @ ', null],
  ])('%j → %j', (address, domain) => {
    expect(getEmailDomain(address)).toBe(domain);
  });
});

describe('lookupProviderSettings', () => {
  type Row = [
    address: string,
    imap: [string, number, string],
    smtp: [string, number, string],
    methods: string[],
    oauth: string | undefined,
    invalidCerts: boolean | undefined,
  ];
  it.each<Row>([
    ['me@gmail.com', ['imap.gmail.com', 993, 'ssl'], ['smtp.gmail.com', 465, 'ssl'], ['password'], undefined, undefined],
    ['ME@GMAIL.COM', ['imap.gmail.com', 993, 'ssl'], ['smtp.gmail.com', 465, 'ssl'], ['password'], undefined, undefined],
    ['me@hotmail.com', ['outlook.office365.com', 993, 'ssl'], ['smtp.office365.com', 587, 'starttls'], ['password', 'oauth2'], 'microsoft', undefined],
    ['me@yahoo.com', ['imap.mail.yahoo.com', 993, 'ssl'], ['smtp.mail.yahoo.com', 465, 'ssl'], ['oauth2', 'password'], 'yahoo', undefined],
    ['me@icloud.com', ['imap.mail.me.com', 993, 'ssl'], ['smtp.mail.me.com', 587, 'starttls'], ['password'], undefined, undefined],
    ['me@proton.me', ['127.0.0.1', 1143, 'starttls'], ['127.0.0.1', 1025, 'starttls'], ['password'], undefined, true],
    ['me@gmx.net', ['imap.gmx.com', 993, 'ssl'], ['mail.gmx.com', 465, 'ssl'], ['password'], undefined, undefined],
    // The guess: 587 with STARTTLS for SMTP, unlike most rows.
    ['me@example.org', ['imap.example.org', 993, 'ssl'], ['smtp.example.org', 587, 'starttls'], ['password'], undefined, undefined],
    // A subdomain of a listed domain is someone else's server.
    ['me@eu.gmail.com', ['imap.eu.gmail.com', 993, 'ssl'], ['smtp.eu.gmail.com', 587, 'starttls'], ['password'], undefined, undefined],
  ])('%s', (address, imap, smtp, methods, oauth, invalidCerts) => {
    const found = lookupProviderSettings(address)!;
    expect(found.settings).toEqual({
      imapHost: imap[0],
      imapPort: imap[1],
      imapSecurity: imap[2],
      smtpHost: smtp[0],
      smtpPort: smtp[1],
      smtpSecurity: smtp[2],
    });
    expect(found.authMethods).toEqual(methods);
    expect(found.oauthProviderId).toBe(oauth);
    expect(found.acceptInvalidCerts).toBe(invalidCerts);
    expect('oauthProviderId' in found).toBe(oauth !== undefined);
    expect('acceptInvalidCerts' in found).toBe(invalidCerts !== undefined);
  });

  it('answers null for an address without a usable domain', () => {
    for (const address of ['nobody', '@gmail.com', 'me@']) expect(lookupProviderSettings(address)).toBeNull();
  });

  it('hands out copies: changing one answer leaves the table and the next answer alone', () => {
    const first = lookupProviderSettings('me@gmail.com')!;
    first.settings.imapHost = 'changed';
    first.authMethods.push('oauth2');
    expect(lookupProviderSettings('me@gmail.com')!.settings.imapHost).toBe('imap.gmail.com');
    expect(findProviderPreset('GMAIL.com')!.authMethods).toEqual(['password']);
  });
});

describe('the preset table', () => {
  it('has the rows, domain counts and only the Proton row accepting invalid certificates', () => {
    expect(IMAP_PROVIDER_PRESETS.map((p) => p.domains.length)).toEqual([2, 6, 4, 3, 1, 2, 2, 3, 3, 4, 3]);
    expect(IMAP_PROVIDER_PRESETS.filter((p) => p.acceptInvalidCerts).map((p) => p.domains[0])).toEqual(['proton.me']);
    const all = IMAP_PROVIDER_PRESETS.flatMap((p) => p.domains);
    expect(new Set(all).size).toBe(all.length);
    for (const domain of all) expect(domain).toBe(domain.toLowerCase());
  });
});

describe('ports by security', () => {
  it.each<[security: string, imap: number | undefined, smtp: number | undefined]>([
    ['ssl', 993, 465],
    ['starttls', 143, 587],
    ['none', 143, 25],
    ['tls', undefined, undefined],
    ['toString', undefined, undefined],
  ])('%s', (security, imap, smtp) => {
    expect(imapPortForSecurity(security)).toBe(imap);
    expect(smtpPortForSecurity(security)).toBe(smtp);
  });
});
