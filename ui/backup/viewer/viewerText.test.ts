// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import {
  emlFileName,
  forwardBody,
  forwardSubject,
  needsPassphrase,
  replyBody,
  replySubject,
  safeBaseName,
  verificationText,
} from './viewerText';

const hostile = '<img src=x onerror=alert(1)>';

// The composer's HTML parsed as a browser would: whatever the archive put in
// must arrive as text, never as an element.
function parsed(html: string): HTMLElement {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  return holder;
}

describe('reply and forward from an archived message', () => {
  it.each([
    ['RE: y', 'RE: y', 'Fwd: RE: y'],
    ['re:lower', 're:lower', 'Fwd: re:lower'],
    ['FWD: z', 'Re: FWD: z', 'FWD: z'],
    ['Report', 'Re: Report', 'Fwd: Report'],
    ['', 'Re: ', 'Fwd: '],
  ])('subject %j gives %j and %j', (subject, reply, forward) => {
    expect(replySubject(subject)).toBe(reply);
    expect(forwardSubject(subject)).toBe(forward);
  });

  const message = {
    subject: hostile,
    snippet: hostile,
    from: { name: `Eve ${hostile}`, address: 'eve@example.org' },
    to: [{ address: 'ann@example.org' }, { address: `"><script>x()</script>@example.org` }],
    date: Date.UTC(2024, 0, 2, 3, 4),
  };

  it.each([
    ['reply', replyBody(message)],
    ['forward', forwardBody(message)],
  ])('%s places outside values as text only', (_kind, html) => {
    const doc = parsed(html);
    expect(doc.querySelectorAll('img, script').length).toBe(0);
    expect(doc.querySelector('.gmail_quote')?.textContent).toContain(hostile);
  });

  it('reply quotes the snippet in a styled blockquote under the attribution', () => {
    const doc = parsed(replyBody({ ...message, snippet: 'see you' }));
    const quote = doc.querySelector('.gmail_quote blockquote') as HTMLElement;
    expect(quote.textContent).toBe('see you');
    expect(quote.style.borderLeft).toBe('1px solid rgb(204, 204, 204)');
    expect(doc.querySelector('.gmail_quote')?.textContent).toMatch(/^On .+, Eve <img src=x onerror=alert\(1\)> wrote:/);
  });

  it('falls back to the decoded text, escaped and with its line breaks, when the snippet is empty', () => {
    const doc = parsed(replyBody({ ...message, snippet: '' }, 'line one\n<b>two</b>'));
    const quote = doc.querySelector('blockquote') as HTMLElement;
    expect(quote.querySelectorAll('b').length).toBe(0);
    expect(quote.querySelectorAll('br').length).toBe(1);
    expect(quote.textContent).toBe('line one<b>two</b>');
  });

  it('forward lists sender, subject and every recipient', () => {
    const doc = parsed(forwardBody({ ...message, subject: 'Plan', from: { name: 'Ann', address: 'ann@x.org' } }));
    const text = doc.textContent ?? '';
    expect(text).toContain('---------- Forwarded message ---------');
    expect(text).toContain('From: Ann <ann@x.org>');
    expect(text).toContain('Subject: Plan');
    expect(text).toContain(`To: ann@example.org, "><script>x()</script>@example.org`);
  });
});

describe('file names proposed from archive data', () => {
  it.each([
    ['../../x.pdf', 'x.pdf'],
    ['..\\..\\win.txt', 'win.txt'],
    ['/etc/passwd', 'passwd'],
    ['.bashrc', 'bashrc'],
    ['...', 'attachment'],
    ['..', 'attachment'],
    ['.', 'attachment'],
    ['', 'attachment'],
    [null, 'attachment'],
    ['a\u0000b\u001fc\u007f.txt', 'abc.txt'],
    ['dir/', 'attachment'],
    ['report 2024.pdf', 'report 2024.pdf'],
  ])('%j becomes %j', (name, safe) => {
    expect(safeBaseName(name)).toBe(safe);
  });

  it.each([
    ['RE: y', 'RE__y.eml'],
    ['', 'message.eml'],
    [null, 'message.eml'],
    ['a b c d e f g h i j k l m n o p q r s t', 'a_b_c_d_e_f_g_h_i_j_k_l_m_n_o_.eml'],
    ['../../etc', '______etc.eml'],
    ['Grüße', 'Gr__e.eml'],
  ])('subject %j exports as %j', (subject, name) => {
    expect(emlFileName(subject)).toBe(name);
  });

  it('cuts a 40-character subject to a 30-character name', () => {
    const subject = 'Quarterly numbers for the board meeting!';
    expect(subject).toHaveLength(40);
    expect(emlFileName(subject)).toBe('Quarterly_numbers_for_the_boar.eml');
  });
});

describe('banners', () => {
  it.each([
    [{ isValid: true, totalEntriesChecked: 7, corruptedFiles: [], missingFiles: [] },
      'Cryptographic Check Complete: All 7 entries matched SHA-256 checksums perfectly.'],
    [{ isValid: false, totalEntriesChecked: 7, corruptedFiles: ['messages/a.eml', 'attachments/b'], missingFiles: [] },
      'Corrupted files detected: messages/a.eml, attachments/b'],
    [{ isValid: false, totalEntriesChecked: 6, corruptedFiles: [], missingFiles: ['messages/c.eml'] },
      'Corrupted files detected: '],
  ])('verification %#', (result, text) => {
    expect(verificationText(result)).toBe(text);
  });

  it.each([
    ['This archive is encrypted. Please provide the passphrase.', true],
    ['Incorrect encryption passphrase or corrupted archive', true],
    ['Not a valid .dovrell or ZIP file', false],
    ['No archive file selected', false],
  ])('%j asks for the passphrase: %s', (message, asks) => {
    expect(needsPassphrase(message)).toBe(asks);
  });
});
