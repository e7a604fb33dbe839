import { defineConfig } from 'vitest/config';

// Page tests and the build helpers' tests. The end-to-end suite (tests/e2e)
// drives the built program and has its own configuration; it never runs here.
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  test: {
    root: '.',
    include: ['ui/**/*.test.{ts,tsx}', 'scripts/**/*.test.mjs'],
    exclude: ['**/node_modules/**', 'tests/e2e/**'],
    environment: 'node',
    // Page tests talk to the real test host, SQLite and servers: a case of a
    // few seconds here takes several times that while the end-to-end groups
    // share the machine, and vitest's 5 s default then fails it for no fault.
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // Throw-away folders for test hosts, and the server bench (Dovecot, OAuth
    // introspection), for the whole run.
    globalSetup: ['ui/shell/testhostScratch.ts', 'ui/providers/testing/benchSetup.ts'],
    setupFiles: ['ui/testSetup.ts'],
  },
});
