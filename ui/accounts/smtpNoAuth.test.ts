// An SMTP server that offers no AUTH: sending always signs in, so the test
// says that in words, and the library's text goes to the log.
import { describe, expect, it, vi } from 'vitest';

import { useSmtpServer } from '../providers/testing/smtpServer';
import { useStoreHost } from '../store/testing/host';
import { SMTP_NO_SIGN_IN, testSmtp } from './accountSetup';

useStoreHost();
const smtp = useSmtpServer('noauth');

describe('testing an SMTP server without authentication', () => {
  it('names what is missing and logs the raw text', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const row = await testSmtp({
      host: '127.0.0.1', port: smtp().port, security: 'none', username: 'alice', password: 'secret',
      auth_method: 'password', accept_invalid_certs: false,
    });
    expect(row).toEqual({ state: 'error', message: SMTP_NO_SIGN_IN });
    expect(warn.mock.calls.map((c) => String(c[1]))).toEqual([expect.stringContaining('No compatible authentication mechanism was found')]);
    warn.mockRestore();
  }, 60_000);
});
