// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, it, vi } from 'vitest';

// The routed root loads the application's code on demand. Loading that same
// module here, before the test's clock runs, keeps a busy machine's
// transform time out of the test.
await import('./frame/router/appRouter');

// Resolves once `check` holds, looked at after every change to the document;
// the test's own limit bounds the wait.
function until(check: () => boolean): Promise<void> {
  return new Promise((done) => {
    if (check()) return done();
    const observer = new MutationObserver(() => {
      if (!check()) return;
      observer.disconnect();
      done();
    });
    observer.observe(document, { childList: true, subtree: true, attributes: true });
  });
}

// Without a native side the database cannot open: the page must still take
// the splash away and say so, rather than hang behind it.
it('mounts one root under the splash, then fades the splash and removes it', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  window.scrollTo = () => {};
  const page = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'index.html'), 'utf8');
  document.body.innerHTML = page.slice(page.indexOf('<body>') + 6, page.indexOf('</body>'));
  const splash = document.getElementById('initial-splash')!;

  await import('./main');

  await until(() => document.querySelector('#root [role="alert"]') !== null);
  expect(splash.style.opacity).toBe('0');
  await until(() => !splash.isConnected);
  expect([...document.body.children].map((e) => e.id)).toEqual(['root']);
}, 20_000);
