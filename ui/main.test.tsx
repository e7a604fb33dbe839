// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, it, vi } from 'vitest';

// Without a native side the database cannot open: the page must still take
// the splash away and say so, rather than hang behind it.
it('mounts one root under the splash, then fades the splash and removes it', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  window.scrollTo = () => {};
  const page = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'index.html'), 'utf8');
  document.body.innerHTML = page.slice(page.indexOf('<body>') + 6, page.indexOf('</body>'));
  const splash = document.getElementById('initial-splash')!;

  await import('./main');
  // The routed root loads the application's code on demand; on a busy machine
  // transforming it takes longer than any poll should, so the poll starts once
  // that same module has arrived.
  await import('./frame/router/appRouter');

  // The first import compiles the whole page: seconds alone, far more on a busy machine.
  await vi.waitFor(() => expect(document.querySelector('#root [role="alert"]')).not.toBeNull(), { timeout: 90_000 });
  expect(splash.style.opacity).toBe('0');
  await vi.waitFor(() => expect(document.getElementById('initial-splash')).toBeNull(), { timeout: 2000 });
  expect([...document.body.children].map((e) => e.id)).toEqual(['root']);
}, 120_000);
